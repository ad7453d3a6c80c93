// The restore of a stand-in instance from a cold backup (TcDBRestore): the
// data comes back exactly in place, with the files relocated and without a
// connection; archives with a faulty description are refused before
// anything changes.
#include "SharedCode6/Class/cDBRestore.h"

#include "Platform/Vcl/IniFiles.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinRegistry.h"
#include "Platform/Zip/VCLZip.h"
#include "Platform/Zip/ZipBlocks.h"
#include "SharedCode6/Class/cBackupManifest.h"
#include "SharedCode6/Class/cDBBackup.h"
#include "SharedCode6/Class/cDBInformation.h"
#include "SharedCode6/Class/cMoveScriptGenerator.h"
#include "SharedCode6/Util/uUtilites.h"
#include "tests/SharedCode6/BackupTools.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

namespace {

// A file that cannot be opened gives empty bytes, the same as an empty file.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList FilesIn(const QString &dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// Every file below the folder with the SHA-256 of its bytes.
QMap<QString, QByteArray> Snapshot(const QString &dir)
{
    // The keys are full paths, so two snapshots can be compared when both were taken of the same
    // folder. Hashes are kept instead of contents, so a snapshot of large data files stays small.
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256).toHex();
    }
    return files;
}

// The files whose bytes differ between two snapshots, or that are in one only.
QStringList Changed(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after)
{
    // A path missing from after yields empty bytes there, which never equal a 64-digit hash, so
    // the first loop finds changed and removed files. The second loop then needs to add just the
    // new ones.
    QStringList changed;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (after.value(it.key()) != it.value())
            changed << it.key();
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()))
            changed << it.key();
    return changed;
}

// Adds or replaces an entry of the archive (a valid entry: its CRC fits).
void PutEntry(const QString &archive, const QString &name, const QByteArray &data)
{
    TVCLZip zip;
    zip.SetZipName(archive);
    zip.ZipFromBuffer(name, data);
}

// The archive without its manifest entry, as archives made before there was
// one are (Info-ZIP's zip deletes it). False when zip is not installed.
bool DropManifest(const QString &archive)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (tool.isEmpty())
        return false;
    QProcess p;
    p.start(tool, {QStringLiteral("-dq"), archive, QLatin1String(TcBackupManifest::EntryName)});
    // waitForFinished also returns false when the tool never started; after a minute without an
    // end the call gives up.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    // The tool's exit code is not taken as proof: the archive is opened again and the entry must
    // be gone.
    TVCLUnZip zip;
    zip.SetZipName(archive);
    return zip.IndexOf(QLatin1String(TcBackupManifest::EntryName)) < 0;
}

// Flips one byte in the middle of the stored data of the entry.
void FlipByteOfEntry(const QString &archive, const QString &name)
{
    // A void function, because the ASSERT macros return without a value; the caller wraps it in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The entry must hold data: with a compressed size of
    // 0 the offset would point past it.
    std::vector<ZipBlocks::CentralEntry> entries;
    QString error;
    ASSERT_TRUE(ZipBlocks::ReadCentralDirectory(archive, &entries, &error)) << error.toStdString();
    for (const ZipBlocks::CentralEntry &e : entries) {
        if (QString::fromUtf8(e.Name).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The offset lies in the data behind the entry's local header, so names, sizes and the
        // stored CRC keep their values and just the content no longer fits them.
        const qint64 at = ZipBlocks::EntryDataOffset(archive, e) + qint64(e.CompressedSize / 2);
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(at));
        const char c = f.read(1).at(0);
        // Reading moved the position on by one byte, so it goes back before the write.
        ASSERT_TRUE(f.seek(at));
        // 0x10 flips a single bit: 0x41 becomes 0x51. The new byte always differs from the old
        // one.
        ASSERT_EQ(f.write(QByteArray(1, char(c ^ 0x10))), 1);
        return;
    }
    FAIL() << "no entry " << name.toStdString();
}

TEST(XEDefaultFileMap, ListsTheStandardLayoutBelowTheDrive)
{
    // An entry has the form NAME=folder,number. A trailing separator on the drive makes no
    // difference, and an empty drive is refused with an assertion.
    const QStringList map = TcDBRestore::XEDefaultFileMap(QStringLiteral("/d"));
    ASSERT_EQ(map.size(), 16);
    EXPECT_EQ(map.first(), QStringLiteral("SYSTEM.DBF=/d/ORACLEXE/ORADATA/XE,0"));
    EXPECT_EQ(map[9], QStringLiteral("O1_MF_2_2MRW5D89_.LOG=/d/ORACLEXE/APP/ORACLE/FLASH_RECOVERY_AREA/XE/ONLINELOG,1"));
    EXPECT_EQ(map[11], QStringLiteral("CONTROL.DBF=/d/ORACLEXE/ORADATA/XE,2"));
    EXPECT_EQ(map[12], QStringLiteral("TEMP.DBF=/d/ORACLEXE/ORADATA/XE,3"));
    EXPECT_EQ(map[14], QStringLiteral("PWDXE.ORA=/d/ORACLEXE/APP/ORACLE/PRODUCT/10.2.0/SERVER/DATABASE/,4"));
    EXPECT_EQ(map[15], QStringLiteral("SPFILEXE.ORA=/d/ORACLEXE/APP/ORACLE/PRODUCT/10.2.0/SERVER/DBS/,4"));
    EXPECT_EQ(TcDBRestore::XEDefaultFileMap(QStringLiteral("/d/")), map);
    EXPECT_THROW(TcDBRestore::XEDefaultFileMap(QString()), EAssertionFailed);
}

// ---- restores of a stand-in instance ----------------------------------------

// The restart of the service never helps: the target stays out of reach.
struct UnreachableServer : TNullStartupRequestControler {
    // With true the restore goes on without a connection, which leads to the in-place strategy.
    bool ContinueWithoutServer() override { return true; }
    // The procedure passed in is never run, so the service stays stopped.
    void RunRestart(const TProcedure &) override {}
};

// The usual path of a test is a backup with PROBE = 'before', a change of the data, then IsPrepare
// and, if that succeeds, IsExecute on the same restore object. Both report through params: aborts
// collects the errors and log the steps. Compatibility tells the chosen strategy: 2 relocates the
// files, 1 writes them in place.
class Restore : public backuptest::BackupTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BackupTest::SetUp());
        connection->ConnectSession();
        archive = Path("copy/UpdateBackup.bkp");
        ASSERT_TRUE(QDir().mkpath(Path("copy")));
    }
    void TearDown() override
    {
        // The variable belongs to the process, so a value left here would reach the next test.
        qunsetenv(TcDBRestore::SysPasswordVariable);
        BackupTest::TearDown();
    }
    void MakeBackup()
    {
        TcDBBackup backup(progress, connection, params, std::make_shared<TNullStartupRequestControler>());
        ASSERT_TRUE(backup.IsPrepare(archive, QStringLiteral("drill"))) << params->aborts.join(u'|').toStdString();
        ASSERT_TRUE(backup.IsExecute()) << params->aborts.join(u'|').toStdString();
        // Removes the messages of the backup, so that later checks of params see those of the
        // restore.
        params->aborts.clear();
        params->log.clear();
    }
    void ChangeData()
    {
        // Three kinds of change that a restore must undo: a new row, a changed row and a new
        // table. Sql gives an empty text for a statement that succeeds without rows, and one
        // starting with "error:" when it fails.
        ASSERT_EQ(Sql(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('LATER', 'after')")),
                  QString());
        ASSERT_EQ(Sql(QStringLiteral("update dict_setting set setting_value = 'changed' where setting_id = 'PROBE'")),
                  QString());
        ASSERT_EQ(Sql(QStringLiteral("create table drill_gone (n number)")), QString());
    }
    void ExpectBackupData()
    {
        EXPECT_EQ(Sql(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROBE'")),
                  QStringLiteral("before"));
        EXPECT_EQ(Sql(QStringLiteral("select count(*) from dict_setting where setting_id = 'LATER'")), QStringLiteral("0"));
        // The table was created after the backup, so a query on it must fail: its definition in
        // the data dictionary went back as well.
        EXPECT_TRUE(Sql(QStringLiteral("select count(*) from drill_gone")).startsWith(QStringLiteral("error:")));
    }
    std::unique_ptr<TcDBRestore> MakeRestore(std::shared_ptr<IStartupRequestController> controller = nullptr)
    {
        if (!controller)
            controller = std::make_shared<TNullStartupRequestControler>();
        return std::make_unique<TcDBRestore>(progress, connection, params, controller);
    }
    // An archive with the given entries (name, content) in its root.
    void MakeArchive(const QList<QPair<QString, QByteArray>> &entries)
    {
        // ZipFromBuffer adds to an existing file; without the removal the entries of the previous
        // case would still be in the archive.
        QFile::remove(archive);
        TVCLZip zip;
        zip.SetZipName(archive);
        for (const auto &e : entries)
            zip.ZipFromBuffer(e.first, e.second);
    }
    QString Errors() const { return params->aborts.join(u'|'); }
    // The entry name of a file of the instance's data folder.
    QString DataEntry(const QString &file) const
    {
        return TcBackupManifest::EntryNameOf(xe.DataDir + u'/' + file);
    }
    // A backup with PROBE = 'before', the data changed afterwards.
    void BackupThenChange()
    {
        // PROBE goes in before the backup and is changed after it, so its value tells the two
        // states apart: 'before' is the backup, 'changed' the state just before the restore.
        ASSERT_EQ(Sql(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('PROBE', 'before')")),
                  QString());
        ASSERT_NO_FATAL_FAILURE(MakeBackup());
        ASSERT_NO_FATAL_FAILURE(ChangeData());
    }
    // The service stopped for good: the restore works without a connection,
    // in place, with the initial-state copy.
    void MakeUnreachable()
    {
        // The test's own session is closed before the service goes away under it.
        connection->Disconnect();
        ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    }
    QString ChangedValue() { return Sql(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROBE'")); }

    QString archive;
};

TEST_F(Restore, ConnectedRestoreBringsTheBackupDataBack)
{
    ASSERT_EQ(Sql(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('PROBE', 'before')")),
              QString());
    ASSERT_NO_FATAL_FAILURE(MakeBackup());
    ASSERT_NO_FATAL_FAILURE(ChangeData());
    const QByteArray spfile = ReadAll(xe.OracleHome + QStringLiteral("/DBS/spfileXE.ora"));

    auto restore = MakeRestore();
    ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
    // The archived inventory lists its parameter files twice: relocation
    // without a moved file, the script holding no rename.
    EXPECT_EQ(restore->Compatibility(), 2);
    // No initial-state copy is planned in this case; the in-place tests below expect true.
    EXPECT_FALSE(restore->TargetFilesBackup());
    ASSERT_TRUE(restore->Generator());
    QStringList renames;
    restore->Generator()->GetScript(&renames);
    EXPECT_TRUE(renames.isEmpty()) << renames.join(u'|').toStdString();
    ASSERT_TRUE(restore->IsExecute()) << Errors().toStdString();
    EXPECT_TRUE(params->aborts.isEmpty()) << Errors().toStdString();
    EXPECT_EQ(params->log.last(), QStringLiteral("Відновлення з резервної копії успішно завершено"));
    EXPECT_TRUE(progress->finished);
    // The restore stops the service and with it the session, so a live connection here means that
    // it logged on again.
    EXPECT_TRUE(connection->IsConnected());
    ExpectBackupData();
    EXPECT_EQ(ReadAll(xe.OracleHome + QStringLiteral("/DBS/spfileXE.ora")), spfile);
    // Neither the description nor the script stays behind.
    EXPECT_TRUE(FilesIn(GetTempDir(false)).filter(QStringLiteral(".sql")).isEmpty());
    EXPECT_TRUE(FilesIn(GetTempDir(false)).filter(QStringLiteral("app_")).isEmpty());
}

TEST_F(Restore, FilesGoWhereTheTargetKeepsThem)
{
    ASSERT_EQ(Sql(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('PROBE', 'before')")),
              QString());
    ASSERT_NO_FATAL_FAILURE(MakeBackup());
    ASSERT_NO_FATAL_FAILURE(ChangeData());
    // The target keeps USERS.DBF in another folder, and its parameter
    // files differ from the archived ones.
    connection->Disconnect();
    // Runs a script through sqlplus while the test has no session open. The lambda returns a
    // value, so it cannot use ASSERT; it reports the failure and leaves the stop to the caller's
    // ASSERT_EQ.
    auto sqlplus = [this](const QString &script) {
        nuvtest::WriteFile(Path("move.sql"), script.toUtf8());
        QStringList out;
        const int rc = RunCaptured(QStringLiteral("sqlplus.exe /nolog @\"%1\"").arg(Path("move.sql")), &out);
        if (rc != 0)
            ADD_FAILURE() << out.join(QString()).toStdString();
        return rc;
    };
    // The database must be closed before its file moves; a clean shutdown also leaves nothing to
    // recover.
    ASSERT_EQ(sqlplus(QStringLiteral("connect / as sysdba\nshutdown immediate\nexit\n")), 0);
    const QString oldPath = Win::ResolvePath(xe.DataDir + QStringLiteral("/USERS.DBF"));
    const QString newPath = Path("moved/USERS.DBF");
    ASSERT_TRUE(QDir().mkpath(Path("moved")));
    ASSERT_TRUE(QFile::rename(oldPath, newPath));
    // With the database mounted but not open, the control file can be changed while no data file
    // is in use. The file was moved on disk first, because the rename statement records the new
    // name and does not move anything.
    ASSERT_EQ(sqlplus(QStringLiteral("connect / as sysdba\nstartup mount\nalter database rename file '%1' to '%2';\n"
                                     "alter database open;\nexit\n")
                          .arg(oldPath, newPath)),
              0);
    ASSERT_EQ(Sql(QStringLiteral("select 1 from dual")), QStringLiteral("1"));
    // Registering with a delay of 1 ms rewrites the parameter file, which makes it differ from the
    // archived one with no real effect on the start. The contains check below makes sure of that.
    ASSERT_EQ(nuvtest::RunXeStandin({QStringLiteral("register"), QStringLiteral("--root"), xe.Root,
                                     QStringLiteral("--start-delay-ms"), QStringLiteral("1")})
                  .ExitCode,
              0);
    NetService(QStringLiteral("start"));
    const QByteArray spfile = ReadAll(xe.OracleHome + QStringLiteral("/DBS/spfileXE.ora"));
    ASSERT_TRUE(spfile.contains("_xe_standin_start_delay_ms=1"));
    // Connected after the move, so the restore asks a database that already names the new path.
    connection->ConnectSession();

    auto restore = MakeRestore();
    ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
    EXPECT_EQ(restore->Compatibility(), 2);
    QStringList renames;
    restore->Generator()->GetScript(&renames);
    // One statement, for the one file that moved: from the path the archive knows to the path of
    // the target. Files in their old place need none.
    EXPECT_EQ(renames, QStringList{QStringLiteral("ALTER DATABASE RENAME FILE '%1' to '%2'\r\n/").arg(oldPath, newPath)});
    ASSERT_TRUE(restore->IsExecute()) << Errors().toStdString();
    EXPECT_TRUE(params->aborts.isEmpty()) << Errors().toStdString();
    ExpectBackupData();
    // A restore into the archived layout would have created this file again.
    EXPECT_FALSE(QFileInfo::exists(oldPath));
    EXPECT_TRUE(QFileInfo::exists(newPath));
    EXPECT_EQ(ReadAll(xe.OracleHome + QStringLiteral("/DBS/spfileXE.ora")), spfile);
}

TEST_F(Restore, UnreachableTargetIsRestoredInPlaceWithAnInitialStateCopy)
{
    ASSERT_EQ(Sql(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('PROBE', 'before')")),
              QString());
    ASSERT_NO_FATAL_FAILURE(MakeBackup());
    ASSERT_NO_FATAL_FAILURE(ChangeData());
    // A data file the archive does not hold: removed by the in-place restore.
    nuvtest::WriteFile(xe.DataDir + QStringLiteral("/STRAY.DBF"), "stray");
    connection->Disconnect();
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);

    // The session is closed and the service stopped, and this controller does not restart it, so
    // the restore has to take the in-place path.
    auto restore = MakeRestore(std::make_shared<UnreachableServer>());
    ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
    ASSERT_TRUE(restore->TargetFilesBackup());
    EXPECT_EQ(restore->Compatibility(), 1);
    ASSERT_TRUE(restore->IsExecute()) << Errors().toStdString();
    EXPECT_TRUE(params->log.contains(QStringLiteral("Збереження резервної копії")));
    EXPECT_FALSE(QFileInfo::exists(xe.DataDir + QStringLiteral("/STRAY.DBF")));
    EXPECT_TRUE(params->log.contains(QStringLiteral("Дані архіву відповідають маніфесту файлів БД")));
    EXPECT_TRUE(params->log.contains(QStringLiteral("Перевірка відновлених файлів БД за маніфестом")));
    // The files equal the copy, also after the database was opened.
    QString report;
    EXPECT_TRUE(restore->FilesEqualManifest(&report)) << report.toStdString();
    ExpectBackupData();
    // Checked a second time because ExpectBackupData has run queries on the open database; reading
    // must not change the bytes of the files.
    EXPECT_TRUE(restore->FilesEqualManifest(&report)) << report.toStdString();
    // The same comparison from outside the restore object, made from the archive and the
    // instance's root folder.
    EXPECT_TRUE(FilesEqualArchiveManifest(archive, xe.Root, &report)) << report.toStdString();
    // The copies are gone after the success.
    EXPECT_TRUE(FilesIn(GetTempDir(false)).filter(QStringLiteral(".tmp")).isEmpty());
    // A change afterwards is seen.
    ASSERT_EQ(Sql(QStringLiteral("update dict_setting set setting_value = 'later' where setting_id = 'PROBE'")), QString());
    // The files are read again for this call, not answered from an earlier result. The changed row
    // may reach SYSTEM.DBF or USERS.DBF, so either name will do.
    EXPECT_FALSE(restore->FilesEqualManifest(&report));
    EXPECT_TRUE(report.contains(QStringLiteral("USERS.DBF")) || report.contains(QStringLiteral("SYSTEM.DBF")))
        << report.toStdString();
}

// ---- the manifest before and after the unpacking ----------------------------

// An archive whose data is not what its manifest proves is refused before
// the service is stopped: nothing of the database changes.
TEST_F(Restore, ArchiveDataThatDiffersFromItsManifestIsRefusedBeforeAnythingIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(BackupThenChange());
    // Both cases damage the archive, so both start from this untouched copy. QFile::copy does not
    // overwrite, which is why the loop removes the old archive first.
    const QString pristine = Path("pristine.bkp");
    ASSERT_TRUE(QFile::copy(archive, pristine));
    struct Case {
        const char *what;
        QString entry;
        std::function<void()> damage;
        bool zipTestPasses; // the zip test alone would let it through
    };
    const QString system = DataEntry(QStringLiteral("SYSTEM.DBF"));
    const QString users = DataEntry(QStringLiteral("USERS.DBF"));
    // The first damage breaks the CRC, so the zip test fails by itself. The second writes an entry
    // with a new CRC and one byte more, so the zip test passes and just the manifest can show the
    // difference.
    const QList<Case> cases = {
        {"a flipped byte in a data entry", system, [&] { FlipByteOfEntry(archive, system); }, false},
        {"a data entry with other contents and a fitting CRC", users,
         [&] { PutEntry(archive, users, ReadAll(xe.DataDir + QStringLiteral("/USERS.DBF")) + "x"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        params->aborts.clear();
        params->log.clear();
        QFile::remove(archive);
        ASSERT_TRUE(QFile::copy(pristine, archive));
        ASSERT_NO_FATAL_FAILURE(c.damage());
        {
            // Proves that the damage is of the kind the case names. The block closes the archive
            // before the restore opens it.
            TVCLUnZip zip;
            zip.SetZipName(archive);
            EXPECT_EQ(zip.TestZip(), c.zipTestPasses);
        }
        connection->ConnectSession();
        const auto before = Snapshot(xe.DataDir);
        auto restore = MakeRestore();
        // The preparation reads the manifest and succeeds; the data is compared with it in
        // IsExecute.
        ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
        EXPECT_EQ(restore->ManifestState(), TManifestRead::Read);
        EXPECT_FALSE(restore->IsExecute());
        // filter keeps the messages with this text, and the damaged entry must be named in one of
        // them.
        const QString mismatch = params->aborts.filter(QStringLiteral("Дані архіву не відповідають маніфесту")).join(u'|');
        EXPECT_TRUE(mismatch.contains(c.entry)) << Errors().toStdString();
        EXPECT_TRUE(params->aborts.contains(QStringLiteral("В процессі перевірки архіву відбулись помилки")));
        // Neither the stop of the service nor the unpacking was logged, so the check came before
        // both.
        EXPECT_FALSE(params->log.contains(QStringLiteral("Зупинка серверу")));
        EXPECT_FALSE(params->log.contains(QStringLiteral("Розархівування")));
        // Joined to one text so that a failure prints the names of the changed files.
        EXPECT_EQ(Changed(before, Snapshot(xe.DataDir)).join(u' ').toStdString(), "");
        EXPECT_EQ(ChangedValue(), QStringLiteral("changed"));
    }
}

// A restored file that is not the archived one (a disk that wrote wrong)
// fails the restore; the initial-state copy goes back, and surplus files
// stay as they were.
TEST_F(Restore, RestoredFileThatDiffersFromTheManifestPutsTheInitialStateBack)
{
    ASSERT_NO_FATAL_FAILURE(BackupThenChange());
    nuvtest::WriteFile(xe.DataDir + QStringLiteral("/STRAY.DBF"), "stray");
    ASSERT_NO_FATAL_FAILURE(MakeUnreachable());
    // Taken with the service stopped, so the database writes nothing between the snapshot and the
    // restore.
    const auto before = Snapshot(xe.DataDir);
    auto restore = MakeRestore(std::make_shared<UnreachableServer>());
    ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
    ASSERT_TRUE(restore->TargetFilesBackup());
    const QString users = Win::ResolvePath(xe.DataDir + QStringLiteral("/USERS.DBF"));
    // Called after an entry is written. It changes the file behind the restore's back, between the
    // unpacking and the check of the restored files.
    restore->OnEntryUnpacked = [&](int index) {
        if (restore->UnZip()->Filename(index).compare(QStringLiteral("USERS.DBF"), Qt::CaseInsensitive) != 0)
            return;
        QByteArray data = ReadAll(users);
        // Flips the lowest bit of the middle byte. The size stays the same, so comparing sizes
        // would not notice.
        data[int(data.size() / 2)] = char(data[int(data.size() / 2)] ^ 1);
        nuvtest::WriteFile(users, data);
    };
    EXPECT_FALSE(restore->IsExecute());
    const QString mismatch = params->aborts.filter(QStringLiteral("Відновлені файли БД не відповідають маніфесту копії")).join(u'|');
    EXPECT_TRUE(mismatch.contains(QStringLiteral("USERS.DBF"))) << Errors().toStdString();
    EXPECT_TRUE(params->log.contains(QStringLiteral("Відновлення резервної копії початкового стану")));
    EXPECT_TRUE(params->aborts.contains(QStringLiteral("Файли бази даних повернуто до стану перед відновленням.")));
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Під час відновлення з резервної копії виникли помилки"));
    // The snapshot includes STRAY.DBF: this failed restore, unlike the successful one above, must
    // leave it in place.
    EXPECT_EQ(Changed(before, Snapshot(xe.DataDir)).join(u' ').toStdString(), "");
    EXPECT_TRUE(FilesIn(GetTempDir(false)).filter(QStringLiteral(".tmp")).isEmpty());
    // The service runs again with the state from before the restore.
    EXPECT_EQ(ChangedValue(), QStringLiteral("changed"));
}

TEST_F(Restore, ArchiveWithoutAManifestStillRestores)
{
    ASSERT_NO_FATAL_FAILURE(BackupThenChange());
    if (!DropManifest(archive))
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    auto restore = MakeRestore();
    ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
    EXPECT_EQ(restore->ManifestState(), TManifestRead::Absent);
    EXPECT_TRUE(params->log.contains(QStringLiteral("Архів не містить маніфесту файлів БД: дані перевіряються лише тестом архіву")));
    // Without a manifest the restore goes on, with the zip test as its check of the data.
    ASSERT_TRUE(restore->IsExecute()) << Errors().toStdString();
    ExpectBackupData();
    QString report;
    // False without a comparison; the report gives the reason. A caller must not read this result
    // as proof of damaged files.
    EXPECT_FALSE(restore->FilesEqualManifest(&report));
    EXPECT_EQ(report, QStringLiteral("Архів не містить маніфесту файлів БД"));
}

TEST_F(Restore, DamagedManifestIsRefusedBeforeAnythingChanges)
{
    ASSERT_NO_FATAL_FAILURE(BackupThenChange());
    // The first line is a valid header, the second is not an entry. A manifest that is present but
    // unreadable stops the preparation, while an absent one does not.
    PutEntry(archive, QLatin1String(TcBackupManifest::EntryName), "nuv-manifest 1\nnot a line\n");
    auto restore = MakeRestore();
    EXPECT_FALSE(restore->IsPrepare(archive));
    EXPECT_TRUE(params->aborts.filter(QStringLiteral("Маніфест файлів БД в архіві пошкоджено")).size() == 1) << Errors().toStdString();
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками"));
    EXPECT_EQ(ChangedValue(), QStringLiteral("changed"));
}

// ---- drills of faulty archives and targets ----------------------------------

// An archive made before there were manifests, with a damaged control file
// entry that still passes the zip test: the restored database does not open,
// and the state from before comes back.
TEST_F(Restore, DamagedEntryThatPassesTheTestPutsTheInitialStateBack)
{
    ASSERT_NO_FATAL_FAILURE(BackupThenChange());
    if (!DropManifest(archive))
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    // 4096 equal bytes under a fitting CRC. With the manifest dropped there is nothing to compare
    // them with, so the fault shows when the database is opened.
    PutEntry(archive, DataEntry(QStringLiteral("CONTROL.DBF")), QByteArray(4096, '\x5a'));
    ASSERT_NO_FATAL_FAILURE(MakeUnreachable());
    const auto before = Snapshot(xe.DataDir);
    auto restore = MakeRestore(std::make_shared<UnreachableServer>());
    ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
    EXPECT_FALSE(restore->IsExecute());
    EXPECT_TRUE(params->log.contains(QStringLiteral("Розархівування")));
    EXPECT_TRUE(params->log.contains(QStringLiteral("Відновлення резервної копії початкового стану")))
        << Errors().toStdString();
    // The text is looked for in the next to last message, so there must be at least two.
    ASSERT_GE(params->aborts.size(), 2);
    EXPECT_TRUE(params->aborts[params->aborts.size() - 2].startsWith(
        QStringLiteral("Базу відновлено, але підключитися до неї не вдається. Найпоширеніші причини:\r\n")))
        << Errors().toStdString();
    EXPECT_EQ(Changed(before, Snapshot(xe.DataDir)).join(u' ').toStdString(), "");
    EXPECT_EQ(ChangedValue(), QStringLiteral("changed"));
    EXPECT_TRUE(FilesIn(GetTempDir(false)).filter(QStringLiteral(".tmp")).isEmpty());
}

// The archived control file has another name than the target's: the files
// cannot be matched, and the restore stops in its preparation, with or
// without a connection, before anything changes.
TEST_F(Restore, ControlFileNamedDifferentlyStopsThePreparation)
{
    ASSERT_NO_FATAL_FAILURE(BackupThenChange());
    {
        // The block closes the archive before the restore reads it. Just the name in backup.inf
        // changes; the data entry and the manifest stay as they are.
        TVCLZip zip;
        zip.SetZipName(archive);
        QByteArray inf = zip.UnZipToBuffer(QStringLiteral("backup.inf"));
        ASSERT_TRUE(inf.contains("CONTROL.DBF=")) << inf.constData();
        inf.replace("CONTROL.DBF=", "CONTROL01.CTL=");
        zip.ZipFromBuffer(QStringLiteral("backup.inf"), inf);
    }
    // Connected first, because MakeUnreachable stops the service for the round that follows.
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "without a connection");
        params->aborts.clear();
        if (!connected)
            ASSERT_NO_FATAL_FAILURE(MakeUnreachable());
        const auto before = Snapshot(xe.DataDir);
        auto restore = connected ? MakeRestore() : MakeRestore(std::make_shared<UnreachableServer>());
        // A mismatch throws instead of returning false, but the closing message is added to aborts
        // all the same.
        EXPECT_THROW(restore->IsPrepare(archive), EDoesntLikeCntrFile);
        EXPECT_EQ(params->aborts.last(), QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками"));
        EXPECT_EQ(Changed(before, Snapshot(xe.DataDir)).join(u' ').toStdString(), "");
        // A query needs the running service, so the second round relies on the snapshot.
        if (connected)
            EXPECT_EQ(ChangedValue(), QStringLiteral("changed"));
        EXPECT_TRUE(FilesIn(GetTempDir(false)).filter(QStringLiteral(".tmp")).isEmpty());
    }
}

// A file of the target that is empty (a damaged temporary file) cannot be
// matched with the archive: the restore stops in its preparation and the
// database keeps running as it was.
TEST_F(Restore, TargetFileOfSizeZeroStopsThePreparation)
{
    ASSERT_NO_FATAL_FAILURE(BackupThenChange());
    // The error message names the path as ResolvePath gives it, so the same form is used for the
    // comparison.
    const QString temp = Win::ResolvePath(xe.DataDir + QStringLiteral("/TEMP.DBF"));
    ASSERT_TRUE(QFileInfo(temp).size() > 0);
    {
        // The file is cut in a block of its own, which closes the handle before the database and
        // the restore read it.
        QFile f(temp);
        ASSERT_TRUE(f.resize(0));
    }
    // The database still answers with the emptied file, so it is the preparation that has to
    // notice it.
    ASSERT_EQ(ChangedValue(), QStringLiteral("changed"));
    const auto before = Snapshot(xe.DataDir);
    auto restore = MakeRestore();
    // A catch instead of EXPECT_THROW, as the message is checked too. ADD_FAILURE is reached when
    // nothing was thrown.
    try {
        restore->IsPrepare(archive);
        ADD_FAILURE() << "the preparation went on: " << Errors().toStdString();
    } catch (const EAssertionFailed &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Некорректный размер файла \"%1\"").arg(temp)))
            << e.Message().toStdString();
    }
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками"));
    EXPECT_EQ(Changed(before, Snapshot(xe.DataDir)).join(u' ').toStdString(), "");
    EXPECT_EQ(ChangedValue(), QStringLiteral("changed"));
}

// Entry names that would leave the destination stop the restore before the
// service is stopped, whichever strategy would unpack them and whether or
// not the manifest lists them.
TEST_F(Restore, EntryNamesThatLeaveTheDestinationAreRefusedBeforeAnythingIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(BackupThenChange());
    const QString pristine = Path("pristine.bkp");
    ASSERT_TRUE(QFile::copy(archive, pristine));
    const QByteArray evil = "outside";
    struct Case {
        const char *what;
        QString entry;
        bool listed, connected;
    };
    // The three cases cover both strategies and names with and without a manifest line. The last
    // name starts in a valid folder and then climbs: ORACLEXE/../../outside.DBF ends one level
    // above the destination.
    const QList<Case> cases = {
        {"relocating, a known file name", QStringLiteral("../../outside/USERS.DBF"), true, true},
        {"in place, listed in the manifest", QStringLiteral("../outside.DBF"), true, false},
        {"in place, not listed", QStringLiteral("ORACLEXE/../../outside.DBF"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        params->aborts.clear();
        params->log.clear();
        QFile::remove(archive);
        ASSERT_TRUE(QFile::copy(pristine, archive));
        PutEntry(archive, c.entry, evil);
        // For a listed name the manifest gets the right size and hash, so the data matches and the
        // refusal has to come from the name. The manifest is read, extended and written back,
        // which keeps its other lines.
        if (c.listed) {
            TVCLZip zip;
            zip.SetZipName(archive);
            TcBackupManifest manifest;
            ASSERT_EQ(manifest.ReadFrom(zip, nullptr), TManifestRead::Read);
            manifest.Add({c.entry, evil.size(), QCryptographicHash::hash(evil, QCryptographicHash::Sha256).toHex()});
            manifest.WriteTo(zip);
        }
        // A restore that stopped early starts the service all the same.
        connection->Disconnect();
        NetService(c.connected ? QStringLiteral("start") : QStringLiteral("stop"));
        if (c.connected)
            connection->ConnectSession();
        const auto before = Snapshot(xe.DataDir);
        auto restore = c.connected ? MakeRestore() : MakeRestore(std::make_shared<UnreachableServer>());
        // The preparation still succeeds; the names are refused in IsExecute, before the log
        // mentions the stop of the service.
        ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
        EXPECT_EQ(restore->Compatibility(), c.connected ? 2 : 1);
        EXPECT_FALSE(restore->IsExecute());
        const QString refused = params->aborts.filter(QStringLiteral("імена яких виходять за межі")).join(u'|');
        // The message shows names with backslashes: ../outside.DBF appears as ..\outside.DBF.
        EXPECT_TRUE(refused.contains(QString(c.entry).replace(u'/', u'\\'))) << Errors().toStdString();
        EXPECT_FALSE(params->log.contains(QStringLiteral("Зупинка серверу")));
        EXPECT_EQ(Changed(before, Snapshot(xe.DataDir)).join(u' ').toStdString(), "");
        // The file must appear neither in the test's folder nor one level above it.
        EXPECT_FALSE(QFileInfo::exists(Path("outside.DBF")));
        EXPECT_FALSE(QFileInfo::exists(Path("outside/USERS.DBF")));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(Path("outside.DBF")).absolutePath() + QStringLiteral("/../outside.DBF")));
    }
}

TEST_F(Restore, InitialStateCopyThatFailsStopsBeforeUnpacking)
{
    ASSERT_EQ(Sql(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('PROBE', 'before')")),
              QString());
    ASSERT_NO_FATAL_FAILURE(MakeBackup());
    ASSERT_NO_FATAL_FAILURE(ChangeData());
    connection->Disconnect();
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    auto restore = MakeRestore(std::make_shared<UnreachableServer>());
    ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
    // The copies have nowhere to go.
    ASSERT_TRUE(QDir(GetTempDir(false)).removeRecursively());
    EXPECT_FALSE(restore->IsExecute());
    // The unpacking overwrites the data files; without a copy there would be no way back, so it
    // must not start.
    EXPECT_FALSE(params->log.contains(QStringLiteral("Розархівування")));
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Під час відновлення з резервної копії виникли помилки"));
    // Untouched and running again.
    EXPECT_EQ(Sql(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROBE'")),
              QStringLiteral("changed"));
}

TEST_F(Restore, CancelDuringUnpackingStartsTheServerAgain)
{
    ASSERT_NO_FATAL_FAILURE(MakeBackup());
    auto restore = MakeRestore();
    ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
    // Cancelling is switched on once an entry has been unpacked, so the stop falls in the middle
    // of the unpacking and not before it.
    restore->OnEntryUnpacked = [this](int) { progress->cancelWhen = [] { return true; }; };
    EXPECT_FALSE(restore->IsExecute());
    EXPECT_TRUE(restore->CancelledByUser());
    EXPECT_TRUE(params->log.contains(QStringLiteral("Операцію перервано користувачем")));
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Під час відновлення з резервної копії виникли помилки"));
    // The service is stopped for the unpacking, so an answer here shows that it was started again.
    EXPECT_EQ(Sql(QStringLiteral("select 1 from dual")), QStringLiteral("1"));
}

TEST_F(Restore, DatabaseThatDoesNotOpenGetsItsInitialStateBack)
{
    ASSERT_EQ(Sql(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('PROBE', 'before')")),
              QString());
    // An archive whose parameter files keep the instance starting for a
    // minute: a restore of it does not open. Without the main session the
    // backup does not wait for the database to come back.
    auto delay = [this](int ms) {
        // The delay is written to the instance's parameter file, which is how it gets into the
        // archive.
        return nuvtest::RunXeStandin({QStringLiteral("register"), QStringLiteral("--root"), xe.Root,
                                      QStringLiteral("--start-delay-ms"), QString::number(ms)})
            .ExitCode;
    };
    ASSERT_EQ(delay(60000), 0);
    connection->Disconnect();
    ASSERT_NO_FATAL_FAILURE(MakeBackup());
    ASSERT_TRUE(QFileInfo::exists(archive));
    // The delay goes back to 0 on the target after the archive was made, so the instance starts at
    // once while a restored one waits 60000 ms.
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    ASSERT_EQ(delay(0), 0);
    // Registering leaves the service running.
    NetService(QStringLiteral("start"));
    ASSERT_EQ(Sql(QStringLiteral("select 1 from dual")), QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(ChangeData());
    params->aborts.clear();
    params->log.clear();
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);

    auto restore = MakeRestore(std::make_shared<UnreachableServer>());
    ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
    EXPECT_FALSE(restore->IsExecute());
    EXPECT_TRUE(params->log.contains(QStringLiteral("Відновлення резервної копії початкового стану")))
        << Errors().toStdString() << "\n" << params->log.join(u'|').toStdString();
    ASSERT_GE(params->aborts.size(), 2);
    EXPECT_TRUE(params->aborts[params->aborts.size() - 2].startsWith(
        QStringLiteral("Базу відновлено, але підключитися до неї не вдається. Найпоширеніші причини:\r\n")));
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Під час відновлення з резервної копії виникли помилки"));
    // The state from before the restore is back, and no copy remains.
    EXPECT_EQ(Sql(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROBE'")),
              QStringLiteral("changed"));
    EXPECT_TRUE(FilesIn(GetTempDir(false)).filter(QStringLiteral(".tmp")).isEmpty());
}

// One archive with a faulty description. With throws set, the preparation raises
// EBadBackupStructure; otherwise it returns false. The message is expected in aborts either way.
struct DescriptionCase {
    const char *name;
    QList<QPair<QString, QByteArray>> entries;
    bool throws;
    QString message;
};

TEST_F(Restore, FaultyDescriptionsAreRefusedBeforeAnythingChanges)
{
    // Ends in OraVersion= so that a case can append the version and more lines. IsOraXE=-1 marks
    // an XE archive, 0 another one.
    const QByteArray xeInf = "[BackUpInfo]\r\nIsOraXE=-1\r\nOracleSID=XE\r\nOraVersion=";
    const QString home = xe.OracleHome;
    // A missing or second .inf file throws; contents that do not fit return false. The search
    // ignores case, as other.INF counts as a second one.
    const QList<DescriptionCase> cases = {
        {"no .inf", {{QStringLiteral("SYSTEM.DBF"), "x"}}, true, QStringLiteral("Разработчику. Архив не содержит файла .inf")},
        {"two .inf",
         {{QStringLiteral("backup.inf"), "[BackUpInfo]\r\n"}, {QStringLiteral("other.INF"), "[BackUpInfo]\r\n"}},
         true,
         QStringLiteral("Разработчику. Архив включает несколько файлов .inf")},
        {"version 11",
         {{QStringLiteral("backup.inf"), xeInf + "11.2.0.1.0\r\nOracleHome=" + home.toUtf8() + "\r\n"}},
         false,
         QStringLiteral("Недопустима версія серверних файлів архіву")},
        {"no home, no drive",
         {{QStringLiteral("backup.inf"), xeInf + "10.2.0.1.0\r\n"}},
         false,
         QStringLiteral("В архіві відсутні секції \"ORACLE HOME\" та \"Диск архіву\"")},
        {"not XE without SID",
         {{QStringLiteral("backup.inf"), "[BackUpInfo]\r\nIsOraXE=0\r\nOracleHome=" + home.toUtf8() + "\r\n"}},
         false,
         QStringLiteral("Невірно сформовані секції файлу налаштування архіву")},
    };
    for (const DescriptionCase &c : cases) {
        SCOPED_TRACE(c.name);
        params->aborts.clear();
        MakeArchive(c.entries);
        const QByteArray before = ReadAll(xe.DataDir + QStringLiteral("/SYSTEM.DBF"));
        auto restore = MakeRestore();
        if (c.throws) {
            EXPECT_THROW(restore->IsPrepare(archive), EBadBackupStructure);
        } else {
            EXPECT_FALSE(restore->IsPrepare(archive));
            EXPECT_TRUE(params->aborts.contains(QStringLiteral("Не вдалося завантажити параметри розархівування")));
        }
        EXPECT_TRUE(params->aborts.contains(c.message)) << Errors().toStdString();
        EXPECT_EQ(params->aborts.last(), QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками"));
        EXPECT_EQ(ReadAll(xe.DataDir + QStringLiteral("/SYSTEM.DBF")), before);
    }
}

TEST_F(Restore, DriveAloneAndEmptyVersionDescribeAnXEArchive)
{
    // No OracleHome, no OraVersion, no IsOraXE: the XE home below the drive,
    // version 10.0.1, and the XE default file map.
    MakeArchive({{QStringLiteral("backup.inf"), "[BackUpInfo]\r\nDrive=" + xe.Root.toUtf8() + "\r\nOraVersion=\r\n"}});
    auto restore = MakeRestore();
    // Whether this archive fits the target is not the point here.
    try {
        // May throw or return; what counts is the description read before that, so the checks
        // below use the log and DBInformation.
        restore->IsPrepare(archive);
    } catch (const Exception &) {
    }
    EXPECT_TRUE(params->log.contains(QStringLiteral("Ініціалізація параметрів розархівування успішна")))
        << Errors().toStdString();
    ASSERT_TRUE(restore->DBInformation());
    EXPECT_EQ(restore->DBInformation()->OracleHome,
              Win::IncludeTrailingSeparator(xe.Root) + QStringLiteral("oraclexe/app/oracle/product/10.2.0/server"));
    EXPECT_EQ(restore->DBInformation()->ServerVersion, QStringLiteral("10.0.1"));
    // Compares the first 16 entries, the length of the default map; FileMap may hold more behind
    // them.
    EXPECT_EQ(restore->DBInformation()->FileMap.mid(0, 16), TcDBRestore::XEDefaultFileMap(xe.Root));
}

TEST_F(Restore, ServerOutsideTheXELayoutCannotBeRestoredWithoutAConnection)
{
    ASSERT_NO_FATAL_FAILURE(MakeBackup());
    connection->Disconnect();
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    // The server key names a home outside the standard XE folders.
    QDir().mkpath(Path("elsewhere/server"));
    Win::TRegistry reg(Win::KEY_ALL_ACCESS);
    reg.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    // false opens the key without creating it, so the test stops if the server key is not there.
    ASSERT_TRUE(reg.OpenKey(params->serverKey, false));
    reg.WriteString(QStringLiteral("PATH"), Path("elsewhere/server"));
    reg.CloseKey();
    auto restore = MakeRestore(std::make_shared<UnreachableServer>());
    // Without a connection the files can be located by the standard XE folders alone, so another
    // home leaves the restore no target paths.
    EXPECT_THROW(restore->IsPrepare(archive), EBadBackupStructure);
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками"));
}

TEST_F(Restore, MissingArchiveIsRefused)
{
    auto restore = MakeRestore();
    EXPECT_FALSE(restore->IsPrepare(Path("none.bkp")));
    // The whole list is compared: the reason and the closing line, nothing else.
    EXPECT_EQ(params->aborts, (QStringList{QStringLiteral("Вказаного файлу не існує"),
                                           QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками")}));
    // IsExecute needs a preparation that succeeded; after a failed one it asserts instead of
    // returning false.
    EXPECT_THROW(restore->IsExecute(), EAssertionFailed);
}

TEST(RestoreStages, PercentagesOfBothStrategies)
{
    auto params = std::make_shared<backuptest::Params>();
    auto connection = std::make_shared<backuptest::Connection>();
    // No progress object and no open session: the percentages need neither.
    TcDBRestore owner(nullptr, connection, params, std::make_shared<TNullStartupRequestControler>());
    TcSimpleDBRestoreImp simple(&owner);
    // At half of stage 1 the total is 60, at half of stage 2 it is 15, so the stage numbers do not
    // follow the order of progress. Stage 3 is not known to this strategy and asserts.
    EXPECT_EQ(simple.TotalPercent(0, 50), 0);
    EXPECT_EQ(simple.TotalPercent(1, 50), 60);
    EXPECT_EQ(simple.TotalPercent(2, 50), 15);
    EXPECT_EQ(simple.TotalPercent(4, 10), 95);
    EXPECT_EQ(simple.DetailPercent(1, 42), 42);
    EXPECT_THROW(simple.TotalPercent(3, 10), EAssertionFailed);
    TcDBRestoreImp relocating(&owner);
    // Nothing counted yet: the unpacking percentages start at 0 and 25.
    EXPECT_EQ(relocating.TotalPercent(1, 50), 0);
    EXPECT_EQ(relocating.DetailPercent(1, 50), 25);
    EXPECT_EQ(relocating.TotalPercent(2, 50), 15);
}

} // namespace
