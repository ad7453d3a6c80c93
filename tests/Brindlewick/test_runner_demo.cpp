// The demo patch end to end up to the run: built by nuv-pack from demo/,
// carried in the patch executable, opened by the runner with the package
// password of its parameters, its settings read, its conditions checked
// against a stand-in database at the demo version, and its version folders
// listed in the order the run takes them.
#include "Brindlewick/cNuvServiceScript.h"
#include "Brindlewick/cParseArchiv.h"
#include "Brindlewick/cRunnerPath.h"
#include "Brindlewick/cVerConditionChecker.h"
#include "Platform/Vcl/IniFiles.h"
#include "Platform/Vcl/Masks.h"
#include "Platform/Win/WinResources.h"
#include "Platform/Xml/XMLDoc.h"
#include "SharedCode6/Lib/dataMain.h"
#include "tests/Brindlewick/test_runner_support.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"
#include "tests/support/XeMainModule.h"

#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>

using namespace runnertest;

namespace {

// What the update algorithm answers the parser for the demo settings: the
// VER_DIR priority for the version folders themselves, the listed
// sub-folders' own priorities.
class SettingsPriorities : public IPriorityChecker {
public:
    // Reads the VER_DIR settings once, at construction, so later GetPriority calls never go back
    // to the document. The runner is kept by reference and must outlive this object.
    explicit SettingsPriorities(TcRunnerPath &runner) : m_runner(runner)
    {
        const TXMLNode verDir = runner.SettingsDocument()->DocumentElement().FindNode(QStringLiteral("ALGORITHM")).FindNode(
            QStringLiteral("VER_DIR"));
        m_mask = verDir.AttributeText(QStringLiteral("MASK"));
        const TXMLNodeList children = verDir.ChildNodes();
        for (int i = 0; i < children.Count(); ++i) {
            // Text directly inside VER_DIR is the priority of the version folders; each child
            // element names a sub-folder and holds that folder's own priority. toInt gives 0 for
            // text that is not a number.
            const TXMLNode n = children.Nodes(i);
            if (n.NodeType() == TNodeType::ntText)
                m_folderPriority = n.NodeValue().trimmed().toInt();
            else if (n.NodeType() == TNodeType::ntElement)
                m_sub.insert(n.NodeName().toUpper(), n.Text().trimmed().toInt());
        }
    }
    // Listed sub-folders are looked up first, with the name upper-cased on both sides so letter
    // case does not matter. Any other name has to be a version folder matching the mask; a
    // mismatch fails the test but still returns a priority, so the parse goes on.
    int GetPriority(const QString &d) override
    {
        if (m_sub.contains(d.toUpper()))
            return m_sub.value(d.toUpper());
        EXPECT_TRUE(MatchesMask(d, m_mask)) << d.toStdString();
        return m_folderPriority;
    }
    int GetLevelCount() override { return 1; }
    bool IsServiceScript(const QString &f) override { return m_scripts.IsServiceScript(f); }
    // Asked of the runner at each call, not captured at construction, so the answer follows
    // SetCurrentVersion.
    QString GetCurrentVersion() override { return m_runner.CurrentVersion(); }

private:
    TcRunnerPath &m_runner;
    QString m_mask;
    int m_folderPriority = 0;
    QMap<QString, int> m_sub;
    TcServiceScripts m_scripts;
};

class DemoPatch : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        // A fatal assertion inside the base SetUp only leaves that function; this wrapper makes
        // this SetUp stop as well instead of packing without a database.
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        const QString demo = nuvtest::SourceDir() + QStringLiteral("/demo");
        const QString exe = Path(QStringLiteral("demo-patch"));
        QProcess pack;
        pack.start(nuvtest::BinDir() + QStringLiteral("/nuv-pack"),
                   {QStringLiteral("--params"), demo + QStringLiteral("/params.ini"), QStringLiteral("--patch"),
                    demo + QStringLiteral("/patch"), QStringLiteral("--version-info"),
                    demo + QStringLiteral("/version-info.ini"), QStringLiteral("--output"), exe});
        // Waits up to two minutes. The result is also false when nuv-pack could not be started, so
        // the exit code below is read only from a process that ended.
        ASSERT_TRUE(pack.waitForFinished(120000));
        ASSERT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().toStdString();

        // The carried archive and parameters, as the patch window writes them.
        const Win::TResourceBundle bundle = Win::TResourceBundle::FromFile(exe);
        archive = Path(QStringLiteral("work/patch.pdt"));
        nuvtest::WriteFile(archive, bundle.Read(Win::RES_PATCH));
        const QString params = Path(QStringLiteral("work/params.ini"));
        nuvtest::WriteFile(params, bundle.Read(Win::RES_PATCH_PARAMS));
        TIniFile ini(params, TIniCodePage::Windows1251);
        packagePassword = ini.ReadString(QStringLiteral("Form"), QStringLiteral("PackagePassword"));
        // The runner's constructor refuses an empty password, so a missing parameter is reported
        // here, at its cause, and not later in Open.
        ASSERT_FALSE(packagePassword.isEmpty());

        dm = nuvtest::LoggedOnMainModule(xe);
    }
    void TearDown() override
    {
        // The main module is released before the base tear-down runs, so that it is not left alive
        // while the fixture's surroundings are taken apart.
        dm.reset();
        nuvtest::NuvTest::TearDown();
    }

    // The runner receives the addresses of fixture members, so it must not outlive the fixture.
    // Runners opened in one test share the same zip object.
    std::unique_ptr<TcRunnerPath> Open()
    {
        return std::make_unique<TcRunnerPath>(&zip, &progress, &connection, packagePassword, archive);
    }

    // The version folders the run would take, in its order (folders by
    // name, groups by priority, items by name).
    QStringList Folders(TcRunnerPath &runner)
    {
        SettingsPriorities checker(runner);
        TcParseArchiv parser(&zip, &checker);
        // The settings file lies in the same archive as the scripts; it is excluded so that it is
        // not parsed as part of the update.
        parser.Exclude(runner.IniFileName());
        TVersionFolderList folders;
        parser.Parse(&folders);
        folders.Sort();
        QStringList out;
        for (int i = 0; i < folders.Count(); ++i) {
            QString group, key;
            TVersionFileList files;
            auto it = folders.Objects(i)->GetIterator();
            // First fills the group, its files and the key. Next is then given that key both as
            // the place to go on from and as the variable for the new one, so key must not be
            // changed inside the loop.
            it->First(group, files, key);
            do {
                for (const TVersionFile &f : files)
                    out << ExtractFolderVersion(folders.Strings(i)) + QLatin1Char(' ') + group + QLatin1Char(' ') +
                               f.FileName;
            } while (it->Next(key, group, files, key));
        }
        return out;
    }

    // Only updates, so the setting's row must already exist in the demo database.
    void SetInstalled(const QString &version)
    {
        TOracleQuery q(dm->ossnMain);
        q.SetSQL(QStringLiteral("update dict_setting set setting_value = :v where setting_id = 'PROGRAM_VERSION_DEMO'"));
        q.DeclareVariable(QStringLiteral("v"), otString);
        q.SetVariable(QStringLiteral("v"), version);
        q.Execute();
    }

    QString archive;
    QString packagePassword;
    std::unique_ptr<TdmMain> dm;
    TVCLZip zip;
    NullProgress progress;
    // Built without a session: GetSession gives null and Connect answers false, which is enough
    // for constructing the runner and reading its settings.
    SessionConnection connection;
};

TEST_F(DemoPatch, OpensChecksAndListsItsFolders)
{
    auto runner = Open();
    EXPECT_EQ(runner->IniFileName(), QStringLiteral("Init.ini"));
    EXPECT_EQ(runner->ProgramName(), QStringLiteral("DEMO"));
    EXPECT_EQ(runner->UpdateType(), UpdateTypeMainProgram);
    // Compared in upper case because the settings and the test instance may spell the user
    // differently.
    EXPECT_EQ(runner->SchemaUser().toUpper(), xe.User.toUpper());
    EXPECT_EQ(runner->RangeBegin(), QStringLiteral("1.0.0.1"));
    EXPECT_EQ(runner->GetTargetVersion(), QStringLiteral("1.0.0.3"));
    EXPECT_EQ(runner->VersionParamName(), QStringLiteral("PROGRAM_VERSION_DEMO"));
    // The cast gives null for a checker of another class, so this proves which one the update type
    // selected.
    EXPECT_TRUE(dynamic_cast<TMainProgrVerConditionChecker *>(runner->VersionChecker()));

    // The demo database holds the version the patch starts from.
    runner->SetCurrentVersion(GetInstalledVersion(*runner));
    EXPECT_EQ(runner->CurrentVersion(), QStringLiteral("1.0.0.1"));
    EXPECT_TRUE(runner->VersionChecker()->Check()) << runner->GetLastMessage().toStdString();

    EXPECT_EQ(Folders(*runner), (QStringList{
                                    QStringLiteral("1.0.0.2 UPD1.0.0.2 010_DICT_DISTRICT.SQL"),
                                    QStringLiteral("1.0.0.2 SQL 020_DICT_DISTRICT_COMMENT.SQL"),
                                    QStringLiteral("1.0.0.3 UPD1.0.0.3 010_DICT_DISTRICT_MORE.SQL"),
                                }));
}

TEST_F(DemoPatch, FoldersAndConditionsFollowTheInstalledVersion)
{
    struct Case {
        const char *installed;
        bool applies;
        QStringList folders;
    };
    const Case cases[] = {
        {"1.0.0.2", true, {"1.0.0.3 UPD1.0.0.3 010_DICT_DISTRICT_MORE.SQL"}},
        {"1.0.0.3", false, {}},
        {"1.0.0.0", false,
         {"1.0.0.2 UPD1.0.0.2 010_DICT_DISTRICT.SQL", "1.0.0.2 SQL 020_DICT_DISTRICT_COMMENT.SQL",
          "1.0.0.3 UPD1.0.0.3 010_DICT_DISTRICT_MORE.SQL"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.installed);
        SetInstalled(QString::fromLatin1(c.installed));
        auto runner = Open();
        // Has to come before both Check and Folders: the parser learns the current version from
        // the runner through SettingsPriorities.
        runner->SetCurrentVersion(GetInstalledVersion(*runner));
        EXPECT_EQ(runner->VersionChecker()->Check(), c.applies);
        if (!c.applies) {
            // A refusal leaves its reason with the runner, quoting the installed version and both
            // ends of the range.
            EXPECT_EQ(runner->GetLastMessage(), QStringLiteral("Поточна версія \"%1\" продукту не потрапляє \r\n"
                                                               "в діапазон модифікації \"1.0.0.1 - 1.0.0.3\"")
                                                    .arg(QString::fromLatin1(c.installed)));
        }
        EXPECT_EQ(Folders(*runner), c.folders);
    }
}

} // namespace
