// Relocation of archived database files into a target whose files live
// elsewhere, and the inventory's test whether an archive fits the target.
#include "SharedCode6/Class/cMoveScriptGenerator.h"

#include "Platform/Vcl/SysUtils.h"
#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Class/cDBDataStructure.h"
#include "SharedCode6/Class/cDBInformation.h"
#include "tests/SharedCode6/BackupTools.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

using nuvtest::NuvTest;

namespace {

// Feeds TcScriptGenerator two lists of "name=folder,group" entries, the files as archived and the
// files as the target has them, and checks the rename statements, target paths and surplus files
// that come out. The tests build a generator, call Generate(), ask IsMade() and then use the
// getters. The group number separates data files (0), control files (2), temporary files (3) and
// password files (4). ArchiveFit reuses the fixture one level up: CompareWithArchive() answers 0,
// 1 or 2, and with 2 it hands over a generator.
class Relocation : public NuvTest {
protected:
    // A target file map entry for a file that exists (not empty).
    QString Target(const QString &name, const QString &dir, int group)
    {
        // The file needs content, since the generator's constructor refuses an empty target file
        // (see EmptyTargetFileIsRefused).
        nuvtest::WriteFile(Path(dir) + u'/' + name, "data");
        return QStringLiteral("%1=%2,%3").arg(name, Path(dir)).arg(group);
    }
    // Words an entry for the archived side and writes nothing to disk, so dir may be a folder that
    // does not exist, such as "/old". Unlike Target(), it takes dir as it stands: a folder of the
    // test has to be passed through Path().
    QString Source(const QString &name, const QString &dir, int group)
    {
        return QStringLiteral("%1=%2,%3").arg(name, dir).arg(group);
    }
    // The generators get its address, so it has to outlive them. No test here opens a zip with it:
    // the relocation is worked out from the two lists.
    TVCLUnZip archive;
};

TEST_F(Relocation, SameFilesInTheSamePlacesNeedNothing)
{
    const QStringList target{Target("SYSTEM.DBF", "d", 0), Target("CONTROL.DBF", "d", 2)};
    TcScriptGenerator g(&archive, target, target);
    EXPECT_TRUE(g.MapsEqual());
    g.Generate();
    EXPECT_FALSE(g.IsMade());
    QStringList list;
    // With nothing made there is no script to fetch, and asking for one throws instead of giving
    // an empty list. Callers have to ask IsMade() first.
    EXPECT_THROW(g.GetScript(&list), ENotScriptMaked);
}

TEST_F(Relocation, SameDataFileInAnotherFolderIsRenamed)
{
    const QStringList target{Target("SYSTEM.DBF", "new", 0), Target("USERS.DBF", "new", 0),
                             Target("CONTROL.DBF", "new", 2)};
    // USERS.DBF already lies in "new", so it must get no statement. CONTROL.DBF does move but must
    // get none either: a control file's new place shows up in the target paths alone.
    const QStringList source{Source("SYSTEM.DBF", "/old", 0), Source("USERS.DBF", Path("new"), 0),
                             Source("CONTROL.DBF", "/old", 2)};
    TcScriptGenerator g(&archive, source, target);
    g.Generate();
    ASSERT_TRUE(g.IsMade());
    QStringList script, paths, surplus;
    g.GetScript(&script);
    g.GetTargetPaths(&paths);
    g.GetSurplusTargetFiles(&surplus);
    // A statement is one list entry that carries its own line break and the closing slash.
    EXPECT_EQ(script, QStringList{QStringLiteral("ALTER DATABASE RENAME FILE '/old/SYSTEM.DBF' to '%1/SYSTEM.DBF'\r\n/")
                                      .arg(Path("new"))});
    EXPECT_TRUE(paths.contains(QStringLiteral("SYSTEM.DBF=%1/SYSTEM.DBF").arg(Path("new"))));
    EXPECT_TRUE(paths.contains(QStringLiteral("CONTROL.DBF=%1/CONTROL.DBF").arg(Path("new"))));
    EXPECT_TRUE(paths.contains(QStringLiteral("USERS.DBF=%1/USERS.DBF").arg(Path("new"))));
    EXPECT_TRUE(surplus.isEmpty());
}

TEST_F(Relocation, FilesTheTargetLacksGoWhereMostOfTheirKindLive)
{
    // Two target files have no partner in the source: EXTRA.DBF and TEMP.DBF have to come out as
    // surplus. The source in turn brings NEW.DBF and TEMP2.DBF, which the target lacks.
    const QStringList target{Target("A.DBF", "main", 0), Target("B.DBF", "main", 0), Target("C.DBF", "side", 0),
                             Target("TEMP.DBF", "tmp", 3), Target("CONTROL.DBF", "main", 2),
                             Target("EXTRA.DBF", "side", 0)};
    const QStringList source{Source("A.DBF", Path("main"), 0), Source("B.DBF", Path("main"), 0),
                             Source("C.DBF", Path("side"), 0), Source("NEW.DBF", "/arch", 0),
                             Source("TEMP2.DBF", "/arch", 3), Source("CONTROL.DBF", Path("main"), 2)};
    TcScriptGenerator g(&archive, source, target);
    g.Generate();
    ASSERT_TRUE(g.IsMade());
    QStringList script, surplus;
    g.GetScript(&script);
    g.GetSurplusTargetFiles(&surplus);
    // "main" holds two data files, "side" two as well (C and EXTRA): the
    // folder met first wins the tie.
    EXPECT_EQ(script, (QStringList{
                          QStringLiteral("ALTER DATABASE RENAME FILE '/arch/NEW.DBF' to '%1/NEW.DBF'\r\n/").arg(Path("main")),
                          QStringLiteral("ALTER DATABASE RENAME FILE '/arch/TEMP2.DBF' to '%1/TEMP2.DBF'\r\n/").arg(Path("tmp")),
                      }));
    EXPECT_EQ(surplus, (QStringList{Path("side/EXTRA.DBF"), Path("tmp/TEMP.DBF")}));
}

// A data file with no namesake is given a folder, but a control file with no namesake stops
// Generate() with an exception, even though both lists name the same folder.
TEST_F(Relocation, ControlFilesMustMatchByName)
{
    const QStringList target{Target("SYSTEM.DBF", "d", 0), Target("CONTROL.DBF", "d", 2)};
    const QStringList source{Source("SYSTEM.DBF", Path("d"), 0), Source("CONTROL01.CTL", Path("d"), 2)};
    TcScriptGenerator g(&archive, source, target);
    EXPECT_THROW(g.Generate(), EDoesntLikeCntrFile);
}

TEST_F(Relocation, PasswordFileListedTwiceMakesARelocationWithoutStatements)
{
    const QStringList target{Target("SYSTEM.DBF", "d", 0), Target("PWDXE.ora", "h", 4)};
    // The folder ends in a slash here, the form in which backup.inf stores the password file's
    // folder, while Target() writes it without one.
    const QString pwd = QStringLiteral("PWDXE.ora=%1/,4").arg(Path("h"));
    const QStringList source{Source("SYSTEM.DBF", Path("d"), 0), pwd, pwd};
    TcScriptGenerator g(&archive, source, target);
    g.Generate();
    // IsMade() and an empty script go together here, so an empty script must not be read as "no
    // relocation".
    ASSERT_TRUE(g.IsMade());
    QStringList script;
    g.GetScript(&script);
    EXPECT_TRUE(script.isEmpty());
}

TEST_F(Relocation, EmptyTargetFileIsRefused)
{
    nuvtest::WriteFile(Path("d/EMPTY.DBF"), QByteArray());
    const QStringList target{QStringLiteral("EMPTY.DBF=%1,0").arg(Path("d"))};
    // The check sits in the constructor, so the exception comes before Generate() could be called.
    EXPECT_THROW(TcScriptGenerator(&archive, target, target), EAssertionFailed);
}

TEST(GroupPath, CountsRankAsTexts)
{
    // The constructor already counts its folder once, so the nine calls below bring "/ten" to 10.
    // "/nine" starts from nothing and reaches 9.
    TcGroupPath g(0, QStringLiteral("/ten"));
    for (int i = 1; i < 10; ++i)
        g.AddFolder(QStringLiteral("/ten"));
    for (int i = 0; i < 9; ++i)
        g.AddFolder(QStringLiteral("/nine"));
    EXPECT_EQ(g.Count(0), 10);
    EXPECT_EQ(g.Count(1), 9);
    // Compared as texts, "9" ranks above "10" because the first characters decide, so "/nine" is
    // preferred although its count is lower.
    EXPECT_EQ(g.PreferredFolder(), QStringLiteral("/nine"));
}

class ArchiveFit : public Relocation {
protected:
    // Both sides of a comparison built here share one SYSTEM.DBF entry, so the answer depends on
    // name, version and the express flag alone.
    std::unique_ptr<TcStaticDBInformation> Inventory(const QString &name, const QString &version, bool express)
    {
        return std::make_unique<TcStaticDBInformation>(&params, name, Path("h"), version, QStringLiteral("host"),
                                                       express, QStringList{Target("SYSTEM.DBF", "d", 0)});
    }
    // The inventories keep company with its address, and their messages collect in its aborts
    // list.
    backuptest::Params params;
};

TEST_F(ArchiveFit, RefusesOtherDatabasesAndServers)
{
    // One case below names the database "xe". Where file names are case-sensitive, that is a
    // second password file, so both spellings are written.
    nuvtest::WriteFile(Path("h/database/PWDXE.ora"), "pwd");
    nuvtest::WriteFile(Path("h/database/PWDxe.ora"), "pwd");
    const QString otherDb = QStringLiteral("Архів не являється архівом бази даних даної програми");
    const QString otherServer =
        QStringLiteral("Архів зроблений на версії сервера, що відрізняється \r\nвід встановленого на комп'ютері ");
    // Measured against XE, 10.2.0.1.0, express: another patch level (10.2.0.3.0) still fits, while
    // 11.1.0.6.0 or a differing express flag is refused. The name is compared with its case, so
    // "xe" counts as another database.
    struct Case {
        const char *name, *version;
        bool express;
        int answer;
        QString message;
    } cases[] = {
        {"XE", "10.2.0.3.0", true, 1, QString()},
        {"xe", "10.2.0.1.0", true, 0, otherDb},
        {"XE", "11.1.0.6.0", true, 0, otherServer},
        {"XE", "10.2.0.1.0", false, 0, otherServer},
    };
    for (const Case &c : cases) {
        // The cases share params, so a message left from the case before would spoil the
        // comparison at the end of the loop.
        params.aborts.clear();
        auto archived = Inventory(QStringLiteral("XE"), QStringLiteral("10.2.0.1.0"), true);
        auto target = Inventory(QString::fromLatin1(c.name), QString::fromLatin1(c.version), c.express);
        std::unique_ptr<TcScriptGenerator> generator;
        EXPECT_EQ(archived->CompareWithArchive(target.get(), &archive, &generator), c.answer) << c.name << c.version;
        // Neither a fit (1) nor a refusal (0) hands a generator over, so callers may use it after
        // answer 2 and not otherwise.
        EXPECT_EQ(generator, nullptr);
        EXPECT_EQ(params.aborts, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
}

TEST_F(ArchiveFit, AnotherFolderHandsTheGeneratorOver)
{
    nuvtest::WriteFile(Path("h/database/PWDXE.ora"), "pwd");
    TcStaticDBInformation archived(&params, QStringLiteral("XE"), Path("h"), QStringLiteral("10.2.0.1.0"),
                                   QStringLiteral("host"), true, QStringList{Source("SYSTEM.DBF", "/old", 0)});
    TcStaticDBInformation target(&params, QStringLiteral("XE"), Path("h"), QStringLiteral("10.2.0.1.0"),
                                 QStringLiteral("host"), true, QStringList{Target("SYSTEM.DBF", "new", 0)});
    std::unique_ptr<TcScriptGenerator> generator;
    // Name, version and express flag agree, and the differing folder of SYSTEM.DBF alone turns the
    // answer from 1 into 2.
    ASSERT_EQ(archived.CompareWithArchive(&target, &archive, &generator), 2);
    ASSERT_NE(generator, nullptr);
    QStringList script;
    // No Generate() is needed here: the generator arrives with its script already made, one
    // statement for SYSTEM.DBF.
    generator->GetScript(&script);
    EXPECT_EQ(script.size(), 1);
}

} // namespace
