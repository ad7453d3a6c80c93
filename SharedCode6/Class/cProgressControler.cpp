/*
 * Shows the progress of a long job on two lines, each a label with an optional bar, and lets a
 * button ask for the job to stop. The free routines work on one current controller and do nothing
 * when there is none. ProgressInit installs it, the job sends ranges, positions and texts, and
 * ProgressDone destroys it, which gives the button back its handler and clears the labels.
 * Stopping is only a request: the job has to poll ProgressStopRequested and end by itself.
 */
#include "SharedCode6/Class/cProgressControler.h"

#include "Platform/Vcl/Forms.h"
#include "SharedCode6/Lib/libDialogs.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <memory>

namespace {

const QString kEllipsis = QStringLiteral("...");

// Created on first use. A controller still held at program exit is destroyed with the statics,
// possibly after the application object, which is why the destructor checks for one.
std::unique_ptr<TProgressControler> &Current()
{
    static std::unique_ptr<TProgressControler> current;
    return current;
}

} // namespace

// Drops characters from the end until the text and the dots fit together. At 10 pixels a character
// and a width of 80, "Copying files" becomes "Copyi...". If not even one character fits, only the
// dots remain.
QString ShortenProgressText(const QString &line, const QFontMetrics &metrics, int maxWidth)
{
    QString shown = line;
    bool cut = false;
    // The dots always count, so a line that fits only without them is cut too.
    while (!shown.isEmpty() && metrics.horizontalAdvance(shown + kEllipsis) > maxWidth) {
        // A character stored as a surrogate pair loses both halves at once, so no broken half is
        // left at the end.
        shown.chop(shown.size() >= 2 && shown.back().isLowSurrogate() ? 2 : 1);
        cut = true;
    }
    // Trimmed before the dots are added, so a cut just after a word gives "Copy..." and not "Copy
    // ...".
    shown = shown.trimmed();
    // Only a cut line gets the dots; a line that fits stays as it is, apart
    // from its outer blanks.
    if (cut)
        shown += kEllipsis;
    return shown;
}

TProgressControler::TProgressControler(QProgressBar *totalBar, QProgressBar *detailBar, QLabel *totalLabel,
                                       QLabel *detailLabel, TFlatButton *cancelButton)
    : m_bars{totalBar, detailBar}, m_labels{totalLabel, detailLabel}, m_cancel(cancelButton),
      m_alive(std::make_shared<bool>(true))
{
    if (m_cancel) {
        m_previousClick = m_cancel->OnClick;
        // The handler holds a raw this, so the weak token is what tells it whether the controller
        // still exists.
        std::weak_ptr<bool> alive = m_alive;
        m_cancel->OnClick = [this, alive] {
            if (!alive.expired())
                CancelClicked();
        };
    }
}

TProgressControler::~TProgressControler()
{
    // Released first, so a handler or an open question that outlives this object sees the token as
    // expired.
    m_alive.reset();
    // Widgets left after the application object are not touched any more.
    if (!QCoreApplication::instance())
        return;
    if (m_cancel)
        m_cancel->OnClick = m_previousClick;
    for (int line = 0; line < 2; ++line) {
        if (!m_labels[line])
            continue;
        m_captions[line].clear();
        m_labels[line]->clear();
        // Goes to 0 or the nearest end of the range: a bar running from 10 to 50 is left at 10.
        if (m_bars[line])
            m_bars[line]->setValue(qBound(m_bars[line]->minimum(), 0, m_bars[line]->maximum()));
    }
}

void TProgressControler::CancelClicked()
{
    // Kept as a local because m_alive could not be read any more if the controller were destroyed
    // while the question is open.
    std::weak_ptr<bool> alive = m_alive;
    const int answer = ShowMessageDialog(QStringLiteral("Ви справді бажаєте зупинити процес?"), mtWarning,
                                         {mbYes, mbNo});
    // The question runs an event loop, in which the display may have ended.
    if (!alive.expired() && answer == mrYes)
        m_stopRequested = true;
}

// These accessors give null or an empty text for a line other than 0 or 1, so the display methods
// ignore a wrong line number.
QProgressBar *TProgressControler::Bar(int line) const { return line == 0 || line == 1 ? m_bars[line].data() : nullptr; }
QLabel *TProgressControler::Label(int line) const { return line == 0 || line == 1 ? m_labels[line].data() : nullptr; }
QString TProgressControler::Caption(int line) const { return line == 0 || line == 1 ? m_captions[line] : QString(); }

void TProgressControler::PutLine(int line, const QString &text)
{
    QLabel *label = Label(line);
    if (!label)
        return;
    QProgressBar *bar = Bar(line);
    // The bar's width is the limit for the label's text; without a bar the text is only trimmed.
    label->setText(bar ? ShortenProgressText(text, QFontMetrics(label->font()), bar->width()) : text.trimmed());
}

void TProgressControler::ShowLineText(int line, const QString &text)
{
    if (!Label(line))
        return;
    const QString &caption = m_captions[line];
    // The caption "Total" with "40%" shows as "Total: 40%". The whole is shortened as one text, so
    // a narrow bar costs the end first.
    PutLine(line, caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
}

void TProgressControler::SetCaption(int line, const QString &caption)
{
    if (line != 0 && line != 1)
        return;
    m_captions[line] = caption;
    // Shows the caption alone until the next position or text arrives.
    PutLine(line, caption);
}

static void SetBarPosition(QProgressBar *bar, int position)
{
    // As a Windows progress bar does, a position outside the range shows as
    // its nearest end.
    if (bar)
        bar->setValue(qBound(bar->minimum(), position, bar->maximum()));
}

void TProgressControler::SetRange(int line, int min, int max, int position)
{
    if (QProgressBar *bar = Bar(line)) {
        // An empty range would make Qt's bar run a busy animation.
        bar->setRange(min, max > min ? max : min + 1);
        SetBarPosition(bar, position);
    }
    // Needed even after the bar is set, since this writes the label, also for a line that has no
    // bar.
    SetPosition(line, position);
}

void TProgressControler::SetPosition(int line, int position)
{
    SetBarPosition(Bar(line), position);
    // Prints the position itself, not its share of the range: 5 shows as "5%" whether the range
    // ends at 50 or at 100.
    ShowLineText(line, QString::number(position) + u'%');
}

void TProgressControler::SetText(int line, const QString &text, int position)
{
    SetBarPosition(Bar(line), position);
    ShowLineText(line, text);
}

// --- Routines over the current controller ---------------------------------------

void ProgressInit(QProgressBar *TotalBar, QProgressBar *DetailBar, QLabel *TotalLabel, QLabel *DetailLabel,
                  TFlatButton *CancelButton, const QString &TotalCaption, const QString &DetailCaption)
{
    // The old controller must go before the new one is built. Otherwise the new one would save the
    // old one's click handler as the previous one, and the old destructor would then overwrite the
    // new handler.
    Current().reset();
    Current() = std::make_unique<TProgressControler>(TotalBar, DetailBar, TotalLabel, DetailLabel, CancelButton);
    Current()->SetCaption(0, TotalCaption);
    Current()->SetCaption(1, DetailCaption);
}

void ProgressDone() { Current().reset(); }

TProgressControler *CurrentProgressControler() { return Current().get(); }

bool ProgressStopRequested() { return Current() && Current()->StopRequested(); }

static void Range(int line, int min, int max, int position)
{
    if (!Current())
        return;
    Current()->SetRange(line, min, max, position);
    // Lets a click on the button through while the job runs. A handler run here may end the
    // display, so the controller is not used after this call.
    Application()->ProcessMessages();
}

static void Text(int line, const QString &text, int position)
{
    if (!Current())
        return;
    Current()->SetText(line, text, position);
    Application()->ProcessMessages();
}

void ProgressTotalRange(int Min, int Max, int Position) { Range(0, Min, Max, Position); }
void ProgressDetailRange(int Min, int Max, int Position) { Range(1, Min, Max, Position); }

void ProgressTotalPos(int Position)
{
    // Processes no messages, unlike the range and text routines, so a job that sends only
    // positions must let clicks through some other way.
    if (Current())
        Current()->SetPosition(0, Position);
}

void ProgressDetailPos(int Position)
{
    if (Current())
        Current()->SetPosition(1, Position);
}

void ProgressTotalText(const QString &Text_, int Position) { Text(0, Text_, Position); }
void ProgressDetailText(const QString &Text_, int Position) { Text(1, Text_, Position); }

void ProgressTotalCaption(const QString &Text_)
{
    if (Current())
        Current()->SetCaption(0, Text_);
}

void ProgressDetailCaption(const QString &Text_)
{
    // Without a current controller the caption is dropped, not kept for the next ProgressInit.
    if (Current())
        Current()->SetCaption(1, Text_);
}
