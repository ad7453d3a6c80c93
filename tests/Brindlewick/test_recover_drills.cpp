// Crash drills: the real patch executable (the demo patch packed by
// nuv-pack) runs console execute with the copy against a stand-in instance
// of the test's own and is killed with SIGKILL at a chosen point (the
// NUV_TEST_KILL_AT hook of the run journal). The next start's recover
// command must leave every database file as it was before the run, the
// database service running and the listener up; execute must refuse while
// the run is unfinished; and a copy that was tampered with is refused
// before anything of the database is written.
#include "Brindlewick/cRunJournal.h"
#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Class/cBackupManifest.h"
#include "SharedCode6/Util/uUtilites.h"
#include "tests/Brindlewick/PatchExeTools.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using patchexetest::ExeRun;

class RecoverDrill : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        nuvtest::PutXeBinOnPath(xe);
        patchDir = Path("patch");
        ASSERT_TRUE(patchexetest::CopyTree(nuvtest::SourceDir() + QStringLiteral("/demo/patch"), patchDir));
        QDir().mkpath(Path("out"));
    }

    void Pack()
    {
        exe = Path("demo-patch");
        patchexetest::PackDemoPatch(patchDir, exe);
    }

    // One start of the patch executable; killAt empty: no kill point.
    ExeRun Run(const QStringList &args, const QString &killAt = QString())
    {
        return patchexetest::RunPatchExe(exe, args, {{QStringLiteral("NUV_TEST_KILL_AT"), killAt}});
    }
    ExeRun ExecuteWithCopy(const QString &killAt = QString())
    {
        return Run({QStringLiteral("-execute"), Path("out/run.out"), QStringLiteral("-backup")}, killAt);
    }
    ExeRun Recover() { return Run({QStringLiteral("-recover")}); }

    // Every file of the database as it is on disk: the data files, control
    // file and redo logs, and the parameter and password files.
    // One line per file: path below the instance root, size, SHA-256.
    // The stand-in's engine may leave the rollback journal of a transaction
    // that had committed when the process died (its header zeroed: the
    // engine ignores it); it is not a file of the database and is left out.
    std::string DatabaseFiles() const
    {
        QStringList files;
        for (const QString &folder : {xe.DataDir, xe.OracleHome + QStringLiteral("/DATABASE"),
                                      xe.OracleHome + QStringLiteral("/DBS")}) {
            QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.endsWith(QStringLiteral("-journal")))
                    continue;
                QByteArray sha;
                qint64 size = 0;
                EXPECT_TRUE(TcBackupManifest::HashFile(path, &sha, &size)) << path.toStdString();
                files << QStringLiteral("%1 %2 %3").arg(path.mid(xe.Root.size() + 1)).arg(size).arg(QString::fromLatin1(sha));
            }
        }
        files.sort();
        return files.join(QLatin1Char('\n')).toStdString();
    }

    static bool ServiceRunning() { return CheckServiceState(QStringLiteral("OracleServiceXE"), ServiceCanStop); }
    bool ListenerUp() const { return nuvtest::RunXeTool(xe, QStringLiteral("lsnrctl"), {QStringLiteral("status")}).ExitCode == 0; }

    QString InstalledVersion() const
    {
        const nuvtest::XeToolRun r = nuvtest::RunXeSql(
            xe, QStringLiteral("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO'"));
        EXPECT_EQ(r.ExitCode, 0) << r.Errors.toStdString();
        return r.Output.trimmed();
    }

    // The state folder holds nothing but what an unfinished run leaves.
    QStringList StateFiles() const
    {
        return QDir(TcRunJournal::StateFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    static std::string Show(const ExeRun &r)
    {
        return (QStringLiteral("exit %1%2\n").arg(r.exitCode).arg(r.crashed ? QStringLiteral(" (crashed)") : QString()) +
                r.out + QStringLiteral("\n--\n") + r.err)
            .toStdString();
    }

    QString patchDir;
    QString exe;
};

// The database after the crash, as the drill expects to find it.
struct Drill {
    const char *name;
    const char *killAt;
    bool failingPatch;     // a script fails, so the run restores (and is killed there)
    bool serviceDown;      // killed while the service was stopped
    bool listenerDown;     // killed while the listener was stopped
    bool databaseChanged;  // the crash left the files different from before
    const char *recoverSays;
};

void PrintTo(const Drill &drill, std::ostream *os) { *os << drill.name; }

class RecoverDrills : public RecoverDrill, public ::testing::WithParamInterface<Drill> {};

TEST_P(RecoverDrills, RecoverPutsTheDatabaseBackAndTheServicesUp)
{
    const Drill &d = GetParam();
    if (d.failingPatch)
        nuvtest::WriteFile(patchDir + QStringLiteral("/Upd1.0.0.3/020_broken.sql"),
                           "insert into no_such_table (id) values (1);\n");
    ASSERT_NO_FATAL_FAILURE(Pack());
    const std::string before = DatabaseFiles();
    ASSERT_FALSE(before.empty());

    const ExeRun crash = ExecuteWithCopy(QString::fromLatin1(d.killAt));
    ASSERT_TRUE(crash.crashed) << Show(crash);
    ASSERT_TRUE(TcRunJournal::Exists()) << TcRunJournal::JournalPath().toStdString() << Show(crash);
    EXPECT_EQ(ServiceRunning(), !d.serviceDown);
    EXPECT_EQ(ListenerUp(), !d.listenerDown);
    if (d.databaseChanged) {
        EXPECT_NE(DatabaseFiles(), before);
    }

    // Another run must not start over the unfinished one.
    const ExeRun refused = ExecuteWithCopy();
    EXPECT_EQ(refused.exitCode, 255) << Show(refused);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("-recover"))) << Show(refused);
    EXPECT_TRUE(TcRunJournal::Exists());

    const ExeRun recovered = Recover();
    EXPECT_EQ(recovered.exitCode, 0) << Show(recovered);
    EXPECT_TRUE(recovered.out.contains(QString::fromUtf8(d.recoverSays))) << Show(recovered);
    EXPECT_TRUE(ServiceRunning());
    EXPECT_TRUE(ListenerUp());
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.1"));
    // Every file as it was before the run, byte for byte.
    EXPECT_EQ(DatabaseFiles(), before);
    // The run is dealt with: no journal, no copy, no pieces of one.
    EXPECT_FALSE(TcRunJournal::Exists());
    EXPECT_TRUE(StateFiles().isEmpty()) << StateFiles().join(QLatin1Char(' ')).toStdString();

    // Nothing is left to recover, and the next run goes ahead.
    const ExeRun again = Recover();
    EXPECT_EQ(again.exitCode, 0) << Show(again);
    EXPECT_TRUE(again.out.contains(QStringLiteral("Незавершеного оновлення не знайдено."))) << Show(again);
}

// "вiдновлено", "копiї": the console writes Latin "i" for "і".
INSTANTIATE_TEST_SUITE_P(
    Kills, RecoverDrills,
    ::testing::Values(
        Drill{"DuringTheCopy", "copy-progress", false, true, false, false,
              "Оновлення перервалося до змiн бази даних: вiдновлювати нiчого не потрiбно."},
        Drill{"AfterTheListenerStop", "listener-stopped", false, false, true, false,
              "Базу даних вiдновлено з резервної копiї."},
        Drill{"InTheMiddleOfAVersionFolder", "item:020_dict_district_comment.sql", false, false, true, true,
              "Базу даних вiдновлено з резервної копiї."},
        Drill{"DuringTheRestoreOfAFailedRun", "restore-progress", true, true, false, true,
              "Базу даних вiдновлено з резервної копiї."}),
    [](const ::testing::TestParamInfo<Drill> &info) { return std::string(info.param.name); });

TEST_F(RecoverDrill, AFlippedByteInTheCopyIsRefusedBeforeTheDatabaseIsTouched)
{
    ASSERT_NO_FATAL_FAILURE(Pack());
    const ExeRun crash = ExecuteWithCopy(QStringLiteral("item:020_dict_district_comment.sql"));
    ASSERT_TRUE(crash.crashed) << Show(crash);
    TcRunJournal journal;
    QString error;
    ASSERT_TRUE(journal.Load(&error)) << error.toStdString();
    const QString copy = journal.Record().CopyPath;

    // One byte of a data file's entry changed inside the archive, its CRC
    // and sizes made to fit: only the manifest can tell.
    {
        TVCLUnZip zip;
        zip.SetZipName(copy);
        zip.ReadZip();
        int entry = -1;
        for (int i = 0; i < zip.Count() && entry < 0; ++i)
            if (zip.FullName(i).endsWith(QStringLiteral(".DBF"), Qt::CaseInsensitive))
                entry = i;
        ASSERT_GE(entry, 0);
        // The zip layer shows folders with "\"; stored they are "/".
        const QString name = QString(zip.FullName(entry)).replace(QLatin1Char('\\'), QLatin1Char('/'));
        QByteArray data = zip.UnZipToBufferByIndex(entry);
        ASSERT_GT(data.size(), 100);
        data[data.size() / 2] = char(data[data.size() / 2] ^ 0x01);
        // Rewritten with Info-ZIP: the entry replaced by the changed bytes.
        const QString work = Path("flip");
        nuvtest::WriteFile(work + QLatin1Char('/') + name, data);
        QProcess zipTool;
        zipTool.setWorkingDirectory(work);
        zipTool.start(QStringLiteral("zip"), {QStringLiteral("-q"), copy, name});
        ASSERT_TRUE(zipTool.waitForFinished(60000));
        ASSERT_EQ(zipTool.exitCode(), 0) << zipTool.readAllStandardError().toStdString();
    }
    const std::string crashed = DatabaseFiles();

    const ExeRun refused = Recover();
    EXPECT_EQ(refused.exitCode, 255) << Show(refused);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("пошкоджена"))) << Show(refused);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("Базу даних не вiдновлено."))) << Show(refused);
    // Nothing of the database was written, and the run stays unfinished
    // with its copy for whoever looks into it.
    EXPECT_EQ(DatabaseFiles(), crashed);
    EXPECT_TRUE(TcRunJournal::Exists());
    EXPECT_TRUE(QFileInfo::exists(copy));
    // What the crash stopped is running again all the same.
    EXPECT_TRUE(ListenerUp());
    EXPECT_TRUE(ServiceRunning());
}

TEST_F(RecoverDrill, ACopyThatIsNotTheRunsIsNotRestored)
{
    ASSERT_NO_FATAL_FAILURE(Pack());
    const ExeRun crash = ExecuteWithCopy(QStringLiteral("folder-started:Upd1.0.0.3"));
    ASSERT_TRUE(crash.crashed) << Show(crash);
    // The journal now names another digest than its copy carries.
    QFile file(TcRunJournal::JournalPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TcRunJournal journal;
    QString error;
    ASSERT_TRUE(journal.FromJson(file.readAll(), &error)) << error.toStdString();
    file.close();
    QByteArray text = journal.ToJson();
    text.replace(journal.Record().ManifestSha256.toLatin1(), QByteArray(64, '0'));
    nuvtest::WriteFile(TcRunJournal::JournalPath(), text);
    const std::string crashed = DatabaseFiles();

    const ExeRun refused = Recover();
    EXPECT_EQ(refused.exitCode, 255) << Show(refused);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("не належить перерваному оновленню"))) << Show(refused);
    EXPECT_EQ(DatabaseFiles(), crashed);
    EXPECT_TRUE(TcRunJournal::Exists());
}

TEST_F(RecoverDrill, AChangedDatabaseWithoutACopyIsSaidSoAndNotRestored)
{
    ASSERT_NO_FATAL_FAILURE(Pack());
    ASSERT_TRUE(TcRunJournal::MakeStateFolder());
    // A run whose copy failed and that broke off in a version folder.
    TcRunJournal journal;
    ASSERT_TRUE(journal.Begin(QStringLiteral("Demo"), TcRunJournal::NewCopyPath()));
    ASSERT_TRUE(journal.CopyStarted());
    ASSERT_TRUE(journal.CopyFailed());
    ASSERT_TRUE(journal.ListenerStopping());
    ASSERT_EQ(nuvtest::RunXeTool(xe, QStringLiteral("lsnrctl"), {QStringLiteral("stop")}).ExitCode, 0);
    ASSERT_TRUE(journal.FolderStarted(QStringLiteral("Upd1.0.0.2")));
    const std::string before = DatabaseFiles();

    const ExeRun r = Recover();
    EXPECT_EQ(r.exitCode, 255) << Show(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Резервної копiї БД немає"))) << Show(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Базу даних не вiдновлено."))) << Show(r);
    EXPECT_EQ(DatabaseFiles(), before);
    EXPECT_TRUE(ListenerUp());
    // Said once: the run is dealt with and execute may run again.
    EXPECT_FALSE(TcRunJournal::Exists());
}

} // namespace
