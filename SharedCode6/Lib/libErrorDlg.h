// The error dialog: the message in a memo, an optional detail text in a
// second (grey, hidden) memo that "Детальніше" shows and hides, and the
// check box "Припинити роботу": with it ticked, "Ok" ends the application
// (Application()->Terminate()) instead of only closing the dialog. Stays on
// top. Without a display caption, message and detail go to standard error.
#pragma once

#include "SharedCode6/Lib/libMessageMemo.h"

class QCheckBox;

void ShowErrorDialog(const QString &Caption, const QString &Message, const QString &Detail);

class TfrmErrorDlg : public TfrmMessageMemo {
    Q_OBJECT
public:
    TfrmErrorDlg(const QString &caption, const QString &message, const QString &detail);

    QPlainTextEdit *DetailMemo() const { return m_detail; }
    TFlatButton *DetailsButton() const { return m_details; }
    QCheckBox *StopCheck() const { return m_stop; }

    // Shows or hides the detail memo (the window grows to hold it).
    void SetDetailVisible(bool visible);
    bool DetailVisible() const;

    void reject() override; // Esc does nothing here; the close box closes

protected:
    void OkClicked() override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPlainTextEdit *m_detail;
    TFlatButton *m_details;
    QCheckBox *m_stop;
    bool m_closing = false;
};
