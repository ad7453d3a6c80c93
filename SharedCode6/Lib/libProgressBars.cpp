#include "SharedCode6/Lib/libProgressBars.h"

#include "Platform/Vcl/Forms.h"
#include "SharedCode6/Class/cProgressControler.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <utility>

namespace {

constexpr int kStripHeight = 60;
constexpr int kBarLeft = 8;
constexpr int kBarWidth = 300;
constexpr int kBarHeight = 19;
constexpr int kLabelHeight = 16;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonRightMargin = 13;

QProgressBar *NewBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setGeometry(kBarLeft, 0, kBarWidth, kBarHeight);
    return bar;
}

QLabel *NewLabel(QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("#"), parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(kBarLeft, 0, kBarWidth, kLabelHeight);
    return label;
}

} // namespace

TfrmProgress::TfrmProgress(const QString &caption, const QString &cancelCaption, const QString &detailText,
                           const QString &totalText, TCommonAVI animation, bool showTotal, bool cancelable)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           (cancelable ? Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                                       : Qt::WindowFlags())),
      m_animate(new TAnimate(this)), m_bevel(new QFrame(this)), m_panel(new QWidget(this)),
      m_detailLabel(NewLabel(m_panel)), m_detailBar(NewBar(m_panel)), m_totalLabel(NewLabel(m_panel)),
      m_totalBar(NewBar(m_panel)), m_cancel(new TFlatButton(QStringLiteral("Перервати"), m_panel))
{
    // A fixed size: the bars and the button are laid out for it, and a
    // maximised window would leave them in a corner.
    setFixedSize(404, 160);
    setWindowTitle(caption);

    m_animate->SetStopFrame(26);
    m_animate->SetActive(false);
    m_bevel->setFrameShape(QFrame::Box);
    m_bevel->setFrameShadow(QFrame::Sunken);
    m_bevel->hide();

    m_cancel->setDefault(true);
    m_cancel->resize(kButtonWidth, kButtonHeight);
    m_cancel->OnClick = [this] { m_cancelRequested = true; };

    SetShowTotal(showTotal);
    SetCancelable(cancelable);
    // The controller first: it clears the labels, and the texts given here
    // are to be seen until the first progress report.
    ProgressInit(m_totalBar, m_detailBar, m_totalLabel, m_detailLabel, nullptr, QString(), QString());
    m_cancel->setText(cancelCaption);
    m_detailLabel->setText(detailText);
    m_totalLabel->setText(totalText);
    SetAnimation(animation);

    CenterOnScreen(this);
}

TfrmProgress::~TfrmProgress() { ProgressDone(); }

void TfrmProgress::SetCancelable(bool on)
{
    m_cancelable = on;
    m_cancel->setEnabled(on);
    m_cancel->setVisible(on);
    if (isWindow())
        setFixedSize(on ? 410 : 320, height());
    else
        resize(on ? 410 : 320, height());
    LayOutPanel();
}

void TfrmProgress::SetShowTotal(bool on)
{
    m_showTotal = on;
    m_totalBar->setVisible(on);
    m_totalLabel->setVisible(!m_totalBar->isHidden());
    if (isWindow())
        setFixedSize(width(), on ? 190 : 150);
    else
        resize(width(), on ? 190 : 150);
    LayOutPanel();
}

TCommonAVI TfrmProgress::Animation() const { return m_animate->CommonAVI(); }

void TfrmProgress::SetAnimation(TCommonAVI kind)
{
    m_animate->SetCommonAVI(kind);
    m_animate->setVisible(kind != aviNone);
    m_animate->SetActive(kind != aviNone);
    LayOutPanel();
}

void TfrmProgress::LayOutPanel()
{
    const int stripBottom = m_animate->isHidden() ? 0 : kStripHeight;
    m_animate->move((width() - m_animate->width()) / 2, 0);
    m_panel->setGeometry(0, stripBottom, width(), height() - stripBottom);
    m_bevel->setGeometry(m_panel->geometry().adjusted(2, 2, -2, -2));

    // The lines stand in the middle of the panel; the embedding window may
    // have changed the bars' sizes, which are kept.
    const int gap = 2;
    int content = kLabelHeight + gap + m_detailBar->height();
    if (m_showTotal)
        content += 8 + kLabelHeight + gap + m_totalBar->height();
    int y = qMax(0, (m_panel->height() - content) / 2);
    const int top = y;
    m_detailLabel->setGeometry(m_detailBar->x(), y, m_detailBar->width(), kLabelHeight);
    y += kLabelHeight + gap;
    m_detailBar->move(m_detailBar->x(), y);
    y += m_detailBar->height() + 8;
    m_totalLabel->setGeometry(m_totalBar->x(), y, m_totalBar->width(), kLabelHeight);
    y += kLabelHeight + gap;
    m_totalBar->move(m_totalBar->x(), y);
    m_cancel->move(width() - kButtonRightMargin - m_cancel->width(), top + (content - m_cancel->height()) / 2);
}

void TfrmProgress::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    LayOutPanel();
}

void TfrmProgress::EmbedInto(QWidget *parent)
{
    setParent(parent, Qt::Widget);
    // As a child it takes the host's shape.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setGeometry(parent->contentsRect());
    show();
}

int TfrmProgress::ShowModal()
{
    if (!Application()->HasDisplay()) {
        RunWork();
    } else {
        ::ShowModal(this);
    }
    if (std::exception_ptr error = std::exchange(m_workError, nullptr))
        std::rethrow_exception(error);
    return mrCancel;
}

void TfrmProgress::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (OnWork && !m_workStarted && isWindow())
        QTimer::singleShot(0, this, [this] {
            // The work keeps the thread until its first progress report:
            // the window is drawn first, with its starting texts, or it
            // stays an empty frame until then.
            PaintNow();
            RunWork();
            // A window shown modally closes by itself when the work returns.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        });
}

void TfrmProgress::paintEvent(QPaintEvent *event)
{
    m_painted = true;
    QDialog::paintEvent(event);
}

void TfrmProgress::PaintNow()
{
    // The window system shows the window some moments after show(); until
    // it does, nothing drawn reaches the screen. Wait for the first paint
    // (a bounded while, without user input), then draw once more.
    QElapsedTimer waited;
    waited.start();
    while (!m_painted && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmProgress::RunWork()
{
    if (m_workStarted || !OnWork)
        return;
    m_workStarted = true;
    try {
        OnWork();
    } catch (...) {
        m_workError = std::current_exception();
    }
    m_workDone = true;
}

void TfrmProgress::closeEvent(QCloseEvent *event)
{
    if (m_workStarted && !m_workDone) {
        // Closing during the work counts as cancelling; the window goes when
        // the work has returned.
        if (m_cancelable)
            m_cancelRequested = true;
        event->ignore();
        return;
    }
    event->accept();
    done(mrCancel);
}

void TfrmProgress::reject()
{
    // Esc is the cancel button's key.
    if (m_cancel->isVisible() && m_cancel->isEnabled())
        m_cancel->click();
    else if (!m_workStarted || m_workDone)
        close();
}

// --- The registered window ----------------------------------------------------

namespace {

QPointer<TfrmProgress> &Registered()
{
    static QPointer<TfrmProgress> window;
    return window;
}

struct RegisteredOwner {
    ~RegisteredOwner()
    {
        // Only while the application object exists can a window be freed.
        if (QCoreApplication::instance())
            delete Registered().data();
    }
};

} // namespace

void RegisterProgressWindow(TfrmProgress *window)
{
    static RegisteredOwner owner;
    if (Registered() == window)
        return;
    delete Registered().data();
    Registered() = window;
}

TfrmProgress *RegisteredProgressWindow() { return Registered().data(); }

void ShowProgressRange(int Min, int Max, int Position, int Line)
{
    if (!Registered())
        return;
    if (Line == 0)
        ProgressTotalRange(Min, Max, Position);
    else
        ProgressDetailRange(Min, Max, Position);
}

bool ShowProgressText(const QString &Text, int Position, int Line)
{
    if (!Registered())
        return false;
    if (Line == 0)
        ProgressTotalText(Text, Position);
    else
        ProgressDetailText(Text, Position);
    Registered()->repaint();
    Application()->ProcessMessages();
    return true;
}

bool ProgressWindowCancelled() { return Registered() && Registered()->CancelRequested(); }
