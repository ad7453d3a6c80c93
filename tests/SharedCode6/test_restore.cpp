// The restore of a stand-in instance from a cold backup (TcDBRestore): the
// data comes back exactly in place, with the files relocated and without a
// connection; archives with a faulty description are refused before
// anything changes.
#include "SharedCode6/Class/cDBRestore.h"

#include "Platform/Vcl/IniFiles.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinRegistry.h"
#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Class/cDBBackup.h"
#include "SharedCode6/Class/cDBInformation.h"
#include "SharedCode6/Class/cMoveScriptGenerator.h"
#include "SharedCode6/Util/uUtilites.h"
#include "tests/SharedCode6/BackupTools.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList FilesIn(const QString &dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

TEST(XEDefaultFileMap, ListsTheStandardLayoutBelowTheDrive)
{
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
    bool ContinueWithoutServer() override { return true; }
    void RunRestart(const TProcedure &) override {}
};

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
        qunsetenv(TcDBRestore::SysPasswordVariable);
        BackupTest::TearDown();
    }
    void MakeBackup()
    {
        TcDBBackup backup(progress, connection, params, std::make_shared<TNullStartupRequestControler>());
        ASSERT_TRUE(backup.IsPrepare(archive, QStringLiteral("drill"))) << params->aborts.join(u'|').toStdString();
        ASSERT_TRUE(backup.IsExecute()) << params->aborts.join(u'|').toStdString();
        params->aborts.clear();
        params->log.clear();
    }
    void ChangeData()
    {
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
        QFile::remove(archive);
        TVCLZip zip;
        zip.SetZipName(archive);
        for (const auto &e : entries)
            zip.ZipFromBuffer(e.first, e.second);
    }
    QString Errors() const { return params->aborts.join(u'|'); }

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
    EXPECT_FALSE(restore->TargetFilesBackup());
    ASSERT_TRUE(restore->Generator());
    QStringList renames;
    restore->Generator()->GetScript(&renames);
    EXPECT_TRUE(renames.isEmpty()) << renames.join(u'|').toStdString();
    ASSERT_TRUE(restore->IsExecute()) << Errors().toStdString();
    EXPECT_TRUE(params->aborts.isEmpty()) << Errors().toStdString();
    EXPECT_EQ(params->log.last(), QStringLiteral("Відновлення з резервної копії успішно завершено"));
    EXPECT_TRUE(progress->finished);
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
    auto sqlplus = [this](const QString &script) {
        nuvtest::WriteFile(Path("move.sql"), script.toUtf8());
        QStringList out;
        const int rc = RunCaptured(QStringLiteral("sqlplus.exe /nolog @\"%1\"").arg(Path("move.sql")), &out);
        if (rc != 0)
            ADD_FAILURE() << out.join(QString()).toStdString();
        return rc;
    };
    ASSERT_EQ(sqlplus(QStringLiteral("connect / as sysdba\nshutdown immediate\nexit\n")), 0);
    const QString oldPath = Win::ResolvePath(xe.DataDir + QStringLiteral("/USERS.DBF"));
    const QString newPath = Path("moved/USERS.DBF");
    ASSERT_TRUE(QDir().mkpath(Path("moved")));
    ASSERT_TRUE(QFile::rename(oldPath, newPath));
    ASSERT_EQ(sqlplus(QStringLiteral("connect / as sysdba\nstartup mount\nalter database rename file '%1' to '%2';\n"
                                     "alter database open;\nexit\n")
                          .arg(oldPath, newPath)),
              0);
    ASSERT_EQ(Sql(QStringLiteral("select 1 from dual")), QStringLiteral("1"));
    ASSERT_EQ(nuvtest::RunXeStandin({QStringLiteral("register"), QStringLiteral("--root"), xe.Root,
                                     QStringLiteral("--start-delay-ms"), QStringLiteral("1")})
                  .ExitCode,
              0);
    NetService(QStringLiteral("start"));
    const QByteArray spfile = ReadAll(xe.OracleHome + QStringLiteral("/DBS/spfileXE.ora"));
    ASSERT_TRUE(spfile.contains("_xe_standin_start_delay_ms=1"));
    connection->ConnectSession();

    auto restore = MakeRestore();
    ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
    EXPECT_EQ(restore->Compatibility(), 2);
    QStringList renames;
    restore->Generator()->GetScript(&renames);
    EXPECT_EQ(renames, QStringList{QStringLiteral("ALTER DATABASE RENAME FILE '%1' to '%2'\r\n/").arg(oldPath, newPath)});
    ASSERT_TRUE(restore->IsExecute()) << Errors().toStdString();
    EXPECT_TRUE(params->aborts.isEmpty()) << Errors().toStdString();
    ExpectBackupData();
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

    auto restore = MakeRestore(std::make_shared<UnreachableServer>());
    ASSERT_TRUE(restore->IsPrepare(archive)) << Errors().toStdString();
    ASSERT_TRUE(restore->TargetFilesBackup());
    EXPECT_EQ(restore->Compatibility(), 1);
    ASSERT_TRUE(restore->IsExecute()) << Errors().toStdString();
    EXPECT_TRUE(params->log.contains(QStringLiteral("Збереження резервної копії")));
    EXPECT_FALSE(QFileInfo::exists(xe.DataDir + QStringLiteral("/STRAY.DBF")));
    ExpectBackupData();
    // The copies are gone after the success.
    EXPECT_TRUE(FilesIn(GetTempDir(false)).filter(QStringLiteral(".tmp")).isEmpty());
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
    restore->OnEntryUnpacked = [this](int) { progress->cancelWhen = [] { return true; }; };
    EXPECT_FALSE(restore->IsExecute());
    EXPECT_TRUE(restore->CancelledByUser());
    EXPECT_TRUE(params->log.contains(QStringLiteral("Операцію перервано користувачем")));
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Під час відновлення з резервної копії виникли помилки"));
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
        return nuvtest::RunXeStandin({QStringLiteral("register"), QStringLiteral("--root"), xe.Root,
                                      QStringLiteral("--start-delay-ms"), QString::number(ms)})
            .ExitCode;
    };
    ASSERT_EQ(delay(60000), 0);
    connection->Disconnect();
    ASSERT_NO_FATAL_FAILURE(MakeBackup());
    ASSERT_TRUE(QFileInfo::exists(archive));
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

struct DescriptionCase {
    const char *name;
    QList<QPair<QString, QByteArray>> entries;
    bool throws;
    QString message;
};

TEST_F(Restore, FaultyDescriptionsAreRefusedBeforeAnythingChanges)
{
    const QByteArray xeInf = "[BackUpInfo]\r\nIsOraXE=-1\r\nOracleSID=XE\r\nOraVersion=";
    const QString home = xe.OracleHome;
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
        restore->IsPrepare(archive);
    } catch (const Exception &) {
    }
    EXPECT_TRUE(params->log.contains(QStringLiteral("Ініціалізація параметрів розархівування успішна")))
        << Errors().toStdString();
    ASSERT_TRUE(restore->DBInformation());
    EXPECT_EQ(restore->DBInformation()->OracleHome,
              Win::IncludeTrailingSeparator(xe.Root) + QStringLiteral("oraclexe/app/oracle/product/10.2.0/server"));
    EXPECT_EQ(restore->DBInformation()->ServerVersion, QStringLiteral("10.0.1"));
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
    ASSERT_TRUE(reg.OpenKey(params->serverKey, false));
    reg.WriteString(QStringLiteral("PATH"), Path("elsewhere/server"));
    reg.CloseKey();
    auto restore = MakeRestore(std::make_shared<UnreachableServer>());
    EXPECT_THROW(restore->IsPrepare(archive), EBadBackupStructure);
    EXPECT_EQ(params->aborts.last(), QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками"));
}

TEST_F(Restore, MissingArchiveIsRefused)
{
    auto restore = MakeRestore();
    EXPECT_FALSE(restore->IsPrepare(Path("none.bkp")));
    EXPECT_EQ(params->aborts, (QStringList{QStringLiteral("Вказаного файлу не існує"),
                                           QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками")}));
    EXPECT_THROW(restore->IsExecute(), EAssertionFailed);
}

TEST(RestoreStages, PercentagesOfBothStrategies)
{
    auto params = std::make_shared<backuptest::Params>();
    auto connection = std::make_shared<backuptest::Connection>();
    TcDBRestore owner(nullptr, connection, params, std::make_shared<TNullStartupRequestControler>());
    TcSimpleDBRestoreImp simple(&owner);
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
