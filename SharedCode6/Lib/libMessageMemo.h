// A modal window for long texts: the text in a white read-only memo with a
// vertical scroll bar and one "Ok" button (Enter and Esc close it too).
// TfrmErrorDlg (libErrorDlg) derives from it. Without a display the caption
// and text go to standard error instead.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QWidget;
class TFlatButton;

void ShowMemoMessage(const QString &Caption, const QString &Text);

class TfrmMessageMemo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMessageMemo(const QString &caption, const QString &text);

    QPlainTextEdit *Memo() const { return m_memo; }
    QWidget *BottomPanel() const { return m_bottom; }
    TFlatButton *OkButton() const { return m_ok; }

protected:
    // Makes Ctrl+A select all of memo.
    static void AddSelectAll(QPlainTextEdit *memo);
    // Ok pressed; the error dialog ends the program from here.
    virtual void OkClicked();

    QPlainTextEdit *m_memo;
    QWidget *m_bottom;
    TFlatButton *m_ok;
};
