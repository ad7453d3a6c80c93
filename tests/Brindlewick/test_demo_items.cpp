// The demo patch's items (build/demo-patch: demo/patch with the item
// library, the report archive and the LOB package built from demo/items),
// each run through the executor of its kind against a stand-in instance at
// the demo version, in the order the update would run them.
#include "Brindlewick/cNuvExecutor.h"
#include "Brindlewick/cRunnerPath.h"
#include "Platform/Vcl/IniFiles.h"
#include "Platform/Win/WinResources.h"
#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Lib/dataMain.h"
#include "tests/Brindlewick/test_runner_support.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"
#include "tests/support/XeMainModule.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class DemoItems : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        patch = QDir(nuvtest::BinDir() + QStringLiteral("/../demo-patch")).absolutePath();
        ASSERT_TRUE(QFileInfo::exists(patch + QStringLiteral("/Init.ini"))) << "build the demo_patch target: "
                                                                            << patch.toStdString();
        // The item library asks the database through sqlplus.exe.
        nuvtest::PutXeBinOnPath(xe);
        dm = nuvtest::LoggedOnMainModule(xe);
        // The logs are the process's; a run judges itself by the whole error
        // log, so each test starts with empty ones.
        TcOraScript::Instance().ErrorLog().clear();
        ClearExecutionLog();
    }
    void TearDown() override
    {
        dm.reset();
        nuvtest::XeTest::TearDown();
    }

    // Runs one item of the demo patch ("Upd1.0.0.3/030_demo_reports.rbz")
    // through the executor of its kind, as the update does.
    bool RunItem(const QString &relative)
    {
        const QByteArray bytes = nuvtest::ReadFile(patch + QLatin1Char('/') + relative);
        EXPECT_FALSE(bytes.isEmpty()) << relative.toStdString();
        const QString caption = QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\'));
        const QString kind = QFileInfo(relative).suffix().toUpper();
        TStringStream text;
        QBuffer binary;
        binary.setData(bytes);
        binary.open(QIODevice::ReadOnly);
        text.buffer() = bytes;
        if (kind == QStringLiteral("DLL"))
            return dll.Execute({&binary, caption});
        if (kind == QStringLiteral("RBZ"))
            return rbz.Execute({&binary, caption});
        if (kind == QStringLiteral("BFB"))
            return bfb.Execute({&binary, caption});
        return script.Execute({&text, caption});
    }
    QStringList NewErrors() const { return TcOraScript::Instance().ErrorLog().mid(errorsBefore); }
    QString Sql(const QString &statement)
    {
        const nuvtest::XeToolRun run = nuvtest::RunXeSql(xe, statement);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        QString out = run.Output;
        while (out.endsWith(QLatin1Char('\n')))
            out.chop(1);
        return out;
    }

    QString patch;
    std::unique_ptr<TdmMain> dm;
    qsizetype errorsBefore = 0;
    TcScriptExecutor script;
    TcDllExecutor dll;
    TcRbzExecutor rbz;
    TcBlobExecutor bfb;
};

TEST_F(DemoItems, EveryKindRunsAndTheReportsAreRows)
{
    const QStringList items = {
        "Upd1.0.0.2/010_dict_district.sql",          "Upd1.0.0.2/SQL/020_dict_district_comment.sql",
        "Upd1.0.0.3/010_dict_district_more.sql",     "Upd1.0.0.3/020_demo_check.dll",
        "Upd1.0.0.3/030_demo_reports.rbz",           "Upd1.0.0.3/040_demo_lobs.bfb",
    };
    // The demo patch holds just these items, one of each kind.
    QStringList found;
    for (const QString &folder : {QStringLiteral("Upd1.0.0.2"), QStringLiteral("Upd1.0.0.2/SQL"), QStringLiteral("Upd1.0.0.3")})
        for (const QString &name : QDir(patch + QLatin1Char('/') + folder).entryList(QDir::Files, QDir::Name))
            found << folder + QLatin1Char('/') + name;
    EXPECT_EQ(found, items);

    for (const QString &item : items)
        EXPECT_TRUE(RunItem(item)) << item.toStdString() << "\n" << NewErrors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(NewErrors().isEmpty());
    script.CompleteRun();

    const QString log = GetExecutionLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("/* Звіти Upd1.0.0.3\\030_demo_reports.rbz */\r\n")));
    EXPECT_TRUE(TcOraScript::Instance().ExecutionLog().contains(QStringLiteral("Завантажено 2 звітів\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("update rm_dfm\r  set    report_icon = :blob_field\r  where  dfm_id = :key_1;")));

    // The CLOBs hold the texts of the archive's files, the LOB package's
    // data files fill the icon and the closing script.
    const auto chars = [](const char *file) {
        return QString::number(
            QString::fromUtf8(nuvtest::ReadFile(nuvtest::SourceDir() + QStringLiteral("/demo/items/") + QLatin1String(file)))
                .size());
    };
    const auto bytes = [](const char *file) {
        return QString::number(nuvtest::ReadFile(nuvtest::SourceDir() + QStringLiteral("/demo/items/") + QLatin1String(file)).size());
    };
    EXPECT_EQ(Sql("select dfm_id, short_title, dbms_lob.getlength(dfm), dbms_lob.getlength(report_icon), "
                  "dbms_lob.getlength(post_script) from rm_dfm order by 1"),
              QStringLiteral("DEMORPT00001\tРайони міста\t%1\t%2\t\nDEMORPT00002\tРегіони\t%3\t\t%4")
                  .arg(chars("reports/DEMORPT00001/DFM.txt"), bytes("lobs/districts_icon.vbv"),
                       chars("reports/DEMORPT00002/DFM.txt"), chars("lobs/regions_post_script.vbv")));
    EXPECT_EQ(Sql("select pipeline_id, report_id, dbms_lob.getlength(sql_text) from rm_pipeline order by 1"),
              QStringLiteral("DEMOPIPE0001\tDEMOSUB00001\t%1\nDEMOPIPE0002\tDEMOSUB00002\t%2")
                  .arg(chars("reports/DEMORPT00001/Pipelines/DEMOSUB00001_DEMOPIPE0001/SQL_TEXT.txt"),
                       chars("reports/DEMORPT00002/Pipelines/DEMOSUB00002_DEMOPIPE0002/SQL_TEXT.txt")));
    EXPECT_EQ(Sql("select menu_id, menu_name from rm_menu"), QStringLiteral("DEMOMENU0001\tДовідники"));
    EXPECT_EQ(Sql("select dfm_id, folder_id from rmfolder_rmdfm order by 1"),
              QStringLiteral("DEMORPT00001\tDEMOFOLDER01\nDEMORPT00002\tDEMOFOLDER01"));
    EXPECT_EQ(Sql("select variable_id, report_id from rm_query_variables order by 1"),
              QStringLiteral("DEMOVAR00001\tDEMOSUB00001\nDEMOVAR00002\tDEMOSUB00002"));
    EXPECT_EQ(Sql("select count(*) from rm_variables_relation"), QStringLiteral("1"));
    EXPECT_EQ(Sql("select dfm_id, role_mask from rm_dfm_access order by 1"),
              QStringLiteral("DEMORPT00001\t1000000000\nDEMORPT00002\t1100000000"));
}

TEST_F(DemoItems, ItemLibraryChecksTheDatabase)
{
    // Before 1.0.0.2 there is no district dictionary: the library says no.
    EXPECT_FALSE(RunItem(QStringLiteral("Upd1.0.0.3/020_demo_check.dll")));
    EXPECT_EQ(NewErrors(), QStringList{QStringLiteral("Функція \"IsUpdateComplete\" бібліотеки\r\n"
                                                      "\"Upd1.0.0.3\\020_demo_check.dll\" відпрацювала невірно")});
    // Once it is there (and committed: the library has a session of its own)
    // it says yes.
    ASSERT_TRUE(RunItem(QStringLiteral("Upd1.0.0.2/010_dict_district.sql")));
    dm->ossnMain->Commit();
    EXPECT_TRUE(RunItem(QStringLiteral("Upd1.0.0.3/020_demo_check.dll")));
}

// The whole demo patch with its items, packed by nuv-pack and run by the
// runner as the patch window runs it.
TEST_F(DemoItems, PackedDemoPatchRunsToTheTargetVersion)
{
    const QString demo = nuvtest::SourceDir() + QStringLiteral("/demo");
    const QString exe = Path(QStringLiteral("demo-patch"));
    QProcess pack;
    pack.start(nuvtest::BinDir() + QStringLiteral("/nuv-pack"),
               {QStringLiteral("--params"), demo + QStringLiteral("/params.ini"), QStringLiteral("--patch"), patch,
                QStringLiteral("--version-info"), demo + QStringLiteral("/version-info.ini"), QStringLiteral("--output"),
                exe});
    ASSERT_TRUE(pack.waitForFinished(120000));
    ASSERT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().toStdString();
    const Win::TResourceBundle bundle = Win::TResourceBundle::FromFile(exe);
    const QString archive = Path(QStringLiteral("work/patch.pdt"));
    nuvtest::WriteFile(archive, bundle.Read(Win::RES_PATCH));
    TMemIniFile ini(QString(), TIniCodePage::Windows1251);
    ini.LoadFromBytes(bundle.Read(Win::RES_PATCH_PARAMS));

    runnertest::LiveConnection connection(dm->ossnMain);
    runnertest::RecordingProgress progress;
    TVCLZip zip;
    TcRunnerPath runner(&zip, &progress, &connection,
                        ini.ReadString(QStringLiteral("Form"), QStringLiteral("PackagePassword")), archive);
    ASSERT_TRUE(runner.CheckConditions()) << runner.GetLastMessage().toStdString();
    runner.Execute();

    EXPECT_FALSE(runner.HasErrors()) << GetErrorLogText().toStdString();
    EXPECT_EQ(Sql("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO'"), QStringLiteral("1.0.0.3"));
    const QString log = progress.Log(QStringLiteral("UPD1.0.0.3.txt"));
    EXPECT_TRUE(log.contains(QStringLiteral("Завантажено 2 звітів\r\n"))) << log.toStdString();
    EXPECT_EQ(Sql("select count(*) from rm_dfm where dfm is not null"), QStringLiteral("2"));
    EXPECT_EQ(Sql("select count(*) from rm_dfm where report_icon is not null or post_script is not null"),
              QStringLiteral("2"));
    EXPECT_TRUE(progress.Log(QStringLiteral("ErrantScripts.txt")).isEmpty());
}

} // namespace
