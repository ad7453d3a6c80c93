/*
 * Builds the modal credentials dialog and runs it for a caller that already holds a user name and
 * a password. The password row is in view from the start, while the user row sits in a panel that
 * the third button folds in and out. AskCredentials fills both fields, shows the dialog and copies
 * them back once it has closed with mrOk.
 */
#include "Brindlewick/fChangeLoginPassw.h"

#include "Platform/Vcl/Forms.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
constexpr int MaxCredentialLength = 30;
constexpr int DialogWidth = 303;
constexpr int DialogHeight = 139;
} // namespace

TfrmChangeLoginPassw::TfrmChangeLoginPassw(QWidget *parent) : TfrmTemplatePBOk(parent)
{
    setWindowTitle(QStringLiteral("Зміна параметрів підключення"));
    SetBaseCaption(windowTitle());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(10, 10, 10, 4);
    layout->setSpacing(6);

    auto *passwordRow = new QWidget(ClientArea());
    auto *pg = new QGridLayout(passwordRow);
    pg->setContentsMargins(0, 0, 0, 0);
    auto *passwordLabel = new QLabel(QStringLiteral("Пароль:"), passwordRow);
    m_password = new QLineEdit(passwordRow);
    m_password->setObjectName(QStringLiteral("edtPassword"));
    m_password->setMaxLength(MaxCredentialLength);
    m_password->setEchoMode(QLineEdit::Password);
    passwordLabel->setBuddy(m_password);
    pg->addWidget(passwordLabel, 0, 0);
    pg->addWidget(m_password, 0, 1);
    layout->addWidget(passwordRow);

    m_userPanel = new QWidget(ClientArea());
    m_userPanel->setObjectName(QStringLiteral("pnlUser"));
    auto *ug = new QGridLayout(m_userPanel);
    ug->setContentsMargins(0, 0, 0, 0);
    auto *userLabel = new QLabel(QStringLiteral("Користувач:"), m_userPanel);
    m_user = new QLineEdit(m_userPanel);
    m_user->setObjectName(QStringLiteral("edtUser"));
    m_user->setMaxLength(MaxCredentialLength);
    userLabel->setBuddy(m_user);
    ug->addWidget(userLabel, 0, 0);
    ug->addWidget(m_user, 0, 1);
    layout->addWidget(m_userPanel);
    layout->addStretch(1);
    // Both labels take the width of the longer one, so the fields line up.
    const int labelWidth = qMax(passwordLabel->sizeHint().width(), userLabel->sizeHint().width());
    passwordLabel->setMinimumWidth(labelWidth);
    userLabel->setMinimumWidth(labelWidth);

    SetButtonMode(12);
    bbtnSave()->ModalResult = mrOk;
    bbtnCancel()->ModalResult = mrCancel;
    // Without a modal result the toggle leaves the dialog open.
    btnMore()->ModalResult = mrNone;
    connect(btnMore(), &QPushButton::clicked, this, [this] { SetUserPanelVisible(!m_userPanel->isVisible()); });

    setMinimumWidth(DialogWidth);
    SetUserPanelVisible(false);
    // SetUserPanelVisible has just fitted the window to its contents, so the design size is set
    // after it.
    resize(DialogWidth, DialogHeight);
    m_password->setFocus();
}

void TfrmChangeLoginPassw::SetUserPanelVisible(bool on)
{
    m_userPanel->setVisible(on);
    btnMore()->setText(on ? QStringLiteral("Згорнути <<") : QStringLiteral("Більше >>"));
    // The window grows and shrinks with the panel.
    adjustSize();
    // adjustSize may go below the design size, so both sides get a floor: a height hint of 120
    // gives 139, one of 170 stays 170.
    resize(qMax(width(), DialogWidth), qMax(sizeHint().height(), DialogHeight));
}

void TfrmChangeLoginPassw::showEvent(QShowEvent *event)
{
    TfrmTemplatePBOk::showEvent(event);
    m_password->setFocus();
    // With the carried password selected, the first key typed replaces it.
    m_password->selectAll();
}

bool AskCredentials(QString &UserName, QString &Password)
{
    if (!Application()->HasDisplay())
        return false;
    TfrmChangeLoginPassw dialog;
    dialog.edtUser()->setText(UserName);
    dialog.edtPassword()->setText(Password);
    dialog.PrepareModal();
    if (ShowModal(&dialog) != mrOk)
        return false;
    // The user field is read even while its panel is folded; it then still holds the name filled
    // in above.
    UserName = dialog.edtUser()->text();
    Password = dialog.edtPassword()->text();
    return true;
}
