// The run journal on its own: where it lives, that every step is on disk
// (private, whole, read back as written), what a damaged journal answers,
// that removing it is final, and the crash drills' kill points.
#include "Brindlewick/cRunJournal.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinRegistry.h"
#include "tests/support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Drives the run journal through its steps and checks what reaches the disk. The fixture makes a
// folder act as the database drive and puts the Oracle home's path under this registry key, from
// which the journal works out its state folder. Most checks then read the file back through a
// second TcRunJournal, so they see what a later start would see and not the writer's memory. The
// last tests cover what lies beneath and beside it: the durable file write, and the environment
// setting that kills the process at a named point.
const QString ServerKey = QStringLiteral("SOFTWARE\\Veltro\\InstalledComponents\\SERVER");

class RunJournal : public nuvtest::NuvTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::NuvTest::SetUp());
        // An installation: a drive root holding the Oracle home.
        drive = Path("drive");
        home = drive + QStringLiteral("/ORACLEXE/APP/ORACLE/PRODUCT/10.2.0/SERVER");
        QDir().mkpath(home);
        // The folder is found as a drive only through this registration, which TearDown takes
        // back.
        ASSERT_TRUE(Win::RegisterDriveRoot(drive));
        // The home lies several folders below the drive, so DatabaseDrive has to get from this
        // path up to the registered root.
        SetServerValue(QStringLiteral("PATH"), home);
    }
    // Undoes SetUp in reverse: the drive root goes while the base fixture is still in place.
    void TearDown() override
    {
        Win::UnregisterDriveRoot(drive);
        nuvtest::NuvTest::TearDown();
    }

    // The true passed to OpenKey creates the key when it is missing. A failed assertion leaves
    // only this helper, so the calling test still runs on.
    static void SetServerValue(const QString &name, const QString &value)
    {
        Win::TRegistry registry;
        registry.SetRootKey(Win::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(ServerKey, true));
        registry.WriteString(name, value);
    }

    // Keeps the nine owner, group and other bits. Qt's additional User flags describe whoever runs
    // the test and would break an exact comparison.
    static QFileDevice::Permissions Mode(const QString &path)
    {
        return QFileInfo(path).permissions() &
               (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                QFileDevice::WriteOther | QFileDevice::ExeOther);
    }

    // Uses a new reader on each call, so nothing is carried over from the writing object. A failed
    // load is recorded with its error, and the reader's record is returned even then, so the
    // checks that follow may fail as well.
    TcRunJournal::TRecord Reloaded()
    {
        TcRunJournal reader;
        QString error;
        EXPECT_TRUE(reader.Load(&error)) << error.toStdString();
        return reader.Record();
    }

    QString drive;
    QString home;
};

TEST_F(RunJournal, LivesInTheStateFolderOnTheDatabaseDriveUnlessTheRegistryNamesOne)
{
    EXPECT_EQ(TcRunJournal::DatabaseDrive(), QFileInfo(drive).absoluteFilePath());
    // The folder comes with a closing slash, and the journal path is made by appending the file
    // name to it.
    EXPECT_EQ(TcRunJournal::StateFolder(), QFileInfo(drive).absoluteFilePath() + QStringLiteral("/nuv-state/"));
    EXPECT_EQ(TcRunJournal::JournalPath(), TcRunJournal::StateFolder() + QStringLiteral("run-journal.json"));
    // Not under TEMP: the system may clean that, and the session removes
    // its work folder there.
    EXPECT_FALSE(Win::IsUnderTempDir(TcRunJournal::StateFolder()));

    // The registry value takes effect at the next call, with no journal object involved. It is
    // given without a closing slash, which StateFolder adds.
    SetServerValue(QStringLiteral("RunStateFolder"), Path("elsewhere"));
    EXPECT_EQ(TcRunJournal::StateFolder(), Path("elsewhere") + QLatin1Char('/'));
    const QString copy = TcRunJournal::NewCopyPath();
    EXPECT_TRUE(copy.startsWith(Path("elsewhere/UpdateBackup-"))) << copy.toStdString();
    EXPECT_TRUE(copy.endsWith(QStringLiteral(".bkp")));
    // Two calls never agree here, so one run's copy does not land on the name of another's.
    EXPECT_NE(copy, TcRunJournal::NewCopyPath());
}

TEST_F(RunJournal, WithoutAnInstallationThereIsNoPlaceAndNoJournalBegins)
{
    Win::TRegistry registry;
    registry.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    // Removing the key takes the Oracle home's path with it, and nothing remains from which a
    // state folder could be derived.
    ASSERT_TRUE(registry.DeleteKey(ServerKey));
    EXPECT_TRUE(TcRunJournal::StateFolder().isEmpty());
    EXPECT_FALSE(TcRunJournal::Exists());
    TcRunJournal journal;
    // Begin has to report the failure and leave the object inactive, even though the copy path it
    // was given looks usable.
    EXPECT_FALSE(journal.Begin(QStringLiteral("Demo"), QStringLiteral("/x.bkp")));
    EXPECT_FALSE(journal.IsActive());
}

TEST_F(RunJournal, EveryStepIsOnDiskPrivateAndReadsBackAsWritten)
{
    TcRunJournal journal;
    // The name is partly Cyrillic, so reading it back also checks the encoding of the file.
    ASSERT_TRUE(journal.Begin(QStringLiteral("Оновлення Demo"), QStringLiteral("/copy.bkp")));
    EXPECT_TRUE(TcRunJournal::Exists());
    EXPECT_EQ(Mode(TcRunJournal::StateFolder()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(Mode(TcRunJournal::JournalPath()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(Reloaded().Patch, QStringLiteral("Оновлення Demo"));
    // A copy path was already given to Begin, but the state stays None until the copy is started.
    // The path alone does not mean that a copy exists.
    EXPECT_EQ(Reloaded().Copy, TcRunJournal::TCopyState::None);

    // Taking is a state of its own, so a crash during the copy can be told from one after it, when
    // the copy is complete.
    ASSERT_TRUE(journal.CopyStarted());
    EXPECT_EQ(Reloaded().Copy, TcRunJournal::TCopyState::Taking);
    // The flag goes up when the stop is announced and comes down only with ServiceStarted. A crash
    // anywhere between the two is therefore read as a service that may be down.
    ASSERT_TRUE(journal.ServiceStopping(QStringLiteral("OracleServiceXE")));
    EXPECT_TRUE(Reloaded().ServiceMayBeDown);
    EXPECT_EQ(Reloaded().ServiceName, QStringLiteral("OracleServiceXE"));
    ASSERT_TRUE(journal.ServiceStarted());
    EXPECT_FALSE(Reloaded().ServiceMayBeDown);
    // 64 characters is the length of a SHA-256 digest in hexadecimal. The journal stores what it
    // is given here; no copy exists to compare it with.
    const QString digest(64, QLatin1Char('a'));
    ASSERT_TRUE(journal.CopyTaken(digest));
    EXPECT_EQ(Reloaded().Copy, TcRunJournal::TCopyState::Taken);
    EXPECT_EQ(Reloaded().ManifestSha256, digest);
    ASSERT_TRUE(journal.ListenerStopping());
    EXPECT_TRUE(Reloaded().ListenerStopped);
    ASSERT_TRUE(journal.FolderStarted(QStringLiteral("Upd1.0.0.2")));
    ASSERT_TRUE(journal.FolderStarted(QStringLiteral("Upd1.0.0.3")));
    // The second call moves the current folder on and adds to the list, so the list keeps the
    // order in which the folders were started.
    EXPECT_EQ(Reloaded().CurrentFolder, QStringLiteral("Upd1.0.0.3"));
    EXPECT_EQ(Reloaded().FoldersStarted, (QStringList{QStringLiteral("Upd1.0.0.2"), QStringLiteral("Upd1.0.0.3")}));
    // Finishing the folders clears the current one, so an interruption after this point is not
    // blamed on Upd1.0.0.3.
    ASSERT_TRUE(journal.FoldersDone());
    EXPECT_TRUE(Reloaded().CurrentFolder.isEmpty());
    EXPECT_TRUE(Reloaded().FoldersFinished);
    ASSERT_TRUE(journal.ListenerStarted());
    EXPECT_FALSE(Reloaded().ListenerStopped);
    ASSERT_TRUE(journal.RestoreStarted());
    EXPECT_TRUE(Reloaded().Restoring);
    // Finished ends the restoring state and stores the outcome but leaves the file in place; only
    // Remove below takes it away.
    ASSERT_TRUE(journal.Finished(QStringLiteral("готово")));
    EXPECT_FALSE(Reloaded().Restoring);
    EXPECT_EQ(Reloaded().Outcome, QStringLiteral("готово"));

    // Each rewrite went through a temporary name that is gone again.
    EXPECT_EQ(QDir(TcRunJournal::StateFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("run-journal.json")});
    // Checked again at the end because each rewrite puts a new file in place of the old one, and
    // that file needs the private permissions too.
    EXPECT_EQ(Mode(TcRunJournal::JournalPath()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    ASSERT_TRUE(journal.Remove());
    EXPECT_FALSE(TcRunJournal::Exists());
    EXPECT_FALSE(journal.IsActive());
    // A journal that is not active writes nothing.
    EXPECT_FALSE(journal.CopyStarted());
    EXPECT_FALSE(TcRunJournal::Exists());
}

TEST_F(RunJournal, DescribesWhereTheRunBrokeOffAndWhatItLeftStopped)
{
    TcRunJournal journal;
    ASSERT_TRUE(journal.Begin(QStringLiteral("Demo"), Path("copy.bkp")));
    EXPECT_TRUE(journal.Describe().contains(QStringLiteral("до початку змін бази даних")));
    // The record holds the start time in ISO form while the text shows day, month and year. The
    // expected text is built from the record itself, so the moment the test runs does not matter.
    EXPECT_TRUE(journal.Describe().startsWith(
        QStringLiteral("Знайдено незавершене оновлення \"Demo\", розпочате %1.")
            .arg(QDateTime::fromString(journal.Record().StartedAt, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))))
        << journal.Describe().toStdString();
    EXPECT_TRUE(journal.Describe().contains(QStringLiteral("Резервної копії БД немає.")));
    // The results of these steps are not checked here; a step that failed would show in the
    // descriptions compared below.
    journal.CopyStarted();
    journal.ServiceStopping(QStringLiteral("OracleServiceXE"));
    EXPECT_TRUE(journal.Describe().contains(QStringLiteral("під час резервного копіювання")));
    EXPECT_TRUE(journal.Describe().contains(QStringLiteral("Сервіс БД OracleServiceXE міг залишитися зупиненим.")));
    journal.ServiceStarted();
    journal.CopyTaken(QString(64, QLatin1Char('b')));
    journal.ListenerStopping();
    journal.FolderStarted(QStringLiteral("Upd1.0.0.2"));
    const QString text = journal.Describe();
    EXPECT_TRUE(text.contains(QStringLiteral("під час виконання Upd1.0.0.2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Сервіс підключення до бази даних міг залишитися зупиненим.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Резервна копія БД: ") + Path("copy.bkp")));
    // The service was started again above, so the text no longer names it. The listener was not,
    // and stays listed as possibly stopped.
    EXPECT_FALSE(text.contains(QStringLiteral("OracleServiceXE")));
    journal.RestoreStarted();
    EXPECT_TRUE(journal.Describe().contains(QStringLiteral("під час відновлення бази даних")));
}

TEST_F(RunJournal, AJournalThatDoesNotReadIsReportedNotGuessed)
{
    struct Case {
        const char *name;
        QByteArray text;
    };
    // The cut-short row lacks only its closing brace. A copy marked as taken must bring both its
    // path and its manifest digest, because a restore needs the one to find the copy and the other
    // to check that it belongs to this run.
    const Case cases[] = {
        {"empty file", QByteArray()},
        {"not JSON", "copy taken\n"},
        {"cut short", R"({"format": 1, "copy": "taken", "copyPath": "/a.bkp")"},
        {"unknown format", R"({"format": 2, "copy": "none"})"},
        {"unknown copy state", R"({"format": 1, "copy": "maybe"})"},
        {"taken copy without its manifest", R"({"format": 1, "copy": "taken", "copyPath": "/a.bkp"})"},
        {"taken copy without its path", R"({"format": 1, "copy": "taken", "manifestSha256": "ab"})"},
    };
    ASSERT_TRUE(TcRunJournal::MakeStateFolder());
    for (const Case &c : cases) {
        nuvtest::WriteFile(TcRunJournal::JournalPath(), c.text);
        // A new object for each row, so being inactive is the result of this load and not left
        // from an earlier one.
        TcRunJournal journal;
        QString error;
        EXPECT_FALSE(journal.Load(&error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(journal.IsActive()) << c.name;
        // Still there: an unreadable journal is not a finished run.
        EXPECT_TRUE(TcRunJournal::Exists()) << c.name;
    }
    TcRunJournal journal;
    QString error;
    Win::DeleteFile(TcRunJournal::JournalPath());
    // With no file at all Load also answers false. Telling this from a damaged journal is the job
    // of Exists, which was true in every row above.
    EXPECT_FALSE(journal.Load(&error));
}

TEST_F(RunJournal, DurableWriteReplacesWholeOrNotAtAll)
{
    const QString file = Path("state/file.json");
    QDir().mkpath(Path("state"));
    ASSERT_TRUE(Win::WriteFileDurably(file, "first", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The second write meets an existing file, the case every journal step after Begin depends on.
    ASSERT_TRUE(Win::WriteFileDurably(file, "second", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(nuvtest::ReadFile(file), QByteArray("second"));
    // A folder in the temporary name's place makes the write fail: the old
    // file stays as it was and nothing else is left.
    QDir().mkpath(Path("state/.file.json.part/blocker"));
    // The blocking folder is not empty, so it can neither be opened as a file nor be removed by a
    // plain folder delete.
    EXPECT_FALSE(Win::WriteFileDurably(file, "third", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(nuvtest::ReadFile(file), QByteArray("second"));
    // A missing parent folder is an error and is not created on the way, which is why the state
    // folder has to exist before a journal is written.
    EXPECT_FALSE(Win::WriteFileDurably(Path("missing/file.json"), "x", QFileDevice::ReadOwner));
    EXPECT_FALSE(QFileInfo::exists(Path("missing")));
    EXPECT_TRUE(Win::DeleteFileDurably(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    // Deleting a file that is already gone counts as success, so a removal can be repeated.
    EXPECT_TRUE(Win::DeleteFileDurably(file));
}

// The drills' hook: which settings kill at which point.
TEST(RunJournalKillPoint, KillsExactlyAtTheNamedPoint)
{
    struct Case {
        const char *env;
        const char *point;
        const char *detail;
        bool kills;
    };
    // A setting is a point, or a point and a detail after a colon. Without the colon any detail
    // kills; with a colon but nothing after it, none does. The detail is compared with the end of
    // the given path, without regard to case and with "/" equal to "\", so
    // "sql/020_DICT_DISTRICT_COMMENT.SQL" matches the path under Upd1.0.0.2.
    const Case cases[] = {
        {"", "copy-started", "", false},
        {"copy-started", "copy-started", "", true},
        {"copy-started", "copy-taken", "", false},
        {"folder-started:Upd1.0.0.3", "folder-started", "Upd1.0.0.3", true},
        {"folder-started:Upd1.0.0.3", "folder-started", "Upd1.0.0.2", false},
        {"folder-started:Upd1.0.0.3", "folder-started", "UPD1.0.0.3", true},
        {"folder-started", "folder-started", "Upd1.0.0.2", true},
        {"item:020_dict_district_comment.sql", "item", "Upd1.0.0.2\\SQL\\020_dict_district_comment.sql", true},
        {"item:sql/020_DICT_DISTRICT_COMMENT.SQL", "item", "Upd1.0.0.2\\SQL\\020_dict_district_comment.sql", true},
        {"item:010_dict_district.sql", "item", "Upd1.0.0.2\\SQL\\020_dict_district_comment.sql", false},
        {"item:", "item", "Upd1.0.0.2\\010_dict_district.sql", false},
    };
    // In this style the child process starts the test program anew and runs this test from the
    // top, so the environment has to be set inside the loop for each row.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case &c : cases) {
        const QString point = QString::fromLatin1(c.point);
        const QString detail = QString::fromLatin1(c.detail);
        qputenv("NUV_TEST_KILL_AT", c.env);
        if (c.kills) {
            // The signal itself is checked, so an ordinary exit or a different crash does not
            // pass. The empty pattern accepts whatever the child wrote to its error output.
            EXPECT_EXIT(TcRunJournal::KillPoint(point, detail), ::testing::KilledBySignal(SIGKILL), "") << c.env;
        } else {
            // Called in the test process itself: returning is the whole proof, and a wrong match
            // would end the entire test program instead of failing one row.
            TcRunJournal::KillPoint(point, detail);
            SUCCEED();
        }
    }
    // Cleared so that journals used by later tests in the same process do not meet a kill point.
    qunsetenv("NUV_TEST_KILL_AT");
}

} // namespace
