// The progress controller: drives two progress bars and two labels (index 0
// the total line, 1 the detail line) with captions, shortens texts that do
// not fit the bar's width (measured in the label's font, "..." appended),
// and, given a cancel button, asks "Ви справді бажаєте зупинити процес?"
// before it sets StopRequested.
//
// The module holds one current controller; the Progress* routines act on it
// and do nothing when there is none. Controls may be destroyed before the
// controller; their part of a routine then does nothing.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QFontMetrics;
class QLabel;
class QProgressBar;
class TFlatButton;

class TProgressControler {
public:
    TProgressControler(QProgressBar *totalBar, QProgressBar *detailBar, QLabel *totalLabel,
                       QLabel *detailLabel, TFlatButton *cancelButton);
    // Puts the button's click handler back and clears both lines.
    ~TProgressControler();
    TProgressControler(const TProgressControler &) = delete;
    TProgressControler &operator=(const TProgressControler &) = delete;

    void SetCaption(int line, const QString &caption); // shown as the whole line
    QString Caption(int line) const;
    void SetRange(int line, int min, int max, int position);
    void SetPosition(int line, int position);            // shows "N%"
    void SetText(int line, const QString &text, int position);
    // Shows text on the line, shortened to the bar's width.
    void ShowLineText(int line, const QString &text);

    QProgressBar *Bar(int line) const;
    QLabel *Label(int line) const;

    bool StopRequested() const { return m_stopRequested; }
    void SetStopRequested(bool on) { m_stopRequested = on; }

private:
    void CancelClicked();
    void PutLine(int line, const QString &text);

    QPointer<QProgressBar> m_bars[2];
    QPointer<QLabel> m_labels[2];
    QString m_captions[2];
    QPointer<TFlatButton> m_cancel;
    std::function<void()> m_previousClick;
    bool m_stopRequested = false;
    std::shared_ptr<bool> m_alive; // seen by the installed click handler
};

// Line, shortened with "..." so that it followed by "..." fits maxWidth in
// the metrics of font (leading and trailing blanks removed). Used by
// ShowLineText.
QString ShortenProgressText(const QString &line, const QFontMetrics &metrics, int maxWidth);

// Frees the current controller and makes one over these controls, then sets
// both captions.
void ProgressInit(QProgressBar *TotalBar, QProgressBar *DetailBar, QLabel *TotalLabel,
                  QLabel *DetailLabel, TFlatButton *CancelButton, const QString &TotalCaption,
                  const QString &DetailCaption);
void ProgressDone();

// Range and position of the bar, then the position as "N%", then pending
// messages are processed.
void ProgressTotalRange(int Min, int Max, int Position);
void ProgressDetailRange(int Min, int Max, int Position);
// Position of the bar and "Caption: N%" (or "N%") on the line.
void ProgressTotalPos(int Position);
void ProgressDetailPos(int Position);
// Position of the bar and "Caption: Text" on the line, then pending messages.
void ProgressTotalText(const QString &Text, int Position);
void ProgressDetailText(const QString &Text, int Position);
// New caption, shown as the whole line.
void ProgressTotalCaption(const QString &Text);
void ProgressDetailCaption(const QString &Text);

// The current controller (nullptr when none), and its stop flag (false when
// none).
TProgressControler *CurrentProgressControler();
bool ProgressStopRequested();
