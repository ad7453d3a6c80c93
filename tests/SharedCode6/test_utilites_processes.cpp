// The runners with real child processes, the service state and net start /
// net stop over the registry's service keys.
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinServices.h"
#include "SharedCode6/Util/uUtilites.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// NUV_TEST_BIN_DIR has to be set by whoever runs the tests. When it is unset the path becomes just
// "/" plus the name, and the helpers are not found.
QString helperPath(const QString &name)
{
    return qEnvironmentVariable("NUV_TEST_BIN_DIR") + QLatin1Char('/') + name;
}

// The words after the program are the child's script, carried out from left to right: "print early
// sleep 2600 print late" writes a line, waits 2600 ms, then writes another.
QString child(const QString &steps) { return helperPath(QStringLiteral("helper_utilites_child")) + QLatin1Char(' ') + steps; }

// Puts a recording "net" in front of the real PATH for each test, so that NetStartService and
// NetStopService can run their command without touching the machine. What was run is read back
// through NetLog; NUV_TEST_NET_EXIT lets a test choose the exit code.
class UtilitesProcesses : public nuvtest::NuvTest {
protected:
    void SetUp() override
    {
        nuvtest::NuvTest::SetUp();
        // Saved before the first step that can fail: TearDown runs even after a fatal failure in
        // SetUp and puts this value back.
        m_path = qgetenv("PATH");
        // "net" on PATH is the recording stand-in.
        const QString bin = Path("bin");
        QDir().mkpath(bin);
        // PATH is searched by file name, so the link must be called exactly "net", whatever the
        // helper behind it is called.
        ASSERT_TRUE(QFile::link(helperPath(QStringLiteral("helper_utilites_net")), bin + QStringLiteral("/net")));
        // The folder goes first, so the link wins over any system "net"; the old entries stay
        // behind it for other programs.
        qputenv("PATH", (bin + QLatin1Char(':')).toUtf8() + m_path);
        qputenv("NUV_TEST_NET_LOG", Path("net.log").toUtf8());
        // A value inherited from the environment would make net fail in tests that expect success.
        qunsetenv("NUV_TEST_NET_EXIT");
    }
    void TearDown() override
    {
        qputenv("PATH", m_path);
        qunsetenv("NUV_TEST_NET_LOG");
        qunsetenv("NUV_TEST_NET_EXIT");
        nuvtest::NuvTest::TearDown();
    }
    // A log that was never written has to read as empty: NetRunsOnlyWhenTheStateAllowsIt takes
    // that as proof that no command ran.
    QString NetLog() const { return QString::fromUtf8(nuvtest::ReadFile(Path("net.log"))); }

private:
    QByteArray m_path;
};

TEST_F(UtilitesProcesses, RunAndWaitAnswersTheExitCode)
{
    QList<int> seen;
    const TProgressEvent record = [&](int32_t v) { seen << v; };
    EXPECT_EQ(RunAndWait(child(QStringLiteral("exit 7")), nullptr, record), 7);
    // A child that ends quickly gives a single call with 100, and no opening 0 as RunCaptured
    // gives.
    EXPECT_EQ(seen, QList<int>{100});
    EXPECT_EQ(ExecAndWait(child(QStringLiteral("print hello exit 0"))), 0);
    TStartupInfo si;
    // By the Win32 rule wShowWindow counts only when this flag is set. The exit code must come
    // back the same with start-up information as without it.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    EXPECT_EQ(RunAndWait(child(QStringLiteral("exit 3")), &si), 3);
}

TEST_F(UtilitesProcesses, RunAndWaitOnAMissingProgramCallsNoCallback)
{
    QList<int> seen;
    const TProgressEvent record = [&](int32_t v) { seen << v; };
    // -1 stands for "not started", for an unknown program as well as for an empty command line.
    // Not even the closing 100 is reported.
    EXPECT_EQ(RunAndWait(QStringLiteral("no-such-program-anywhere --x"), nullptr, record), -1);
    EXPECT_EQ(RunAndWait(QString(), nullptr, record), -1);
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(UtilitesProcesses, RunCapturedResultAndCallbackOrder)
{
    // Unlike RunAndWait, the exit code itself is not passed on: 0 stays 0, while 3 and 255 both
    // become -1.
    const struct {
        QString steps;
        int result;
    } cases[] = {
        {QStringLiteral("print out stderr err exit 0"), 0},
        {QStringLiteral("print out exit 3"), -1},
        {QStringLiteral("exit 255"), -1},
    };
    for (const auto &c : cases) {
        QStringList output;
        QList<int> seen;
        EXPECT_EQ(RunCaptured(child(c.steps), &output, [&](int32_t v) { seen << v; }), c.result)
            << c.steps.toStdString();
        // How many calls come in between depends on how long the child runs, so just the first and
        // the last value are fixed.
        ASSERT_GE(seen.size(), 2);
        EXPECT_EQ(seen.first(), 0);
        EXPECT_EQ(seen.last(), 100);
        // Joined first, because the text may be spread over several entries of the list.
        if (c.steps.contains(QStringLiteral("print out")))
            EXPECT_TRUE(output.join(QString()).contains(QStringLiteral("out\n"))) << c.steps.toStdString();
        if (c.steps.contains(QStringLiteral("stderr err")))
            EXPECT_TRUE(output.join(QString()).contains(QStringLiteral("err\n")));
    }
}

TEST_F(UtilitesProcesses, RunCapturedReadsWhileItWaits)
{
    // Longer than one 2000 ms slice: the first slice's read takes what was
    // written before, the slice counter goes to the callback, and the rest
    // comes after the end.
    QStringList output;
    QList<int> seen;
    // 2600 ms passes the 2000 ms mark but not 4000, so exactly one slice runs out. The values are
    // 0 at the start, 0 as the counter of that first slice, and 100 at the end.
    EXPECT_EQ(RunCaptured(child(QStringLiteral("print early sleep 2600 print late")), &output,
                          [&](int32_t v) { seen << v; }),
              0);
    EXPECT_EQ(output, (QStringList{QStringLiteral("early\n"), QStringLiteral("late\n")}));
    EXPECT_EQ(seen, (QList<int>{0, 0, 100}));
}

TEST_F(UtilitesProcesses, RunCapturedKeepsACharacterSplitBetweenReads)
{
    // "ї" is D1 97 in UTF-8: its first byte is read in the first slice, the
    // second after the end. The character must come out whole, in the entry
    // that completes it.
    QStringList output;
    // The first read gets 41 D1, which is "A" and half a character; the second gets 97 42 5A, the
    // other half and "BZ". The entries are therefore "A" and "їBZ".
    EXPECT_EQ(RunCaptured(child(QStringLiteral("raw 41d1 sleep 2600 raw 97425a")), &output), 0);
    EXPECT_EQ(output.join(QString()), QStringLiteral("Aї" "BZ"));
    EXPECT_EQ(output.size(), 2);
    // Decoding each read on its own would turn the lone D1 and the lone 97 into replacement
    // characters.
    EXPECT_FALSE(output.join(QString()).contains(QChar::ReplacementCharacter));
}

TEST_F(UtilitesProcesses, RunCapturedOnAMissingProgram)
{
    QStringList output;
    QList<int> seen;
    EXPECT_EQ(RunCaptured(QStringLiteral("no-such-program-anywhere"), &output, [&](int32_t v) { seen << v; }), -1);
    // Here the callback does get its opening and closing value although nothing ran, which
    // RunAndWait does not do.
    EXPECT_EQ(seen, (QList<int>{0, 100}));
    EXPECT_TRUE(output.isEmpty());
    // The output list is required; a null pointer is an assertion, not a quiet -1.
    EXPECT_THROW(RunCaptured(child(QStringLiteral("exit 0")), nullptr), EAssertionFailed);
}

TEST_F(UtilitesProcesses, ServiceStateByMode)
{
    const struct {
        quint32 state;
        bool canStart, canStop;
    } cases[] = {
        {Win::SERVICE_STOPPED, true, false},
        {Win::SERVICE_RUNNING, false, true},
        {Win::SERVICE_PAUSED, true, true},
        {Win::SERVICE_START_PENDING, false, false},
        {Win::SERVICE_STOP_PENDING, false, false},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(Win::RegisterService(QStringLiteral("OracleServiceXE"), QString(), QString(), c.state));
        // From the second round on the service is already registered, so its state is also set
        // explicitly.
        ASSERT_TRUE(Win::SetServiceState(QStringLiteral("OracleServiceXE"), c.state));
        // Starts at a value no case expects, so the 0 below proves that the call wrote it.
        uint32_t error = 99;
        EXPECT_EQ(CheckServiceState(QStringLiteral("OracleServiceXE"), ServiceCanStart, &error), c.canStart) << c.state;
        EXPECT_EQ(error, 0u);
        // The name is given in lower case on purpose: services are found without regard to case.
        // The error pointer may be left out.
        EXPECT_EQ(CheckServiceState(QStringLiteral("oracleservicexe"), ServiceCanStop), c.canStop) << c.state;
    }
}

TEST_F(UtilitesProcesses, UnknownServiceAndUnknownMode)
{
    uint32_t error = 0;
    EXPECT_FALSE(CheckServiceState(QStringLiteral("NoSuchService"), ServiceCanStart, &error));
    // The Win32 code for a service that does not exist.
    EXPECT_EQ(error, 1060u);

    // The service must exist, so that the mode is the only thing wrong with the call.
    ASSERT_TRUE(Win::RegisterService(QStringLiteral("Svc")));
    try {
        CheckServiceState(QStringLiteral("Svc"), 48);
        FAIL() << "an unknown mode passed";
    } catch (const EAssertionFailed &e) {
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("Разработнику: данный режим проверки для сервиса не предусмотрен\r\n (uUtilites.cpp, line ")))
            << e.Message().toStdString();
    }
}

TEST_F(UtilitesProcesses, NetRunsOnlyWhenTheStateAllowsIt)
{
    ASSERT_TRUE(Win::RegisterService(QStringLiteral("OracleServiceXE"), QString(), QString(), Win::SERVICE_STOPPED));

    // Already stopped, or unknown: false and no command.
    EXPECT_FALSE(NetStopService(QStringLiteral("OracleServiceXE")));
    EXPECT_FALSE(NetStopService(QStringLiteral("NoSuchService")));
    EXPECT_FALSE(NetStartService(QStringLiteral("NoSuchService")));
    EXPECT_EQ(NetLog(), QString());

    EXPECT_TRUE(NetStartService(QStringLiteral("OracleServiceXE")));
    EXPECT_EQ(NetLog(), QStringLiteral("[start][OracleServiceXE]\n"));

    qputenv("NUV_TEST_NET_EXIT", "2");
    // The state is still stopped, so the command does run; the false comes from net's exit code 2.
    EXPECT_FALSE(NetStartService(QStringLiteral("OracleServiceXE")));
    ASSERT_TRUE(Win::SetServiceState(QStringLiteral("OracleServiceXE"), Win::SERVICE_RUNNING));
    EXPECT_FALSE(NetStopService(QStringLiteral("OracleServiceXE")));
    qunsetenv("NUV_TEST_NET_EXIT");
    EXPECT_TRUE(NetStopService(QStringLiteral("OracleServiceXE")));
    // Two stop lines: the one that failed with exit code 2 was logged too, then the one that
    // succeeded.
    EXPECT_TRUE(NetLog().endsWith(QStringLiteral("[stop][OracleServiceXE]\n[stop][OracleServiceXE]\n")));
}

TEST_F(UtilitesProcesses, AServiceNameReachesNetAsOneArgument)
{
    // Names come from the patch's settings: blanks and quotes must not make
    // further arguments.
    for (const QString &name : {QStringLiteral("Oracle XE Service"), QStringLiteral("XE\" \"-delete"),
                                QStringLiteral("XE' && rm -rf x")}) {
        // Each round starts with an empty log, so the comparison covers this name's command alone.
        QFile::remove(Path("net.log"));
        ASSERT_TRUE(Win::RegisterService(name, QString(), QString(), Win::SERVICE_STOPPED));
        EXPECT_TRUE(NetStartService(name)) << name.toStdString();
        // The log puts brackets around each argument, so one pair around the whole name shows that
        // nothing was split off. Plain double quotes around the second name would have given XE
        // and -delete as two arguments.
        EXPECT_EQ(NetLog(), QStringLiteral("[start][%1]\n").arg(name));
    }
}

} // namespace
