// The credentials dialog, answered by keys as a user would, and the
// connection manager's question for credentials.
#include "Brindlewick/cUpdatePatchHelpers.h"
#include "Brindlewick/fChangeLoginPassw.h"
#include "Platform/Doa/OracleSession.h"
#include "SharedCode6/Class/cDBDataStructure.h"
#include "tests/SharedCode6/ModalDriver.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using nuvtest::WhenModal;

// These tests drive the credentials dialog through its widgets and key events, then check what
// AskCredentials hands back. Each handler is registered with WhenModal before the call, because
// the call returns only once the dialog has been answered. User name and password go in and come
// out through the same two reference arguments, so the checks after the call show whether an edit
// was applied or dropped.
class CredentialsDialog : public nuvtest::NuvTest {};

TEST_F(CredentialsDialog, TypedPasswordAndEnterApplyBothFields)
{
    WhenModal<TfrmChangeLoginPassw>([](TfrmChangeLoginPassw *dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Зміна параметрів підключення"));
        EXPECT_FALSE(dlg->pnlUser()->isVisible());
        EXPECT_EQ(dlg->edtPassword()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dlg->edtPassword()->text(), QStringLiteral("old"));
        // Typing replaces a selection. Without it the new characters could join "old", and the
        // final comparison would fail.
        dlg->edtPassword()->selectAll();
        // The keys go to whichever widget has the focus, so the test also depends on the password
        // field having it when the dialog opens.
        QTest::keyClicks(dlg->focusWidget(), QStringLiteral("s3cret"));
        QTest::keyClick(dlg, Qt::Key_Return);
    });
    QString user = QStringLiteral("DEMO");
    QString password = QStringLiteral("old");
    EXPECT_TRUE(AskCredentials(user, password));
    EXPECT_EQ(user, QStringLiteral("DEMO"));
    EXPECT_EQ(password, QStringLiteral("s3cret"));
}

TEST_F(CredentialsDialog, EscapeLeavesTheValues)
{
    WhenModal<TfrmChangeLoginPassw>([](TfrmChangeLoginPassw *dlg) {
        // Something is typed before Escape so that the empty password below proves the input was
        // discarded.
        QTest::keyClicks(dlg->focusWidget(), QStringLiteral("typed"));
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    QString user = QStringLiteral("DEMO");
    QString password;
    EXPECT_FALSE(AskCredentials(user, password));
    EXPECT_EQ(user, QStringLiteral("DEMO"));
    EXPECT_TRUE(password.isEmpty());
}

TEST_F(CredentialsDialog, MoreShowsTheUserNameAndItsCaptionFollows)
{
    WhenModal<TfrmChangeLoginPassw>([](TfrmChangeLoginPassw *dlg) {
        TBitBtn *more = dlg->btnMore();
        EXPECT_EQ(more->text(), QStringLiteral("Більше >>"));
        EXPECT_EQ(dlg->bbtnSave()->text(), QStringLiteral("Застосувати"));
        EXPECT_EQ(dlg->bbtnCancel()->text(), QStringLiteral("Відмінити"));
        // Keyboard only: Tab to the toggle, Space presses it.
        more->setFocus();
        QTest::keyClick(more, Qt::Key_Space);
        EXPECT_TRUE(dlg->pnlUser()->isVisible());
        EXPECT_EQ(more->text(), QStringLiteral("Згорнути <<"));
        EXPECT_TRUE(dlg->isVisible()) << "the toggle has no modal result";
        dlg->edtUser()->setFocus();
        dlg->edtUser()->selectAll();
        // The name is edited while the panel is open and the panel is then collapsed, so "OTHER"
        // coming back shows that hiding the field does not undo the edit.
        QTest::keyClicks(dlg->edtUser(), QStringLiteral("OTHER"));
        QTest::keyClick(more, Qt::Key_Space);
        EXPECT_FALSE(dlg->pnlUser()->isVisible());
        EXPECT_EQ(more->text(), QStringLiteral("Більше >>"));
        QTest::keyClick(dlg, Qt::Key_Return);
    });
    QString user = QStringLiteral("DEMO");
    QString password;
    EXPECT_TRUE(AskCredentials(user, password));
    EXPECT_EQ(user, QStringLiteral("OTHER"));
}

TEST_F(CredentialsDialog, FieldsTakeThirtyCharacters)
{
    TfrmChangeLoginPassw dlg;
    EXPECT_EQ(dlg.edtPassword()->maxLength(), 30);
    EXPECT_EQ(dlg.edtUser()->maxLength(), 30);
}

class ConnectionManager : public nuvtest::NuvTest {};

TEST_F(ConnectionManager, WithoutCallbackAskingRaisesMustntQuest)
{
    TOracleSession session;
    session.SetLogonUsername(QStringLiteral("DEMO"));
    session.SetLogonPassword(QStringLiteral("pw"));
    TManageBaseConnect manager(&session);
    // Comparing addresses shows that the manager works on the caller's own session.
    EXPECT_EQ(manager.GetSession(), &session);
    EXPECT_EQ(manager.GetLogonUser(), QStringLiteral("DEMO"));
    EXPECT_EQ(manager.GetLogonPassword(), QStringLiteral("pw"));
    // Setting the logon name and password does not connect; nothing here logs on.
    EXPECT_FALSE(manager.IsConnected());
    QString user, password;
    try {
        manager.AskLoginPassword(user, password);
        // Reached only if the call returns normally. The try block is used in place of
        // EXPECT_THROW so that the message can be compared too.
        ADD_FAILURE() << "no EMustntQuest";
    } catch (const EMustntQuest &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("В даному режимі немає можливости \r\nотримати логін та пароль користувача"));
    }
}

TEST_F(ConnectionManager, CallbackAnswersTheQuestion)
{
    TOracleSession session;
    int calls = 0;
    TManageBaseConnect manager(&session, [&calls](QString &user, QString &password) {
        ++calls;
        user = QStringLiteral("U");
        password = QStringLiteral("P");
        // True on the first call and false on the second, when calls is 2, so the two expectations
        // below show that the callback is asked each time and its answer passed on.
        return calls == 1;
    });
    QString user, password;
    EXPECT_TRUE(manager.AskLoginPassword(user, password));
    EXPECT_EQ(user, QStringLiteral("U"));
    EXPECT_EQ(password, QStringLiteral("P"));
    EXPECT_FALSE(manager.AskLoginPassword(user, password));
}

TEST_F(ConnectionManager, SessionIsRequired)
{
    EXPECT_THROW(TManageBaseConnect manager(nullptr), EAssertionFailed);
}

} // namespace
