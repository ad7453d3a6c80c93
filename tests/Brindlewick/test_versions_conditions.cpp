// The version registry in dict_setting against a stand-in XE instance at
// the demo version: reading settings and the installed version, the range
// and module conditions, the version blocks and the version list.
#include "Brindlewick/cRunnerPath.h"
#include "Brindlewick/cVerConditionChecker.h"
#include "Platform/Doa/OracleScript.h"
#include "SharedCode6/Lib/dataMain.h"
#include "tests/Brindlewick/test_runner_support.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace runnertest;

namespace {

// Tests change dict_setting through the main session and leave the change uncommitted, while
// Committed looks from a second session. The difference between the two views is what shows
// whether a version block has committed.
class Versions : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp only leaves that function. The macro makes this one
        // return too, so no logon is tried without a working instance.
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        dm = std::make_unique<TdmMain>();
        Main()->SetLogonUsername(xe.User);
        Main()->SetLogonPassword(xe.Password);
        Main()->LogOn();
    }
    void TearDown() override
    {
        // The runner goes before the data module, so the main session still exists while the
        // runner is being destroyed.
        runner.reset();
        dm.reset();
        nuvtest::NuvTest::TearDown();
    }

    TOracleSessionEx *Main() { return dm->ossnMain; }

    // Builds a runner from an archive that holds nothing but Init.ini with the given settings.
    // Each call destroys the runner before it, so a reference from an earlier call must not be
    // used afterwards.
    TcRunnerPath &Runner(const Settings &s)
    {
        // The old runner is released before the archive at the same path is removed and written
        // anew.
        runner.reset();
        const QString path = Path(QStringLiteral("patch.pdt"));
        QFile::remove(path);
        WriteArchive(path, {{QStringLiteral("Init.ini"), s.Xml()}});
        // The runner gets pointers to members of the fixture. They are declared before it, so they
        // also outlive it when the fixture is destroyed.
        runner = std::make_unique<TcRunnerPath>(&zip, &progress, &connection, PackagePassword, path);
        return *runner;
    }
    static Settings Module(const QString &mainVersions)
    {
        Settings s;
        s.Type = QStringLiteral("2");
        s.Module = QStringLiteral("Cash");
        s.ParamName = QStringLiteral("PROGRAM_VERSION_CASH");
        s.Begin = QStringLiteral("0.0.0.0");
        s.End = QStringLiteral("1.0.0.2");
        s.MainModule = mainVersions;
        return s;
    }

    // Runs in the main session's open transaction and does not commit; the same goes for Set.
    void Sql(const QString &statement)
    {
        TOracleQuery q(Main());
        q.SetSQL(statement);
        q.Execute();
    }
    // Deleting first leaves one row for the id as spelled. The comparison is exact, so "Twice" and
    // "TWICE" are different ids here and can stand side by side, which ReadDictSetting's test
    // relies on.
    void Set(const QString &id, const QString &value)
    {
        TOracleQuery q(Main());
        q.SetSQL(QStringLiteral("delete from dict_setting where setting_id = :id"));
        q.DeclareVariable(QStringLiteral("id"), otString);
        q.SetVariable(QStringLiteral("id"), id);
        q.Execute();
        // The variable id stays declared when the statement is replaced; only v is new. Both get
        // their values before the second Execute.
        q.SetSQL(QStringLiteral("insert into dict_setting (setting_id, setting_value) values (:id, :v)"));
        q.DeclareVariable(QStringLiteral("v"), otString);
        q.SetVariable(QStringLiteral("id"), id);
        q.SetVariable(QStringLiteral("v"), value);
        q.Execute();
    }
    // The rows as another session sees them: committed work only.
    QMap<QString, QString> Committed(const QString &like)
    {
        TOracleSession other;
        other.SetLogonUsername(xe.User);
        other.SetLogonPassword(xe.Password);
        other.LogOn();
        TOracleQuery q(&other);
        // In a LIKE pattern the underscore also matches any single character, so a pattern such as
        // %VERSION_DEMO is slightly wider than it looks.
        q.SetSQL(QStringLiteral("select setting_id, setting_value from dict_setting where setting_id like :p"));
        q.DeclareVariable(QStringLiteral("p"), otString);
        q.SetVariable(QStringLiteral("p"), like);
        q.Execute();
        // The map sorts by id, so comparisons do not depend on the order in which the rows arrive.
        QMap<QString, QString> rows;
        for (; !q.Eof(); q.Next())
            rows.insert(q.FieldAsString(0), q.FieldAsString(1));
        return rows;
    }
    void RunBlock(const TVersionBlock &block)
    {
        TOracleScript script(Main());
        // The block's values are bound to the script apart from its text, and this must happen
        // before Execute. Quotes inside a version or a key therefore never become part of the
        // statement.
        BindVersionBlock(script, block);
        script.SetText(block.Text);
        EXPECT_TRUE(script.Execute()) << script.Output().toStdString();
    }

    std::unique_ptr<TdmMain> dm;
    TVCLZip zip;
    NullProgress progress;
    SessionConnection connection;
    std::unique_ptr<TcRunnerPath> runner;
};

TEST_F(Versions, ReadDictSetting)
{
    Set(QStringLiteral("Padded_Value"), QStringLiteral("  2.0  "));
    // Oracle stores an empty string as NULL, so this row exists but has no value.
    Set(QStringLiteral("NULL_VALUE"), QString());
    Set(QStringLiteral("Twice"), QStringLiteral("a"));
    Set(QStringLiteral("TWICE"), QStringLiteral("b"));
    struct Case {
        const char *name, *value;
    };
    // A missing row, a NULL value and a doubled id all read as an empty string, so a caller cannot
    // tell them apart. "PADDED_VALUE" finds the row stored as "Padded_Value", which means the
    // stored id is raised to upper case as well as the one asked for.
    const Case cases[] = {
        {"PROGRAM_VERSION_DEMO", "1.0.0.1"},
        {"program_version_demo", "1.0.0.1"}, // ids compare in upper case
        {"PADDED_VALUE", "2.0"},             // values are trimmed
        {"NO_SUCH_SETTING", ""},
        {"NULL_VALUE", ""},
        {"twice", ""},                       // two rows: the block swallows the error
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadDictSetting(QString::fromLatin1(c.name)), QString::fromLatin1(c.value)) << c.name;
}

TEST_F(Versions, InstalledVersion)
{
    // Default settings describe the main program of the demo schema, whose version row is already
    // there.
    EXPECT_EQ(GetInstalledVersion(Runner(Settings())), QStringLiteral("1.0.0.1"));

    // A module that was never installed starts from 0.0.0.0.
    EXPECT_EQ(GetInstalledVersion(Runner(Module(QStringLiteral("1.0.0.1")))), QStringLiteral("0.0.0.0"));

    // The main program's version must be there.
    Settings missing;
    missing.ParamName = QStringLiteral("PROGRAM_VERSION_OTHER");
    try {
        GetInstalledVersion(Runner(missing));
        FAIL() << "no error";
    } catch (const EInitializationAbort &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не вдається з'ясувати версію основної програми.\r\n"
                                              "Можливо оновлення не призначене для цієї бази даних."));
    }
}

TEST_F(Versions, RangeIncludesItsBeginAndExcludesItsEnd)
{
    struct Case {
        const char *current;
        bool passes;
    };
    const Case cases[] = {{"1.0.0.2", true}, {"1.0.0.3", false}, {"1.0.0.1", false}, {"1.0.0.4", false},
                          {"1.0.0.2.5", true}, {"1.0", false}}; // "1.0" equals both ends
    Settings s;
    s.Begin = QStringLiteral("1.0.0.2");
    s.End = QStringLiteral("1.0.0.3");
    TcRunnerPath &r = Runner(s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.current);
        // One runner serves all cases and its messages pile up, so each case measures growth from
        // its own starting count.
        const int before = int(r.Messages().size());
        r.SetCurrentVersion(QString::fromLatin1(c.current));
        EXPECT_EQ(r.VersionChecker()->Check(), c.passes);
        if (c.passes) {
            EXPECT_EQ(r.Messages().size(), before);
        } else {
            // The count is asserted first; otherwise the message of an earlier case could be
            // mistaken for this one's.
            ASSERT_EQ(r.Messages().size(), before + 1);
            EXPECT_EQ(r.GetLastMessage(), QStringLiteral("Поточна версія \"%1\" продукту не потрапляє \r\n"
                                                         "в діапазон модифікації \"1.0.0.2 - 1.0.0.3\"")
                                              .arg(QString::fromLatin1(c.current)));
        }
    }
}

TEST_F(Versions, ModuleNeedsACompatibleMainProgram)
{
    struct Case {
        const char *list;      // MAIN_MODULE as written
        const char *installed; // PROGRAM_VERSION_DEMO, nullptr: no row
        bool passes;
    };
    const Case cases[] = {
        {"1.0.0.5,1.0.0.6", "1.0.0.6", true},
        {"1.0.0.5, 1.0.0.6", "1.0.0.5", true},
        {"1.0.0.5,1.0.0.6", "1.0.0.7", false},
        {"1.0.0.5,1.0.0.6", "1.0.0.06", false}, // text, not version arithmetic
        {"V1.A", "v1.a", true},                  // without regard to case
        {"1.0.0.5,", nullptr, false},            // an empty entry matches nothing
        {"", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + (c.installed ? c.installed : "none"));
        if (c.installed)
            Set(QStringLiteral("PROGRAM_VERSION_DEMO"), QString::fromLatin1(c.installed));
        else
            Sql(QStringLiteral("delete from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO'"));
        // The list is read from Init.ini, so every case needs a runner of its own.
        TcRunnerPath &r = Runner(Module(QString::fromLatin1(c.list)));
        r.SetCurrentVersion(QStringLiteral("0.0.0.0"));
        // The runner hands out the checker by its base type. CheckMainVersion is called directly
        // to test the main program alone, without the range check that Check adds.
        auto *checker = dynamic_cast<TExtModuleConditionChecker *>(r.VersionChecker());
        ASSERT_TRUE(checker);
        EXPECT_EQ(checker->CheckMainVersion(), c.passes);
        if (!c.passes) {
            const QString list = QString::fromLatin1(c.list).remove(QLatin1Char(' '));
            EXPECT_EQ(r.GetLastMessage(),
                      QStringLiteral("Поточна версія (%1) головного програмного модуля є несумісною.\r\nМодуль потребує версій %2")
                          .arg(QString::fromLatin1(c.installed ? c.installed : ""), list));
        }
    }
}

TEST_F(Versions, ModuleChecksTheMainProgramBeforeTheRange)
{
    Set(QStringLiteral("PROGRAM_VERSION_DEMO"), QStringLiteral("1.0.0.7"));
    TcRunnerPath &r = Runner(Module(QStringLiteral("1.0.0.6")));
    r.SetCurrentVersion(QStringLiteral("9.0.0.0")); // outside the range too
    EXPECT_FALSE(r.VersionChecker()->Check());
    ASSERT_EQ(r.Messages().size(), 1) << "the range is not checked after an incompatible main program";
    EXPECT_TRUE(r.GetLastMessage().contains(QStringLiteral("(1.0.0.7)")));

    // The runner stays the same: the main program's version is read again at each Check, so the
    // new value counts at once and the range becomes the reason for refusal.
    Set(QStringLiteral("PROGRAM_VERSION_DEMO"), QStringLiteral("1.0.0.6"));
    EXPECT_FALSE(r.VersionChecker()->Check());
    EXPECT_TRUE(r.GetLastMessage().startsWith(QStringLiteral("Поточна версія \"9.0.0.0\"")));

    // Never installed: 0.0.0.0, inside a range that begins there.
    r.SetCurrentVersion(GetInstalledVersion(r));
    EXPECT_TRUE(r.VersionChecker()->Check());
}

TEST_F(Versions, VersionBlocksRecordTheRunAndCommit)
{
    const QString program = ProgramVersionKey(QStringLiteral("demo"));
    const QString update = UpdateVersionKey(QStringLiteral("demo"));
    EXPECT_EQ(program, QStringLiteral("PROGRAM_VERSION_DEMO"));
    EXPECT_EQ(update, QStringLiteral("UPDATE_VERSION_DEMO"));

    RunBlock(OpeningVersionBlock(QStringLiteral("1.0.0.2"), update));
    EXPECT_EQ(Committed(QStringLiteral("%VERSION_DEMO")),
              (QMap<QString, QString>{{program, QStringLiteral("1.0.0.1")}, {update, QStringLiteral("1.0.0.2")}}));
    RunBlock(ClosingVersionBlock(QStringLiteral("1.0.0.2"), update, program));
    RunBlock(OpeningVersionBlock(QStringLiteral("1.0.0.3"), update));
    RunBlock(ClosingVersionBlock(QStringLiteral("1.0.0.3"), update, program));
    // After the run the target version once more.
    RunBlock(ClosingVersionBlock(QStringLiteral("1.0.0.3"), update, program));
    // The closing block moves the program key to the new version and removes the update key. The
    // last call found no update row to remove and still left the same result.
    EXPECT_EQ(Committed(QStringLiteral("%VERSION_DEMO")), (QMap<QString, QString>{{program, QStringLiteral("1.0.0.3")}}));
}

TEST_F(Versions, ClosingBlockInsertsAMissingProgramKeyInUpperCase)
{
    // No opening block ran, so neither the update row nor the program row exists beforehand.
    RunBlock(ClosingVersionBlock(QStringLiteral("0.0.0.1"), UpdateVersionKey(QStringLiteral("Cash")),
                                 QStringLiteral("program_version_cash")));
    // The pattern covers the update key too, so the single expected row also shows that none was
    // left behind.
    EXPECT_EQ(Committed(QStringLiteral("%CASH")), (QMap<QString, QString>{{QStringLiteral("PROGRAM_VERSION_CASH"), QStringLiteral("0.0.0.1")}}));
}

// Versions come from folder names of the archive: whatever they hold is
// stored as written.
TEST_F(Versions, QuotesInFolderNamesAreStoredVerbatim)
{
    const QString update = UpdateVersionKey(QStringLiteral("demo"));
    // Only the "Upd" prefix is cut off; everything after it counts as the version.
    const QString hostile = ExtractFolderVersion(QStringLiteral("Upd1.0.0.2'; delete from dict_setting; --"));
    EXPECT_EQ(hostile, QStringLiteral("1.0.0.2'; delete from dict_setting; --"));
    RunBlock(OpeningVersionBlock(hostile, update));
    EXPECT_EQ(Committed(update).value(update), hostile);
    RunBlock(ClosingVersionBlock(QStringLiteral("1.0.0.2'x"), update, QStringLiteral("PROGRAM_VERSION_O'DEMO")));
    // The original demo row is still there, so the delete inside the folder name was stored and
    // not run. The quote in the key is kept in the same way, and the update row is gone after the
    // closing block.
    EXPECT_EQ(Committed(QStringLiteral("%DEMO")),
              (QMap<QString, QString>{{QStringLiteral("PROGRAM_VERSION_DEMO"), QStringLiteral("1.0.0.1")},
                                      {QStringLiteral("PROGRAM_VERSION_O'DEMO"), QStringLiteral("1.0.0.2'x")}}));
}

TEST_F(Versions, VersionBlocksCommitWhatCameBefore)
{
    Set(QStringLiteral("ITEM_WORK"), QStringLiteral("done"));
    EXPECT_TRUE(Committed(QStringLiteral("ITEM_WORK")).isEmpty());
    // The block commits the whole transaction of its session, so ITEM_WORK is saved along with the
    // version. Work done earlier in that session cannot be rolled back once a block has run.
    RunBlock(OpeningVersionBlock(QStringLiteral("1.0.0.2"), UpdateVersionKey(QStringLiteral("demo"))));
    EXPECT_EQ(Committed(QStringLiteral("ITEM_WORK")).value(QStringLiteral("ITEM_WORK")), QStringLiteral("done"));
}

TEST_F(Versions, VersionList)
{
    EXPECT_EQ(GetVersionList(), QStringLiteral("Список версій з таблиці налаштувань:\r\nPROGRAM_VERSION_DEMO = 1.0.0.1"));

    Set(QStringLiteral("UPDATE_VERSION_DEMO"), QStringLiteral("1.0.0.2"));
    // Neither of the next two rows may be listed: this one has no value, and OTHER_SETTING is not
    // a version key.
    Set(QStringLiteral("VERSION_WITHOUT_VALUE"), QString());
    Set(QStringLiteral("OTHER_SETTING"), QStringLiteral("x"));
    const QString list = GetVersionList();
    const QString head = QStringLiteral("Список версій з таблиці налаштувань:\r\n");
    ASSERT_TRUE(list.startsWith(head)) << list.toStdString();
    // The heading ends in CR LF but the entries are parted by LF alone. They are sorted before
    // comparing because the test does not count on their order.
    QStringList lines = list.mid(head.size()).split(QLatin1Char('\n'));
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("PROGRAM_VERSION_DEMO = 1.0.0.1"), QStringLiteral("UPDATE_VERSION_DEMO = 1.0.0.2")}));

    // Without a connection the function returns a fixed text instead of throwing. This comes last
    // because the session is not opened again.
    Main()->LogOff();
    EXPECT_EQ(GetVersionList(), QStringLiteral("(помилка при зчитуванні списку версій з таблиці налаштувань)"));
}

} // namespace
