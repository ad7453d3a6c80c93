/*
 * Drives one patch session from its window: it logs on, checks the conditions, takes a backup
 * copy, runs the patch and restores the copy when something failed. Prepare creates the runner and
 * enables the execute button; RunPatch then goes through copy, free space, listener stop and
 * execution, and ends in OnSuccess or OnFailure. The form is also the object through which the
 * runner and the copy helper report progress and ask questions. The run journal ties the steps
 * together: they note in it what they are about to change, and RecoverUnfinishedRun reads it to
 * undo an interrupted run.
 */
#include "Brindlewick/fMainPatchExecute.h"

#include "Brindlewick/cCMDPatchExecute.h"
#include "Brindlewick/cListenerControl.h"
#include "Brindlewick/cRunnerPath.h"
#include "Brindlewick/fChangeLoginPassw.h"
#include "Platform/Doa/OracleError.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/Forms.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinRegistry.h"
#include "Platform/Win/WinResources.h"
#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Class/cBackupManifest.h"
#include "SharedCode6/Class/cCMDCommands.h"
#include "SharedCode6/Class/cDBDataStructure.h"
#include "SharedCode6/Class/cProgressControler.h"
#include "SharedCode6/Class/cDBBackup.h"
#include "SharedCode6/Class/cDBRestore.h"
#include "SharedCode6/Lib/dataMain.h"
#include "SharedCode6/Lib/libDialogs.h"
#include "SharedCode6/Lib/libProgressBars.h"
#include "SharedCode6/Util/uUtilites.h"

#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleOptionToolButton>
#include <QTime>

namespace {

constexpr int ClientWidth = 482;
// BuildControls uses this for the first geometry; LayOut then works with TopPanelHeight.
constexpr int TopPanelDesignHeight = 80;
constexpr int TopPanelHeight = 78;
constexpr int ClientPanelHeight = 195;
constexpr int StatusPanelHeight = 15;

const QString LogArchiveName = QStringLiteral("patch.pdt.out");
const QString ArchiveName = QStringLiteral("patch.pdt");

// Markers such as %PROG_NAME% are filled by ReplacePlaceholders, while %1 and %2 in the journal
// texts are filled by QString::arg.
const QString TextReady = QStringLiteral("Все готово для оновлення %PROG_NAME% до версії %NEXT_VERSION%");
const QString TextNoConnection = QStringLiteral(
    "Неможливо встановити з'єднання з БД зверніться до адміністратора.\r\n\r\nМожливі причини проблеми: \r\n"
    "  - сервіс БД призупинено або він працює некоректно\r\n"
    "  - cервер БД не використовується для обслуговування %PROG_NAME%.");
const QString TextWarning = QStringLiteral("Увага! Не вимикайте комп'ютер, переривання процесу оновлення може "
                                           "призвести до помилок і несправності системи!");
const QString TextOtherSession = QStringLiteral(
    "До сервера існує з'єднання з іншої програми.\r\nЗакрийте усі програми, що під'єднані до даного сервера");
const QString TextListenerStopFailed =
    QStringLiteral("Не вдалося відключити базу даних від доступу користувачів.\r\nРобота з системою під час "
                   "оновлення може призвести до помилок і несправностей.");
const QString TextListenerStartFailed =
    QStringLiteral("Сталася критична помилка при спробі відновити сервіс підключення до бази даних!");
const QString TextCloseQuestion = QStringLiteral(
    "Увага!\r\nПри модифікації виникли помилки.\r\nПісля виходу з програми журнал виконання модифікації буде "
    "видалено, тому\r\nрекомендується зберегти файл помилки зараз.");
const QString TextFailed = QStringLiteral("При модифікації виникли помилки.");
const QString TextFailedRestored =
    QStringLiteral("При модифікації виникли помилки!\r\nБазу данних успішно відновлено з резервної копії.");
const QString TextJournalNotWritten =
    QStringLiteral("Не вдалося записати журнал оновлення %1.\r\nОновлення не виконано.");
const QString TextUnfinishedRun = QStringLiteral(
    "Знайдено незавершене оновлення (журнал %1).\r\nСпочатку відновіть базу даних: запустіть програму ще раз "
    "або з командою -recover.");
const QString TextJournalKept = QStringLiteral(
    "Оновлення не завершено: журнал %1 збережено, резервну копію БД збережено в %2.\r\nДля відновлення бази "
    "даних запустіть програму ще раз або з командою -recover.");
const QString TextRestoreQuestion = QStringLiteral("Відновити базу даних з резервної копії?");
const QString TextRecoveredFromCopy = QStringLiteral("Базу даних відновлено з резервної копії.");
const QString TextNotRecovered = QStringLiteral("Базу даних не відновлено.");
const QString OutcomeSucceeded = QStringLiteral("модифікацію виконано");
const QString OutcomeRestored = QStringLiteral("при модифікації виникли помилки, базу даних відновлено");
const QString OutcomeNotRestored = QStringLiteral("при модифікації виникли помилки, базу даних не відновлено");
const QString TextHandOver =
    QStringLiteral("Для подолання проблеми передайте файл %LOG_FILE% до технічної підтримки.");

// Results of the two buttons of the close question. FormCloseQuery treats any other answer as
// staying in the window.
constexpr int ResultSave = 91;
constexpr int ResultExit = 92;

// The platform's short date and long time as the product's Ukrainian
// installations have them.
QString ShortDate() { return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")); }
QString LongTime() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

} // namespace

// ---- TSpeedButtonEx ------------------------------------------------------------

TSpeedButtonEx::TSpeedButtonEx(const QString &caption, QWidget *parent) : QToolButton(parent)
{
    setText(caption);
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void TSpeedButtonEx::paintEvent(QPaintEvent *event)
{
    if (isEnabled()) {
        // Flat, yet always recognisable as a button: a raised edge and the
        // button face under the usual painting.
        QPainter painter(this);
        const QRect r = rect().adjusted(0, 0, -1, -1);
        const QPalette &pal = palette();
        painter.fillRect(rect(), isDown() || isChecked() ? pal.color(QPalette::Midlight) : pal.color(QPalette::Button));
        painter.setPen(isDown() || isChecked() ? pal.color(QPalette::Dark) : pal.color(QPalette::Light));
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(isDown() || isChecked() ? pal.color(QPalette::Light) : pal.color(QPalette::Dark));
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    }
    // The painter above ended with its block. Qt allows one active painter on a widget at a time,
    // so the base class can now open its own and draw the caption over the button face.
    QToolButton::paintEvent(event);
    if (hasFocus()) {
        // Keyboard users see where Space goes.
        QPainter painter(this);
        QPen pen(palette().color(QPalette::WindowText));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        // drawRect covers one pixel more than the rectangle's width and height. On a button 81
        // wide the frame runs from pixel 2 to 78, which leaves two pixels free on either side.
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

// Qt's button answers Space by itself. Return is turned into a click here, and combinations with a
// modifier go on to the base class.
void TSpeedButtonEx::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QToolButton::keyPressEvent(event);
}

// ---- Construction and destruction --------------------------------------------------

TfrmPatchExecutor::TfrmPatchExecutor(QWidget *parent) : TfrmTemplatePBOk(parent), m_progress(this)
{
    SetButtonMode(11);
    m_credentialsEntered = false;
    // Without a backup BeginJournal writes no journal and OnFailure tries no restore, so this flag
    // also decides whether an interrupted run can be recovered.
    m_needBackup = !(HasKeyParam(QStringLiteral("fast")) || IsKeyParam(1, QStringLiteral("execute")));
    m_heartbeat = 0;
    // The callback can be replaced from outside. An empty one counts as a refusal in
    // AskCredentialsCallback.
    OnAskCredentials = [](QString &user, QString &password) { return AskCredentials(user, password); };

    BuildControls();
    ShowPage(m_tsInfo);

    m_workFolder = TUpdateUtils::GetTempWorkDir();
    // The runner and the free space check open the archive under this same path. The folder and
    // the name are simply joined, so m_workFolder has to end with a separator.
    TUpdateUtils::SaveResourceToFile(Win::RES_PATCH, m_workFolder + ArchiveName);
    // The parameters hold the schema and archive passwords: they are read
    // from the carried resource in memory and never written to a file.
    LoadCarriedParams(m_params);

    setWindowTitle(m_params.FormCaption());
    SetBaseCaption(m_params.FormCaption());
    Application()->SetTitle(m_params.FormCaption());
    m_lblCaption->setText(TUpdateUtils::DecodeLineBreaks(m_params.VersionCaption()));
    m_lblDetail->setText(TUpdateUtils::DecodeLineBreaks(m_params.VersionDetail()));
    // The login data must be on the session before Prepare connects; InteractiveLogon later
    // changes the password but keeps this user.
    TOracleSession *session = GetSession();
    session->SetLogonUsername(m_params.SchemeLogin());
    session->SetLogonPassword(m_params.SchemePassword());
    session->SetLogonDatabase(QString());

    m_patchArchive = std::make_unique<TVCLUnZip>();
    m_logArchive = std::make_unique<TVCLZip>();
    CreateEmbeddedProgress();
    // The helper holds pointers to the session and to this form, so it must not outlive either;
    // the destructor drops it early for that reason.
    m_copyHelper = std::make_unique<TSilentBackupHelper>(
        session, [this](QString &user, QString &password) { return AskCredentialsCallback(user, password); }, this,
        this, this, m_workFolder);
    LayOut();
}

TfrmPatchExecutor::~TfrmPatchExecutor()
{
    // The resets are written out because members would otherwise be destroyed after this body,
    // when DeleteFolder has already run. The archives have to be closed before the folder that
    // holds them is deleted.
    m_updateHandler.reset();
    m_copyHelper.reset();
    // The runner keeps the patch archive open.
    m_runner.reset();
    m_patchArchive.reset();
    m_logArchive.reset();
    ProgressDone();
    if (!m_workFolder.isEmpty())
        TUpdateUtils::DeleteFolder(m_workFolder);
}

// Creates the top panel with heading and buttons, the three pages (info, progress, log) and the
// bottom panel. The final geometry of the panels is left to LayOut, which knows whether the
// details are open. The execute button starts disabled and waits for CheckConditions.
void TfrmPatchExecutor::BuildControls()
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedWidth(ClientWidth);

    QWidget *area = ClientArea();
    m_pnlTop = new QWidget(area);
    m_pnlTop->setObjectName(QStringLiteral("pnlTop"));
    m_pnlTop->setGeometry(0, 0, ClientWidth, TopPanelDesignHeight);

    m_lblCaption = new QLabel(m_pnlTop);
    m_lblCaption->setObjectName(QStringLiteral("lblCaption"));
    // A few pixels short of the buttons, so that a long heading wraps
    // instead of running under them.
    m_lblCaption->setGeometry(5, 6, 378, 55);
    m_lblCaption->setWordWrap(true);
    m_lblCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont headingFont = m_lblCaption->font();
    headingFont.setPixelSize(19);
    m_lblCaption->setFont(headingFont);

    m_btnExecute = new TSpeedButtonEx(QStringLiteral("Виконати"), m_pnlTop);
    m_btnExecute->setObjectName(QStringLiteral("btnExecute"));
    m_btnExecute->setGeometry(388, 9, 81, 24);
    m_btnExecute->setEnabled(false);
    m_btnDetails = new TSpeedButtonEx(QStringLiteral("Детальніше"), m_pnlTop);
    m_btnDetails->setObjectName(QStringLiteral("btnDetails"));
    m_btnDetails->setGeometry(388, 9 + 24 + 10, 81, 24);
    m_btnDetails->setCheckable(true);
    connect(m_btnExecute, &QToolButton::clicked, this, [this] { ExecuteClicked(); });
    // Bound to toggled, not clicked, so that the setChecked call in OnFailure opens the details as
    // well.
    connect(m_btnDetails, &QToolButton::toggled, this, [this] { DetailsToggled(); });

    m_pnlClient = new QWidget(area);
    m_pnlClient->setObjectName(QStringLiteral("pnlClient"));
    m_pages = new QStackedWidget(m_pnlClient);
    m_pages->setObjectName(QStringLiteral("pcMain"));
    m_pages->setGeometry(0, 0, ClientWidth, ClientPanelHeight);

    m_tsInfo = new QWidget;
    m_tsInfo->setObjectName(QStringLiteral("tsInfo"));
    m_lblDetail = new QLabel(m_tsInfo);
    m_lblDetail->setObjectName(QStringLiteral("lblDetail"));
    m_lblDetail->setGeometry(8, 4, ClientWidth - 16, ClientPanelHeight - 8);
    m_lblDetail->setWordWrap(true);
    m_lblDetail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pages->addWidget(m_tsInfo);

    m_tsProgress = new QWidget;
    m_tsProgress->setObjectName(QStringLiteral("tsProgress"));
    m_gbProgress = new QGroupBox(QStringLiteral("Прогрес виконання"), m_tsProgress);
    m_gbProgress->setGeometry(4, 2, ClientWidth - 8, ClientPanelHeight - 6);
    m_pages->addWidget(m_tsProgress);

    m_tsLog = new QWidget;
    m_tsLog->setObjectName(QStringLiteral("tsLog"));
    auto *gbLog = new QGroupBox(QStringLiteral("Результат виконання"), m_tsLog);
    gbLog->setGeometry(4, 2, ClientWidth - 8, ClientPanelHeight - 6);
    m_memLog = new QPlainTextEdit(gbLog);
    m_memLog->setObjectName(QStringLiteral("memLog"));
    m_memLog->setReadOnly(true);
    m_memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int buttonsTop = gbLog->height() - 32;
    m_memLog->setGeometry(8, 20, gbLog->width() - 16, buttonsTop - 24);
    m_btnSaveLog = new QPushButton(QStringLiteral("Зберегти файл помилки..."), gbLog);
    m_btnSaveLog->setObjectName(QStringLiteral("btnSaveLog"));
    // Push buttons in a Qt dialog are auto-default, which would let Return in another control
    // press them.
    m_btnSaveLog->setAutoDefault(false);
    m_btnExit = new QPushButton(QStringLiteral("Вихід"), gbLog);
    m_btnExit->setObjectName(QStringLiteral("btnExit"));
    m_btnExit->setAutoDefault(false);
    const int saveWidth = qMax(170, m_btnSaveLog->sizeHint().width());
    // The buttons are placed from the right edge. The group box is 474 wide, so the exit button
    // starts at 474 - 8 - 90 = 376, and a save button of 170 starts at 376 - 8 - 170 = 198.
    m_btnExit->setGeometry(gbLog->width() - 8 - 90, buttonsTop, 90, 26);
    m_btnSaveLog->setGeometry(m_btnExit->x() - 8 - saveWidth, buttonsTop, saveWidth, 26);
    // The exception is caught here because it must not pass through Qt's event handling. A saved
    // file sets m_errorFileSaved, which spares the user the question in FormCloseQuery.
    connect(m_btnSaveLog, &QPushButton::clicked, this, [this] {
        try {
            if (SaveErrorFile())
                m_errorFileSaved = true;
        } catch (const Exception &e) {
            ShowMessageDialog(e.Message(), mtError, {mbOK});
        }
    });
    connect(m_btnExit, &QPushButton::clicked, this, [this] { close(); });
    m_pages->addWidget(m_tsLog);

    m_pnlBottom = new QWidget(area);
    m_pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    m_pnlStatus = new QFrame(m_pnlBottom);
    static_cast<QFrame *>(m_pnlStatus)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_lblStatus = new QLabel(m_pnlStatus);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    QFont small = m_lblStatus->font();
    small.setPixelSize(11);
    m_lblStatus->setFont(small);
    m_lblWarning = new QLabel(TextWarning, m_pnlBottom);
    m_lblWarning->setObjectName(QStringLiteral("lblWarning"));
    m_lblWarning->setWordWrap(true);
    QFont bold = m_lblWarning->font();
    bold.setBold(true);
    m_lblWarning->setFont(bold);
    QPalette warningPalette = m_lblWarning->palette();
    warningPalette.setColor(QPalette::WindowText, Qt::red);
    m_lblWarning->setPalette(warningPalette);
    m_lblWarning->setVisible(false);
}

void TfrmPatchExecutor::CreateEmbeddedProgress()
{
    // StartProgress and RunWithProgress call this again before they use the window; the one built
    // by the constructor is kept.
    if (m_progressWindow)
        return;
    m_progressWindow = new TfrmProgress(QString(), QString(), QStringLiteral("Підготування до модифікації"),
                                        QStringLiteral("Прогрес загалом"), aviCopyFile, true, false);
    m_progressWindow->EmbedInto(m_gbProgress);
    // Inside the group box, below its title.
    const QRect inside = m_gbProgress->contentsRect().adjusted(2, 14, -2, -2);
    m_progressWindow->setGeometry(inside);
    m_progressWindow->CancelButton()->setVisible(false);
    for (QProgressBar *bar : {m_progressWindow->DetailBar(), m_progressWindow->TotalBar()}) {
        // The left margin is repeated on the right, less five pixels: an inside width of 460 with
        // the bar at x = 8 gives 460 - 16 - 5 = 439.
        const int barWidth = inside.width() - 2 * bar->x() - 5;
        bar->resize(barWidth, 15);
    }
    m_progressWindow->LayOutPanel();
}

// ---- Layout ----------------------------------------------------------------------

void TfrmPatchExecutor::SetWarningVisible(bool on)
{
    // The visibility must be set first, because LayOut derives the height of the bottom panel from
    // it.
    m_lblWarning->setVisible(on);
    LayOut();
}

void TfrmPatchExecutor::LayOut()
{
    // The warning wraps, so its height is asked for the real width of 474. While it is hidden the
    // bottom panel needs 0 + 15 + 2 = 17 pixels.
    const int warningHeight =
        m_lblWarning->isVisible() ? m_lblWarning->heightForWidth(ClientWidth - 8) : 0;
    const int bottomHeight = warningHeight + StatusPanelHeight + 2;
    m_pnlStatus->setGeometry(0, 0, ClientWidth, StatusPanelHeight);
    m_lblStatus->setGeometry(3, 0, ClientWidth - 6, StatusPanelHeight);
    m_lblWarning->setGeometry(4, StatusPanelHeight + 1, ClientWidth - 8, warningHeight);

    int height = 0;
    if (!m_btnDetails->isChecked()) {
        // Collapsed: the status and warning sit at the foot of the top panel.
        m_pnlClient->setVisible(false);
        // With the warning hidden this gives 78 + 17 = 95 pixels for the whole window.
        const int topHeight = TopPanelHeight + bottomHeight;
        m_pnlTop->setGeometry(0, 0, ClientWidth, topHeight);
        m_pnlBottom->setParent(m_pnlTop);
        m_pnlBottom->setGeometry(0, TopPanelHeight, ClientWidth, bottomHeight);
        height = topHeight;
    } else {
        m_pnlTop->setGeometry(0, 0, ClientWidth, TopPanelHeight);
        // The client panel holds the pages and the bottom panel: 17 + 195 = 212 without the
        // warning, so the window becomes 78 + 212 = 290 high.
        const int clientHeight = bottomHeight + ClientPanelHeight;
        m_pnlClient->setGeometry(0, TopPanelHeight, ClientWidth, clientHeight);
        m_pnlClient->setVisible(true);
        m_pnlBottom->setParent(m_pnlClient);
        m_pnlBottom->setGeometry(0, ClientPanelHeight, ClientWidth, bottomHeight);
        height = TopPanelHeight + clientHeight;
    }
    // Qt hides a widget when it gets a new parent, so the bottom panel has to be shown again after
    // a change between the two arrangements.
    m_pnlBottom->setVisible(true);
    setFixedHeight(height);
    // A window that grows downwards stays on its screen.
    if (isVisible() && screen()) {
        const QRect available = screen()->availableGeometry();
        const QRect frame = frameGeometry();
        // Moves the window up by what sticks out, but not above the top of the screen: a frame
        // ending at 1100 on a screen ending at 1040 goes up by 60.
        if (frame.bottom() > available.bottom())
            move(x(), qMax(available.top(), y() - (frame.bottom() - available.bottom())));
    }
}

void TfrmPatchExecutor::showEvent(QShowEvent *event)
{
    // The warning belongs to the running patch. Hiding it and laying out before the base class
    // call lets the window open at its final height.
    m_lblWarning->setVisible(false);
    LayOut();
    TfrmTemplatePBOk::showEvent(event);
    // A disabled button cannot take the focus, so the details button takes it when the conditions
    // were not met.
    if (m_btnExecute->isEnabled())
        m_btnExecute->setFocus();
    else
        m_btnDetails->setFocus();
}

void TfrmPatchExecutor::DetailsToggled() { LayOut(); }

void TfrmPatchExecutor::ShowPage(QWidget *page) { m_pages->setCurrentWidget(page); }

// ---- IPatchExecutor --------------------------------------------------------------

QString TfrmPatchExecutor::GetLogFileName() { return m_workFolder + LogArchiveName; }

QString TfrmPatchExecutor::GetLogText() { return m_memLog->toPlainText(); }

// Before Prepare has created the runner there are no errors to report, and FormCloseQuery lets the
// window close without a question.
bool TfrmPatchExecutor::HasErrors() { return m_runner && m_runner->HasErrors(); }

QString TfrmPatchExecutor::ReplaceSessionPlaceholders(const QString &text)
{
    // As long as there is no runner, the version marker is replaced by an empty text.
    const QString target = m_runner ? m_runner->GetTargetVersion() : QString();
    return ReplacePlaceholders(text, {PlaceholderProgName, PlaceholderNextVersion},
                               {m_params.ProgName(), target});
}

// Connects, creates the runner on the first success and then checks the conditions; a later call
// reuses the runner. Silent uses Connect alone and shows no dialog. When there is no connection,
// Error.txt goes into the log archive in either mode, but the message box is left out after a
// cancelled logon, since the user knows the reason.
bool TfrmPatchExecutor::Prepare(bool Silent)
{
    bool cancelled = false;
    const bool connected = Silent ? Connect() : InteractiveLogon(cancelled);
    if (connected) {
        if (!m_runner) {
            try {
                m_runner = std::make_unique<TcRunnerPath>(m_patchArchive.get(), m_progress, this,
                                                          m_params.PackagePassword(), m_workFolder + ArchiveName);
            } catch (const Exception &e) {
                // A damaged or foreign archive: the starter shows the reason.
                AddLogLine(e.Message());
                return false;
            }
        }
        return CheckConditions();
    }
    const QString text = ReplacePlaceholders(TextNoConnection, {PlaceholderProgName}, {m_params.ProgName()});
    if (!Silent && !cancelled)
        ShowMessageDialog(text, mtError, {mbOK});
    SaveLog(QStringLiteral("Error.txt"), text);
    return false;
}

bool TfrmPatchExecutor::CheckConditions()
{
    const bool ok = m_runner->CheckConditions();
    m_btnExecute->setEnabled(ok);
    // The runner's message may contain the same markers as the ready text, so both take the way
    // through the replacement.
    SetStatus(ReplaceSessionPlaceholders(ok ? TextReady : m_runner->GetLastMessage()));
    return ok;
}

// ---- IParamServerConnection --------------------------------------------------------

TOracleSession *TfrmPatchExecutor::GetSession()
{
    // The data module has to exist before this form is created, because the constructor already
    // asks for the session.
    NUV_ASSERT(dmMain, QString());
    return dmMain->ossnMain;
}

bool TfrmPatchExecutor::Connect()
{
    try {
        GetSession()->SetConnected(true);
    } catch (const Exception &) {
        // Answered by the connected state below.
    }
    return GetSession()->Connected();
}

// Compares without regard to case. A session that is not connected matches no user.
bool TfrmPatchExecutor::IsSchemaUser(const QString &userName)
{
    return GetSession()->Connected() && GetSession()->LogonUsername().compare(userName, Qt::CaseInsensitive) == 0;
}

// ---- Connection management -------------------------------------------------------

bool TfrmPatchExecutor::InteractiveLogon(bool &Cancelled)
{
    TOracleSession *session = GetSession();
    QString user = session->LogonUsername();
    QString password;
    Cancelled = false;
    try {
        session->LogOn();
        return true;
    } catch (const EOracleError &e) {
        // Oracle's error 1017 means a wrong user name or password. Other errors are not cured by a
        // new password, so the dialog is skipped; Cancelled stays false and Prepare shows its
        // message about the missing connection.
        if (e.ErrorCode() != 1017)
            return session->Connected();
    }
    // Asks again until a password connects or the user gives up. Connect swallows the error, so
    // its return value decides here.
    do {
        Cancelled = !AskCredentialsCallback(user, password);
        if (!Cancelled) {
            // Only the password is taken: the patch decides the user.
            session->SetLogonPassword(password);
            if (Connect()) {
                // Lets the next AskCredentialsCallback reuse the password just typed instead of
                // asking for it a second time.
                m_credentialsEntered = true;
                break;
            }
            ShowMessageDialog(QStringLiteral("Введено невірний пароль. Будь ласка, спробуйте ще раз."), mtError,
                              {mbOK});
        }
    } while (!Cancelled);
    return session->Connected();
}

bool TfrmPatchExecutor::AskCredentialsCallback(QString &UserName, QString &Password)
{
    if (m_credentialsEntered) {
        UserName = GetSession()->LogonUsername();
        Password = GetSession()->LogonPassword();
        // The stored answer serves one request. If those values are refused as well, the following
        // request reaches the dialog, so a caller that repeats its question cannot loop on the
        // same password.
        m_credentialsEntered = false;
        return true;
    }
    return OnAskCredentials && OnAskCredentials(UserName, Password);
}

// The result contains the password in plain text and goes to the update handler; keep it out of
// logs and messages. The three values are filled in by one arg call, so a "%2" inside a password
// is not mistaken for a marker.
QString TfrmPatchExecutor::GetConnectionString()
{
    TOracleSession *session = GetSession();
    return QStringLiteral("%1/%2@%3").arg(session->LogonUsername(), session->LogonPassword(), session->LogonDatabase());
}

// ---- IProgressUpdater --------------------------------------------------------------

void TfrmPatchExecutor::Start(const TProgressParam &param)
{
    JournalProgress(param, false);
    // Version folders move the total bar, other kinds the detail bar. On Start, Position is passed
    // as the upper end of the range and Third as the position; in Step, Position is the position
    // itself.
    if (param.Kind == ProgressKindFolder)
        ProgressTotalRange(param.First, param.Position, param.Third);
    else
        ProgressDetailRange(param.First, param.Position, param.Third);
    Heartbeat();
}

void TfrmPatchExecutor::Step(const TProgressParam &param)
{
    JournalProgress(param, true);
    if (param.Kind == ProgressKindFolder)
        ProgressTotalText(param.Text, param.Position);
    else
        ProgressDetailText(param.Text, param.Position);
    Heartbeat();
}

void TfrmPatchExecutor::SetStatus(const QString &text)
{
    m_lblStatus->setText(text);
    AddLogLine(text);
    // The text stays readable in the status line: no heartbeat text over it,
    // but the window is kept alive.
    m_lblStatus->repaint();
    Application()->ProcessMessages();
}

bool TfrmPatchExecutor::IsStopRequested() { return ProgressWindowCancelled(); }

void TfrmPatchExecutor::Finish(int lastFolderIndex)
{
    // Marks that no further version folder follows. The detail text is then cleared, or replaced
    // by the notice about stopping if a stop was requested.
    JournalFoldersDone();
    ProgressDetailText(IsStopRequested() ? QStringLiteral("Припинення виконання модифікації") : QString(),
                       lastFolderIndex);
    Heartbeat();
}

void TfrmPatchExecutor::SaveLog(const QString &logName, const QString &text)
{
    m_logArchive->SetZipName(GetLogFileName());
    m_logArchive->SetPassword(QString());
    m_logArchive->SetPackLevel(9);
    // The entry name starts with the digits of day, month, year, hour, minute and second, fourteen
    // in all, followed by logName. Entries from different moments therefore lie side by side in
    // the one archive.
    const QString entry = ShortDate().remove(QLatin1Char('.')) + LongTime().remove(QLatin1Char(':')) + logName;
    m_logArchive->ZipFromBuffer(entry, text.toUtf8());
}

void TfrmPatchExecutor::Heartbeat()
{
    m_lblStatus->setText(QStringLiteral("Оновлення триває") + QString(m_heartbeat, QLatin1Char('.')));
    // Runs through 0 to 4 dots and starts again, so the line visibly changes while a long script
    // runs.
    m_heartbeat = (m_heartbeat + 1) % 5;
    if (m_progressWindow)
        m_progressWindow->repaint();
    // Clicks are delivered from here in the middle of a run. That is why ExecuteClicked, RunPatch
    // and FormCloseQuery test m_running.
    Application()->ProcessMessages();
}

// ---- IPatchDataVerifier ------------------------------------------------------------

bool TfrmPatchExecutor::Verify() { return !m_params.IsNeedVerify() || RaiseUpdateHandlerEvent(2); }

// ---- IApplicationParams ----------------------------------------------------------

void TfrmPatchExecutor::ShowAbortMessage(const QString &Text)
{
    ShowMessageDialog(QStringLiteral("Операцію перервано. \r\n") + Text, mtError, {mbOK});
    AddLogLine(Text);
}

void TfrmPatchExecutor::AddLogLine(const QString &Text) { m_memLog->appendPlainText(Text); }

int TfrmPatchExecutor::AskQuestion(const QString &Text)
{
    return ShowMessageDialog(Text, mtConfirmation, {mbYes, mbNo});
}

// The leading "::" reaches the free function; the member of the same name would hide it.
void TfrmPatchExecutor::GetServerRegistryKey(QString &Key) { Key = ::GetServerRegistryKey(); }

// ---- IShowProgress -------------------------------------------------------------------

void TfrmPatchExecutor::StartProgress(const QString &TotalCaption, const QString &DetailCaption)
{
    CreateEmbeddedProgress();
    ProgressInit(m_progressWindow->TotalBar(), m_progressWindow->DetailBar(), m_progressWindow->TotalLabel(),
                 m_progressWindow->DetailLabel(), m_progressWindow->CancelButton(), TotalCaption, DetailCaption);
    // Kept for SetTotalPosition, which repeats it in the status line.
    m_totalCaption = TotalCaption;
}

void TfrmPatchExecutor::SetTotalRange(qint32 Min, qint32 Max, qint32 Position) { ProgressTotalRange(Min, Max, Position); }

void TfrmPatchExecutor::SetDetailRange(qint32 Min, qint32 Max, qint32 Position)
{
    ProgressDetailRange(Min, Max, Position);
}

void TfrmPatchExecutor::SetTotalCaption(const QString &Text) { ProgressTotalCaption(Text); }

void TfrmPatchExecutor::SetDetailCaption(const QString &Text)
{
    ProgressDetailCaption(Text);
    m_detailCaption = Text;
}

void TfrmPatchExecutor::SetTotalPosition(qint32 Percent)
{
    CopyProgressKillPoint();
    ProgressTotalPos(Percent);
    // With the total caption "Copy", 40 percent and the detail caption "USERS.DBF" the status line
    // reads "Copy: 40% (USERS.DBF)". Without a detail caption the brackets are left out too.
    const QString detail = m_detailCaption.isEmpty() ? QString() : QStringLiteral("(") + m_detailCaption + QStringLiteral(")");
    m_lblStatus->setText(QStringLiteral("%1: %2% %3").arg(m_totalCaption).arg(Percent).arg(detail));
}

void TfrmPatchExecutor::SetDetailPosition(qint32 Percent)
{
    CopyProgressKillPoint();
    ProgressDetailPos(Percent);
}

bool TfrmPatchExecutor::IsCancelled() { return ProgressWindowCancelled(); }

// Nothing has to be undone: the embedded window is kept for the next operation, and
// RunWithProgress changes the page itself.
void TfrmPatchExecutor::FinishProgress() {}

// ---- Running ---------------------------------------------------------------------

void TfrmPatchExecutor::RunWithProgress(const std::function<void()> &operation)
{
    CreateEmbeddedProgress();
    ProgressInit(m_progressWindow->TotalBar(), m_progressWindow->DetailBar(), m_progressWindow->TotalLabel(),
                 m_progressWindow->DetailLabel(), nullptr, QString(), QString());
    ShowPage(m_tsProgress);
    // Not enabled again at the end of the operation; CheckConditions does that when the conditions
    // hold.
    m_btnExecute->setEnabled(false);
    m_progressWindow->SetAnimation(aviCopyFile);
    m_progressWindow->show();
    // The destructor turns to the log page even if the operation throws. The exception itself goes
    // on to the caller.
    struct ShowLog {
        TfrmPatchExecutor *self;
        ~ShowLog() { self->ShowPage(self->m_tsLog); }
    } showLog{this};
    operation();
}

void TfrmPatchExecutor::ExecuteClicked()
{
    if (m_running)
        return;
    // Errors must not pass through the window system's event handling.
    try {
        // EAbort is the VCL's silent exception: it ends the click without a message, while other
        // errors are shown.
        RunPatch();
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        ShowMessageDialog(e.Message(), mtError, {mbOK});
    }
}

bool TfrmPatchExecutor::FormCloseQuery()
{
    // Closing in the middle of a run would destroy the runner and the copy helper under the code
    // that uses them.
    if (m_running)
        return false;
    if (!HasErrors() || m_errorFileSaved)
        return true;
    const TMsgBtnInfoArray buttons = {
        {QStringLiteral("&Зберегти"), 'P', ResultSave},
        {QStringLiteral("&Вихід"), 'D', ResultExit},
    };
    switch (ShowCustomMessageDialog(TextCloseQuestion, mtConfirmation, buttons)) {
    case ResultSave:
        try {
            // If the file dialog is cancelled or the save fails, the window stays open, so the log
            // is still there for another try.
            if (SaveErrorFile()) {
                m_errorFileSaved = true;
                return true;
            }
        } catch (const Exception &e) {
            ShowMessageDialog(e.Message(), mtError, {mbOK});
        }
        return false;
    case ResultExit:
        return true;
    default:
        return false;
    }
}

void TfrmPatchExecutor::reject()
{
    // Esc asks the same as the close box.
    if (FormCloseQuery())
        done(mrCancel);
}

// The checks up to BeginJournal may still return early. Once m_running is set, the listener
// restart and OnSuccess or OnFailure must be reached; whatever is thrown in between is therefore
// caught, kept and thrown again at the very end.
void TfrmPatchExecutor::RunPatch()
{
    NUV_ASSERT(m_runner, QString());
    if (m_running)
        return;
    // An earlier run that never ended must be dealt with first: a new run
    // would take the place of its journal and lose the way back.
    if (!m_journal.IsActive() && TcRunJournal::Exists()) {
        const QString text = TextUnfinishedRun.arg(TcRunJournal::JournalPath());
        AddLogLine(text);
        ShowMessageDialog(text, mtError, {mbOK});
        return;
    }
    // The copy goes to the state folder, where the journal finds it after a
    // crash (the work folder goes with the session), unless one was chosen.
    if (m_needBackup && !m_copyHelper->CopyTaken() && m_copyHelper->ArchiveName().startsWith(m_workFolder) &&
        !TcRunJournal::StateFolder().isEmpty() && TcRunJournal::MakeStateFolder())
        m_copyHelper->Backup()->SetArchiveName(TcRunJournal::NewCopyPath());
    // The archive name has to be settled by now, because BeginJournal records it and the recovery
    // looks for the copy under that path.
    if (!m_copyHelper->PrepareCopy())
        return;
    // Tested before the journal is begun, so turning back here leaves no journal that would block
    // the next run.
    if (!m_runner->IsSingleSession()) {
        AddLogLine(TextOtherSession);
        ShowMessageDialog(TextOtherSession, mtError, {mbOK});
        return;
    }
    // The handler can refuse the run here. Where no verification is needed the answer is true and
    // no handler is created.
    if (!RaiseUpdateHandlerEvent(0))
        return;
    if (!BeginJournal())
        return;

    m_running = true;
    m_succeeded = false;
    QString freeSpaceMessage;
    bool escaped = false;
    std::exception_ptr error;
    try {
        RunWithProgress([this] {
            // Noted before the first byte is copied: if the run breaks off, the recovery sees a
            // copy that was not finished and discards its pieces.
            if (m_journal.IsActive())
                m_journal.CopyStarted();
            m_copyHelper->TakeCopy();
            if (m_journal.IsActive()) {
                // The recovery compares this digest with the file it finds and refuses a copy that
                // does not match. An empty digest means that there is no copy to rely on, and the
                // journal records it as failed.
                const QString digest = m_copyHelper->CopyTaken()
                                           ? TcRunJournal::ManifestDigestOf(m_copyHelper->ArchiveName())
                                           : QString();
                if (digest.isEmpty())
                    m_journal.CopyFailed();
                else
                    m_journal.CopyTaken(digest);
            }
            AddLogLine(m_needBackup && m_copyHelper->CopyTaken() ? QStringLiteral("Підготовано резервну копію БД.")
                                                                 : QStringLiteral("Резервне копіювання не виконано."));
        });
        RaiseUpdateHandlerEvent(1);
        // Asked after the copy was written, so a copy on the same drive is already counted. The
        // message doubles as a failure flag: a text in it sends the run to OnFailure below,
        // although nothing was thrown.
        if (!IsHaveFreeSpaceForModification(freeSpaceMessage)) {
            AddLogLine(freeSpaceMessage);
            ShowMessageDialog(freeSpaceMessage, mtError, {mbOK});
        } else {
            SetWarningVisible(true);
            // The listener is stopped just before the patch itself, so users are not cut off while
            // the copy is taken and the space is checked.
            StopListenerForPatch();
            RunWithProgress([this] { m_runner->Execute(); });
        }
    } catch (...) {
        escaped = true;
        error = std::current_exception();
    }
    // The closing steps run whatever happened above.
    const bool listenerFailed = !RestartListenerAfterPatch();
    SetWarningVisible(false);
    // Must be cleared before OnSuccess, which closes the window; FormCloseQuery refuses that while
    // the flag is set.
    m_running = false;
    // A listener that did not come back makes the run a failure too. The runner is asked for
    // errors when none of these three holds, and an exception from that question also counts as
    // failure.
    bool failed = escaped || listenerFailed || !freeSpaceMessage.isEmpty();
    if (!failed) {
        try {
            failed = m_runner->HasErrors();
        } catch (...) {
            failed = true;
        }
    }
    if (failed)
        OnFailure();
    else
        OnSuccess();
    // Thrown again after OnFailure has finished, so ExecuteClicked reports the cause when the
    // restore is already done.
    if (error)
        std::rethrow_exception(error);
}

void TfrmPatchExecutor::OnSuccess()
{
    m_succeeded = true;
    if (m_journal.IsActive()) {
        // The outcome is written before the removal, so a journal that cannot be deleted still
        // tells how the run ended.
        m_journal.Finished(OutcomeSucceeded);
        // A journal that could not be removed still names the copy.
        if (!m_journal.Remove())
            m_copyHelper->SetKeepCopy(true);
        m_journal.Close();
    }
    RaiseUpdateHandlerEvent(5);
    hide();
    // A console run has nobody to confirm the message, so the dialog is left out and the window
    // closes at once.
    if (!ConsoleExecuteMode())
        ShowMessageDialog(QStringLiteral("Модифікація успішно виконана"), mtInformation, {mbOK});
    close();
}

void TfrmPatchExecutor::OnFailure()
{
    // Event 3 comes before the restore and event 4 after the outcome has been reported. Their
    // answers are not looked at.
    RaiseUpdateHandlerEvent(3);
    // Becomes 1 when RestoreCopy reports success. With 0 the journal and the copy are kept and the
    // message says nothing about a restore.
    int index = 0;
    RunWithProgress([this, &index] {
        // Without a copy there is nothing to go back to: no restore is tried.
        if (m_needBackup && m_copyHelper->CopyTaken()) {
            if (m_journal.IsActive())
                m_journal.RestoreStarted();
            index = m_copyHelper->RestoreCopy() ? 1 : 0;
        }
    });
    if (m_journal.IsActive()) {
        m_journal.Finished(index == 1 ? OutcomeRestored : OutcomeNotRestored);
        // Without the restore the database is not as it was: the journal and
        // the copy stay for the recovery at the next start.
        if (index != 1 || !m_journal.Remove()) {
            m_copyHelper->SetKeepCopy(true);
            AddLogLine(TextJournalKept.arg(TcRunJournal::JournalPath(), m_journal.Record().CopyPath));
        }
        m_journal.Close();
    }
    const QString outcome = index == 1 ? TextFailedRestored : TextFailed;
    if (!ConsoleExecuteMode())
        ShowMessageDialog(outcome, mtError, {mbOK});
    SetStatus(outcome);
    RaiseUpdateHandlerEvent(4);
    // Opening the details runs LayOut through the toggled signal and brings the log into view.
    if (!m_btnDetails->isChecked())
        m_btnDetails->setChecked(true);
    ShowPage(m_tsLog);
    AddLogLine(ReplacePlaceholders(TextHandOver, {PlaceholderLogFile}, {GetLogFileName()}));
    // Disabled after it was opened, so the user cannot fold the log away again.
    m_btnDetails->setEnabled(false);
    m_btnSaveLog->setFocus();
}

// ---- Listener ----------------------------------------------------------------------

void TfrmPatchExecutor::StopListenerForPatch()
{
    // With this parameter m_listenerStopped stays false, and RestartListenerAfterPatch then leaves
    // the listener alone.
    if (HasKeyParam(QStringLiteral("keeplistener")))
        return;
    // Written before the stop: a crash right after it must find it noted.
    if (m_journal.IsActive())
        m_journal.ListenerStopping();
    if (TcListenerControl::StopListener(QString())) {
        m_listenerStopped = true;
        TcRunJournal::KillPoint(QStringLiteral("listener-stopped"));
        return;
    }
    // The stop did not succeed, so the note made above is taken back; otherwise a recovery would
    // try to start a listener that this run had not stopped. The patch goes on after the warning.
    if (m_journal.IsActive())
        m_journal.ListenerStarted();
    AddLogLine(TextListenerStopFailed);
    ShowMessageDialog(TextListenerStopFailed, mtWarning, {mbOK});
}

bool TfrmPatchExecutor::RestartListenerAfterPatch()
{
    // If this run stopped nothing there is nothing to start, and that counts as success.
    if (!m_listenerStopped)
        return true;
    // Once per run: whatever the answer, this run no longer holds it down.
    m_listenerStopped = false;
    const bool started = TcListenerControl::StartListener(QString());
    // The note is taken back after a successful start. Otherwise the record goes on naming the
    // listener as stopped.
    if (started && m_journal.IsActive())
        m_journal.ListenerStarted();
    if (!started) {
        AddLogLine(TextListenerStartFailed);
        ShowMessageDialog(TextListenerStartFailed, mtError, {mbOK});
    }
    return started;
}

// ---- Free space ------------------------------------------------------------------

bool TfrmPatchExecutor::IsHaveFreeSpaceForModification(QString &Message)
{
    const QString key = ::GetServerRegistryKey();
    Win::TRegistry registry(Win::KEY_READ);
    registry.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    QString serverPath;
    if (registry.OpenKeyReadOnly(key))
        serverPath = registry.ReadString(QStringLiteral("PATH"));
    // The drive to measure comes from the database server's own path in the registry. Without it
    // no drive can be named, so the check raises an error instead of guessing.
    NUV_ASSERT(!serverPath.isEmpty(),
               QStringLiteral("TfrmPatchExecutor.IsHaveFreeSpaceForModification: %1\\PATH = NULL").arg(key));
    const QString drive = Win::IncludeTrailingSeparator(Win::ExtractFileDrive(serverPath));
    // OnDiskFreeMBytes replaces the real measurement when it is set.
    const uint64_t available = OnDiskFreeMBytes ? OnDiskFreeMBytes(drive) : DiskFreeSpace(drive, 20);

    // The unpacked size of every entry; SizeInMBytes counts in 32 bits, so
    // the sum is rounded up to megabytes here when it would not fit.
    TVCLUnZip archive;
    // Reads the sizes through a second archive object and leaves m_patchArchive, which the runner
    // works with, untouched.
    archive.SetZipName(m_workFolder + ArchiveName);
    archive.ReadZip();
    qint64 total = 0;
    for (int i = 0; i < archive.Count(); ++i)
        total += archive.UnCompressedSize(i);
    // 4294967295 is the largest sum that fits 32 bits. Above it, adding 1048575 before the shift
    // rounds up: 5000000000 bytes are about 4768.4 megabytes and give 4769.
    const uint64_t needed = total <= 0xFFFFFFFFll ? SizeInMBytes(static_cast<uint32_t>(total))
                                                  : static_cast<uint64_t>((total + (1 << 20) - 1) >> 20);
    // An exact fit is refused: 500 needed and 500 available leads to the message.
    if (needed < available)
        return true;
    Message = QStringLiteral("Не вистачає місця на диску %1 для розпакування файлiв модифiкацiї\r\nНеобхідно: %2 "
                             "Mb\r\nДоступно: %3 Mb")
                  .arg(drive)
                  .arg(needed)
                  .arg(available);
    return false;
}

// ---- The error file --------------------------------------------------------------

QString TfrmPatchExecutor::CopyFileBeside(const QString &errorFile) const
{
    // The copy is placed in the folder of the error file and is named after the schema login and
    // the current date. A second save into the same folder on the same day therefore gets the same
    // name.
    return Win::IncludeTrailingSeparator(QFileInfo(errorFile).absolutePath()) + QStringLiteral("Backup_") +
           m_params.SchemeLogin() + ShortDate() + QStringLiteral(".bkp");
}

bool TfrmPatchExecutor::SaveErrorFile()
{
    const QString startFolder = QFileInfo(Win::RunningExecutablePath()).absolutePath();
    QString chosen;
    // The callback takes the place of the file dialog. With neither callback nor display the name
    // stays empty, and the method answers false like a cancelled dialog.
    if (OnChooseErrorFile) {
        chosen = OnChooseErrorFile(startFolder, LogArchiveName);
    } else if (Application()->HasDisplay()) {
        chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Збереження файлу помилку"),
                                              startFolder + QLatin1Char('/') + LogArchiveName);
    }
    if (chosen.isEmpty())
        return false;
    // Tested before the copy, which may be large, is written beside a file that could not be
    // created anyway.
    if (!CanWriteFile(chosen))
        return false;

    // Hides the busy window on every way out, including an exception from the copying.
    struct Busy {
        ~Busy() { TProgressHelper::HideBusy(); }
    } busy;
    TProgressHelper::ShowBusy(QStringLiteral("Збереження архівної копії..."));
    const QString copyName = CopyFileBeside(chosen);
    // The result decides about the log line below alone. The error file is saved even if the copy
    // could not be.
    const bool copySaved = m_copyHelper->SaveCopyTo(copyName);
    TProgressHelper::SetBusyText(QStringLiteral("Збереження файлу помилки..."));
    if (Win::CopyFile(GetLogFileName(), chosen, true)) {
        AddLogLine(QStringLiteral("Файл помилки збережено в %1").arg(chosen));
        if (copySaved)
            AddLogLine(QStringLiteral("Резервна копія БД збережена в %1").arg(copyName));
        return true;
    }
    // The busy window goes before the message box opens. The guard calls HideBusy once more on
    // return, so that call has to tolerate being repeated.
    TProgressHelper::HideBusy();
    const QString text =
        QStringLiteral("Помилка збереження файлу помилки!\r\nФайл помилки %1 не збережено.").arg(chosen);
    ShowMessageDialog(text, mtError, {mbOK});
    AddLogLine(text);
    return false;
}

// ---- Update handler ----------------------------------------------------------------

bool TfrmPatchExecutor::RaiseUpdateHandlerEvent(uint8_t event)
{
    // The numbers passed in: 0 before the run, 1 after the copy, 2 from Verify, 3 and 4 around a
    // failure, 5 after success. The answers to 0 and 2 are heeded; the rest are ignored. Without
    // verification the answer is true.
    if (!m_params.IsNeedVerify())
        return true;
    // Created at the first event and kept, so later events of the session reach the same handler.
    if (!m_updateHandler)
        m_updateHandler = std::make_unique<TUpdateHandlerMethodMapper>(m_workFolder);
    return m_updateHandler->Ask(static_cast<TUpdateHandlerEvent>(event), GetConnectionString());
}

// ---- Run journal and recovery ------------------------------------------------------

bool TfrmPatchExecutor::BeginJournal()
{
    // A run without a backup has nothing to recover from and goes on without a journal; later
    // steps therefore test IsActive before they write.
    if (!m_needBackup)
        return true;
    // Failure stops the run before anything is changed: without the journal an interruption would
    // leave no trace of the copy.
    if (!m_journal.Begin(m_params.FormCaption(), m_copyHelper->ArchiveName())) {
        const QString path = TcRunJournal::JournalPath();
        const QString text = TextJournalNotWritten.arg(path.isEmpty() ? TcRunJournal::StateFolder() : path);
        AddLogLine(text);
        ShowMessageDialog(text, mtError, {mbOK});
        return false;
    }
    // The copy and the restore stop the database service: the journal knows
    // before it happens and after it was started again.
    const auto serviceState = [this](TcBaseBackupRestore *operation) {
        // Makes one handler for the backup and one for the restore, since the service name is
        // asked from the operation that stops it. The handlers stay attached after the journal is
        // closed, hence the test of IsActive.
        return [this, operation](bool running) {
            if (!m_journal.IsActive())
                return;
            if (running) {
                m_journal.ServiceStarted();
                return;
            }
            // The name is recorded before the stop because the recovery, in a new process, needs
            // it to start the service again.
            QString name;
            operation->GetServiceName(name);
            m_journal.ServiceStopping(name);
        };
    };
    m_copyHelper->Backup()->OnServiceState = serviceState(m_copyHelper->Backup());
    m_copyHelper->Restore()->OnServiceState = serviceState(m_copyHelper->Restore());
    return true;
}

void TfrmPatchExecutor::JournalProgress(const TProgressParam &param, bool step)
{
    // Range announcements name no folder or item, so just the steps are looked at.
    if (!step)
        return;
    if (param.Kind == ProgressKindFolder) {
        // The recovery takes an empty list of started folders as proof that the database was not
        // changed. A folder therefore has to be noted here when its step is announced; losing this
        // note would turn a changed database into an unchanged one.
        if (!param.Text.isEmpty() && m_journal.IsActive())
            m_journal.FolderStarted(param.Text);
        return;
    }
    TcRunJournal::KillPoint(QStringLiteral("item"), param.Text);
}

void TfrmPatchExecutor::JournalFoldersDone()
{
    if (m_journal.IsActive())
        m_journal.FoldersDone();
}

void TfrmPatchExecutor::CopyProgressKillPoint()
{
    if (!m_journal.IsActive())
        return;
    // The point is named after what the record says is going on: "restore-progress" during a
    // restore, otherwise "copy-progress" while the copy is being taken. Outside the time when the
    // service may be down nothing is passed on.
    const TcRunJournal::TRecord &record = m_journal.Record();
    if (!record.ServiceMayBeDown)
        return;
    if (record.Restoring)
        TcRunJournal::KillPoint(QStringLiteral("restore-progress"));
    else if (record.Copy == TcRunJournal::TCopyState::Taking)
        TcRunJournal::KillPoint(QStringLiteral("copy-progress"));
}

void TfrmPatchExecutor::RecoveryLine(const QString &text)
{
    AddLogLine(text);
    // In a console run the log page is not seen, so the line goes to the console as well.
    if (ConsoleExecuteMode())
        WriteConsoleLines(text);
}

// Loads the journal, starts what the run had stopped, checks the copy, asks if told to, restores
// and compares the result. Failed leaves the journal in place, so the recovery can be tried again
// at a later start; the results Unchanged, NotRestored and Restored ask for its removal. The order
// matters: the copy is proved whole before any database file is replaced.
TfrmPatchExecutor::TRecovery TfrmPatchExecutor::RecoverUnfinishedRun(bool ask)
{
    if (!TcRunJournal::Exists())
        return TRecovery::NothingFound;
    // Gathers the lines for one closing dialog. Without ask, tell shows nothing and the lines go
    // to the log and, in a console run, to the console.
    QStringList said;
    const auto say = [this, &said](const QString &text) {
        said << text;
        RecoveryLine(text);
    };
    const auto tell = [&](TMsgDlgType kind) {
        if (ask)
            ShowMessageDialog(said.join(QStringLiteral("\r\n")), kind, {mbOK});
    };
    // The journal is dealt with here and nowhere else: whatever the outcome,
    // this session does not write to it again.
    struct CloseJournal {
        TcRunJournal &journal;
        ~CloseJournal() { journal.Close(); }
    } closeJournal{m_journal};

    QString error;
    if (!m_journal.Load(&error)) {
        say(QStringLiteral("Журнал незавершеного оновлення %1 не читається (%2).").arg(TcRunJournal::JournalPath(), error));
        say(TextNotRecovered);
        tell(mtError);
        return TRecovery::Failed;
    }
    // A copy, not a reference: the calls below change the journal, while the decisions here must
    // rest on the state in which the run broke off.
    const TcRunJournal::TRecord record = m_journal.Record();
    say(m_journal.Describe());

    // What the run stopped is started again first: the product must be
    // reachable whatever the answer about the copy is.
    if (record.ServiceMayBeDown && !record.ServiceName.isEmpty()) {
        if (CheckServiceState(record.ServiceName, ServiceCanStart) && !NetStartService(record.ServiceName))
            say(QStringLiteral("Не вдалося запустити сервер БД"));
        // The note is taken back when the service can be stopped, that is, when it really runs.
        // This also covers a service that was up already.
        if (CheckServiceState(record.ServiceName, ServiceCanStop)) {
            say(QStringLiteral("Сервіс БД %1 працює.").arg(record.ServiceName));
            m_journal.ServiceStarted();
        }
    }
    if (record.ListenerStopped) {
        // Starting fails if the listener is already up, so a running listener is accepted as well.
        if (TcListenerControl::StartListener(QString()) || TcListenerControl::IsListenerRunning(QString())) {
            say(QStringLiteral("Сервіс підключення до бази даних запущено."));
            m_journal.ListenerStarted();
        } else {
            say(TextListenerStartFailed);
        }
    }

    if (record.Copy != TcRunJournal::TCopyState::Taken) {
        // A copy cut short is no copy: its pieces go (only what this run
        // wrote in the state folder).
        if (!record.CopyPath.isEmpty() && record.CopyPath.startsWith(TcRunJournal::StateFolder())) {
            Win::DeleteFile(record.CopyPath + QStringLiteral(".part"));
            Win::DeleteFile(record.CopyPath);
        }
        // Before the first version folder the run had only read the
        // database (the copy is taken with the service stopped).
        const bool unchanged = record.FoldersStarted.isEmpty() && !record.Restoring;
        if (unchanged) {
            say(QStringLiteral("Оновлення перервалося до змін бази даних: відновлювати нічого не потрібно."));
        } else {
            say(QStringLiteral("Резервної копії БД немає: відновлювати нічого."));
            say(TextNotRecovered);
        }
        // The journal has no copy to offer, and as long as it exists RunPatch would refuse a new
        // run.
        m_journal.Remove();
        tell(unchanged ? mtInformation : mtWarning);
        return unchanged ? TRecovery::Unchanged : TRecovery::NotRestored;
    }

    // The copy must be the one the run took, whole, before anything of the
    // database is touched.
    if (!Win::FileExists(record.CopyPath) || TcRunJournal::ManifestDigestOf(record.CopyPath) != record.ManifestSha256) {
        say(QStringLiteral("Резервна копія БД %1 відсутня або не належить перерваному оновленню.").arg(record.CopyPath));
        say(TextNotRecovered);
        tell(mtError);
        return TRecovery::Failed;
    }
    {
        TManifestCheck check;
        QString problem;
        // The digest above ties the manifest to the interrupted run; this step compares the
        // archive's contents with that manifest. A manifest that cannot be read without a stated
        // reason gets a text of its own, because an empty problem would pass for success.
        try {
            TVCLUnZip zip;
            zip.SetZipName(Win::ResolvePath(record.CopyPath));
            zip.ReadZip();
            TcBackupManifest manifest;
            if (manifest.ReadFrom(zip, &problem) == TManifestRead::Read)
                check = manifest.CheckArchive(zip);
            else if (problem.isEmpty())
                problem = QStringLiteral("немає маніфесту");
        } catch (const Exception &e) {
            problem = e.Message();
        }
        // The comparison counts when the manifest was read; otherwise check still has its initial
        // value and the reading error is reported.
        if (problem.isEmpty() && !check.IsEqual())
            problem = check.Text();
        if (!problem.isEmpty()) {
            say(QStringLiteral("Резервна копія БД %1 пошкоджена:\r\n%2").arg(record.CopyPath, problem));
            say(TextNotRecovered);
            tell(mtError);
            return TRecovery::Failed;
        }
    }

    if (ask) {
        const int answer = ShowMessageDialog(said.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n") +
                                                 TextRestoreQuestion,
                                             mtConfirmation, {mbYes, mbNo});
        // Anything but Yes, such as closing the box, leaves the database alone.
        if (answer != mrYes) {
            // The user keeps the database as the run left it; the copy stays
            // where it is for whoever needs it.
            RecoveryLine(QStringLiteral("Базу даних не відновлено. Резервну копію БД збережено в %1.").arg(record.CopyPath));
            // With the journal gone the question is not put again at the next start and new runs
            // are possible; the log line above names the copy.
            m_journal.Remove();
            return TRecovery::NotRestored;
        }
        // These lines were part of the question, so the closing dialog starts afresh with the
        // result of the restore.
        said.clear();
    }

    // Written before the files are touched: if the restore is interrupted too, the next start
    // still finds the copy recorded as taken and can repeat it.
    m_journal.RestoreStarted();
    // Takes the service name from the journal's record, where the interrupted run or an earlier
    // stop left it.
    m_copyHelper->Restore()->OnServiceState = [this](bool running) {
        if (running)
            m_journal.ServiceStarted();
        else
            m_journal.ServiceStopping(m_journal.Record().ServiceName);
    };
    bool restored = false;
    RunWithProgress([&] { restored = m_copyHelper->RestoreFrom(record.CopyPath); });
    // The handler is detached because the journal is closed on return, and a later restore must
    // not write to it.
    m_copyHelper->Restore()->OnServiceState = {};
    QString report;
    // Success needs both a restore that reports success and files on the database drive that match
    // the manifest. After a failed restore the comparison is skipped and report stays empty.
    const bool equal = restored && FilesEqualArchiveManifest(Win::ResolvePath(record.CopyPath),
                                                             TcRunJournal::DatabaseDrive(), &report);
    if (!equal) {
        if (!report.isEmpty())
            say(report);
        say(TextNotRecovered);
        tell(mtError);
        return TRecovery::Failed;
    }
    m_journal.Finished(OutcomeRestored);
    // The copy is deleted once the journal is gone. A journal that could not be removed still
    // names the copy, so the next start must find it.
    if (m_journal.Remove())
        Win::DeleteFile(record.CopyPath);
    say(TextRecoveredFromCopy);
    tell(mtInformation);
    return TRecovery::Restored;
}
