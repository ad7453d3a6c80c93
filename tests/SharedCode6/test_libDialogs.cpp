/*
 * Drives the message dialogs, their captions and button table, and the busy window with real key
 * events, and compares what comes back. A modal call blocks its caller, so a dialog test first
 * hands WhenModal a callback and then makes the blocking call. The callback copies what it sees
 * into locals and closes the dialog, and the checks run after the call has returned. Answer joins
 * these two steps, while Press and Type build the common callbacks. Console mode and the busy
 * window belong to the whole program, so the fixture resets both after each test.
 */
#include "SharedCode6/Lib/libDialogs.h"
#include "tests/SharedCode6/ModalDriver.h"
#include "tests/support/TestText.h"

#include <QApplication>
#include <QScreen>
#include <QFontMetrics>
#include <QClipboard>
#include <QProcess>
#include <QGuiApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

using nuvtest::WhenModal;

namespace {

// gtest runs TearDown even when an ASSERT ends a test early. Without it, console mode left on
// would make the following tests run with no dialog for their callbacks, and a busy window left
// open would upset the counts of top-level widgets.
class DialogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Application()->SetConsoleMode(false);
        TProgressHelper::HideBusy();
    }
};

// Shows the standard dialog and answers it with act.
int Answer(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons,
           std::function<void(TfrmMessageDlg *)> act, const QString &caption = QString())
{
    // The callback has to be in place before the next line, which returns only when the dialog is
    // closed. act must close the dialog itself, as nothing else in this helper does.
    WhenModal<TfrmMessageDlg>(std::move(act));
    return ShowMessageDialog(text, kind, buttons, caption);
}

// Builds a callback for Answer that sends one press and release to the dialog window. Key and
// modifiers are captured by value because the callback runs after Press has returned.
std::function<void(TfrmMessageDlg *)> Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    return [key, mods](TfrmMessageDlg *d) { QTest::keyClick(d, key, mods); };
}

// A letter typed in a non-Latin layout: the key code is the letter itself.
std::function<void(TfrmMessageDlg *)> Type(QChar letter)
{
    return [letter](TfrmMessageDlg *d) {
        // The key code is taken from the upper-case letter and the text from the letter as given:
        // for U+0430 the code is 0x0410 and the text stays lower case. No Latin key code appears
        // in the event, so the dialog has to recognise the button by the Cyrillic letter.
        QKeyEvent press(QEvent::KeyPress, letter.toUpper().unicode(), Qt::NoModifier, QString(letter));
        QKeyEvent release(QEvent::KeyRelease, letter.toUpper().unicode(), Qt::NoModifier, QString(letter));
        // sendEvent delivers at once and does not take ownership, so the events can live on the
        // stack.
        QApplication::sendEvent(d, &press);
        QApplication::sendEvent(d, &release);
    };
}

} // namespace

// Trailing spaces, full stops and exclamation marks give way to one full stop, unless a question
// mark is what remains. "?!" becomes "?", a space before the question mark goes too, and "... "
// ends as ".". An empty text becomes a lone full stop. A line break at the end is not trimmed, so
// the full stop lands after it.
TEST(MessageText, EndIsNormalised)
{
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"Модифікація успішно виконана", "Модифікація успішно виконана."},
        {"Помилка!", "Помилка."},
        {"Зберегти?!", "Зберегти?"},
        {"Продовжити ?  ", "Продовжити?"},
        {"Готово... ", "Готово."},
        {"?", "?"},
        {"", "."},
        {"Рядок\r\n", "Рядок\r\n."},
    };
    // The source text is streamed so that a failure names its row.
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeMessageText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

// The text goes in with "!" and must show with ".", so the label follows the same rule as
// NormalizeMessageText. Answer passes an empty caption here, which makes the title follow the
// kind.
TEST_F(DialogTest, DialogShowsNormalisedTextAndDefaultCaption)
{
    // Filled while the dialog is open and compared after Answer has returned, so no check touches
    // the dialog once it is closed.
    QString shown, title;
    Answer("Модифікація успішно виконана!", mtInformation, {mbOK}, [&](TfrmMessageDlg *d) {
        shown = d->MessageLabel()->text();
        title = d->windowTitle();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(shown, QStringLiteral("Модифікація успішно виконана."));
    EXPECT_EQ(title, QStringLiteral("Інформація"));
}

TEST(MessageCaption, KindsAndGivenCaption)
{
    EXPECT_EQ(MessageDialogCaption(mtWarning, QString()), QStringLiteral("Увага"));
    EXPECT_EQ(MessageDialogCaption(mtError, QString()), QStringLiteral("Помилка"));
    EXPECT_EQ(MessageDialogCaption(mtInformation, QString()), QStringLiteral("Інформація"));
    EXPECT_EQ(MessageDialogCaption(mtConfirmation, QString()), QStringLiteral("Підтвердження"));
    // mtCustom has no caption of its own and falls back to the application title. That title is
    // shared by the whole program, so the old one is kept and put back for later tests.
    const QString title = Application()->Title();
    Application()->SetTitle(QStringLiteral("Модифікація"));
    EXPECT_EQ(MessageDialogCaption(mtCustom, QString()), QStringLiteral("Модифікація"));
    Application()->SetTitle(title);
    // A caption given by the caller wins over the one for the kind.
    EXPECT_EQ(MessageDialogCaption(mtError, QStringLiteral("Своє")), QStringLiteral("Своє"));
}

// The key is the Latin letter on the same physical key as the underlined Cyrillic one: "а" in the
// caption of mbYes sits on F, "і" of mbNo on S. Results are not unique: mbDetails gives 1 like
// mbOK, and mbClose gives 7 like mbNo. mbOK and mbClose also share the key R. The result 0 of
// mbHelp means that the button gives no answer.
TEST(StandardButtonTable, CaptionsKeysResults)
{
    const struct {
        TMsgDlgBtn button;
        const char *caption;
        char key;
        int result;
    } table[] = {
        {mbYes, "Т&ак", 'F', 6},          {mbNo, "Н&і", 'S', 7},
        {mbOK, "О&К", 'R', 1},            {mbCancel, "Від&міна", 'V', 2},
        {mbAbort, "П&рипинити", 'H', 3},  {mbRetry, "П&овторити", 'J', 4},
        {mbIgnore, "Про&пустити", 'G', 5}, {mbAll, "В&сі", 'C', 8},
        {mbNoToAll, "Ні &для всіх", 'L', 9}, {mbYesToAll, "Так для &всіх", 'D', 10},
        {mbDetails, "Де&тальніше", 'N', 1}, {mbClose, "За&крити", 'R', 7},
        {mbHelp, "Допомо&га", 'U', 0},
    };
    for (const auto &row : table) {
        const TMsgButtonInfo info = StandardButton(row.button);
        EXPECT_EQ(info.Caption, QString::fromUtf8(row.caption));
        EXPECT_EQ(info.Key, row.key) << row.caption;
        EXPECT_EQ(info.ModalResult, row.result) << row.caption;
    }
    // A set shows its members in table order, whatever order it was written in.
    const TMsgBtnInfoArray infos = StandardButtons({mbCancel, mbYes, mbNo});
    // An ASSERT, because the lines below index three entries and must not run on a shorter list.
    ASSERT_EQ(infos.size(), 3);
    EXPECT_EQ(infos[0].ModalResult, mrYes);
    EXPECT_EQ(infos[1].ModalResult, mrNo);
    EXPECT_EQ(infos[2].ModalResult, mrCancel);
}

// Esc takes Cancel where the set has it, otherwise No. A lone OK answers mrOk, but a lone Yes is
// not taken as consent and gives mrCancel.
TEST_F(DialogTest, EscAnswersPerButtonSet)
{
    const struct {
        TMsgDlgButtons buttons;
        int result;
    } cases[] = {
        {{mbYes, mbNo, mbCancel}, mrCancel},
        {{mbYes, mbNo}, mrNo},
        {{mbOK}, mrOk},
        {{mbYes}, mrCancel},
        {{mbOK, mbCancel}, mrCancel},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Answer("Питання", mtConfirmation, c.buttons, Press(Qt::Key_Escape)), c.result);
}

// With several buttons and neither Cancel nor No among them, Esc has nothing to answer and is
// ignored. The callback reads the visibility between the two keys and then closes the dialog with
// G, the key of mbIgnore.
TEST_F(DialogTest, EscDoesNothingWithoutCancelButtonAmongSeveral)
{
    bool stillOpen = false;
    const int result = Answer("Що робити", mtWarning, {mbOK, mbIgnore}, [&](TfrmMessageDlg *d) {
        QTest::keyClick(d, Qt::Key_Escape);
        stillOpen = d->isVisible();
        QTest::keyClick(d, Qt::Key_G);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, mrIgnore);
    // Custom kind: Esc closes with cancel even without a cancel button.
    EXPECT_EQ(Answer("Що робити", mtCustom, {mbOK, mbIgnore}, Press(Qt::Key_Escape)), mrCancel);
}

TEST_F(DialogTest, ShortMessageWithThreeButtonsIs265Wide)
{
    QSize client;
    QList<QRect> buttons;
    int labelHeight = 0;
    Answer("Так?", mtConfirmation, {mbYes, mbNo, mbCancel}, [&](TfrmMessageDlg *d) {
        client = d->size();
        labelHeight = d->MessageLabel()->height();
        for (auto *b : d->Buttons())
            buttons << b->geometry();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    // Three buttons of 75 with two gaps of 8 take 241, and a margin of 12 on both sides makes 265.
    // The message is short enough for the buttons to set the width.
    EXPECT_EQ(client.width(), 265);
    EXPECT_EQ(client.height(), labelHeight + 78);
    ASSERT_EQ(buttons.size(), 3);
    // One step is a button and its gap, 75 + 8 = 83, so the left edges are 12, 95 and 178. The
    // last button ends 12 before the right edge.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i].left(), 12 + 83 * i);
        EXPECT_EQ(buttons[i].width(), 75);
        EXPECT_EQ(buttons[i].top(), client.height() - 36);
    }
}

TEST_F(DialogTest, LongMessageWidensDialogAndCentresButtons)
{
    const QString text = QStringLiteral("Директорія для збереження файла резервної копії недоступна для запису");
    // The two kinds differ in the icon: a warning has one and mtCustom has none, which changes
    // both the width and the start of the text.
    for (TMsgDlgType kind : {mtWarning, mtCustom}) {
        int width = 0, labelWidth = 0, labelLeft = 0, firstButton = 0;
        bool iconShown = false;
        Answer(text, kind, {mbOK, mbCancel}, [&](TfrmMessageDlg *d) {
            width = d->width();
            labelWidth = d->MessageLabel()->width();
            labelLeft = d->MessageLabel()->x();
            iconShown = d->Icon()->isVisible();
            firstButton = d->Buttons().first()->x();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        const int iconWidth = kind == mtCustom ? 0 : 32;
        // Makes sure that the text needs more room than the two buttons, 83 * 2 + 16 = 182.
        // Otherwise the buttons would set the width and the next check would not apply.
        EXPECT_GT(iconWidth + labelWidth + 38, 83 * 2 + 16);
        EXPECT_EQ(width, iconWidth + labelWidth + 38);
        // Two buttons and one gap take 83 * 2 - 8 = 158, and the rest is split evenly. In a dialog
        // 400 wide the first button would start at (400 - 158) / 2 = 121.
        EXPECT_EQ(firstButton, (width - 83 * 2 + 8) / 2);
        EXPECT_EQ(iconShown, kind != mtCustom);
        // With no icon the text moves to the left margin instead of leaving an empty space.
        if (kind == mtCustom)
            EXPECT_EQ(labelLeft, 12);
    }
}

TEST_F(DialogTest, ALineWiderThanTheScreenWraps)
{
    // An Oracle message of 230 characters on one line.
    QString text = QStringLiteral("ORA-02291: integrity constraint (DEMO.FK_RM_FOLDER_MENU) violated - parent key not "
                                  "found");
    // Adds 18 characters at a time until there are at least 230. The text holds spaces but no line
    // break, so several lines can come only from wrapping.
    while (text.size() < 230)
        text += QStringLiteral(" помилка виконання");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect frame, label, lastButton;
    int width = 0, height = 0, oneLine = 0;
    QString shown;
    Answer(text, mtError, {mbOK, mbCancel}, [&](TfrmMessageDlg *d) {
        frame = d->frameGeometry();
        width = d->width();
        height = d->height();
        label = d->MessageLabel()->geometry();
        lastButton = d->Buttons().last()->geometry();
        shown = d->Text();
        oneLine = d->MessageLabel()->fontMetrics().height();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    // The condition for the whole test: on a screen wide enough for the text nothing would have to
    // wrap, and the checks below would say nothing.
    ASSERT_GT(QFontMetrics(QApplication::font()).horizontalAdvance(text), screen.width());
    EXPECT_LE(width, screen.width());
    // The frame includes the window borders and the position, so this is stricter than the width
    // check above.
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.width() << " in " << screen.width();
    // All of the text, on several lines, inside the dialog; the layout's
    // rules hold otherwise.
    EXPECT_EQ(shown, NormalizeMessageText(text));
    // Two line heights of the label's own font are the least a wrapped text can take.
    EXPECT_GE(label.height(), 2 * oneLine);
    EXPECT_LE(label.right(), width);
    EXPECT_EQ(height, label.height() + 78);
    EXPECT_EQ(lastButton.top(), height - 36);
    EXPECT_LE(lastButton.right(), width);
}

// Qt reads QT_SCALE_FACTOR when the application starts, so each scale needs a process of its own.
// The variable is set in a copy of the environment, and this process keeps its scale.
TEST_F(DialogTest, IconsAreSharpAtScaleTwo)
{
    // 32x32 at scale 1; at scale 2 the 64x64 images, drawn at 32 logical
    // pixels.
    for (const auto &[scale, expect] : {std::pair{"1", "32x32@1"}, std::pair{"2", "64x64@2"}}) {
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(scale));
        helper.setProcessEnvironment(env);
        helper.start(qEnvironmentVariable("NUV_TEST_BIN_DIR") + QStringLiteral("/helper_ui"), {QStringLiteral("icons")});
        // False on a timeout of 30 seconds and also when the helper could not be started.
        ASSERT_TRUE(helper.waitForFinished(30000));
        // The whole output has to match: for scale 2 that is the line "64x64@2" four times and
        // nothing else.
        const QString expected = QString(QStringLiteral("%1\n")).arg(QLatin1String(expect)).repeated(4);
        EXPECT_EQ(QString::fromUtf8(helper.readAllStandardOutput()), expected) << scale;
    }
}

// By the button table F belongs to mbYes and S to mbNo. The same physical keys send the codes
// U+0410 and U+0406 in a Ukrainian layout and must give the same answers, and Shift makes no
// difference.
TEST_F(DialogTest, ButtonKeysWorkOnThePhysicalKey)
{
    EXPECT_EQ(Answer("Продовжити?", mtConfirmation, {mbYes, mbNo}, Press(Qt::Key_F)), mrYes);
    EXPECT_EQ(Answer("Продовжити?", mtConfirmation, {mbYes, mbNo}, Press(Qt::Key_S)), mrNo);
    // The Ukrainian letters of the same keys, as a Ukrainian layout types them.
    EXPECT_EQ(Answer("Продовжити?", mtConfirmation, {mbYes, mbNo}, Type(QChar(0x0430))), mrYes); // а
    EXPECT_EQ(Answer("Продовжити?", mtConfirmation, {mbYes, mbNo}, Type(QChar(0x0456))), mrNo);  // і
    EXPECT_EQ(Answer("Продовжити?", mtConfirmation, {mbYes, mbNo}, Press(Qt::Key_F, Qt::ShiftModifier)),
              mrYes);
}

// The visibility is read between the two keys. If Ctrl+F had answered, the dialog would already be
// closed and the result would be mrYes instead of the mrNo given by S.
TEST_F(DialogTest, CtrlWithAButtonKeyDoesNothing)
{
    bool openAfterCtrlF = false;
    const int result = Answer("Продовжити?", mtConfirmation, {mbYes, mbNo}, [&](TfrmMessageDlg *d) {
        QTest::keyClick(d, Qt::Key_F, Qt::ControlModifier);
        openAfterCtrlF = d->isVisible();
        QTest::keyClick(d, Qt::Key_S);
    });
    EXPECT_TRUE(openAfterCtrlF);
    EXPECT_EQ(result, mrNo);

    // Ctrl with Shift (or Alt) is no plain key either.
    for (const Qt::KeyboardModifiers mods : {Qt::ControlModifier | Qt::ShiftModifier,
                                             Qt::ControlModifier | Qt::AltModifier}) {
        bool open = false;
        const int answer = Answer("Продовжити?", mtConfirmation, {mbYes, mbNo}, [&](TfrmMessageDlg *d) {
            QTest::keyClick(d, Qt::Key_F, mods);
            open = d->isVisible();
            QTest::keyClick(d, Qt::Key_S);
        });
        EXPECT_TRUE(open) << int(mods);
        EXPECT_EQ(answer, mrNo) << int(mods);
    }
}

TEST_F(DialogTest, CtrlCAndCtrlInsertCopyTheText)
{
    for (Qt::Key key : {Qt::Key_C, Qt::Key_Insert}) {
        // A known old text is put on the clipboard in each pass. Without it, the copy made by
        // Ctrl+C in the first pass would let Ctrl+Insert pass even if it did nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("старе"));
        bool open = false;
        Answer("Файл не знайдено", mtError, {mbOK}, [&](TfrmMessageDlg *d) {
            QTest::keyClick(d, key, Qt::ControlModifier);
            open = d->isVisible();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        EXPECT_TRUE(open);
        // The text is copied as shown, with the full stop added, not as the caller passed it.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Файл не знайдено."));
    }
}

TEST_F(DialogTest, CustomButtonsAnswerTheirResults)
{
    // 91 and 92 lie outside the 0 to 10 of the standard table, so they cannot be mistaken for a
    // standard answer.
    const TMsgBtnInfoArray buttons = {{QStringLiteral("&Зберегти"), 'P', 91}, {QStringLiteral("&Вихід"), 'D', 92}};
    for (const auto &[key, result] : {std::pair{Qt::Key_P, 91}, std::pair{Qt::Key_D, 92}}) {
        // key is a structured binding, which a lambda cannot capture directly before C++20, hence
        // the copy in the capture list.
        WhenModal<TfrmMessageDlg>([key = key](TfrmMessageDlg *d) { QTest::keyClick(d, key); });
        EXPECT_EQ(ShowCustomMessageDialog("Зберегти файл помилки", mtConfirmation, buttons), result);
    }
    // The close box answers neither.
    WhenModal<TfrmMessageDlg>([](TfrmMessageDlg *d) { d->close(); });
    EXPECT_EQ(ShowCustomMessageDialog("Зберегти файл помилки", mtConfirmation, buttons), mrCancel);
}

// mbHelp has the result 0, so its key U leaves the dialog open. The first button is OK, which then
// ends the call.
TEST_F(DialogTest, ButtonWithoutResultDoesNotClose)
{
    bool open = false;
    const int result = Answer("Довідка", mtInformation, {mbOK, mbHelp}, [&](TfrmMessageDlg *d) {
        QTest::keyClick(d, Qt::Key_U);
        open = d->isVisible();
        QTest::mouseClick(d->Buttons()[0], Qt::LeftButton);
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(result, mrOk);
}

TEST_F(DialogTest, AskSaveChangesIsAConfirmation)
{
    // The start values differ from the expected ones, so a callback that never ran would fail the
    // checks.
    QString text;
    TMsgDlgType kind = mtCustom;
    int buttons = 0;
    WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *d) {
        text = d->Text();
        kind = d->Kind();
        buttons = int(d->Buttons().size());
        QTest::keyClick(d, Qt::Key_F);
    });
    EXPECT_EQ(AskSaveChanges(QStringLiteral("Звіт")), mrYes);
    EXPECT_EQ(text, QStringLiteral("Зберегти зміни в [Звіт]?"));
    EXPECT_EQ(kind, mtConfirmation);
    EXPECT_EQ(buttons, 3);
}

// Window flags are requests to the window manager. The test checks what the dialog asks for, not
// what a given desktop draws.
TEST_F(DialogTest, StaysOnTopAndHasOnlyTheCloseBox)
{
    Qt::WindowFlags flags;
    Answer("Увага", mtWarning, {mbOK}, [&](TfrmMessageDlg *d) {
        flags = d->windowFlags();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(MessageIcons, FourIconsOf32Pixels)
{
    for (TMsgDlgType kind : {mtWarning, mtError, mtInformation, mtConfirmation}) {
        const QPixmap icon = TfrmMessageDlg::KindIcon(kind);
        EXPECT_EQ(icon.size(), QSize(32, 32)) << kind;
    }
    // A null pixmap for mtCustom agrees with the layout, which keeps no room for an icon in that
    // kind.
    EXPECT_TRUE(TfrmMessageDlg::KindIcon(mtCustom).isNull());
}

TEST_F(DialogTest, WithoutDisplayWritesToStdErrAndAnswersAsEsc)
{
    Application()->SetConsoleMode(true);
    // The answers match those of Esc, except that an open warning with OK and Ignore would ignore
    // Esc and stay up. Here nobody can press another key, so the call returns mrCancel.
    const struct {
        TMsgDlgType kind;
        TMsgDlgButtons buttons;
        int result;
    } cases[] = {
        {mtConfirmation, {mbYes, mbNo, mbCancel}, mrCancel},
        {mtConfirmation, {mbYes, mbNo}, mrNo},
        {mtError, {mbOK}, mrOk},
        {mtConfirmation, {mbYes}, mrCancel},
        {mtWarning, {mbOK, mbIgnore}, mrCancel},
    };
    for (const auto &c : cases) {
        ::testing::internal::CaptureStderr();
        const int result = ShowMessageDialog(QStringLiteral("Немає зв'язку з сервером!\r\nСпробуйте ще раз"), c.kind,
                                             c.buttons);
        // The capture ends before the checks and within the pass, as gtest allows only one capture
        // of stderr at a time.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        // The line is the caption, a colon and the text. CR LF comes out as LF, the "!" inside the
        // text stays, and only the end gets its full stop.
        EXPECT_EQ(QString::fromLocal8Bit(err.c_str()),
                  MessageDialogCaption(c.kind, QString()) +
                      QStringLiteral(": Немає зв'язку з сервером!\nСпробуйте ще раз.\n"));
    }
    // Hidden windows are listed too, so this also catches a dialog that was created and not shown.
    EXPECT_EQ(QApplication::topLevelWidgets().count(), 0);
}

TEST_F(DialogTest, NoDisplayVariableMeansNoDisplay)
{
    // The run itself needs a display for this to hold, and NUV_NO_DISPLAY must not be switched on
    // beforehand.
    EXPECT_TRUE(Application()->HasDisplay());
    qputenv("NUV_NO_DISPLAY", "1");
    EXPECT_FALSE(Application()->HasDisplay());
    // The value counts, not the presence of the variable: "0" acts as if it were unset. The answer
    // changes without a restart, so it is not fixed at the first call.
    qputenv("NUV_NO_DISPLAY", "0");
    EXPECT_TRUE(Application()->HasDisplay());
    qunsetenv("NUV_NO_DISPLAY");
}

// --- Busy window --------------------------------------------------------------

TEST_F(DialogTest, BusyWindowIsSingleOnTopAndRefusesToClose)
{
    TProgressHelper::ShowBusy(QStringLiteral("Підготовка до запуску..."));
    // QPointer turns null when the widget is destroyed, which lets the test tell later whether the
    // first window is really gone.
    QPointer<QWidget> first = TProgressHelper::BusyWindow();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Підготовка до запуску..."));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(first->size(), QSize(272, 60 + 30));
    // close() returns false when the widget refuses, so the window can be taken down only from the
    // code.
    EXPECT_FALSE(first->close());
    EXPECT_TRUE(first->isVisible());

    TProgressHelper::SetBusyText(QStringLiteral("Збереження файлу помилки..."));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Збереження файлу помилки..."));

    // A second call replaces the window instead of changing it. The first one must already be
    // destroyed when the call returns, not left for a later deletion.
    TProgressHelper::ShowBusy(QStringLiteral("Збереження архівної копії..."));
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(TProgressHelper::BusyWindow());
    EXPECT_EQ(TProgressHelper::BusyWindow()->windowTitle(), QStringLiteral("Збереження архівної копії..."));

    TProgressHelper::HideBusy();
    EXPECT_EQ(TProgressHelper::BusyWindow(), nullptr);
    // Nothing shown: the text goes nowhere.
    TProgressHelper::SetBusyText(QStringLiteral("Ніде"));
    EXPECT_EQ(TProgressHelper::BusyWindow(), nullptr);
    // Shows that the windows were destroyed, since a hidden one would still be counted.
    EXPECT_EQ(QApplication::topLevelWidgets().count(), 0);
}

TEST_F(DialogTest, BusyWindowWithoutDisplayShowsNothing)
{
    Application()->SetConsoleMode(true);
    TProgressHelper::ShowBusy(QStringLiteral("Підготовка до запуску..."));
    EXPECT_EQ(TProgressHelper::BusyWindow(), nullptr);
}
