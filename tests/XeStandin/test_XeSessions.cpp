// v$session lists the live sessions of every process: a session whose
// process died is gone, one killed by ALTER SYSTEM KILL SESSION shows as
// KILLED and gets ORA-00028.
#include "tests/XeStandin/XeFixture.h"

#include <QProcess>

namespace {

// Background processes, sessions without a user name and killed sessions are filtered out, so the
// count drops as soon as a kill is issued, even while the victim is still connected.
const QString kUserSessions = QStringLiteral(
    "select count(*) us from   v$session v where       v.TYPE = 'USER' and      v.username is not null and      "
    "v.STATUS != 'KILLED'");

// A session held by a child process.
struct Child {
    QProcess Process;
    int Sid = 0;
    // Waits for the helper's first output line and takes the sid from it: "SID 42" gives 42, the
    // text from position 4 on. Returns false when the process does not start within 10 seconds,
    // prints nothing for 30, or opens with another line, so a caller must not use Sid before this
    // returned true.
    bool Start(const QString &user, const QString &password)
    {
        Process.start(qEnvironmentVariable("NUV_TEST_BIN_DIR") +
                          QStringLiteral("/helper_xesession"),
                      {user, password});
        if (!Process.waitForStarted(10000) || !Process.waitForReadyRead(30000))
            return false;
        const QString line = QString::fromUtf8(Process.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("SID ")))
            return false;
        Sid = line.mid(4).toInt();
        return true;
    }
    // Closing the helper's standard input is the polite request to end; it is killed only after 10
    // more seconds. The last wait lets a killed process finish before the QProcess member is
    // destroyed. A child that the test already killed skips all of this.
    ~Child()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.closeWriteChannel();
            if (!Process.waitForFinished(10000))
                Process.kill();
            Process.waitForFinished();
        }
    }
};

} // namespace

class Sessions : public XeFixture {};

TEST_F(Sessions, OtherProcessesCountUntilTheyDieOrAreKilled)
{
    auto own = Logon();
    Child a;
    Child b;
    ASSERT_TRUE(a.Start(QStringLiteral("DEMO"), QStringLiteral("demo")));
    ASSERT_TRUE(b.Start(QStringLiteral("DEMO"), QStringLiteral("demo")));
    // own, a and b make 3, so the test needs an instance on which no other user is logged on.
    EXPECT_EQ(Value(*own, kUserSessions).toInt(), 3);

    const xe::XeResult row = Run(*own, QStringLiteral("select username, type, status, program, osuser, machine from v$session "
                                                      "where sid = :s"),
                                 {Bind(QStringLiteral("s"), a.Sid, xe::XeType::Integer)});
    ASSERT_EQ(row.Rows.size(), 1);
    EXPECT_EQ(row.Rows[0][0], QVariant(QStringLiteral("DEMO")));
    EXPECT_EQ(row.Rows[0][1], QVariant(QStringLiteral("USER")));
    EXPECT_EQ(row.Rows[0][2], QVariant(QStringLiteral("INACTIVE")));
    EXPECT_EQ(row.Rows[0][3], QVariant(QStringLiteral("helper_xesession")));
    EXPECT_FALSE(row.Rows[0][4].toString().isEmpty());

    // A process that dies leaves nothing behind.
    b.Process.kill();
    // kill() returns before the process is gone; without this wait the count could still include
    // b.
    b.Process.waitForFinished();
    EXPECT_EQ(Value(*own, kUserSessions).toInt(), 2);

    // A killed session is listed as KILLED until it notices.
    auto system = Logon(QStringLiteral("SYSTEM"), xe.SysPassword);
    // The kill statement names a session by sid and serial number together, so the serial has to
    // be read first.
    const int serial = Value(*system, QStringLiteral("select serial# from v$session where sid = :s"),
                             {Bind(QStringLiteral("s"), a.Sid, xe::XeType::Integer)})
                           .toInt();
    Run(*system, QStringLiteral("alter system kill session '%1,%2'").arg(a.Sid).arg(serial));
    EXPECT_EQ(Value(*own, QStringLiteral("select status from v$session where sid = :s"),
                    {Bind(QStringLiteral("s"), a.Sid, xe::XeType::Integer)}),
              QVariant(QStringLiteral("KILLED")));
    EXPECT_EQ(Value(*own, kUserSessions).toInt(), 2); // own and system
    // The background processes are there too, without a user.
    EXPECT_GT(Value(*own, QStringLiteral("select count(*) from v$session where type = 'BACKGROUND' and username is null")).toInt(), 0);
}

TEST_F(Sessions, KilledSessionGetsOra28AndIsDisconnected)
{
    auto victim = Logon();
    auto system = Logon(QStringLiteral("SYSTEM"), xe.SysPassword);
    const xe::XeResult r = Run(*system, QStringLiteral("select sid, serial# from v$session where sid = :s"),
                               {Bind(QStringLiteral("s"), victim->Sid(), xe::XeType::Integer)});
    ASSERT_EQ(r.Rows.size(), 1);
    // Serial 0 does not match the live session, so nothing is killed and system stays usable for
    // the real kill that follows.
    EXPECT_EQ(ErrorCode([&] { Run(*system, QStringLiteral("alter system kill session '%1,%2'").arg(system->Sid()).arg(0)); }), 30);
    Run(*system, QStringLiteral("alter system kill session '%1,%2'").arg(r.Rows[0][0].toInt()).arg(r.Rows[0][1].toInt()));
    // The first call after the kill reports 28 and ends the connection; later calls then get 3114,
    // not connected.
    EXPECT_EQ(ErrorCode([&] { Run(*victim, QStringLiteral("select 1 from dual")); }), 28);
    EXPECT_FALSE(victim->Connected());
    EXPECT_EQ(ErrorCode([&] { Run(*victim, QStringLiteral("select 1 from dual")); }), 3114);
    // Only a DBA may kill.
    auto demo = Logon();
    EXPECT_EQ(ErrorCode([&] { Run(*demo, QStringLiteral("alter system kill session '1,1'")); }), 1031);
}
