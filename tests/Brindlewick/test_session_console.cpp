// The console execute command through the real patch executable (built by
// nuv-pack from the demo patch) against a stand-in database of the test's
// own: a clean run, a failing script, a stop target, an error file that
// cannot be written, another session holding the database, and the refusals
// before the run. Every run that did not apply the patch exits with -1 (255).
#include "Platform/Doa/OracleSession.h"
#include "Platform/Zip/VCLUnZip.h"
#include "tests/Brindlewick/PatchExeTools.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"

#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using patchexetest::ExeRun;

class ConsoleExecute : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        nuvtest::PutXeBinOnPath(xe);
        // A copy of the demo patch, so that a test can add to it.
        patchDir = Path("patch");
        ASSERT_TRUE(patchexetest::CopyTree(nuvtest::SourceDir() + QStringLiteral("/demo/patch"), patchDir));
    }

    QString Pack()
    {
        const QString exe = Path("demo-patch");
        patchexetest::PackDemoPatch(patchDir, exe);
        return exe;
    }

    ExeRun Execute(const QStringList &args, const QByteArray &input = QByteArray())
    {
        return patchexetest::RunPatchExe(exe, args, {}, QString(), input);
    }

    QString Sql(const QString &statement)
    {
        const nuvtest::XeToolRun r = nuvtest::RunXeSql(xe, statement);
        EXPECT_EQ(r.ExitCode, 0) << r.Errors.toStdString();
        return r.Output.trimmed();
    }

    QString InstalledVersion()
    {
        return Sql(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO'"));
    }

    // The text of a log archive's entries whose name ends so.
    static QString EntryText(const QString &archive, const QString &suffix)
    {
        TVCLUnZip zip;
        zip.SetZipName(archive);
        zip.ReadZip();
        QString text;
        for (int i = 0; i < zip.Count(); ++i)
            if (zip.FullName(i).endsWith(suffix))
                text += QString::fromUtf8(zip.UnZipToBuffer(zip.FullName(i)));
        return text;
    }

    void AddFailingScript()
    {
        nuvtest::WriteFile(patchDir + QStringLiteral("/Upd1.0.0.3/020_broken.sql"),
                           "insert into no_such_table (id) values (1);\n");
    }

    QString patchDir;
    QString exe;
};

TEST_F(ConsoleExecute, AppliesThePatchAndCopiesTheLogArchive)
{
    exe = Pack();
    const QString errorFile = Path("out/run.out");
    QDir().mkpath(Path("out"));
    const ExeRun r = Execute({QStringLiteral("-execute"), errorFile});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.3"));
    EXPECT_EQ(Sql(QStringLiteral("select count(*) from dict_district")), QStringLiteral("3"));
    // Each item once, with the time before it.
    EXPECT_EQ(r.out.count(QStringLiteral(">> Upd1.0.0.2\\010_dict_district.sql")), 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral(">> Upd1.0.0.3\\010_dict_district_more.sql"))) << r.out.toStdString();
    const QStringList entries = patchexetest::ArchiveEntries(errorFile);
    ASSERT_FALSE(entries.isEmpty());
    // Entry names: date without dots, time without colons, the log's name.
    for (const QString &name : entries)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}\\S+\\.txt$")).match(name).hasMatch())
            << name.toStdString();
    EXPECT_FALSE(EntryText(errorFile, QStringLiteral("ServiceScripts.txt")).isEmpty());
    // The work folder went with the session.
    EXPECT_TRUE(QDir(qEnvironmentVariable("TEMP")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ConsoleExecute, FailingScriptExitsMinusOneAndTheErrorFileNamesIt)
{
    AddFailingScript();
    exe = Pack();
    const QString errorFile = Path("run.out");
    const ExeRun r = Execute({QStringLiteral("-execute"), errorFile});
    EXPECT_EQ(r.exitCode, 255) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("При модифiкацiї виникли помилки."))) << r.out.toStdString();
    // The work folder goes with the run: the console names the copy to hand over.
    EXPECT_TRUE(r.out.contains(QStringLiteral("передайте файл ") + QFileInfo(errorFile).absoluteFilePath() +
                               QStringLiteral(" до")))
        << r.out.toStdString();
    ASSERT_TRUE(QFile::exists(errorFile));
    const QStringList entries = patchexetest::ArchiveEntries(errorFile);
    QString all;
    for (const QString &name : entries)
        all += EntryText(errorFile, name);
    EXPECT_TRUE(all.contains(QStringLiteral("no_such_table"))) << entries.join(' ').toStdString();
}

TEST_F(ConsoleExecute, StopTargetInOtherLetterCaseStopsAfterThatItem)
{
    exe = Pack();
    const ExeRun r = Execute({QStringLiteral("-execute"), Path("run.out"), QStringLiteral("upd1.0.0.2\\010_DICT_DISTRICT.SQL")});
    EXPECT_TRUE(r.out.contains(QStringLiteral(">> Upd1.0.0.2\\010_dict_district.sql"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("020_dict_district_comment.sql"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("Upd1.0.0.3\\010_dict_district_more.sql"))) << r.out.toStdString();
    EXPECT_NE(InstalledVersion(), QStringLiteral("1.0.0.3"));
    // Stopped before the end: the patch was not applied.
    EXPECT_EQ(r.exitCode, 255);
}

TEST_F(ConsoleExecute, ErrorFileInAMissingFolderStillRunsAndSaysSo)
{
    exe = Pack();
    const QString errorFile = Path("no/such/folder/run.out");
    const ExeRun r = Execute({QStringLiteral("-execute"), errorFile});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.3"));
    EXPECT_FALSE(QFile::exists(errorFile));
    EXPECT_TRUE(r.err.contains(QStringLiteral("Неможливо записати файл ") + errorFile)) << r.err.toStdString();

    // With errors the exit code still tells.
    AddFailingScript();
    Sql(QStringLiteral("update dict_setting set setting_value = '1.0.0.1' where setting_id = 'PROGRAM_VERSION_DEMO'"));
    Sql(QStringLiteral("drop table dict_district"));
    exe = Pack();
    EXPECT_EQ(Execute({QStringLiteral("-execute"), errorFile}).exitCode, 255);
}

TEST_F(ConsoleExecute, AnotherSessionHoldingTheDatabaseRefusesTheRun)
{
    exe = Pack();
    // A second user session (this test's own) for the whole run.
    TOracleSession other;
    other.SetLogonUsername(xe.User);
    other.SetLogonPassword(xe.Password);
    other.LogOn();
    const ExeRun r = Execute({QStringLiteral("-execute"), Path("run.out")});
    other.LogOff();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.out.contains(QStringLiteral("До сервера iснує з'єднання з iншої програми."))) << r.out.toStdString();
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.1"));
}

TEST_F(ConsoleExecute, RefusalsBeforeTheRunExitMinusOne)
{
    exe = Pack();
    // No error file named: the message and the [Enter] prompt.
    ExeRun r = Execute({QStringLiteral("-execute")}, "\n");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Невказано обов'язковий параметр \"iм'я файлу помилок\"!\n"
                                              "Для завершення натиснiть [Enter]\n")))
        << r.out.toStdString();

    // The database is down: the session cannot be prepared.
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    r = Execute({QStringLiteral("-execute"), Path("run.out")}, "\n");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Виконання апдейту неможливе.\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Для завершення натиснiть [Enter]"))) << r.out.toStdString();
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);

    // The installed version outside the patch's range: the runner's reason.
    Sql(QStringLiteral("update dict_setting set setting_value = '1.0.0.3' where setting_id = 'PROGRAM_VERSION_DEMO'"));
    r = Execute({QStringLiteral("-execute"), Path("run.out")}, "\n");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Поточна версiя \"1.0.0.3\""))) << r.out.toStdString();
}

TEST_F(ConsoleExecute, BackupSwitchTakesTheCopyAndASucceedingRunLeavesNoCopyBehind)
{
    exe = Pack();
    const QString errorFile = Path("out/run.out");
    QDir().mkpath(Path("out"));
    const ExeRun r = Execute({QStringLiteral("-execute"), errorFile, QStringLiteral("-backup")});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.3"));
    // The copy is taken, not kept: no Backup_ file beside the error file and
    // the work folder with the copy is gone.
    EXPECT_TRUE(QDir(Path("out")).entryList({QStringLiteral("Backup_*")}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(qEnvironmentVariable("TEMP")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ConsoleExecute, BackupSwitchOnAFailingRunRestoresTheDatabaseAndSavesTheCopyBesideTheErrorFile)
{
    AddFailingScript();
    exe = Pack();
    const QString errorFile = Path("out/run.out");
    QDir().mkpath(Path("out"));
    const ExeRun r = Execute({QStringLiteral("-execute"), errorFile, QStringLiteral("-backup")});
    EXPECT_EQ(r.exitCode, 255) << r.out.toStdString();
    const QStringList copies = QDir(Path("out")).entryList({QStringLiteral("Backup_*.bkp")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(copies.first().startsWith(QStringLiteral("Backup_DEMO"))) << copies.first().toStdString();
    // The copy is a backup archive with its description.
    EXPECT_TRUE(patchexetest::ArchiveEntries(Path("out/") + copies.first()).contains(QStringLiteral("backup.inf")));
    // The console says whether the database was rolled back (its letters
    // "і" come out as the console's Latin "i").
    EXPECT_TRUE(r.out.contains(QStringLiteral("Базу даних вiдновлено з резервної копiї."))) << r.out.toStdString();
    // The database is as it was before the run.
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.1"));
    EXPECT_EQ(Sql(QStringLiteral("select count(*) from user_tables where table_name = 'DICT_DISTRICT'")),
              QStringLiteral("0"));
    EXPECT_TRUE(QDir(qEnvironmentVariable("TEMP")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ConsoleExecute, DetailedHelp)
{
    exe = Pack();
    const ExeRun r = Execute({QStringLiteral("-help"), QStringLiteral("execute")}, "\n");
    EXPECT_EQ(r.exitCode, 0);
    const QString body = QStringLiteral(
        "DEMO-PATCH -EXECUTE [-PARAMS]\n\nКоманда виконання апдейту.\n\n"
        "Перший параметр обов'язковий: \"iм'я файлу помилок\"!\n"
        "Другий параметр не обов'язковий: \"iм'я скрипта\" пiсля якого необхiдно перервати виконання оновлення\n\n"
        "Приклад:\nnuv.exe -execute c:\\out.out UPD1.0.9.8\n"
        "Буде виконане оновлення, лог збережено в c:\\out.out, оновлення перерветься пiсля скрипта "
        "Upd1.1.1.0.2/010_KVM_lang_14651.sql\n\n"
        "Якщо при виконаннi патчу вiдбулася помилка код повернення програми -1\n\n\n");
    EXPECT_TRUE(r.out.contains(body)) << r.out.toStdString();
}

} // namespace
