// A patch run through the runner and the update algorithm against a
// stand-in instance at 1.0.0.1, with a recording progress reporter: the
// order of progress and logs, the version rows, what a failing script, a
// folder that breaks off, a stop and a refused verification leave behind,
// the plan of a run against what the run then does, and the runner's
// condition and exclusive-use checks.
//
// A process makes at most two algorithms, so every test that runs a patch
// is its own test case (ctest runs each case in a process of its own).
#include "Brindlewick/cNuvExecutor.h"
#include "Brindlewick/cNuvServiceScript.h"
#include "Brindlewick/cRunnerPath.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Lib/dataMain.h"
#include "tests/Brindlewick/test_runner_support.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"
#include "tests/support/XeMainModule.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace runnertest;

namespace {

const QString Algorithm = QStringLiteral("<VER_DIR MASK=\"Upd*\">10<SQL>20</SQL></VER_DIR>");

using Entries = QList<QPair<QString, QByteArray>>;

// Two version folders: 1.0.0.2 creates t_engine and adds rows 1 (folder
// itself, priority 10) and 2 (SQL, priority 20); 1.0.0.3 adds row 3.
Entries BasePatch()
{
    Settings settings;
    settings.Algorithm = Algorithm;
    return {
        {QStringLiteral("Init.ini"), settings.Xml()},
        {QStringLiteral("Upd1.0.0.2/010_a.sql"),
         "create table t_engine (id number(5), note varchar2(50));\n"
         "insert into t_engine (id, note) values (1, 'a');\n"},
        {QStringLiteral("Upd1.0.0.2/SQL/020_b.sql"), "insert into t_engine (id, note) values (2, 'b');\n"},
        {QStringLiteral("Upd1.0.0.3/010_c.sql"), "insert into t_engine (id, note) values (3, 'c');\n"},
    };
}

class EngineRun : public nuvtest::XeMainTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeMainTest::SetUp());
        connection = std::make_unique<LiveConnection>(dm->ossnMain);
    }

    std::unique_ptr<TcRunnerPath> Open(const Entries &entries, IProgressUpdater *reporter)
    {
        const QString archive = Path(QStringLiteral("patch%1.pdt").arg(++archives));
        WriteArchive(archive, entries);
        return std::make_unique<TcRunnerPath>(&zip, reporter, connection.get(), PackagePassword, archive);
    }

    // Opens, checks and runs; the runner is kept for HasErrors.
    void Run(const Entries &entries, IProgressUpdater *reporter)
    {
        runner = Open(entries, reporter);
        ASSERT_TRUE(runner->CheckConditions()) << runner->GetLastMessage().toStdString();
        runner->Execute();
    }

    QString Setting(const QString &id)
    {
        TOracleQuery q(dm->ossnMain);
        q.SetSQL(QStringLiteral("select setting_value from dict_setting where setting_id = :id"));
        q.DeclareVariable(QStringLiteral("id"), otString);
        q.SetVariable(QStringLiteral("id"), id);
        q.Execute();
        return q.Eof() ? QStringLiteral("<none>") : q.FieldAsString(0);
    }

    // The ids in t_engine, in order; "<no table>" when it is missing.
    QString Rows()
    {
        TOracleQuery q(dm->ossnMain);
        q.SetSQL(QStringLiteral("select id from t_engine order by id"));
        try {
            q.Execute();
        } catch (const EOracleError &) {
            return QStringLiteral("<no table>");
        }
        QStringList ids;
        for (; !q.Eof(); q.Next())
            ids << q.FieldAsString(0);
        return ids.join(QLatin1Char(','));
    }

    std::unique_ptr<LiveConnection> connection;
    TVCLZip zip;
    std::unique_ptr<TcRunnerPath> runner;
    int archives = 0;
};

TEST_F(EngineRun, CleanRunRecordsEveryFolderAndTheTarget)
{
    RecordingProgress progress;
    ASSERT_NO_FATAL_FAILURE(Run(BasePatch(), &progress));

    EXPECT_FALSE(runner->HasErrors()) << GetErrorLogText().toStdString();
    EXPECT_EQ(progress.Events.first(), QStringLiteral("Start 3 0"));
    EXPECT_EQ(progress.Events.filter(QStringLiteral("Step 0 ")),
              (QStringList{QStringLiteral("Step 0 0 UPD1.0.0.2"), QStringLiteral("Step 0 1 UPD1.0.0.3")}));
    // Items by group priority, positions within their group.
    EXPECT_EQ(progress.Events.filter(QStringLiteral("Step 1 ")),
              (QStringList{QStringLiteral("Step 1 0 Upd1.0.0.2\\010_a.sql"),
                           QStringLiteral("Step 1 0 Upd1.0.0.2\\SQL\\020_b.sql"),
                           QStringLiteral("Step 1 0 Upd1.0.0.3\\010_c.sql")}));
    EXPECT_EQ(progress.Events.last(), QStringLiteral("Finish 1"));
    EXPECT_EQ(progress.LogNames(), (QStringList{QStringLiteral("UPD1.0.0.2.txt"), QStringLiteral("UPD1.0.0.3.txt"),
                                                QStringLiteral("ServiceScripts.txt"),
                                                QStringLiteral("ErrantScripts.txt")}));
    EXPECT_TRUE(progress.Log(QStringLiteral("ErrantScripts.txt")).isEmpty());

    // Each folder's log holds its version blocks with their values and its
    // items; the target version block goes into ServiceScripts.txt.
    const QString first = progress.Log(QStringLiteral("UPD1.0.0.2.txt"));
    EXPECT_TRUE(first.contains(QStringLiteral("Значення змінних блоку: :version = '1.0.0.2', :update_key = "
                                              "'UPDATE_VERSION_DEMO'")))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("insert into t_engine (id, note) values (2, 'b')")));
    EXPECT_FALSE(first.contains(QStringLiteral("values (3, 'c')")));
    EXPECT_TRUE(progress.Log(QStringLiteral("ServiceScripts.txt"))
                    .contains(QStringLiteral(":version = '1.0.0.3', :program_key = 'PROGRAM_VERSION_DEMO'")));

    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.3"));
    EXPECT_EQ(Setting(QStringLiteral("UPDATE_VERSION_DEMO")), QStringLiteral("<none>"));
    EXPECT_EQ(Rows(), QStringLiteral("1,2,3"));
    // The blocks' variables are gone from the shared script runner.
    EXPECT_EQ(TcOraScript::Instance().VariableCount(), 0);
}

// Items of every kind reach their executor with the right stream: a
// library (run through the library executor, which hands it the logon), a
// script with an unknown extension, a failing library.
TEST_F(EngineRun, ItemsRunThroughTheExecutorOfTheirKind)
{
    const QString record = Path(QStringLiteral("itemlib.txt"));
    qputenv("NUV_ITEMLIB_RECORD", record.toUtf8());
    const QString libs = qEnvironmentVariable("NUV_TEST_BIN_DIR");
    Entries entries = BasePatch();
    entries.append({QStringLiteral("Upd1.0.0.3/020_check.dll"), nuvtest::ReadFile(libs + QStringLiteral("/libitemlib_ok.so"))});
    entries.append({QStringLiteral("Upd1.0.0.3/030_more.bin"), "insert into t_engine (id, note) values (4, 'bin');\n"});
    entries.append({QStringLiteral("Upd1.0.0.3/040_refuse.DLL"),
                    nuvtest::ReadFile(libs + QStringLiteral("/libitemlib_false.so"))});
    RecordingProgress progress;
    ASSERT_NO_FATAL_FAILURE(Run(entries, &progress));
    qunsetenv("NUV_ITEMLIB_RECORD");

    EXPECT_EQ(QString::fromUtf8(nuvtest::ReadFile(record)), xe.User + QStringLiteral("\n\n"));
    EXPECT_EQ(Rows(), QStringLiteral("1,2,3,4"));
    const QString errant = progress.Log(QStringLiteral("ErrantScripts.txt"));
    EXPECT_TRUE(errant.startsWith(QStringLiteral("Функція \"IsUpdateComplete\" бібліотеки\r\n\"Upd1.0.0.3\\040_refuse.DLL\" "
                                                 "відпрацювала невірно")))
        << errant.toStdString();
    EXPECT_FALSE(errant.contains(QStringLiteral("020_check.dll")));
}

// A patch script naming :version after a version block does not receive
// the block's value: the variable is not declared for it.
TEST_F(EngineRun, VersionBlockVariablesDoNotReachLaterScripts)
{
    Entries entries = BasePatch();
    entries.append({QStringLiteral("Upd1.0.0.3/020_peek.sql"),
                    "insert into t_engine (id, note) values (4, :version);\n"});
    RecordingProgress progress;
    ASSERT_NO_FATAL_FAILURE(Run(entries, &progress));

    EXPECT_TRUE(runner->HasErrors());
    EXPECT_TRUE(progress.Log(QStringLiteral("ErrantScripts.txt")).contains(QStringLiteral("ORA-01008")))
        << progress.Log(QStringLiteral("ErrantScripts.txt")).toStdString();
    EXPECT_EQ(Rows(), QStringLiteral("1,2,3"));
}

// A failing script does not stop the run; the folder's closing block still
// records it, the target version is not recorded, the version list and the
// errant script are logged.
TEST_F(EngineRun, FailingScriptInTheSecondFolder)
{
    Entries entries = BasePatch();
    entries.append({QStringLiteral("Upd1.0.0.3/020_broken.sql"),
                    "insert into t_engine (id, note) values (4, 'd');\n"
                    "insert into no_such_table (id) values (5);\n"
                    "insert into t_engine (id, note) values (6, 'f');\n"});
    RecordingProgress progress;
    ASSERT_NO_FATAL_FAILURE(Run(entries, &progress));

    EXPECT_TRUE(runner->HasErrors());
    EXPECT_EQ(progress.LogNames(),
              (QStringList{QStringLiteral("UPD1.0.0.2.txt"), QStringLiteral("UPD1.0.0.3.txt"),
                           QStringLiteral("Versions.txt"), QStringLiteral("ServiceScripts.txt"),
                           QStringLiteral("ErrantScripts.txt")}));
    const QString errant = progress.Log(QStringLiteral("ErrantScripts.txt"));
    EXPECT_TRUE(errant.contains(QStringLiteral("Upd1.0.0.3\\020_broken.sql"))) << errant.toStdString();
    EXPECT_TRUE(errant.contains(QStringLiteral("ORA-00942"))) << errant.toStdString();
    EXPECT_TRUE(errant.endsWith(QStringLiteral("Модифікація пройшла з помилками \r\n"))) << errant.toStdString();
    EXPECT_FALSE(errant.contains(QStringLiteral("Upd1.0.0.3\\010_c.sql")));

    const QString versions = progress.Log(QStringLiteral("Versions.txt"));
    EXPECT_TRUE(versions.startsWith(QStringLiteral("Список версій з таблиці налаштувань:\r\n"))) << versions.toStdString();
    EXPECT_TRUE(versions.contains(QStringLiteral("PROGRAM_VERSION_DEMO = 1.0.0.3"))) << versions.toStdString();

    // The closing block of 1.0.0.3 committed the folder's work, failed
    // statement aside.
    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.3"));
    EXPECT_EQ(Setting(QStringLiteral("UPDATE_VERSION_DEMO")), QStringLiteral("<none>"));
    EXPECT_EQ(Rows(), QStringLiteral("1,2,3,4,6"));
}

// A folder that breaks off before its closing block (an item that unpacks
// to nothing): the work since the opening block's commit is rolled back and
// the folder stays "being applied".
TEST_F(EngineRun, FolderBreakingOffIsRolledBack)
{
    Entries entries = BasePatch();
    entries.append({QStringLiteral("Upd1.0.0.3/020_empty.sql"), QByteArray()});
    RecordingProgress progress;
    ASSERT_NO_FATAL_FAILURE(Run(entries, &progress));

    EXPECT_TRUE(runner->HasErrors());
    EXPECT_EQ(progress.LogNames(),
              (QStringList{QStringLiteral("UPD1.0.0.2.txt"), QStringLiteral("ServiceScripts.txt"),
                           QStringLiteral("ErrantScripts.txt")}));
    // The check that ended the run says so in the error log.
    const QString errant = progress.Log(QStringLiteral("ErrantScripts.txt"));
    EXPECT_TRUE(errant.contains(QStringLiteral("Assertion failure (cAlgorithmPatch"))) << errant.toStdString();
    EXPECT_TRUE(errant.endsWith(QStringLiteral("Модифікація пройшла з помилками \r\n")));
    EXPECT_EQ(Setting(QStringLiteral("UPDATE_VERSION_DEMO")), QStringLiteral("1.0.0.3"));
    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.2"));
    EXPECT_EQ(Rows(), QStringLiteral("1,2"));
}

// An item without extension has no kind: the plan of the run fails, so the
// run ends before its first folder, as for an unlisted directory.
TEST_F(EngineRun, ItemWithoutExtensionEndsTheRunBeforeAnyFolder)
{
    Entries entries = BasePatch();
    entries.append({QStringLiteral("Upd1.0.0.3/020_no_extension"), "insert into t_engine (id) values (9);\n"});
    RecordingProgress progress;
    ASSERT_NO_FATAL_FAILURE(Run(entries, &progress));

    EXPECT_TRUE(runner->HasErrors());
    EXPECT_TRUE(progress.Items().isEmpty());
    EXPECT_EQ(progress.LogNames(),
              (QStringList{QStringLiteral("ServiceScripts.txt"), QStringLiteral("ErrantScripts.txt")}));
    EXPECT_TRUE(progress.Log(QStringLiteral("ErrantScripts.txt")).contains(QStringLiteral("Assertion failure (cAlgorithmPatch")))
        << progress.Log(QStringLiteral("ErrantScripts.txt")).toStdString();
    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.1"));
    EXPECT_EQ(Setting(QStringLiteral("UPDATE_VERSION_DEMO")), QStringLiteral("<none>"));
    EXPECT_EQ(Rows(), QStringLiteral("<no table>"));
}

// Stopping after a named item: the rest of the folder is skipped, its
// closing block runs, the later folder does not, and the target version is
// not recorded.
TEST_F(EngineRun, StopAfterANamedItem)
{
    RecordingProgress progress;
    progress.StopAfter = QStringLiteral("Upd1.0.0.2\\010_a.sql");
    ASSERT_NO_FATAL_FAILURE(Run(BasePatch(), &progress));

    EXPECT_EQ(progress.Items(), QStringList{QStringLiteral("Upd1.0.0.2\\010_a.sql")});
    EXPECT_EQ(progress.Events.last(), QStringLiteral("Finish 1"));
    EXPECT_TRUE(runner->HasErrors());
    EXPECT_TRUE(progress.Log(QStringLiteral("ErrantScripts.txt"))
                    .endsWith(QStringLiteral("Модифікація припинена користувачем\r\n")));
    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.2"));
    EXPECT_EQ(Setting(QStringLiteral("UPDATE_VERSION_DEMO")), QStringLiteral("<none>"));
    EXPECT_EQ(Rows(), QStringLiteral("1"));
}

// Stopping after the very last item: every folder ran and is recorded, but
// the run was stopped, so the target version (here beyond the last folder)
// is not.
TEST_F(EngineRun, StopAfterTheLastItemDoesNotRecordTheTarget)
{
    Settings settings;
    settings.Algorithm = Algorithm;
    settings.End = QStringLiteral("1.0.0.4");
    Entries entries = BasePatch();
    entries[0].second = settings.Xml();
    RecordingProgress progress;
    progress.StopAfter = QStringLiteral("Upd1.0.0.3\\010_c.sql");
    ASSERT_NO_FATAL_FAILURE(Run(entries, &progress));

    EXPECT_EQ(progress.Items().size(), 3);
    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.3"));
    EXPECT_TRUE(progress.Log(QStringLiteral("ErrantScripts.txt"))
                    .endsWith(QStringLiteral("Модифікація припинена користувачем\r\n")));
    EXPECT_EQ(Rows(), QStringLiteral("1,2,3"));
}

// Stopping at a version folder's name: its opening and closing blocks run,
// none of its items.
TEST_F(EngineRun, StopAtAFolderName)
{
    RecordingProgress progress;
    progress.StopAfter = QStringLiteral("UPD1.0.0.3");
    ASSERT_NO_FATAL_FAILURE(Run(BasePatch(), &progress));

    EXPECT_EQ(progress.Items(), (QStringList{QStringLiteral("Upd1.0.0.2\\010_a.sql"),
                                             QStringLiteral("Upd1.0.0.2\\SQL\\020_b.sql")}));
    EXPECT_TRUE(progress.Log(QStringLiteral("UPD1.0.0.3.txt")).contains(QStringLiteral(":version = '1.0.0.3'")));
    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.3"));
    EXPECT_EQ(Setting(QStringLiteral("UPDATE_VERSION_DEMO")), QStringLiteral("<none>"));
    EXPECT_EQ(Rows(), QStringLiteral("1,2"));
    EXPECT_TRUE(runner->HasErrors());
}

// The window's verification refuses before the second folder.
TEST_F(EngineRun, VerificationRefusesTheSecondFolder)
{
    VerifyingProgress progress;
    progress.Answers = {true, false};
    ASSERT_NO_FATAL_FAILURE(Run(BasePatch(), &progress));

    EXPECT_EQ(progress.Verifies, 2);
    EXPECT_EQ(progress.Events.filter(QStringLiteral("Step 0 ")), QStringList{QStringLiteral("Step 0 0 UPD1.0.0.2")});
    EXPECT_TRUE(runner->HasErrors());
    EXPECT_EQ(progress.LogNames(),
              (QStringList{QStringLiteral("UPD1.0.0.2.txt"), QStringLiteral("ServiceScripts.txt"),
                           QStringLiteral("ErrantScripts.txt")}));
    EXPECT_EQ(progress.Log(QStringLiteral("ErrantScripts.txt")),
              QStringLiteral("Помилки перевiрки даних\r\nМодифікація пройшла з помилками \r\n"));
    EXPECT_EQ(progress.Events.last(), QStringLiteral("Finish 1"));
    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.2"));
    EXPECT_EQ(Rows(), QStringLiteral("1,2"));
}

// A directory the settings do not list ends the run before anything ran:
// the message is in ErrantScripts.txt and nothing is recorded.
TEST_F(EngineRun, UnlistedDirectoryEndsTheRunWithItsMessage)
{
    Entries entries = BasePatch();
    entries.append({QStringLiteral("Upd1.0.0.3/RPT/010_r.sql"), "insert into t_engine (id) values (7);\n"});
    RecordingProgress progress;
    ASSERT_NO_FATAL_FAILURE(Run(entries, &progress));

    EXPECT_TRUE(runner->HasErrors());
    EXPECT_TRUE(progress.Items().isEmpty());
    EXPECT_EQ(progress.LogNames(),
              (QStringList{QStringLiteral("ServiceScripts.txt"), QStringLiteral("ErrantScripts.txt")}));
    const QString errant = progress.Log(QStringLiteral("ErrantScripts.txt"));
    EXPECT_TRUE(errant.startsWith(
        QStringLiteral("Директория \"RPT\", входящая в патч, не указана в настроечном файле\r\n (cAlgorithmPatch")))
        << errant.toStdString();
    EXPECT_TRUE(errant.endsWith(QStringLiteral("Модифікація пройшла з помилками \r\n")));
    EXPECT_EQ(progress.Events.last(), QStringLiteral("Finish 0"));
    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.1"));
    EXPECT_EQ(Rows(), QStringLiteral("<no table>"));
}

// Nothing newer than the installed version: the target version is still
// recorded and the service scripts run.
TEST_F(EngineRun, NoNewerFolderStillRecordsTheTarget)
{
    Settings settings;
    settings.Algorithm = Algorithm;
    const Entries entries{{QStringLiteral("Init.ini"), settings.Xml()},
                          {QStringLiteral("Upd1.0.0.1/010_old.sql"), "insert into t_missing values (1);\n"}};
    RecordingProgress progress;
    ASSERT_NO_FATAL_FAILURE(Run(entries, &progress));

    EXPECT_FALSE(runner->HasErrors()) << GetErrorLogText().toStdString();
    EXPECT_EQ(progress.Events.first(), QStringLiteral("Start 1 0"));
    EXPECT_TRUE(progress.Items().isEmpty());
    EXPECT_EQ(progress.LogNames(),
              (QStringList{QStringLiteral("ServiceScripts.txt"), QStringLiteral("ErrantScripts.txt")}));
    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.3"));
    // Asked before the target version, at the final stage and before each
    // of the six service scripts.
    EXPECT_EQ(progress.StopQuestions, 8);
}

// ---- the plan of a run --------------------------------------------------------

// Captions of the plan's items, in run order.
QStringList PlannedItems(const TRunPlan &plan)
{
    QStringList items;
    for (const TPlanFolder &folder : plan.Folders)
        for (const TPlanGroup &group : folder.Groups)
            for (const TPlanItem &item : group.Items)
                items << item.Caption;
    return items;
}

// The plan reads the archive and the database and changes neither; the run
// that follows reports exactly the plan's folders and items in its order:
// a group of the folder's own priority merged with the folder's files by
// name, a later group after them whatever its names, the installed
// version's folder and a service script's name left out.
TEST_F(EngineRun, PlanListsWhatTheRunThenRuns)
{
    Settings settings;
    settings.Algorithm = QStringLiteral("<VER_DIR MASK=\"Upd*\">10<SQL>20</SQL><FIX>10</FIX></VER_DIR>");
    const Entries entries{
        {QStringLiteral("Init.ini"), settings.Xml()},
        {QStringLiteral("Upd1.0.0.1/010_old.sql"), "insert into t_missing values (1);\n"},
        {QStringLiteral("Upd1.0.0.2/SQL/005_b.sql"), "insert into t_engine (id) values (4);\n"},
        {QStringLiteral("Upd1.0.0.2/030_a.sql"), "insert into t_engine (id) values (3);\n"},
        {QStringLiteral("Upd1.0.0.2/FIX/020_fix.sql"), "insert into t_engine (id) values (2);\n"},
        {QStringLiteral("Upd1.0.0.2/010_create.sql"),
         "create table t_engine (id number(5), note varchar2(50));\ninsert into t_engine (id) values (1);\n"},
        {QStringLiteral("Upd1.0.0.2/850_move_index.sql"), "insert into t_missing values (1);\n"},
        {QStringLiteral("Upd1.0.0.3/010_c.sql"), "insert into t_engine (id) values (5);\n"},
    };
    RecordingProgress progress;
    runner = Open(entries, &progress);
    ASSERT_TRUE(runner->CheckConditions()) << runner->GetLastMessage().toStdString();

    const TRunPlan plan = runner->Plan();
    ASSERT_EQ(plan.Folders.size(), 2);
    EXPECT_EQ(plan.Folders[0].Name, QStringLiteral("UPD1.0.0.2"));
    EXPECT_EQ(plan.Folders[0].Version, QStringLiteral("1.0.0.2"));
    ASSERT_EQ(plan.Folders[0].Groups.size(), 2);
    EXPECT_EQ(plan.Folders[0].Groups[0].Name, QStringLiteral("UPD1.0.0.2"));
    EXPECT_EQ(plan.Folders[0].Groups[0].Priority, 10);
    EXPECT_EQ(plan.Folders[0].Groups[1].Name, QStringLiteral("SQL"));
    EXPECT_EQ(plan.Folders[0].Groups[1].Priority, 20);
    EXPECT_EQ(plan.Folders[1].Name, QStringLiteral("UPD1.0.0.3"));
    const QStringList planned = PlannedItems(plan);
    EXPECT_EQ(planned, (QStringList{QStringLiteral("Upd1.0.0.2\\010_create.sql"),
                                    QStringLiteral("Upd1.0.0.2\\FIX\\020_fix.sql"),
                                    QStringLiteral("Upd1.0.0.2\\030_a.sql"), QStringLiteral("Upd1.0.0.2\\SQL\\005_b.sql"),
                                    QStringLiteral("Upd1.0.0.3\\010_c.sql")}));
    EXPECT_EQ(plan.TargetVersion, QStringLiteral("1.0.0.3"));
    QStringList builtIn;
    const TcServiceScripts scripts;
    for (int i = 0; i < scripts.Count(); ++i)
        builtIn << scripts.Name(i);
    EXPECT_EQ(plan.ServiceScripts, builtIn);
    ASSERT_FALSE(builtIn.isEmpty());

    // Nothing ran, nothing was reported.
    EXPECT_TRUE(progress.Events.isEmpty()) << progress.Events.join('\n').toStdString();
    EXPECT_TRUE(progress.Logs.isEmpty());
    EXPECT_EQ(Rows(), QStringLiteral("<no table>"));
    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.1"));
    EXPECT_EQ(Setting(QStringLiteral("UPDATE_VERSION_DEMO")), QStringLiteral("<none>"));

    // The same runner runs it; the algorithm it planned with is the one that
    // runs.
    runner->Execute();
    EXPECT_FALSE(runner->HasErrors()) << GetErrorLogText().toStdString();
    EXPECT_EQ(progress.Items(), planned);
    QStringList folders;
    for (const TPlanFolder &folder : plan.Folders)
        folders << QStringLiteral("Step 0 %1 %2").arg(folders.size()).arg(folder.Name);
    EXPECT_EQ(progress.Events.filter(QStringLiteral("Step 0 ")), folders);
    EXPECT_EQ(Rows(), QStringLiteral("1,2,3,4,5"));
    EXPECT_EQ(Setting(QStringLiteral("PROGRAM_VERSION_DEMO")), QStringLiteral("1.0.0.3"));
}

TEST_F(EngineRun, PlanGivesEachItemItsKind)
{
    Settings settings;
    settings.Algorithm = Algorithm;
    const Entries entries{
        {QStringLiteral("Init.ini"), settings.Xml()},
        {QStringLiteral("Upd1.0.0.2/010_a.sql"), "select 1 from dual;\n"},
        {QStringLiteral("Upd1.0.0.2/020_b.Dll"), "not run\n"},
        {QStringLiteral("Upd1.0.0.2/030_c.rbz"), "not run\n"},
        {QStringLiteral("Upd1.0.0.2/040_d.BFB"), "not run\n"},
        {QStringLiteral("Upd1.0.0.2/050_e.prc"), "not run\n"},
    };
    RecordingProgress progress;
    runner = Open(entries, &progress);
    ASSERT_TRUE(runner->CheckConditions()) << runner->GetLastMessage().toStdString();
    const TRunPlan plan = runner->Plan();
    ASSERT_EQ(plan.Folders.size(), 1);
    ASSERT_EQ(plan.Folders[0].Groups.size(), 1);
    QStringList kinds;
    for (const TPlanItem &item : plan.Folders[0].Groups[0].Items)
        kinds << item.Kind;
    EXPECT_EQ(kinds, (QStringList{ItemKindScript, ItemKindDll, ItemKindRbz, ItemKindBlob, ItemKindScript}));
    EXPECT_TRUE(progress.Events.isEmpty());
}

// ---- conditions and exclusive use ---------------------------------------------

TEST_F(EngineRun, ConditionsAndTheirMessages)
{
    RecordingProgress progress;
    auto r = Open(BasePatch(), &progress);
    EXPECT_FALSE(r->HasErrors());
    EXPECT_TRUE(r->CheckConditions());
    EXPECT_EQ(r->CurrentVersion(), QStringLiteral("1.0.0.1"));
    EXPECT_FALSE(r->HasErrors());
    EXPECT_TRUE(r->GetLastMessage().isEmpty());

    TParamStruct params;
    EXPECT_EQ(r->GetParams({ParamCurrentVersion, ParamTargetVersion}, params), 2);
    EXPECT_EQ(params.CurrentVersion, QStringLiteral("1.0.0.1"));
    EXPECT_EQ(params.TargetVersion, QStringLiteral("1.0.0.3"));
    EXPECT_TRUE(params.UpdateName.isEmpty());
    EXPECT_EQ(r->GetParams({0, 1, 2, 3, 4, 5}, params), 6);
    EXPECT_EQ(params.UpdateName, QStringLiteral("DEMO"));
    EXPECT_EQ(params.IniFileName, QStringLiteral("Init.ini"));

    // Another schema user: refused, and each call adds its message.
    Settings other;
    other.User = QStringLiteral("demo2");
    Entries entries = BasePatch();
    entries[0].second = other.Xml();
    auto wrongUser = Open(entries, &progress);
    EXPECT_FALSE(wrongUser->CheckConditions());
    EXPECT_FALSE(wrongUser->CheckConditions());
    EXPECT_EQ(wrongUser->Messages(), QStringList(2, QStringLiteral("Патч призначений для виконання під іншим користувачем")));
    EXPECT_TRUE(wrongUser->HasErrors());

    // The schema user is compared without regard to case.
    other.User = QStringLiteral("demo");
    entries[0].second = other.Xml();
    EXPECT_TRUE(Open(entries, &progress)->CheckConditions());

    // No version row for a main-program patch.
    Settings missing;
    missing.ParamName = QStringLiteral("PROGRAM_VERSION_NOBODY");
    entries[0].second = missing.Xml();
    auto noVersion = Open(entries, &progress);
    EXPECT_FALSE(noVersion->CheckConditions());
    EXPECT_EQ(noVersion->GetLastMessage(), QStringLiteral("Не вдається з'ясувати версію основної програми.\r\n"
                                                          "Можливо оновлення не призначене для цієї бази даних."));

    // Not connected.
    dm->ossnMain->LogOff();
    auto offline = Open(BasePatch(), &progress);
    EXPECT_FALSE(offline->CheckConditions());
    EXPECT_EQ(offline->GetLastMessage(), QStringLiteral("Підключення до бази даних відсутнє"));
}

// A session held by a child process (see tests/XeStandin).
struct ChildSession {
    QProcess Process;
    int Sid = 0;
    bool Start(const QString &user, const QString &password)
    {
        Process.start(qEnvironmentVariable("NUV_TEST_BIN_DIR") + QStringLiteral("/helper_xesession"), {user, password});
        if (!Process.waitForStarted(10000) || !Process.waitForReadyRead(30000))
            return false;
        const QString line = QString::fromUtf8(Process.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("SID ")))
            return false;
        Sid = line.mid(4).toInt();
        return true;
    }
    ~ChildSession()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished();
        }
    }
};

TEST_F(EngineRun, SingleSessionCountsOnlyLiveUserSessions)
{
    RecordingProgress progress;
    auto r = Open(BasePatch(), &progress);
    // Background sessions of the server are always there and do not count.
    EXPECT_TRUE(r->IsSingleSession());

    ChildSession other;
    ASSERT_TRUE(other.Start(xe.User, xe.Password));
    EXPECT_FALSE(r->IsSingleSession());
    other.Process.kill();
    other.Process.waitForFinished();
    EXPECT_TRUE(r->IsSingleSession());

    // A session killed on the server stays listed as KILLED until it
    // notices; it does not count.
    ChildSession killed;
    ASSERT_TRUE(killed.Start(xe.User, xe.Password));
    EXPECT_FALSE(r->IsSingleSession());
    TOracleSession sys;
    sys.SetLogonUsername(QStringLiteral("SYS"));
    sys.SetLogonPassword(xe.SysPassword);
    sys.SetConnectAs(caSYSDBA);
    sys.LogOn();
    TOracleQuery serial(&sys);
    serial.SetSQL(QStringLiteral("select serial# from v$session where sid = :s"));
    serial.DeclareVariable(QStringLiteral("s"), otInteger);
    serial.SetVariable(QStringLiteral("s"), killed.Sid);
    serial.Execute();
    ASSERT_FALSE(serial.Eof());
    TOracleQuery kill(&sys);
    kill.SetSQL(QStringLiteral("alter system kill session '%1,%2'").arg(killed.Sid).arg(serial.FieldAsInteger(0)));
    kill.Execute();
    // SYS itself is a second user session while it stays logged on.
    EXPECT_FALSE(r->IsSingleSession());
    sys.LogOff();
    EXPECT_TRUE(r->IsSingleSession());
}

} // namespace
