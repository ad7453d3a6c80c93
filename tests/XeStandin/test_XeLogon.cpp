// Logging on to the stand-in: the password file, the service, the start
// delay and the listener decide, with Oracle's error codes.
#include "tests/XeStandin/XeFixture.h"

#include <QFile>

// Adds nothing to XeFixture; it only gives the tests their suite name. Because the class has the
// same name as the inherited Logon method, a bare Logon inside these tests would name the class,
// so they have to write XeFixture::Logon.
class Logon : public XeFixture {};

TEST_F(Logon, CredentialsAndDatabaseNames)
{
    // Code is the Oracle error the logon must give, with 0 for success. An empty Database is a
    // local logon, while the rows that name one go through the listener.
    struct Case {
        const char *User;
        const char *Password;
        const char *Database;
        int Code;
    } cases[] = {
        {"DEMO", "demo", "", 0},
        {"demo", "demo", "", 0},                      // user names are not case-sensitive
        {"DEMO", "DEMO", "", 1017},                   // passwords are
        {"DEMO", "wrong", "", 1017},
        {"NOBODY", "demo", "", 1017},
        {"DEMO", "", "", 1017},
        {"DEMO", "demo", "XE", 0},                    // through the listener
        {"DEMO", "demo", "localhost/XE", 0},
        {"DEMO", "demo", "//127.0.0.1:1521/xe", 0},
        {"DEMO", "demo", "ORCL", 12154},              // no such net service name
        {"DEMO", "demo", "localhost/ORCL", 12514},    // the listener knows no such service
    };
    for (const Case &c : cases) {
        // The lambda reaches the name check only when the logon succeeds, so rows with an error
        // code test the code alone. For the row "demo" the session must still report DEMO, the
        // stored upper-case form.
        const int code = ErrorCode([&] {
            auto s = XeFixture::Logon(QString::fromLatin1(c.User), QString::fromLatin1(c.Password), QString::fromLatin1(c.Database));
            EXPECT_EQ(s->UserName(), QStringLiteral("DEMO"));
        });
        EXPECT_EQ(code, c.Code) << c.User << "/" << c.Password << "@" << c.Database;
    }
}

TEST_F(Logon, SysdbaNeedsSysAndItsPassword)
{
    // The two refusals differ: DEMO gives its right password but lacks the privilege, so 1031,
    // while SYS with a wrong password fails on the password itself, so 1017.
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("SYS"), xe.SysPassword, QString(), true); }), 0);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("DEMO"), QStringLiteral("demo"), QString(), true); }), 1031);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("SYS"), QStringLiteral("not-it"), QString(), true); }), 1017);
}

TEST_F(Logon, PasswordFileHoldsNoClearPasswords)
{
    const QByteArray pwd = nuvtest::ReadFile(xe.OracleHome + QStringLiteral("/DATABASE/PWDXE.ora"));
    // Needed before the checks for absence below, which an empty read would pass without proving
    // anything.
    ASSERT_FALSE(pwd.isEmpty());
    EXPECT_TRUE(pwd.contains("DEMO:"));
    // Fields are separated by colons, so this looks for the clear password as a field of its own.
    // The lower-case spelling keeps it from matching the account name DEMO.
    EXPECT_FALSE(pwd.contains(":demo"));
    EXPECT_FALSE(pwd.contains(xe.SysPassword.toUtf8()));
}

TEST_F(Logon, QuotedUserNamesRoundTripThroughThePasswordFile)
{
    {
        // Creating users takes the SYSDBA session, and the braces end it before the logons below.
        // The names carry the file's own separators: written as it stands, EVIL:SYSDBA would read
        // back as an account EVIL with the SYSDBA mark, and the line break would split one account
        // into two lines.
        auto sys = XeFixture::Logon(QStringLiteral("SYS"), xe.SysPassword, QString(), true);
        Run(*sys, QStringLiteral("create user \"EVIL:SYSDBA\" identified by x"));
        Run(*sys, QStringLiteral("create user \"LINE\nBREAK\" identified by y"));
        Run(*sys, QStringLiteral("create user \"#HASH 100%\" identified by z"));
    }
    // Everyone still logs on, the new users with their own passwords, and
    // none of them gained SYSDBA from its name.
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("SYS"), xe.SysPassword, QString(), true); }), 0);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(); }), 0);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("EVIL:SYSDBA"), QStringLiteral("x")); }), 0);
    // 1031 rather than 1017 shows that the password was accepted and the privilege alone was
    // missing.
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("EVIL:SYSDBA"), QStringLiteral("x"), QString(), true); }),
              1031);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("LINE\nBREAK"), QStringLiteral("y")); }), 0);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("#HASH 100%"), QStringLiteral("z")); }), 0);
    // No account EVIL may appear from cutting the quoted name at its colon, so this is answered
    // like an unknown user.
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("EVIL"), QStringLiteral("x")); }), 1017);
}

TEST_F(Logon, ADamagedPasswordLineCostsOnlyItsOwnAccount)
{
    const QString path = xe.OracleHome + QStringLiteral("/DATABASE/PWDXE.ora");
    QByteArray bytes = nuvtest::ReadFile(path);
    // The line goes in front of the real accounts, so a reader that gave up at the first bad line
    // would lose SYS and DEMO as well.
    bytes.prepend("GHOST:SYSDBA:no-such-scheme\n");
    nuvtest::WriteFile(path, bytes);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("SYS"), xe.SysPassword, QString(), true); }), 0);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(); }), 0);
    // Rewriting the file (a new user) keeps every account, the damaged line
    // included.
    {
        // A new account forces the file to be written again, the moment when a line that could not
        // be parsed might be dropped.
        auto sys = XeFixture::Logon(QStringLiteral("SYS"), xe.SysPassword, QString(), true);
        Run(*sys, QStringLiteral("create user NEWCOMER identified by n"));
    }
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("NEWCOMER"), QStringLiteral("n")); }), 0);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(); }), 0);
    EXPECT_TRUE(nuvtest::ReadFile(path).contains("GHOST:SYSDBA:no-such-scheme\n"));
}

TEST_F(Logon, StoppedServiceAnswers12560AndStartsAgain)
{
    // Opened before the stop and kept, so that the test can see what happens to a session whose
    // instance goes away.
    auto before = XeFixture::Logon();
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(); }), 12560);
    // The session of the running instance has gone with it.
    EXPECT_EQ(ErrorCode([&] { Run(*before, QStringLiteral("select 1 from dual")); }), 3113);
    // The failed call must also leave the session marked as disconnected, not just report the
    // error once.
    EXPECT_FALSE(before->Connected());

    EXPECT_EQ(NetService(QStringLiteral("stop")).ExitCode, 2); // already stopped
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
    EXPECT_EQ(NetService(QStringLiteral("start")).ExitCode, 2); // already running
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(); }), 0);
    // An unknown service name must fail even though the real service is running at this point.
    EXPECT_NE(nuvtest::RunXeTool(xe, QStringLiteral("net"), {QStringLiteral("start"), QStringLiteral("NoSuchService")}).ExitCode, 0);
}

TEST_F(Logon, StoppedListenerRefusesOnlyConnectionsThroughIt)
{
    const nuvtest::XeToolRun stop = nuvtest::RunXeTool(xe, QStringLiteral("lsnrctl"), {QStringLiteral("stop")});
    ASSERT_EQ(stop.ExitCode, 0) << stop.Output.toStdString();
    // Naming the database sends the logon through the listener, which is down, hence 12541. The
    // same account without a name gets in on the next line.
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("DEMO"), QStringLiteral("demo"), QStringLiteral("XE")); }), 12541);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(); }), 0); // local logons do not use it
    EXPECT_NE(nuvtest::RunXeTool(xe, QStringLiteral("lsnrctl"), {QStringLiteral("stop")}).ExitCode, 0);
    EXPECT_NE(nuvtest::RunXeTool(xe, QStringLiteral("lsnrctl"), {QStringLiteral("status")}).ExitCode, 0);

    ASSERT_EQ(nuvtest::RunXeTool(xe, QStringLiteral("lsnrctl"), {QStringLiteral("start")}).ExitCode, 0);
    EXPECT_NE(nuvtest::RunXeTool(xe, QStringLiteral("lsnrctl"), {QStringLiteral("start")}).ExitCode, 0);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("DEMO"), QStringLiteral("demo"), QStringLiteral("XE")); }), 0);
    // The listener is running again here, so the failure comes from the unknown name OTHER and not
    // from a listener already stopped.
    EXPECT_NE(nuvtest::RunXeTool(xe, QStringLiteral("lsnrctl"), {QStringLiteral("stop"), QStringLiteral("OTHER")}).ExitCode, 0);
}

class SlowStart : public XeFixture {
protected:
    // The value sets the start delay. It has to outlast the rest of the test, which expects the
    // database to be still opening at its last statement.
    nuvtest::XeInstanceOptions Options() const override { return {600000}; }
};

TEST_F(SlowStart, LogonsAnswer1033WhileTheDatabaseOpens)
{
    // Registering opens the copy at once; a service start takes its time.
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(); }), 0);
    // The instance is already open after registering, so it takes a stop and a start to meet the
    // delay. The start command reports success without waiting for the database to open.
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(); }), 1033);
    // Also a logon that names no account: the probe of the restore.
    EXPECT_EQ(ErrorCode([&] { XeFixture::Logon(QStringLiteral("AAAAAAAAAA"), QStringLiteral("AAAAAAAAAA")); }), 1033);
    // SYSDBA gets in and finds the instance not open.
    auto sys = XeFixture::Logon(QStringLiteral("SYS"), xe.SysPassword, QString(), true);
    // The logon worked, so the error belongs to the query: 1219 says the database is not open,
    // where ordinary users were turned away with 1033 at logon.
    EXPECT_EQ(ErrorCode([&] { Run(*sys, QStringLiteral("select 1 from dual")); }), 1219);
}
