/*
 * Shows an error in a memo dialog with a detail pane that can be unfolded and a check box that
 * ends the program. The constructor adds these to the controls of TfrmMessageMemo, and
 * SetDetailVisible keeps the pane and the window height in step. The dialog ends only through
 * OkClicked or a close event, as reject() ignores other requests. Without a display
 * ShowErrorDialog writes everything to standard error.
 */
#include "SharedCode6/Lib/libErrorDlg.h"

#include "Platform/Vcl/Forms.h"
#include "SharedCode6/Lib/libDialogs.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QPlainTextEdit>

namespace {
constexpr int kDetailHeight = 160;
}

TfrmErrorDlg::TfrmErrorDlg(const QString &caption, const QString &message, const QString &detail)
    : TfrmMessageMemo(caption, message), m_detail(new QPlainTextEdit(this)),
      m_details(new TFlatButton(QStringLiteral("Детальніше"), m_bottom)),
      m_stop(new QCheckBox(QStringLiteral("Припинити роботу"), m_bottom))
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // Here Ok is a plain button: Enter and Esc do not end the dialog.
    m_ok->setDefault(false);

    m_detail->setReadOnly(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_detail->setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette palette = m_detail->palette();
    palette.setColor(QPalette::Base, QColor(0xE0, 0xE0, 0xE0));
    palette.setColor(QPalette::Text, Qt::black);
    m_detail->setPalette(palette);
    m_detail->setPlainText(QString(detail).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_detail->setFixedHeight(kDetailHeight);
    m_detail->hide();
    AddSelectAll(m_detail);
    // Index 1 puts the pane directly after the layout's first item. The cast relies on the base
    // class using a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, m_detail);

    // Every control is reached with Tab and pressed with Space (the flat
    // buttons of the other dialogs take no focus; this one has no keys of
    // its own for them).
    m_stop->setFocusPolicy(Qt::StrongFocus);
    m_details->setFocusPolicy(Qt::StrongFocus);
    m_ok->setFocusPolicy(Qt::StrongFocus);
    Memo()->setTabChangesFocus(true);
    m_detail->setTabChangesFocus(true);
    m_details->setFixedSize(90, 25);
    m_details->setEnabled(!detail.isEmpty());
    m_details->OnClick = [this] { SetDetailVisible(!DetailVisible()); };
    auto *row = static_cast<QHBoxLayout *>(m_bottom->layout());
    row->insertWidget(0, m_stop);
    row->insertWidget(2, m_details);
    setTabOrder(Memo(), m_detail);
    setTabOrder(m_detail, m_stop);
    setTabOrder(m_stop, m_details);
    setTabOrder(m_details, m_ok);

    // A single border: the size changes only with the detail memo.
    setFixedSize(483, 398);
}

// isHidden() reflects the pane's own state; isVisible() would be false until the dialog itself is
// on screen.
bool TfrmErrorDlg::DetailVisible() const { return !m_detail->isHidden(); }

void TfrmErrorDlg::SetDetailVisible(bool visible)
{
    if (visible == DetailVisible())
        return;
    m_detail->setVisible(visible);
    // The height goes from 398 to 558 when the pane opens.
    setFixedSize(483, 398 + (visible ? kDetailHeight : 0));
}

void TfrmErrorDlg::OkClicked()
{
    // The dialog is ended before the application is told to terminate.
    const bool stop = m_stop->isChecked();
    done(mrOk);
    if (stop)
        Application()->Terminate();
}

// Esc also arrives here through QDialog, and is dropped because m_closing is set only during
// closeEvent.
void TfrmErrorDlg::reject()
{
    if (m_closing)
        QDialog::reject();
}

void TfrmErrorDlg::closeEvent(QCloseEvent *event)
{
    // QDialog::closeEvent calls reject(), which needs the flag to let this one through.
    m_closing = true;
    QDialog::closeEvent(event);
    m_closing = false;
}

void ShowErrorDialog(const QString &Caption, const QString &Message, const QString &Detail)
{
    if (!Application()->HasDisplay()) {
        WriteMessageToStdErr(Caption, Message, Detail);
        return;
    }
    TfrmErrorDlg dialog(Caption, Message, Detail);
    ShowModal(&dialog);
}
