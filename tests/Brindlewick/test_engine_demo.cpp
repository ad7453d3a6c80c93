// The demo patch end to end: packed by nuv-pack with the demo parameters
// (the whole demo patch the build assembles, or a copy of demo/patch with a
// broken script, or the verifying variant), opened through
// the runner against a stand-in instance at its first version, checked,
// run with a recording reporter. The clean patch leaves the database at the
// target version with every item's effect; a variant with a broken script
// leaves that script in ErrantScripts.txt and the runner reporting errors.
#include "Brindlewick/cNuvExecutor.h"
#include "Brindlewick/cRunnerPath.h"
#include "Brindlewick/cUpdatePatchHelpers.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Vcl/IniFiles.h"
#include "Platform/Win/WinResources.h"
#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Lib/dataMain.h"
#include "tests/Brindlewick/test_runner_support.h"
#include "tests/Brindlewick/PatchExeTools.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"
#include "tests/support/XeMainModule.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>

using namespace runnertest;

namespace {

class DemoRun : public nuvtest::XeMainTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeMainTest::SetUp());
        connection = std::make_unique<LiveConnection>(dm->ossnMain);
    }

    // A copy of demo/patch to add items to.
    QString CopyOfDemoPatch()
    {
        const QString source = nuvtest::SourceDir() + QStringLiteral("/demo/patch");
        const QString target = Path(QStringLiteral("patch"));
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            nuvtest::WriteFile(target + file.mid(source.size()), nuvtest::ReadFile(file));
        }
        return target;
    }

    // Packs the patch folder with the demo parameters (the verifying ones
    // with the demo update handler library) and opens the carried archive
    // through the runner, as the patch window does.
    void OpenPacked(const QString &patchFolder, bool verifying = false)
    {
        const QString exe = Path(QStringLiteral("demo-patch"));
        ASSERT_NO_FATAL_FAILURE(patchexetest::PackDemoPatch(patchFolder, exe, verifying));

        const Win::TResourceBundle bundle = Win::TResourceBundle::FromFile(exe);
        bundleFile = exe;
        const QString archive = Path(QStringLiteral("work/patch.pdt"));
        nuvtest::WriteFile(archive, bundle.Read(Win::RES_PATCH));
        TMemIniFile ini(QString(), TIniCodePage::Windows1251);
        ini.LoadFromBytes(bundle.Read(Win::RES_PATCH_PARAMS));
        const QString packagePassword = ini.ReadString(QStringLiteral("Form"), QStringLiteral("PackagePassword"));
        runner = std::make_unique<TcRunnerPath>(&zip, reporter, connection.get(), packagePassword, archive);
    }

    QStringList Column(const QString &sql)
    {
        TOracleQuery q(dm->ossnMain);
        q.SetSQL(sql);
        q.Execute();
        QStringList values;
        for (; !q.Eof(); q.Next())
            values << q.FieldAsString(0);
        return values;
    }

    std::unique_ptr<LiveConnection> connection;
    TVCLZip zip;
    RecordingProgress progress;
    IProgressUpdater *reporter = &progress;
    QString bundleFile;
    std::unique_ptr<TcRunnerPath> runner;
};

// The patch window's verification: every version folder is first put to
// the update handler library (event 2).
class HandlerVerifier : public RecordingProgress, public IPatchDataVerifier {
public:
    HandlerVerifier(TUpdateHandlerMethodMapper &mapper, QString connectString)
        : m_mapper(mapper), m_connectString(std::move(connectString))
    {
    }
    bool Verify() override { return m_mapper.Ask(TUpdateHandlerEvent::BeforeFolder, m_connectString); }
    bool AskKeepInstalledVersion() override { return false; }

private:
    TUpdateHandlerMethodMapper &m_mapper;
    QString m_connectString;
};

// The demo patch as the build assembles it (build/demo-patch): the scripts
// of demo/patch plus an item library, a report archive and a LOB package.
TEST_F(DemoRun, ReachesTheTargetVersion)
{
    // The item library asks the database through sqlplus.exe.
    nuvtest::PutXeBinOnPath(xe);
    ASSERT_NO_FATAL_FAILURE(OpenPacked(nuvtest::BinDir() + QStringLiteral("/../demo-patch")));
    ASSERT_TRUE(runner->CheckConditions()) << runner->GetLastMessage().toStdString();
    runner->Execute();

    EXPECT_FALSE(runner->HasErrors()) << GetErrorLogText().toStdString();
    EXPECT_EQ(Column(QStringLiteral("select setting_value from dict_setting where setting_id like '%VERSION_DEMO'")),
              QStringList{QStringLiteral("1.0.0.3")});
    EXPECT_EQ(Column(QStringLiteral("select district_name from dict_district order by district_id")),
              (QStringList{QStringLiteral("SHEVCHENKIVSKYI"), QStringLiteral("PECHERSKYI"), QStringLiteral("PODILSKYI")}));
    EXPECT_EQ(Column(QStringLiteral("select comments from user_tab_comments where table_name = 'DICT_DISTRICT'")),
              QStringList{QStringLiteral("Districts of the demo program")});

    EXPECT_EQ(progress.LogNames(), (QStringList{QStringLiteral("UPD1.0.0.2.txt"), QStringLiteral("UPD1.0.0.3.txt"),
                                                QStringLiteral("ServiceScripts.txt"),
                                                QStringLiteral("ErrantScripts.txt")}));
    EXPECT_TRUE(progress.Log(QStringLiteral("UPD1.0.0.2.txt")).contains(QStringLiteral("Upd1.0.0.2\\SQL\\020_dict_district_comment.sql")));
    EXPECT_TRUE(progress.Log(QStringLiteral("UPD1.0.0.3.txt")).contains(QStringLiteral("Upd1.0.0.3\\010_dict_district_more.sql")));
    EXPECT_TRUE(progress.Log(QStringLiteral("ErrantScripts.txt")).isEmpty());
    EXPECT_EQ(progress.Items(),
              (QStringList{QStringLiteral("Upd1.0.0.2\\010_dict_district.sql"),
                           QStringLiteral("Upd1.0.0.2\\SQL\\020_dict_district_comment.sql"),
                           QStringLiteral("Upd1.0.0.3\\010_dict_district_more.sql"),
                           QStringLiteral("Upd1.0.0.3\\020_demo_check.dll"),
                           QStringLiteral("Upd1.0.0.3\\030_demo_reports.rbz"),
                           QStringLiteral("Upd1.0.0.3\\040_demo_lobs.bfb")}));
    // The reports are loaded and the LOB package filled their columns.
    EXPECT_EQ(Column(QStringLiteral("select dfm_id from rm_dfm where (dfm_id = 'DEMORPT00001' and report_icon is not null) "
                                    "or (dfm_id = 'DEMORPT00002' and post_script is not null) order by dfm_id")),
              (QStringList{QStringLiteral("DEMORPT00001"), QStringLiteral("DEMORPT00002")}));

    // The service scripts ran: the primary key's index moved to TVL_INDEX.
    EXPECT_EQ(Column(QStringLiteral("select tablespace_name from user_indexes where index_name = 'PK_DICT_DISTRICT'")),
              QStringList{QStringLiteral("TVL_INDEX")});
}

TEST_F(DemoRun, BrokenScriptIsReported)
{
    const QString patch = CopyOfDemoPatch();
    nuvtest::WriteFile(patch + QStringLiteral("/Upd1.0.0.3/020_broken.sql"),
                       "insert into dict_district (district_id, district_name) values (4, null);\n");
    ASSERT_NO_FATAL_FAILURE(OpenPacked(patch));
    ASSERT_TRUE(runner->CheckConditions()) << runner->GetLastMessage().toStdString();
    runner->Execute();

    EXPECT_TRUE(runner->HasErrors());
    const QString errant = progress.Log(QStringLiteral("ErrantScripts.txt"));
    EXPECT_TRUE(errant.contains(QStringLiteral("Upd1.0.0.3\\020_broken.sql"))) << errant.toStdString();
    EXPECT_TRUE(errant.contains(QStringLiteral("ORA-01400"))) << errant.toStdString();
    EXPECT_TRUE(errant.endsWith(QStringLiteral("Модифікація пройшла з помилками \r\n")));
    EXPECT_TRUE(progress.LogNames().contains(QStringLiteral("Versions.txt")));
}

// The verifying variant carries the demo update handler library, which
// here lets the first version folder through and refuses the second.
TEST_F(DemoRun, VerifyingVariantAsksTheUpdateHandler)
{
    qputenv("NUV_DEMO_UH_ANSWERS", "2=true,false");
    const QString uhLog = Path(QStringLiteral("uh.log"));
    qputenv("NUV_DEMO_UH_LOG", uhLog.toUtf8());
    TUpdateHandlerMethodMapper mapper(Path(QStringLiteral("work")), [&](const QString &fileName) {
        nuvtest::WriteFile(fileName, Win::TResourceBundle::FromFile(bundleFile).Read(Win::RES_PATCH_VERIFIER));
    });
    HandlerVerifier verifier(mapper, QStringLiteral("%1/%2@%3").arg(xe.User, xe.Password, QString()));
    reporter = &verifier;

    ASSERT_NO_FATAL_FAILURE(OpenPacked(nuvtest::SourceDir() + QStringLiteral("/demo/patch"), true));
    ASSERT_TRUE(runner->CheckConditions()) << runner->GetLastMessage().toStdString();
    runner->Execute();
    qunsetenv("NUV_DEMO_UH_ANSWERS");
    qunsetenv("NUV_DEMO_UH_LOG");

    EXPECT_TRUE(runner->HasErrors());
    EXPECT_EQ(verifier.Events.filter(QStringLiteral("Step 0 ")), QStringList{QStringLiteral("Step 0 0 UPD1.0.0.2")});
    EXPECT_EQ(Column(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO'")),
              QStringList{QStringLiteral("1.0.0.2")});
    EXPECT_TRUE(verifier.Log(QStringLiteral("ErrantScripts.txt")).endsWith(QStringLiteral("Модифікація пройшла з помилками \r\n")));
    EXPECT_EQ(QString::fromUtf8(nuvtest::ReadFile(uhLog)),
              QStringLiteral("connect %1@\nevent 2 0 -1 -> true\nevent 2 0 -1 -> false\n").arg(xe.User));
}

} // namespace
