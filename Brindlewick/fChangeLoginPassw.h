// fChangeLoginPassw: the credentials dialog "Зміна параметрів підключення"
// (password, and under "Більше >>" the user name), and AskCredentials,
// which shows it when the carried password was refused.
//
// Owner: the patch session.
#pragma once

#include "SharedCode6/Form/TPOK.h"

class QLabel;
class QLineEdit;

class TfrmChangeLoginPassw : public TfrmTemplatePBOk {
    Q_OBJECT
public:
    explicit TfrmChangeLoginPassw(QWidget *parent = nullptr);

    QLineEdit *edtPassword() const { return m_password; }
    QLineEdit *edtUser() const { return m_user; }
    QWidget *pnlUser() const { return m_userPanel; }
    // "Більше >>" / "Згорнути <<" (the template's third button).
    TBitBtn *btnMore() const { return bbtnSelectZero(); }

    // Shows or hides the user name panel; the toggle's caption follows.
    void SetUserPanelVisible(bool on);

protected:
    // The password field takes the keys when the dialog opens.
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_password;
    QLineEdit *m_user;
    QWidget *m_userPanel;
};

// Shows the dialog modally with the two values filled in. "Застосувати"
// copies both fields back and answers true; anything else leaves them and
// answers false (also without a display, as Esc would).
bool AskCredentials(QString &UserName, QString &Password);
