// The xe-standin commands as a user runs them.
#include "tests/XeStandin/XeFixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// Runs xe-standin with another registry (a second, independent computer).
nuvtest::XeToolRun elsewhere(const QString &registry, const QStringList &args)
{
    // The tool takes its settings from the environment it inherits, so the variables are changed
    // in the test process itself and put back after the run. Nothing else that reads them may run
    // meanwhile.
    const QByteArray saved = qgetenv("NUV_REGISTRY_ROOT");
    const QByteArray savedSys = qgetenv("XE_STANDIN_SYS_PASSWORD");
    qputenv("NUV_REGISTRY_ROOT", QFile::encodeName(registry));
    // Without this a password set for the test's own instance would reach create, and the case
    // where create has to make one up could not be tested.
    qunsetenv("XE_STANDIN_SYS_PASSWORD");
    const nuvtest::XeToolRun r = nuvtest::RunXeStandin(args);
    qputenv("NUV_REGISTRY_ROOT", saved);
    // qgetenv gives a null array for a variable that was not set, as against an empty one; an
    // unset variable stays unset.
    if (!savedSys.isNull())
        qputenv("XE_STANDIN_SYS_PASSWORD", savedSys);
    return r;
}

} // namespace

class Tools : public XeFixture {};

TEST_F(Tools, SqlPrintsRowsAndErrors)
{
    // Columns are separated by tabs and a null prints as nothing, so the expected line ends with a
    // tab before the newline.
    const nuvtest::XeToolRun rows = nuvtest::RunXeSql(xe, QStringLiteral("select setting_id, setting_value, null from dict_setting"));
    EXPECT_EQ(rows.ExitCode, 0) << rows.Errors.toStdString();
    EXPECT_EQ(rows.Output, QStringLiteral("PROGRAM_VERSION_DEMO\t1.0.0.1\t\n"));

    const nuvtest::XeToolRun change = nuvtest::RunXeSql(xe, QStringLiteral("update dict_setting set setting_value = '1.0.0.2'"));
    EXPECT_EQ(change.ExitCode, 0);
    EXPECT_EQ(nuvtest::RunXeSql(xe, QStringLiteral("select setting_value from dict_setting")).Output, QStringLiteral("1.0.0.2\n"));

    const nuvtest::XeToolRun error = nuvtest::RunXeSql(xe, QStringLiteral("select * from nowhere"));
    EXPECT_EQ(error.ExitCode, 1);
    EXPECT_TRUE(error.Errors.startsWith(QLatin1String("ORA-00942: table or view does not exist"))) << error.Errors.toStdString();
}

TEST_F(Tools, StatusShowsServiceListenerAndSessions)
{
    // Not used again, but it must stay logged on while status runs: it is the one session in
    // "sessions: 1".
    auto s = Logon();
    const nuvtest::XeToolRun r = nuvtest::RunXeStandin({QStringLiteral("status"), QStringLiteral("--root"), xe.Root});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Output.contains(QLatin1String("service OracleServiceXE: RUNNING"))) << r.Output.toStdString();
    EXPECT_TRUE(r.Output.contains(QLatin1String("database: OPEN")));
    EXPECT_TRUE(r.Output.contains(QLatin1String("(OracleXETNSListener): RUNNING")));
    EXPECT_TRUE(r.Output.contains(QLatin1String("sessions: 1")));
    // Another folder is not the registered instance.
    EXPECT_NE(nuvtest::RunXeStandin({QStringLiteral("status"), QStringLiteral("--root"), Path(QStringLiteral("other"))}).ExitCode, 0);
}

TEST_F(Tools, CreateRefusesAFolderHoldingAnInstance)
{
    // The bytes are kept to show that a refused create has not touched the instance that is
    // already there.
    const QByteArray control = nuvtest::ReadFile(xe.DataDir + QStringLiteral("/CONTROL.DBF"));
    // This registry does not know the instance, so the refusal has to come from what lies in the
    // folder.
    const nuvtest::XeToolRun r = elsewhere(Path(QStringLiteral("registry2")),
                                           {QStringLiteral("create"), QStringLiteral("--root"), xe.Root, QStringLiteral("--user"),
                                            QStringLiteral("U"), QStringLiteral("--password"), QStringLiteral("p")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Errors.contains(QLatin1String("already holds"))) << r.Errors.toStdString();
    EXPECT_EQ(nuvtest::ReadFile(xe.DataDir + QStringLiteral("/CONTROL.DBF")), control);
}

TEST_F(Tools, CreateWithAFailingSchemaLeavesNothingBehind)
{
    nuvtest::WriteFile(Path(QStringLiteral("bad.sql")), "create table ok_table (x number);\nselect * from missing_table;\n");
    const QString root = Path(QStringLiteral("second"));
    const nuvtest::XeToolRun r = elsewhere(Path(QStringLiteral("registry2")),
                                           {QStringLiteral("create"), QStringLiteral("--root"), root, QStringLiteral("--user"),
                                            QStringLiteral("U"), QStringLiteral("--password"), QStringLiteral("p"),
                                            QStringLiteral("--sys-password"), QStringLiteral("s"), QStringLiteral("--schema"),
                                            Path(QStringLiteral("bad.sql"))});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Errors.contains(QLatin1String("bad.sql:2: ORA-00942"))) << r.Errors.toStdString();
    // Nothing of the instance may remain, not even the folder create made for it, though one table
    // had been created in it.
    EXPECT_FALSE(QDir(root + QStringLiteral("/ORACLEXE")).exists());
}

TEST_F(Tools, CreateWithoutSysPasswordMakesOneUp)
{
    const QString registry = Path(QStringLiteral("registry3"));
    const QString root = Path(QStringLiteral("third"));
    const nuvtest::XeToolRun r = elsewhere(registry, {QStringLiteral("create"), QStringLiteral("--root"), root,
                                                      QStringLiteral("--user"), QStringLiteral("U"), QStringLiteral("--password"),
                                                      QStringLiteral("p")});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors.toStdString();
    // The password is taken as everything up to the next blank or line end.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("SYS password: (\\S+)")).match(r.Output);
    ASSERT_TRUE(m.hasMatch()) << r.Output.toStdString();
    // Logging on with the printed password proves that it is the one in force. No --root is given,
    // so the call has to use the registry that create was run with.
    const nuvtest::XeToolRun sys = elsewhere(registry, {QStringLiteral("sql"), QStringLiteral("--user"), QStringLiteral("SYS"),
                                                        QStringLiteral("--password"), m.captured(1), QStringLiteral("--sysdba"),
                                                        QStringLiteral("select user from dual")});
    EXPECT_EQ(sys.Output, QStringLiteral("SYS\n")) << sys.Errors.toStdString();
    // Two instances made this way get different passwords.
    const nuvtest::XeToolRun again = elsewhere(Path(QStringLiteral("registry4")),
                                               {QStringLiteral("create"), QStringLiteral("--root"), Path(QStringLiteral("fourth")),
                                                QStringLiteral("--user"), QStringLiteral("U"), QStringLiteral("--password"),
                                                QStringLiteral("p")});
    EXPECT_NE(QRegularExpression(QStringLiteral("SYS password: (\\S+)")).match(again.Output).captured(1), m.captured(1));
}

TEST_F(Tools, SqlPlusReadsContinuedLinesDotLinesAndComments)
{
    const QString scriptPath = Path(QStringLiteral("forms.sql"));
    // A line with a lone dot ends the block without running it, so DOT_ONLY is never inserted. For
    // DOT_SLASH the slash then runs the block kept in the buffer. The dash at the end of the exec
    // line joins the next line to it; without that the update would lose its where clause.
    nuvtest::WriteFile(scriptPath, QByteArrayLiteral(
        "comment on table dict_setting is 'Settings';\n"
        "begin\n  insert into dict_setting values ('DOT_ONLY', 'x');\nend;\n.\n"
        "begin\n  insert into dict_setting values ('DOT_SLASH', 'x');\nend;\n.\n/\n"
        "exec update dict_setting set setting_value = 'continued' -\n  where setting_id = 'DOT_SLASH'\n"
        "exit\n"));
    const nuvtest::XeToolRun r = nuvtest::RunXeTool(
        xe, QStringLiteral("sqlplus.exe"), {QStringLiteral("-S"), xe.User + QLatin1Char('/') + xe.Password, QStringLiteral("@") + scriptPath});
    EXPECT_TRUE(r.Output.contains(QLatin1String("Comment created."))) << r.Output.toStdString();
    // The pattern matches both keys, so a single line of output shows at once that DOT_ONLY is
    // missing and that DOT_SLASH was changed.
    EXPECT_EQ(nuvtest::RunXeSql(xe, QStringLiteral("select setting_id, setting_value from dict_setting where setting_id like 'DOT%'")).Output,
              QStringLiteral("DOT_SLASH\tcontinued\n"));
}

TEST_F(Tools, ACreateKilledMidwayIsNeitherRegisteredNorShownOpen)
{
    // The schema file is a pipe: create blocks reading it once the instance
    // is made and registered, which is where it is killed.
    const QString fifo = Path(QStringLiteral("schema.fifo"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    const QString registry = Path(QStringLiteral("registry5"));
    const QString root = Path(QStringLiteral("fifth"));
    // Started directly and not through elsewhere, which returns only after the run has ended; this
    // one has to be killed while it runs. Its registry is set in the child's environment alone.
    QProcess create;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NUV_REGISTRY_ROOT"), registry);
    create.setProcessEnvironment(env);
    create.start(nuvtest::BinDir() + QStringLiteral("/xe-standin"),
                 {QStringLiteral("create"), QStringLiteral("--root"), root, QStringLiteral("--user"), QStringLiteral("U"),
                  QStringLiteral("--password"), QStringLiteral("p"), QStringLiteral("--sys-password"),
                  QStringLiteral("s"), QStringLiteral("--schema"), fifo});
    ASSERT_TRUE(create.waitForStarted());
    // Set by the writer thread and polled by the test thread, hence atomic.
    std::atomic<bool> reading{false};
    // Held open until create is killed: at its end of file create would go on.
    QFile pipe(fifo);
    // Opening a pipe for writing blocks until someone opens it for reading. On the test's own
    // thread that would hang for good if create ended before it reached the schema.
    std::thread writer([&] {
        pipe.open(QIODevice::WriteOnly);  // returns once create opens it
        reading = true;
    });
    // Waits at most 600 times 100 ms, about a minute, and stops sooner when the pipe is open or
    // create has ended. waitForFinished serves as the pause and also notices the end of the
    // process.
    for (int i = 0; i < 600 && !reading && create.state() == QProcess::Running; ++i)
        create.waitForFinished(100);
    // The writer may still be blocked in open. Opening the reading end here lets it through, as
    // otherwise the join below would never return.
    if (!reading) {
        QFile release(fifo);
        release.open(QIODevice::ReadOnly);
    }
    // The join has to come before the ASSERT, which can leave the test: destroying a thread that
    // is not joined ends the whole program.
    writer.join();
    ASSERT_TRUE(reading) << create.readAllStandardError().toStdString();
    create.kill();
    create.waitForFinished();
    pipe.close();

    // The files are on disk by now, but register has to refuse them because the create never
    // reached its end.
    const nuvtest::XeToolRun reg = elsewhere(registry, {QStringLiteral("register"), QStringLiteral("--root"), root});
    EXPECT_EQ(reg.ExitCode, 1);
    EXPECT_TRUE(reg.Errors.contains(QLatin1String("not completely created"))) << reg.Errors.toStdString();
    const nuvtest::XeToolRun status = elsewhere(registry, {QStringLiteral("status")});
    EXPECT_NE(status.ExitCode, 0);
    EXPECT_FALSE(status.Output.contains(QLatin1String("database: OPEN"))) << status.Output.toStdString();
    EXPECT_TRUE(status.Output.contains(QLatin1String("INCOMPLETE"))) << status.Output.toStdString();
    // A second create on the same root neither resumes nor overwrites the half-made instance. Its
    // message differs from the "already holds" given for a complete one.
    const nuvtest::XeToolRun again = elsewhere(registry, {QStringLiteral("create"), QStringLiteral("--root"), root,
                                                          QStringLiteral("--user"), QStringLiteral("U"),
                                                          QStringLiteral("--password"), QStringLiteral("p")});
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_TRUE(again.Errors.contains(QLatin1String("did not finish"))) << again.Errors.toStdString();
}

TEST_F(Tools, AnUnusableHiveIsNamedWithItsRemedy)
{
    // Each case puts one kind of unusable hive in place with make; why is the phrase that both
    // register and status have to print for it.
    const struct {
        const char *what;
        std::function<void(const QString &)> make;
        const char *why;
    } cases[] = {
        {"empty", [](const QString &hive) { nuvtest::WriteFile(hive, QByteArray()); }, "is empty"},
        {"folder", [](const QString &hive) { QDir().mkpath(hive); }, "is a folder"},
        {"damaged", [](const QString &hive) { nuvtest::WriteFile(hive, "{ not json"); }, "is damaged"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A registry folder per case, hive1 to hive3, so no case meets the hive of the one before.
        const QString registry = Path(QStringLiteral("hive%1").arg(++n));
        const QString hive = registry + QStringLiteral("/HKEY_LOCAL_MACHINE.json");
        QDir().mkpath(registry);
        c.make(hive);
        // Taken before any command runs. A folder has no bytes to compare, so there it stays empty
        // and the check at the end looks only at whether the folder is still there.
        const QByteArray before = QFileInfo(hive).isFile() ? nuvtest::ReadFile(hive) : QByteArray();

        const nuvtest::XeToolRun reg = elsewhere(registry, {QStringLiteral("register"), QStringLiteral("--root"), xe.Root});
        EXPECT_EQ(reg.ExitCode, 1) << c.what;
        // The path, the reason and the remedy are all required, so the user learns which file is
        // meant and what to do about it.
        EXPECT_TRUE(reg.Errors.contains(hive) && reg.Errors.contains(QLatin1String(c.why))
                    && reg.Errors.contains(QLatin1String("restore it from a copy or remove it")))
            << c.what << ": " << reg.Errors.toStdString();

        const nuvtest::XeToolRun status = elsewhere(registry, {QStringLiteral("status")});
        EXPECT_EQ(status.ExitCode, 1) << c.what;
        EXPECT_TRUE(status.Errors.contains(hive) && status.Errors.contains(QLatin1String(c.why)))
            << c.what << ": " << status.Errors.toStdString();
        // With an unreadable hive status cannot know what is registered, so it must report the
        // hive and make no statement about registration.
        EXPECT_FALSE(status.Errors.contains(QLatin1String("is registered"))) << c.what << ": " << status.Errors.toStdString();
        // Left as it was.
        if (QFileInfo(hive).isFile()) {
            EXPECT_EQ(nuvtest::ReadFile(hive), before) << c.what;
        } else {
            EXPECT_TRUE(QFileInfo(hive).isDir()) << c.what;
        }
    }
}

TEST_F(Tools, SqlPlusShowsTimestampsAndIntervalsAsOracle)
{
    const QString scriptPath = Path(QStringLiteral("times.sql"));
    // The input has more digits than timestamp(3) keeps, so .1234 is stored as .123. The intervals
    // have no precision given and use the defaults, two digits for days and years and six for
    // fractions: 04.5 prints as 04.500000 and '1-2' as +01-02.
    nuvtest::WriteFile(scriptPath, QByteArrayLiteral(
        "create table run_times (started timestamp(3), took interval day to second, kept interval year to month);\n"
        "insert into run_times values (timestamp '2024-03-10 08:00:00.1234', interval '1 02:03:04.5' day to second,\n"
        "  interval '1-2' year to month);\n"
        "select started, took, kept from run_times;\n"
        "alter session set nls_timestamp_format = 'yyyy-mm-dd hh24:mi:ss.ff';\n"
        "select started from run_times;\n"
        "exit\n"));
    const nuvtest::XeToolRun r = nuvtest::RunXeTool(
        xe, QStringLiteral("sqlplus.exe"), {QStringLiteral("-S"), xe.User + QLatin1Char('/') + xe.Password, QStringLiteral("@") + scriptPath});
    // The timestamp is in the session's default format here; the alter session comes later in the
    // script.
    EXPECT_TRUE(r.Output.contains(QLatin1String("10-MAR-24 08.00.00.123 AM +01 02:03:04.500000 +01-02"))) << r.Output.toStdString();
    // The new format applies to the later select in the same session, and .ff prints the column's
    // three digits. The newlines on both sides require the value to fill its line alone, without
    // padding.
    EXPECT_TRUE(r.Output.contains(QLatin1String("\n2024-03-10 08:00:00.123\n"))) << r.Output.toStdString();
}
