/*
 * Builds the message dialog and the busy window, and keeps the rules behind them in plain
 * functions that also work without a display. ShowMessageDialog turns a button set into records
 * and passes them to ShowCustomMessageDialog, which either runs a TfrmMessageDlg or writes to
 * standard error and answers by EscapeResult. The dialog's constructor fixes text, sizes and
 * buttons once; later, clicks and matching keys both go through the buttons' click handlers. Keys
 * are compared as codes from VirtualKeyOf, not as typed letters. The busy window is independent of
 * this: one static pointer owns it, and TProgressHelper creates, changes and destroys it.
 */
#include "SharedCode6/Lib/libDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <memory>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stands outside the anonymous
// one below.
static void InitDialogResources() { Q_INIT_RESOURCE(libDialogs); }

namespace {

// The table of these rows is indexed directly by TMsgDlgBtn, so its order must follow the enum.
struct StandardButtonRow {
    const char *caption;
    char key;
    int result;
};

// Each key is the Latin key that carries the accelerator letter in the
// Ukrainian layout, so the same physical key presses the button in both.
const StandardButtonRow kStandardButtons[MsgDlgBtnCount] = {
    {"Т&ак", 'F', mrYes},
    {"Н&і", 'S', mrNo},
    {"О&К", 'R', mrOk},
    {"Від&міна", 'V', mrCancel},
    {"П&рипинити", 'H', mrAbort},
    {"П&овторити", 'J', mrRetry},
    {"Про&пустити", 'G', mrIgnore},
    {"В&сі", 'C', mrAll},
    {"Ні &для всіх", 'L', mrNoToAll},
    {"Так для &всіх", 'D', mrYesToAll},
    {"Де&тальніше", 'N', mrOk},
    {"За&крити", 'R', mrNo},
    {"Допомо&га", 'U', mrNone},
};

// Both arrays are indexed by TMsgDlgType 0 to 3. mtCustom is 4 and lies past their end, so the
// range has to be checked before indexing.
const char *const kKindCaptions[4] = {"Увага", "Помилка", "Інформація", "Підтвердження"};
const char *const kKindIcons[4] = {"warning", "error", "information", "confirmation"};

constexpr quint16 VK_RETURN = 0x0D;
constexpr quint16 VK_ESCAPE = 0x1B;
constexpr quint16 VK_SPACE = 0x20;
constexpr quint16 VK_INSERT = 0x2D;

// X11 / evdev key codes of the letter and digit keys (the physical keys of a
// PC keyboard, whatever layout the user has switched to).
quint16 VirtualKeyOfScanCode(quint32 code)
{
    // Each string is one keyboard row from left to right, and firsts holds the code of its first
    // key. Code 39 falls in the third row (38 to 46) at offset 1 and gives 'S'.
    static const char rows[][11] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const quint32 firsts[] = {10, 24, 38, 52};
    for (int r = 0; r < 4; ++r) {
        const quint32 len = quint32(qstrlen(rows[r]));
        if (code >= firsts[r] && code < firsts[r] + len)
            return quint16(rows[r][code - firsts[r]]);
    }
    return 0;
}

// Letters of the Ukrainian layout and the Latin key each lies on (for
// platforms that report no scan code).
quint16 VirtualKeyOfUkrainianLetter(QChar letter)
{
    static const QHash<QChar, char> map = [] {
        QHash<QChar, char> m;
        // The two strings run in parallel and must stay equally long: the loop is bounded by cyr
        // alone while it also indexes lat.
        const QString cyr = QStringLiteral("ЙЦУКЕНГШЩЗФІВАПРОЛДЯЧСМИТЬ");
        const char *lat = "QWERTYUIOPASDFGHJKLZXCVBNM";
        for (int i = 0; i < cyr.size(); ++i)
            m.insert(cyr[i], lat[i]);
        m.insert(QChar(0x042B), 'S'); // Ы shares the key of І in the Russian layout
        return m;
    }();
    // Folding to upper case lets the map hold capitals only; a letter that is not in it gives 0,
    // which callers read as "no key".
    return quint16(map.value(letter.toUpper(), 0));
}

} // namespace

// --- Rules -------------------------------------------------------------------

TMsgButtonInfo StandardButton(TMsgDlgBtn button)
{
    const StandardButtonRow &row = kStandardButtons[button];
    return TMsgButtonInfo{QString::fromUtf8(row.caption), quint16(row.key), row.result};
}

TMsgBtnInfoArray StandardButtons(TMsgDlgButtons buttons)
{
    TMsgBtnInfoArray infos;
    // Walking the table rather than the caller's list fixes the order: {mbCancel, mbYes} comes out
    // as Yes, Cancel.
    for (int b = 0; b < MsgDlgBtnCount; ++b)
        if (buttons.Contains(TMsgDlgBtn(b)))
            infos << StandardButton(TMsgDlgBtn(b));
    return infos;
}

QString NormalizeMessageText(const QString &text)
{
    // Scans back over the closing punctuation, remembering any question mark: "Delete it?!"
    // becomes "Delete it?" and "Saved..." becomes "Saved.". A line break is not in the set and
    // stops the scan; an empty text becomes a lone ".".
    qsizetype end = text.size();
    bool question = false;
    while (end > 0) {
        const QChar c = text[end - 1];
        if (c != u'.' && c != u'!' && c != u'?' && c != u' ')
            break;
        question = question || c == u'?';
        --end;
    }
    return text.left(end) + (question ? u'?' : u'.');
}

QString MessageDialogCaption(TMsgDlgType kind, const QString &caption)
{
    if (!caption.isEmpty())
        return caption;
    if (kind >= mtWarning && kind <= mtConfirmation)
        return QString::fromUtf8(kKindCaptions[kind]);
    return Application()->Title();
}

// The first mrCancel button wins, then the last mrNo, then an mrOk button in first place. {Yes,
// No} gives 1, and a lone OK gives 0.
int CancelButtonIndex(const TMsgBtnInfoArray &buttons)
{
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i].ModalResult == mrCancel)
            return i;
    int candidate = -1;
    for (int i = buttons.size() - 1; i >= 0; --i)
        if (buttons[i].ModalResult == mrNo) {
            candidate = i;
            break;
        }
    if (candidate < 0 && !buttons.isEmpty() && buttons[0].ModalResult == mrOk)
        candidate = 0;
    // OK may stand for Esc only when it is the sole button; with OK and Help, Esc must not count
    // as agreement, so the answer is -1.
    if (candidate >= 0 && buttons[candidate].ModalResult == mrOk && buttons.size() != 1)
        candidate = -1;
    return candidate;
}

// Mirrors the Esc branch of TfrmMessageDlg::keyPressEvent, so that runs with and without a display
// agree; change both together. A lone Yes answers mrCancel, while Yes with Help answers mrNone.
int EscapeResult(TMsgDlgType kind, const TMsgBtnInfoArray &buttons)
{
    const int cancel = CancelButtonIndex(buttons);
    if (cancel >= 0)
        return buttons[cancel].ModalResult;
    if (kind == mtCustom || buttons.size() == 1)
        return mrCancel;
    return mrNone;
}

quint16 VirtualKeyOf(const QKeyEvent *event)
{
    const QString platform = QGuiApplication::platformName();
    // The scan code table holds only for these platforms, as others number their keys differently.
    // Keys outside the table, such as Esc, give 0 there and are resolved from event->key() below.
    if (event->nativeScanCode() != 0 &&
        (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")))) {
        if (const quint16 vk = VirtualKeyOfScanCode(event->nativeScanCode()))
            return vk;
    }
    const int key = event->key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return quint16(key);
    switch (key) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Insert:
        return VK_INSERT;
    default:
        break;
    }
    // Qt's codes for non-character keys lie above 0xFFFF and would be cut to a wrong letter by the
    // conversion to QChar.
    if (key > 0 && key <= 0xFFFF)
        if (const quint16 vk = VirtualKeyOfUkrainianLetter(QChar(char16_t(key))))
            return vk;
    return 0;
}

void WriteMessageToStdErr(const QString &caption, const QString &text, const QString &detail)
{
    QString out = caption + QStringLiteral(": ") + text;
    if (!detail.isEmpty())
        out += u'\n' + detail;
    // The pairs must go first; otherwise the next replacement would turn each "\r\n" into two line
    // breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    if (!out.endsWith(u'\n'))
        out += u'\n';
    std::fputs(out.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// --- TFlatButton -------------------------------------------------------------

TFlatButton::TFlatButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Inside a QDialog push buttons are auto-default unless told otherwise, and Enter could then
    // press one.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        // A copy: the handler may replace itself while it runs.
        if (auto handler = OnClick)
            handler();
    });
}

// --- TAnimate ----------------------------------------------------------------

TAnimate::TAnimate(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(sizeHint());
    // 32 frames at 60 ms make one flight of the sheet last about 1.9 seconds.
    m_timer->setInterval(60);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % FrameCount();
        update();
    });
}

// Choosing a clip does not start it, but aviNone stops a running one and leaves the strip blank.
void TAnimate::SetCommonAVI(TCommonAVI avi)
{
    m_avi = avi;
    if (avi == aviNone)
        SetActive(false);
    update();
}

bool TAnimate::Active() const { return m_timer->isActive(); }

// A clip must be set before activation: with aviNone the request to start ends in the stop branch.
// Stopping keeps the current frame on show.
void TAnimate::SetActive(bool active)
{
    if (active && m_avi != aviNone)
        m_timer->start();
    else
        m_timer->stop();
}

// The frame is clamped to 0..31. While the timer runs the value is only stored, and the shown
// frame stays with the timer.
void TAnimate::SetStopFrame(int frame)
{
    m_stopFrame = qBound(0, frame, FrameCount() - 1);
    if (!Active())
        m_frame = m_stopFrame;
    update();
}

static void DrawFolder(QPainter &p, const QRectF &r)
{
    QPainterPath back;
    back.moveTo(r.left(), r.top() + 5);
    back.lineTo(r.left() + r.width() * 0.38, r.top() + 5);
    back.lineTo(r.left() + r.width() * 0.45, r.top());
    back.lineTo(r.left() + r.width() * 0.75, r.top());
    back.lineTo(r.left() + r.width() * 0.8, r.top() + 5);
    back.lineTo(r.right(), r.top() + 5);
    back.lineTo(r.right(), r.bottom());
    back.lineTo(r.left(), r.bottom());
    back.closeSubpath();
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(230, 180, 60));
    p.drawPath(back);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(255, 220, 120));
    g.setColorAt(1, QColor(240, 190, 70));
    p.setBrush(g);
    p.drawRect(QRectF(r.left(), r.top() + 10, r.width(), r.height() - 10));
}

void TAnimate::paintEvent(QPaintEvent *)
{
    if (m_avi == aviNone)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the width of 272 the folders span 28 to 74 and 198 to 244, leaving the same margin on
    // both sides.
    const QRectF from(28, 22, 46, 32), to(width() - 74, 22, 46, 32);
    DrawFolder(p, from);
    DrawFolder(p, to);

    // The sheet flies from one folder to the other on an arc.
    const double t = double(m_frame) / (FrameCount() - 1);
    const QPointF start(from.center().x(), from.top() + 12), end(to.center().x(), to.top() + 12);
    const double x = start.x() + (end.x() - start.x()) * t;
    // The product t * (1 - t) is 0 at both ends and 0.25 in the middle, so the sheet rises 16
    // pixels: y goes from 28 up to 12 and back to 28.
    const double y = start.y() - 4 * 16 * t * (1 - t) - 6;
    p.save();
    p.translate(x, y);
    p.rotate(-25 + 50 * t);
    p.setPen(QPen(QColor(90, 90, 110), 1));
    p.setBrush(Qt::white);
    QPainterPath sheet;
    sheet.moveTo(-7, -9);
    sheet.lineTo(3, -9);
    sheet.lineTo(7, -5);
    sheet.lineTo(7, 9);
    sheet.lineTo(-7, 9);
    sheet.closeSubpath();
    p.drawPath(sheet);
    p.setPen(QPen(QColor(120, 140, 200), 1));
    for (int line = -4; line <= 6; line += 3)
        p.drawLine(QPointF(-4, line), QPointF(4, line));
    p.restore();
}

// --- TfrmMessageDlg ------------------------------------------------------------

// Room left beside a dialog as wide as the screen allows, for its frame.
constexpr int kScreenMargin = 40;

// The buttons are narrow: a caption that does not fit gets a smaller font,
// down to 6 points, rather than being clipped.
static void FitCaption(QPushButton *button, int width)
{
    // The "&" is taken out before measuring because it is drawn as an underline, not as a
    // character. A font sized in pixels reports a point size of -1, so the loop leaves it alone.
    QFont font = button->font();
    QString caption = button->text();
    caption.remove(u'&');
    const int room = width - 10;
    while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(caption) > room)
        font.setPointSizeF(qMax(6.0, font.pointSizeF() - 0.5));
    button->setFont(font);
}

QPixmap TfrmMessageDlg::KindIcon(TMsgDlgType kind)
{
    if (kind < mtWarning || kind > mtConfirmation)
        return QPixmap();
    InitDialogResources();
    // Above scale 1 the 64x64 images, drawn at 32 logical pixels; the 32x32
    // ones would be blown up and look soft.
    const QString name = QLatin1String(kKindIcons[kind]);
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        QPixmap sharp(QStringLiteral(":/nuv/dialogs/%1@2x.png").arg(name));
        if (!sharp.isNull()) {
            // With this ratio the 64 pixels count as 32 logical ones, which matches the icon
            // label's fixed size.
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    return QPixmap(QStringLiteral(":/nuv/dialogs/%1.png").arg(name));
}

TfrmMessageDlg::TfrmMessageDlg(const QString &text, TMsgDlgType kind, const TMsgBtnInfoArray &buttons,
                               const QString &caption)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint),
      m_kind(kind), m_infos(buttons), m_icon(new QLabel(this)), m_label(new QLabel(this)),
      m_cancelIndex(CancelButtonIndex(buttons))
{
    // ShowCustomMessageDialog keeps the dialog on the stack, so Qt must not delete it on closing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(MessageDialogCaption(kind, caption));

    const bool withIcon = kind != mtCustom;
    const int iconWidth = withIcon ? 32 : 0;
    m_icon->setPixmap(KindIcon(kind));
    m_icon->setGeometry(12, 12, 32, 32);
    m_icon->setVisible(withIcon);

    QString shown = NormalizeMessageText(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(false);
    m_label->setText(shown);
    m_label->adjustSize();
    int labelWidth = m_label->width();
    // A long line (an Oracle message) would make the dialog wider than the
    // screen: the dialog then takes the screen's available width (less room
    // for the frame) and the text wraps at word boundaries.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const int widest = screen->availableGeometry().width() - kScreenMargin;
        // The 38 is the left margin of 12, the gap of 14 after the icon and the right margin of
        // 12. The same sum gives messageWidth below, so the two must change together.
        if (iconWidth + labelWidth + 38 > widest) {
            labelWidth = qMax(100, widest - iconWidth - 38);
            m_label->setWordWrap(true);
            m_label->setFixedWidth(labelWidth);
            m_label->setFixedHeight(m_label->heightForWidth(labelWidth));
        }
    }
    const int labelHeight = m_label->height();
    // The 78 covers the top margin and the button row. A label 16 high gives a height of 94: the
    // label starts at 20, the icon ends at 44 and the buttons start at 58.
    const int clientHeight = labelHeight + 78;
    // A short text stands level with the middle of the icon.
    const int labelTop = withIcon && labelHeight < 32 ? 12 + (32 - labelHeight) / 2 : 12;
    m_label->move(withIcon ? 12 + iconWidth + 14 : 12, labelTop);

    const int n = int(buttons.size());
    const int messageWidth = iconWidth + labelWidth + 38;
    // Buttons are 75 wide and 8 apart, so n of them take 83 * n - 8, plus a margin of 12 on each
    // side.
    const int rowWidth = 83 * n + 16;
    int clientWidth, left;
    if (messageWidth > rowWidth) {
        clientWidth = messageWidth;
        // Centres the row: for a width of 300 and two buttons, left is (300 - 166 + 8) / 2 = 71,
        // and 71 pixels remain on the right as well.
        left = (clientWidth - 83 * n + 8) / 2;
    } else {
        clientWidth = rowWidth;
        left = 12;
    }

    for (int i = 0; i < n; ++i) {
        auto *button = new TFlatButton(buttons[i].Caption, this);
        FitCaption(button, 75);
        button->Tag = buttons[i].Key;
        button->setGeometry(left + 83 * i, clientHeight - 36, 75, 25);
        // Captured by value, since the handler runs long after the constructor's buttons reference
        // is gone.
        const int result = buttons[i].ModalResult;
        // A button without a result (help) does not close the dialog.
        button->OnClick = [this, result] {
            if (result != mrNone)
                done(result);
        };
        // m_buttons keeps the order of m_infos; keyPressEvent and m_cancelIndex rely on one index
        // fitting both.
        m_buttons << button;
    }

    setFixedSize(clientWidth, clientHeight);
    CenterOnScreen(this);
}

QString TfrmMessageDlg::Text() const { return m_label->text(); }

TFlatButton *TfrmMessageDlg::CancelButton() const
{
    return m_cancelIndex >= 0 ? m_buttons[m_cancelIndex] : nullptr;
}

// QDialog turns a close event into reject(). The answer is mrCancel whatever the buttons are, so
// with Yes and No the close box gives mrCancel while Esc gives mrNo.
void TfrmMessageDlg::reject() { done(mrCancel); }

// Going through click() makes a key behave exactly like the mouse, including a handler replaced in
// OnClick. The index must be valid.
void TfrmMessageDlg::Press(int index) { m_buttons[index]->click(); }

// The base class is not called, so QDialog's own handling of Enter and Esc never applies here.
void TfrmMessageDlg::keyPressEvent(QKeyEvent *event)
{
    const quint16 vk = VirtualKeyOf(event);
    // Keys of the numeric pad carry an extra modifier, which would otherwise spoil the exact
    // comparisons below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    event->accept();
    if (vk == VK_ESCAPE && mods == Qt::NoModifier) {
        if (m_cancelIndex >= 0)
            Press(m_cancelIndex);
        else if (m_kind == mtCustom || m_buttons.size() == 1)
            done(mrCancel);
        return;
    }
    // Because vk names the physical key, Ctrl+C copies in the Ukrainian layout too. Other Ctrl
    // combinations are swallowed, so they cannot press a button.
    if (mods == Qt::ControlModifier) {
        if (vk == 'C' || vk == VK_INSERT)
            QGuiApplication::clipboard()->setText(Text());
        return;
    }
    if (mods & Qt::ControlModifier)
        return;
    // The first match wins: OK and Close share 'R', so OK is pressed if both are present. The test
    // for 0 keeps unrecognised keys from pressing a button whose Key was left at 0.
    for (int i = 0; i < m_buttons.size(); ++i)
        if (vk != 0 && m_infos[i].Key == vk) {
            Press(i);
            return;
        }
    event->ignore();
}

// --- Routines -----------------------------------------------------------------

int ShowCustomMessageDialog(const QString &Text, TMsgDlgType Kind, const TMsgBtnInfoArray &Buttons,
                            const QString &Caption)
{
    if (!Application()->HasDisplay()) {
        WriteMessageToStdErr(MessageDialogCaption(Kind, Caption), NormalizeMessageText(Text));
        const int result = EscapeResult(Kind, Buttons);
        // Where Esc would do nothing the user could still only close the
        // window, which answers cancel.
        return result == mrNone ? mrCancel : result;
    }
    TfrmMessageDlg dialog(Text, Kind, Buttons, Caption);
    return ShowModal(&dialog);
}

int ShowMessageDialog(const QString &Text, TMsgDlgType Kind, TMsgDlgButtons Buttons, const QString &Caption)
{
    return ShowCustomMessageDialog(Text, Kind, StandardButtons(Buttons), Caption);
}

int AskSaveChanges(const QString &Name)
{
    // The closing bracket stops NormalizeMessageText, so dots at the end of Name survive.
    return ShowMessageDialog(QStringLiteral("Зберегти зміни в [%1]?").arg(Name), mtConfirmation,
                             {mbYes, mbNo, mbCancel});
}

// --- TProgressHelper ----------------------------------------------------------

namespace {

// The animation has a fixed size of 272 x 60, and the window adds 30 pixels below it for the
// label.
class TBusyWindow : public QWidget {
public:
    explicit TBusyWindow(const QString &text)
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                               Qt::WindowTitleHint),
          m_animate(new TAnimate(this)), m_label(new QLabel(this))
    {
        m_animate->SetCommonAVI(aviCopyFile);
        m_animate->move(0, 0);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setGeometry(4, m_animate->height(), m_animate->width() - 8, 30);
        SetText(text);
        setFixedSize(m_animate->width(), m_animate->height() + 30);
        CenterOnScreen(this);
        m_animate->SetActive(true);
    }

    void SetText(const QString &text)
    {
        setWindowTitle(text);
        m_label->setText(text);
    }

protected:
    // Refuses every close request; HideBusy is not hindered, because it destroys the window
    // instead of closing it.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }

private:
    TAnimate *m_animate;
    QLabel *m_label;
};

std::unique_ptr<TBusyWindow> g_busy;

} // namespace

// A second call replaces the window rather than stacking another. The animation is driven by a
// timer, so it moves only while the caller lets events be processed.
void TProgressHelper::ShowBusy(const QString &Text)
{
    HideBusy();
    if (!Application()->HasDisplay())
        return;
    g_busy = std::make_unique<TBusyWindow>(Text);
    g_busy->show();
    // Let it appear before the caller goes on with its work.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TProgressHelper::SetBusyText(const QString &Text)
{
    if (g_busy)
        g_busy->SetText(Text);
}

// May be called at any time, also when no window exists.
void TProgressHelper::HideBusy()
{
    // A window still left when the application object is already gone
    // cannot be destroyed any more; the process is ending anyway.
    if (g_busy && !QCoreApplication::instance()) {
        (void)g_busy.release();
        return;
    }
    g_busy.reset();
}

// Ownership stays here: the pointer is dead after the next ShowBusy or HideBusy.
QWidget *TProgressHelper::BusyWindow() { return g_busy.get(); }
