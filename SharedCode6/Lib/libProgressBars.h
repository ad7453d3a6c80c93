// The progress window TfrmProgress: an animation strip, a detail and a total
// line (label and bar each) and the cancel button "Перервати". Shown with
// ShowModal it runs OnWork and closes itself when the work returns; a close
// request during the work counts as cancelling. It can also be embedded into
// another window as a borderless child (EmbedInto).
//
// Its constructor makes the current progress controller (cProgressControler)
// over its own bars and labels, and its destruction frees the current
// controller.
//
// The module also keeps one registered progress window, which the
// ShowProgress* routines and ProgressWindowCancelled act on.
//
// Without a display the window shows nothing: ShowModal runs the work and
// returns.
#pragma once

#include "SharedCode6/Lib/libDialogs.h"

#include <QDialog>
#include <QString>
#include <exception>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;

class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    TfrmProgress(const QString &caption, const QString &cancelCaption, const QString &detailText,
                 const QString &totalText, TCommonAVI animation, bool showTotal, bool cancelable);
    ~TfrmProgress() override;

    // Shows and enables the cancel button; the window is 410 pixels wide
    // when cancelable, 320 otherwise.
    bool Cancelable() const { return m_cancelable; }
    void SetCancelable(bool on);
    // Shows the total bar and label; the window is 190 pixels high with
    // them, 150 without.
    bool ShowTotal() const { return m_showTotal; }
    void SetShowTotal(bool on);
    // aviNone hides the strip; any other kind shows and runs it.
    TCommonAVI Animation() const;
    void SetAnimation(TCommonAVI kind);

    // Set by the cancel button or a close request during the work; never
    // cleared by the window.
    bool CancelRequested() const { return m_cancelRequested; }
    bool WorkDone() const { return m_workDone; }

    // Runs while the window is shown modally.
    std::function<void()> OnWork;

    // Shows the window modally, running OnWork; without a display runs
    // OnWork without showing anything. Answers the modal result.
    int ShowModal();

    // Places the window into parent as a child without border.
    void EmbedInto(QWidget *parent);

    TAnimate *AnimationStrip() const { return m_animate; }
    QFrame *Bevel() const { return m_bevel; }
    QWidget *BarsPanel() const { return m_panel; }
    QLabel *DetailLabel() const { return m_detailLabel; }
    QProgressBar *DetailBar() const { return m_detailBar; }
    QLabel *TotalLabel() const { return m_totalLabel; }
    QProgressBar *TotalBar() const { return m_totalBar; }
    TFlatButton *CancelButton() const { return m_cancel; }

    // Places the lines in the middle of the panel below the strip and the
    // cancel button at the right, keeping the bars' sizes and left edges
    // (an embedding window may have changed them; call it afterwards).
    void LayOutPanel();

    void reject() override; // Esc and the close box go through closeEvent

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void RunWork();
    // Lets the window system show the window and draws it (before the work).
    void PaintNow();

    bool m_cancelable = true;
    bool m_showTotal = true;
    bool m_cancelRequested = false;
    bool m_workStarted = false;
    bool m_painted = false;
    bool m_workDone = false;
    // The work's exception, carried out of the event loop (exceptions must
    // not pass through Qt's event handling) and raised again by ShowModal.
    std::exception_ptr m_workError;
    TAnimate *m_animate;
    QFrame *m_bevel;
    QWidget *m_panel;
    QLabel *m_detailLabel;
    QProgressBar *m_detailBar;
    QLabel *m_totalLabel;
    QProgressBar *m_totalBar;
    TFlatButton *m_cancel;
};

// The registered progress window (the module owns it; registering another
// or nullptr frees the previous one).
void RegisterProgressWindow(TfrmProgress *window);
TfrmProgress *RegisteredProgressWindow();

// Line 0 is the total line, 1 the detail line.
void ShowProgressRange(int Min, int Max, int Position, int Line);
// Forwards to ProgressTotalText / ProgressDetailText, repaints the window and
// processes pending messages; false without a registered window.
bool ShowProgressText(const QString &Text, int Position, int Line);
// The registered window's CancelRequested; false without one.
bool ProgressWindowCancelled();
