// The cold backup of a stand-in instance through TcDBBackup: the archive
// holds every database file and backup.inf, passes unzip -t, restores the
// data, and a failed or cancelled backup (a full disk, a server that will
// not stop) leaves no archive and the database open; a server that will not
// start again fails the backup.
#include "SharedCode6/Class/cDBBackup.h"

#include "Platform/Doa/OracleError.h"
#include "Platform/Vcl/IniFiles.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Class/cDBInformation.h"
#include "SharedCode6/Util/uUtilites.h"
#include "tests/SharedCode6/BackupTools.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// Runs TcDBBackup against a test instance and checks what is left behind: the files in the copy
// folder, the messages in params, the state of the service and the main session. IsPrepare() has
// to succeed before IsExecute(), which stops the service, packs and tests the archive, starts the
// service and reconnects. Failures are provoked from outside, through the progress object, a
// removed file, a "net" placed ahead on PATH or a tiny file system. The fixture undoes the last
// two in TearDown(), even when a test breaks off early.
class Backup : public backuptest::BackupTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp() leaves that function alone. Without this wrapper
        // the lines below would go on with a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(BackupTest::SetUp());
        connection->ConnectSession();
        backup = std::make_unique<TcDBBackup>(progress, connection, params,
                                              std::make_shared<TNullStartupRequestControler>());
        archive = Path("copy/UpdateBackup.bkp");
        ASSERT_TRUE(QDir().mkpath(Path("copy")));
    }
    void TearDown() override
    {
        // savedPath doubles as the flag that FailNet() has changed PATH. It is put back first, so
        // that whatever runs later in the teardown finds the instance's own net again.
        if (!savedPath.isEmpty())
            qputenv("PATH", savedPath);
        // A folder cannot be removed while a file system is mounted on it, so the unmount comes
        // before the base class cleans up.
        if (mounted) {
            QProcess::execute(QStringLiteral("umount"), {Path("copy")});
            mounted = false;
        }
        BackupTest::TearDown();
    }
    // Hidden files are listed too, so a leftover under a dot name would not slip past the checks
    // for an empty folder. Subfolders are not reported.
    QStringList LeftInCopy() { return QDir(Path("copy")).entryList(QDir::Files | QDir::Hidden); }
    bool ServiceStopped() { return CheckServiceState(QStringLiteral("OracleServiceXE"), ServiceCanStart); }

    // A "net" ahead of the instance's own on PATH: the verb given fails
    // (exit 2, the service left as it was), every other goes on to the
    // instance's net.
    void FailNet(const QString &verb)
    {
        // The assertions below return from this helper alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        const QString bin = Path("failing-net");
        ASSERT_TRUE(QDir().mkpath(bin));
        // The real net is called by its full path: a plain "net" would find this script again
        // through PATH and loop. exec also hands the real exit code back unchanged.
        nuvtest::WriteFile(bin + QStringLiteral("/net"),
                           QStringLiteral("#!/bin/sh\nif [ \"$1\" = \"%1\" ]; then echo 'System error 1058' >&2; exit 2; fi\n"
                                          "exec '%2/net' \"$@\"\n")
                               .arg(verb, xe.BinDir)
                               .toUtf8());
        ASSERT_TRUE(QFile::setPermissions(bin + QStringLiteral("/net"),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // Read before PATH is changed. A second call in the same test would save the altered PATH
        // and TearDown() could not restore the first one.
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + savedPath);
    }

    std::unique_ptr<TcDBBackup> backup;
    QString archive;
    QByteArray savedPath;
    bool mounted = false;
};

TEST_F(Backup, ArchiveHoldsTheWholeDatabaseAndRestoresIt)
{
    // This row goes in before the backup and has to survive the restore. The LATER row further
    // down goes in after it and has to vanish.
    ASSERT_EQ(Sql(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('PROBE', 'before')")),
              QString());
    ASSERT_TRUE(backup->IsPrepare(archive, QStringLiteral("before the update"))) << params->aborts.join(u'|').toStdString();
    ASSERT_TRUE(backup->IsExecute()) << params->aborts.join(u'|').toStdString();
    EXPECT_TRUE(params->aborts.isEmpty()) << params->aborts.join(u'|').toStdString();
    EXPECT_TRUE(params->log.last().startsWith(QStringLiteral("Створення резервної копії успішно завершено.")));
    EXPECT_TRUE(progress->finished);
    // The main session is back, the database is open.
    EXPECT_TRUE(connection->IsConnected());
    EXPECT_EQ(Sql(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROBE'")),
              QStringLiteral("before"));
    EXPECT_EQ(LeftInCopy(), QStringList{QStringLiteral("UpdateBackup.bkp")});

    // Every file of the inventory under its path below the drive, then
    // backup.inf and the files' manifest in the root.
    TVCLUnZip zip;
    zip.SetZipName(archive);
    const QStringList paths = backup->DBInformation()->FilePaths;
    // The two extra entries come last. With five database files they take indexes 0 to 4,
    // backup.inf 5 and manifest.sha256 6.
    ASSERT_EQ(zip.Count(), paths.size() + 2);
    EXPECT_EQ(zip.FullName(paths.size() + 1), QStringLiteral("manifest.sha256"));
    const QString root = QFileInfo(xe.Root).absoluteFilePath();
    for (int i = 0; i < paths.size(); ++i) {
        // Cuts off the root and its slash, then turns to backslashes: with the root "/r",
        // "/r/ORACLEXE/a/X.DBF" becomes "ORACLEXE\a\X.DBF". The entries also have to keep the
        // order of FilePaths.
        QString expected = QFileInfo(Win::ResolvePath(paths[i])).absoluteFilePath().mid(root.size() + 1);
        expected.replace(u'/', u'\\');
        EXPECT_EQ(zip.FullName(i), expected);
    }
    EXPECT_EQ(zip.FullName(paths.size()), QStringLiteral("backup.inf"));

    const QString unzipTool = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    // A second opinion from a foreign tool, skipped where unzip is not installed. The exit code 0
    // stands for an archive without errors.
    if (!unzipTool.isEmpty()) {
        QProcess p;
        p.start(unzipTool, {QStringLiteral("-tq"), archive});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().constData();
    }

    // backup.inf as the restore reads it.
    nuvtest::WriteFile(Path("backup.inf"), zip.UnZipToBuffer(QStringLiteral("backup.inf")));
    TMemIniFile inf(Path("backup.inf"));
    const QString s = QStringLiteral("BackUpInfo");
    EXPECT_EQ(inf.ReadString(s, QStringLiteral("IsOraXE"), {}), QStringLiteral("-1"));
    EXPECT_EQ(inf.ReadString(s, QStringLiteral("OracleSID"), {}), QStringLiteral("XE"));
    EXPECT_EQ(inf.ReadString(s, QStringLiteral("OraVersion"), {}), QStringLiteral("10.2.0.1.0"));
    EXPECT_EQ(inf.ReadString(s, QStringLiteral("Comment"), {}), QStringLiteral("before the update"));
    EXPECT_EQ(inf.ReadString(s, QStringLiteral("Drive"), {}), root);
    EXPECT_EQ(inf.ReadString(s, QStringLiteral("Size(MByte)"), {}), QString::number(backup->SizeInMB()));
    // The sections are named after the file group, 2 for control files and 4 for the password
    // file, with the file name as key and its folder as value. The password file's folder keeps
    // its closing slash, the control file's has none.
    EXPECT_EQ(inf.ReadString(QStringLiteral("2"), QStringLiteral("CONTROL.DBF"), {}),
              QFileInfo(xe.DataDir).absoluteFilePath());
    EXPECT_EQ(inf.ReadString(QStringLiteral("4"), QStringLiteral("PWDXE.ora"), {}),
              backup->DBInformation()->OracleHome + QStringLiteral("/database/"));

    // Changes after the backup are undone by putting its files back: they
    // are unpacked elsewhere, then copied over the stopped instance.
    ASSERT_EQ(Sql(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('LATER', 'after')")),
              QString());
    // Unpacking goes to a separate folder first, so the running instance is not touched until it
    // has been stopped.
    zip.SetDestDir(Path("elsewhere"));
    zip.SetRecreateDirs(true);
    zip.SetDoAll(true);
    ASSERT_EQ(zip.UnZip(), paths.size() + 2);
    // The files may be replaced only while the service is down, so the stop comes before the
    // copying and the start after it.
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    // Walking ORACLEXE alone leaves out backup.inf and the manifest, which lie in the root of the
    // unpacked archive. That is why copied must equal paths.size(), without the 2 counted above.
    QDirIterator it(Path("elsewhere/ORACLEXE"), QDir::Files, QDirIterator::Subdirectories);
    int copied = 0;
    while (it.hasNext()) {
        const QString from = it.next();
        // The cut leaves the leading slash in place, so root and the rest join without another
        // one.
        const QString to = root + from.mid(Path("elsewhere").size());
        ASSERT_TRUE(Win::CopyFile(from, to, true)) << to.toStdString();
        ++copied;
    }
    EXPECT_EQ(copied, paths.size());
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
    EXPECT_EQ(Sql(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROBE'")),
              QStringLiteral("before"));
    EXPECT_EQ(Sql(QStringLiteral("select count(*) from dict_setting where setting_id = 'LATER'")), QStringLiteral("0"));
}

TEST_F(Backup, CancelLeavesNoArchiveAndTheDatabaseOpen)
{
    // An older file under the archive's name is there from the start. After the cancel the folder
    // has to be empty, so this copy is gone as well and does not come back.
    nuvtest::WriteFile(archive, "an older copy");
    ASSERT_TRUE(backup->IsPrepare(archive, QString()));
    int events = 0;
    // Answers false three times and true from the fourth question on, so the cancel arrives while
    // the backup is under way and stays in force.
    progress->cancelWhen = [&] { return ++events > 3; };
    EXPECT_FALSE(backup->IsExecute());
    EXPECT_TRUE(params->log.contains(QStringLiteral("Операцію відмінено")));
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Під час створення резервної копії відбулись помилки"));
    EXPECT_TRUE(LeftInCopy().isEmpty()) << LeftInCopy().join(u' ').toStdString();
    EXPECT_TRUE(connection->IsConnected());
    EXPECT_EQ(Sql(QStringLiteral("select 1 from dual")), QStringLiteral("1"));
}

TEST_F(Backup, AFileThatCannotBeReadFailsTheBackup)
{
    // The list of files is fixed by the preparation, so the file removed next is still expected
    // when the packing starts.
    ASSERT_TRUE(backup->IsPrepare(archive, QString()));
    // Gone between the preparation and the packing.
    const QString lost = Win::ResolvePath(backup->DBInformation()->FilePaths.first());
    ASSERT_TRUE(QFile::remove(lost));
    // The database cannot open without that file, so the main session
    // cannot come back either: that error reaches the owner, after the
    // failure has been reported and the service started again.
    EXPECT_THROW(backup->IsExecute(), EOracleError);
    // The exception does not replace the report: the closing message is already in the list when
    // it reaches the caller.
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Під час створення резервної копії відбулись помилки"));
    EXPECT_TRUE(LeftInCopy().isEmpty()) << LeftInCopy().join(u' ').toStdString();
    ASSERT_GE(params->aborts.size(), 2);
    // The message names the skipped file by its path from the inventory, not by the resolved path
    // that was removed from disk.
    EXPECT_TRUE(params->aborts.contains(QStringLiteral("Помилка при створенні архівного файлу\r\nПропущені файли:\r\n\"")
                                        + backup->DBInformation()->FilePaths.first()
                                        + QStringLiteral(" - помилка при спробі відкрити.\"")))
        << params->aborts.join(u'|').toStdString();
    // The service runs again.
    uint32_t error = 0;
    // False alone could also mean that the state could not be read. The error of 0 rules that out,
    // so the service is known not to be stopped.
    EXPECT_FALSE(CheckServiceState(QStringLiteral("OracleServiceXE"), ServiceCanStart, &error));
    EXPECT_EQ(error, 0u);
}

TEST_F(Backup, ServerThatWillNotStopIsNotCopied)
{
    ASSERT_NO_FATAL_FAILURE(FailNet(QStringLiteral("stop")));
    // The preparation succeeds although the stop will fail: the service is first stopped by
    // IsExecute().
    ASSERT_TRUE(backup->IsPrepare(archive, QString()));
    EXPECT_FALSE(backup->IsExecute());
    // The whole list is compared, so the cause must come first, the closing message second, and
    // nothing else may be reported.
    EXPECT_EQ(params->aborts, (QStringList{QStringLiteral("Операцію перервано. Сервер не вдалося зупинити"),
                                           QStringLiteral("Під час створення резервної копії відбулись помилки")}));
    // No packing entry in the log: a server that still runs has its files open and changing, and a
    // copy of them would not be a cold backup.
    EXPECT_FALSE(params->log.contains(QStringLiteral("Архівація")));
    EXPECT_TRUE(LeftInCopy().isEmpty()) << LeftInCopy().join(u' ').toStdString();
    // The information file that goes into the archive must not be left at its working place
    // either.
    EXPECT_FALSE(QFileInfo::exists(TcDBBackup::ArchiveInformationPath()));
    // Still running, and the main session is back.
    EXPECT_FALSE(ServiceStopped());
    EXPECT_TRUE(connection->IsConnected());
    EXPECT_EQ(Sql(QStringLiteral("select 1 from dual")), QStringLiteral("1"));
}

TEST_F(Backup, ServerThatWillNotStartAgainFailsTheBackupAndKeepsTheTestedCopy)
{
    ASSERT_EQ(Sql(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('PROBE', 'kept')")),
              QString());
    // The failing verb is "start", so the stop, the packing and the test of the archive run as
    // usual and the backup breaks at its last part.
    ASSERT_NO_FATAL_FAILURE(FailNet(QStringLiteral("start")));
    ASSERT_TRUE(backup->IsPrepare(archive, QString()));
    EXPECT_FALSE(backup->IsExecute());
    EXPECT_EQ(params->aborts, (QStringList{QStringLiteral("Не вдалося запустити сервер БД"),
                                           QStringLiteral("Під час створення резервної копії відбулись помилки")}));
    EXPECT_FALSE(params->log.contains(QStringLiteral("Запуск серверу БД виконано успішно")));
    EXPECT_FALSE(params->log.last().startsWith(QStringLiteral("Створення резервної копії успішно завершено.")));
    // Unlike the other failures, this one ends with the service down and the main session closed,
    // because reconnecting needs a running server.
    EXPECT_TRUE(ServiceStopped());
    EXPECT_FALSE(connection->IsConnected());
    // The copy passed its test before the start was tried: it stays whole.
    EXPECT_EQ(LeftInCopy(), QStringList{QStringLiteral("UpdateBackup.bkp")});
    TVCLZip zip;
    zip.SetZipName(archive);
    // Reads the archive through again, to show that the failed start did not damage or shorten it.
    // The count includes backup.inf and the manifest.
    EXPECT_TRUE(zip.ParallelTestZip());
    EXPECT_EQ(zip.Count(), backup->DBInformation()->FilePaths.size() + 2);

    // The test needs the working net itself to start the service. TearDown() sets the same value
    // once more, which changes nothing.
    qputenv("PATH", savedPath);
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
    EXPECT_EQ(Sql(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROBE'")),
              QStringLiteral("kept"));
}

TEST_F(Backup, FullDiskWhilePackingLeavesNoArchiveAndTheDatabaseOpen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system for the copy folder is mounted as root only";
    // 16 KiB for the copy folder: the free-space check before the stop
    // passes (it looks at the drive), the archive does not fit.
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=16k,mode=0700"), QStringLiteral("nuvtest-full"),
                                          Path("copy")});
    // Three ways to fail are told apart from success: no end within ten seconds, a crash, or an
    // exit code other than 0. Where mounting is not allowed, the test is skipped rather than
    // failed.
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << mount.readAllStandardError().toStdString();
    // Set right after the mount has succeeded and before the next assertion, so TearDown()
    // unmounts even if the test stops there.
    mounted = true;
    // Written after the mount. A file put there earlier would be hidden beneath the new file
    // system and the backup would not meet it.
    nuvtest::WriteFile(archive, "an older copy");

    ASSERT_TRUE(backup->IsPrepare(archive, QString())) << params->aborts.join(u'|').toStdString();
    EXPECT_FALSE(backup->IsExecute());
    ASSERT_EQ(params->aborts.size(), 2) << params->aborts.join(u'|').toStdString();
    // The zip layer's reason first, naming the part that was being written.
    EXPECT_TRUE(params->aborts[0].startsWith(QStringLiteral("Не вдалося записати архів \"") + archive
                                             + QStringLiteral(".part\"")))
        << params->aborts[0].toStdString();
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Під час створення резервної копії відбулись помилки"));
    // A write failure logs the same entry as a cancel by the user. The missing entry for the
    // archive test shows that the backup stopped before that stage.
    EXPECT_TRUE(params->log.contains(QStringLiteral("Операцію відмінено")));
    EXPECT_FALSE(params->log.contains(QStringLiteral("Перевірка архіву")));
    // Neither the part written nor the older copy it was to replace.
    EXPECT_TRUE(LeftInCopy().isEmpty()) << LeftInCopy().join(u' ').toStdString();
    EXPECT_FALSE(ServiceStopped());
    EXPECT_TRUE(connection->IsConnected());
    EXPECT_EQ(Sql(QStringLiteral("select 1 from dual")), QStringLiteral("1"));
}

TEST_F(Backup, ExistingArchiveIsReplacedOnlyWhenTheUserAgrees)
{
    // No file has that name yet, so the name is accepted without a question.
    EXPECT_TRUE(backup->AcceptArchiveName(archive));
    EXPECT_TRUE(params->questions.isEmpty());
    nuvtest::WriteFile(archive, "old");
    params->answer = mrNo;
    EXPECT_FALSE(backup->AcceptArchiveName(archive));
    params->answer = mrYes;
    EXPECT_TRUE(backup->AcceptArchiveName(archive));
    // Two questions for three calls: one for the refused and one for the accepted replacement,
    // none for the free name.
    EXPECT_EQ(params->questions, QStringList(2, QStringLiteral("Вказаний файл вже існує. Замінити?")));
}

TEST_F(Backup, ExecuteNeedsAPreparation)
{
    // Leaving out IsPrepare() is treated as a programming error: it throws, where a failed backup
    // would return false.
    EXPECT_THROW(backup->IsExecute(), EAssertionFailed);
}

TEST_F(Backup, PreparationFailsWithoutAServer)
{
    params->serverKey = QStringLiteral("SOFTWARE\\Veltro\\InstalledComponents\\NOSUCH");
    // Built anew after the key was changed, so that nothing the first object took from params in
    // SetUp() can influence the result.
    backup = std::make_unique<TcDBBackup>(progress, connection, params, std::make_shared<TNullStartupRequestControler>());
    EXPECT_FALSE(backup->IsPrepare(archive, QString()));
    // A failed preparation returns false and reports twice, the cause first and then the general
    // closing message.
    EXPECT_EQ(params->aborts, (QStringList{QStringLiteral("На даному компьютері не встановлений сервер Oracle"),
                                           QStringLiteral("Підготовка до резервного копіювання завершена з помилками")}));
}

TEST_F(Backup, PreparationFailsWhenTheUserGivesNoCredentials)
{
    // SetUp() has already connected with the right password. The refusal expected below therefore
    // shows that the preparation tries the credentials again and does not rely on the open
    // session.
    connection->password = QStringLiteral("wrong");
    backup = std::make_unique<TcDBBackup>(progress, connection, params, std::make_shared<TNullStartupRequestControler>());
    EXPECT_FALSE(backup->IsPrepare(archive, QString()));
    EXPECT_EQ(params->aborts, (QStringList{QStringLiteral("Користувач відмовився від вводу параметрів підключення"),
                                           QStringLiteral("Підготовка до резервного копіювання завершена з помилками")}));
}

TEST(BackupStages, TotalPercentPerStage)
{
    // Opens the inherited constructors and StageTotalPercent() to the test. No progress object is
    // needed, as the calculation is called directly and no backup runs.
    struct Probe : TcDBBackup {
        using TcDBBackup::TcDBBackup;
        using TcDBBackup::StageTotalPercent;
    };
    auto params = std::make_shared<backuptest::Params>();
    auto connection = std::make_shared<backuptest::Connection>();
    Probe p(nullptr, connection, params, std::make_shared<TNullStartupRequestControler>());
    EXPECT_EQ(p.StageTotalPercent(0, 50), 0);
    // Stage 1 fits 5 + 70 * percent / 100: 50 gives 5 + 35 = 40 and 100 gives 5 + 70 = 75. Stage 2
    // follows on from there, and its 85 at 50 percent lies halfway between 75 and the 95 of stage
    // 4.
    EXPECT_EQ(p.StageTotalPercent(1, 50), 40);
    EXPECT_EQ(p.StageTotalPercent(1, 100), 75);
    EXPECT_EQ(p.StageTotalPercent(2, 50), 85);
    EXPECT_EQ(p.StageTotalPercent(4, 10), 95);
    // Stage 3 has no share of the total, so asking for it throws instead of returning a number.
    EXPECT_THROW(p.StageTotalPercent(3, 10), EAssertionFailed);
}

} // namespace
