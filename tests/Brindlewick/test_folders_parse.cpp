// Archive parsing into version folders, and the built-in service scripts.
#include "Brindlewick/cNuvServiceScript.h"
#include "Brindlewick/cParseArchiv.h"
#include "Platform/Vcl/SysUtils.h"
#include "tests/Brindlewick/test_runner_support.h"
#include "tests/support/TestEnv.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace runnertest;

namespace {

// The algorithm's side of the parser: installed version, priorities by
// group name (0 otherwise), service script names from the built-in list.
class Checker : public IPriorityChecker {
public:
    // Names are matched in exact case, so tests must fill the table with upper-cased names. Groups
    // left out all get 0, share one key and therefore run as one merged group.
    int GetPriority(const QString &d) override { return priorities.value(d, 0); }
    int GetLevelCount() override { return 1; }
    bool IsServiceScript(const QString &f) override { return scripts.IsServiceScript(f); }
    QString GetCurrentVersion() override { return current; }

    // Handed out anew on each call, so a test can change it between two Parse calls on the same
    // fixture.
    QString current = QStringLiteral("1.0.0.1");
    QMap<QString, int> priorities;
    TcServiceScripts scripts;
};

// "FOLDER: GROUP[file, file] GROUP[...]" per version folder.
QStringList Describe(TVersionFolderList &folders)
{
    QStringList out;
    for (int i = 0; i < folders.Count(); ++i) {
        QString line = folders.Strings(i) + QLatin1Char(':');
        auto it = folders.Objects(i)->GetIterator();
        QString group, key;
        TVersionFileList files;
        it->First(group, files, key);
        // First has already delivered one group, so the body runs before Next is asked. First
        // asserts on an empty container, so each folder in the list must hold at least one file.
        do {
            QStringList names;
            for (const TVersionFile &f : files)
                names << f.FileName;
            // Both values go into a single arg call, which substitutes them in one pass. With
            // chained calls, a percent sign and digit inside a group name could be taken for a
            // place marker.
            line += QStringLiteral(" %1[%2]").arg(group, names.join(QStringLiteral(", ")));
        } while (it->Next(key, group, files, key));
        out << line;
    }
    return out;
}

// Runs the parser on a real archive written to disk and gives the result back as text lines. The
// zip and the checker are members because the parser receives pointers to them, and because tests
// set up the checker before calling Parse.
class ParseArchive : public nuvtest::NuvTest {
protected:
    QStringList Parse(const QList<QPair<QString, QByteArray>> &entries, const QStringList &exclude = {QStringLiteral("Init.ini")})
    {
        const QString path = Path(QStringLiteral("patch.pdt"));
        // Some tests call Parse several times in a loop with the same path, so the archive of the
        // previous round is removed first.
        QFile::remove(path);
        WriteArchive(path, entries);
        zip.SetZipName(path);
        // Must follow SetZipName and come before parsing, because it loads the entry list of the
        // archive just named.
        zip.ReadZip();
        TcParseArchiv parser(&zip, &checker);
        // Exclusions have to be registered before Parse. A settings entry that isn't excluded
        // counts as a file in the root, which the parser refuses with an assertion.
        for (const QString &e : exclude)
            parser.Exclude(e);
        TVersionFolderList folders;
        parser.Parse(&folders);
        return Describe(folders);
    }

    TVCLZip zip;
    Checker checker;
};

const QList<QPair<QString, QByteArray>> TwoFolders = {
    {QStringLiteral("Init.ini"), "<PATCH/>"},
    {QStringLiteral("Upd1.0.0.2/a.rbz"), "a"},
    {QStringLiteral("Upd1.0.0.3/b.rbz"), "b"},
    {QStringLiteral("Upd1.0.0.10/c.sql"), "c"},
};

TEST_F(ParseArchive, OnlyFoldersNewerThanTheInstalledVersionCount)
{
    struct Case {
        const char *installed;
        QStringList folders;
    };
    const Case cases[] = {
        {"0.0.0.0", {"UPD1.0.0.2", "UPD1.0.0.3", "UPD1.0.0.10"}},
        {"1.0.0.1", {"UPD1.0.0.2", "UPD1.0.0.3", "UPD1.0.0.10"}},
        {"1.0.0.2", {"UPD1.0.0.3", "UPD1.0.0.10"}},
        {"1.0.0.3", {"UPD1.0.0.10"}}, // 10 > 3 as numbers; no upper bound at the range end
        {"1.0.0.10", {}},
        {"2.0", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.installed);
        checker.current = QString::fromLatin1(c.installed);
        QStringList names;
        // Only the part before the first colon is kept, which is the folder name; the groups don't
        // matter in this test.
        for (const QString &line : Parse(TwoFolders))
            names << line.section(QLatin1Char(':'), 0, 0);
        EXPECT_EQ(names, c.folders);
    }
}

TEST_F(ParseArchive, ItemsGoToTheirGroups)
{
    checker.priorities = {{QStringLiteral("UPD1.0.0.2"), 10}, {QStringLiteral("SQL"), 5}};
    // The archive order is 020_b, 005_x, 010_a. SQL has priority 5 and runs before the folder's
    // own files with 10, and those are then sorted by name. The folder name serves as the default
    // group for files lying directly in it, and all names come out in upper case.
    EXPECT_EQ(Parse({{QStringLiteral("Init.ini"), "<PATCH/>"},
                     {QStringLiteral("Upd1.0.0.2/020_b.sql"), "b"},
                     {QStringLiteral("Upd1.0.0.2/sql/005_x.sql"), "x"},
                     {QStringLiteral("Upd1.0.0.2/010_a.sql"), "a"}}),
              QStringList{QStringLiteral("UPD1.0.0.2: SQL[005_X.SQL] UPD1.0.0.2[010_A.SQL, 020_B.SQL]")});
}

TEST_F(ParseArchive, ContainersKeepArchiveIndexes)
{
    const QString path = Path(QStringLiteral("patch.pdt"));
    WriteArchive(path, TwoFolders);
    zip.SetZipName(path);
    zip.ReadZip();
    // The parser is built by hand here because the fixture's Parse returns only text, while this
    // test needs the containers and their indexes.
    TcParseArchiv parser(&zip, &checker);
    parser.Exclude(QStringLiteral("Init.ini"));
    TVersionFolderList folders;
    parser.Parse(&folders);
    ASSERT_EQ(folders.Count(), 3);
    QString group, key;
    TVersionFileList files;
    folders.Objects(1)->GetIterator()->First(group, files, key);
    ASSERT_EQ(files.size(), 1);
    // The container holds upper-cased names, while the archive gives back the entry's own spelling
    // with backslashes. The stored index is what links the two, so it must stay the position in
    // the archive.
    EXPECT_EQ(zip.FullName(files[0].ArchiveIndex), QStringLiteral("Upd1.0.0.3\\b.rbz"));

    // A second parse starts empty: the same folders again, not doubled.
    TVersionFolderList again;
    // The same parser is reused, so the exclusion of Init.ini has to last beyond the first run;
    // otherwise this call would meet a root file and assert.
    parser.Parse(&again);
    EXPECT_EQ(again.Count(), 3);
}

TEST_F(ParseArchive, ServiceScriptNamesAreSkippedAnywhere)
{
    // One service script lies directly in the folder in lower case, the other in a sub-folder in
    // upper case, and both are dropped by file name alone. The SQL group doesn't appear because
    // its only file was skipped.
    EXPECT_EQ(Parse({{QStringLiteral("Init.ini"), "<PATCH/>"},
                     {QStringLiteral("Upd1.0.0.3/930_obj_recompile.sql"), "x"},
                     {QStringLiteral("Upd1.0.0.3/SQL/960_PURGE_RECYCLEBIN.SQL"), "x"},
                     {QStringLiteral("Upd1.0.0.3/010_a.sql"), "a"}}),
              QStringList{QStringLiteral("UPD1.0.0.3: UPD1.0.0.3[010_A.SQL]")});
}

TEST_F(ParseArchive, FolderEntriesAreIgnored)
{
    // Folder entries have a path but no file name, and AddFile answers an empty file name with an
    // assertion, so they must be dropped before they reach a container. The version folder's own
    // group is missing from the result because no file lies directly in it.
    EXPECT_EQ(Parse({{QStringLiteral("Init.ini"), "<PATCH/>"},
                     {QStringLiteral("Upd1.0.0.2/"), QByteArray()},
                     {QStringLiteral("Upd1.0.0.2/SQL/"), QByteArray()},
                     {QStringLiteral("Upd1.0.0.2/SQL/a.sql"), "a"}}),
              QStringList{QStringLiteral("UPD1.0.0.2: SQL[A.SQL]")});
}

// The exclusion holds the settings entry's file name; a settings file in a
// folder has a longer path and runs as an item of that folder.
TEST_F(ParseArchive, SettingsEntryInsideAFolderIsAnItem)
{
    EXPECT_EQ(Parse({{QStringLiteral("Init.ini"), "<PATCH/>"},
                     {QStringLiteral("Upd1.0.0.3/Init.ini"), "<PATCH/>"},
                     {QStringLiteral("Upd1.0.0.3/010_a.sql"), "a"}}),
              QStringList{QStringLiteral("UPD1.0.0.3: UPD1.0.0.3[010_A.SQL, INIT.INI]")});
}

TEST_F(ParseArchive, FilesOutsideVersionFoldersAreAssertions)
{
    struct Case {
        const char *name;
        QList<QPair<QString, QByteArray>> entries;
    };
    const Case cases[] = {
        {"a file in the root", {{QStringLiteral("Init.ini"), "x"}, {QStringLiteral("readme.txt"), "x"}}},
        // a.ini came first and is the settings entry; Init.ini is then a root file
        {"a second settings file", {{QStringLiteral("a.ini"), "x"}, {QStringLiteral("Init.ini"), "x"}}},
        {"a folder without a version", {{QStringLiteral("Init.ini"), "x"}, {QStringLiteral("SQL/a.sql"), "x"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Excludes whatever entry comes first, as the settings entry, so each case fails
            // because of the entry after it or, in the last case, because of the folder name.
            Parse(c.entries, {c.entries.first().first});
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const EAssertionFailed &e) {
            // The refusal can come from the parser or from the path code, so either source name is
            // accepted, and the line number is left open.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Assertion failure (cParseArchiv.cpp, line ")) ||
                        e.Message().startsWith(QStringLiteral("Assertion failure (cRunnerPath.cpp, line ")))
                << e.Message().toStdString();
        }
    }
}

TEST(ServiceScripts, BuiltInScriptsRunInTableOrder)
{
    TcServiceScripts scripts;
    auto it = scripts.GetIterator();
    QStringList names;
    it->First();
    for (;;) {
        // The entry is read before HasNext is asked, and Next is called only after HasNext has
        // said yes. That way the last script is listed too.
        names << it->GetName();
        EXPECT_FALSE(it->GetScript().isEmpty()) << it->GetName().toStdString();
        if (!it->HasNext())
            break;
        it->Next();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("850_move_index.sql"),
                                  QStringLiteral("851_move_blobfiled_into_other_tablespace.sql"),
                                  QStringLiteral("852_rebuild_all_index.sql"), QStringLiteral("930_obj_recompile.sql"),
                                  QStringLiteral("940_analyze_table_dk.sql"), QStringLiteral("960_purge_recyclebin.sql")}));
    // Positions count from 0, so 5 is the sixth and last name in the list above.
    EXPECT_EQ(scripts.Script(5), QStringLiteral("begin execute immediate ('purge recyclebin'); end;"));
    // Every iterator starts on its own.
    EXPECT_EQ(scripts.GetIterator()->GetName(), QStringLiteral("850_move_index.sql"));
}

TEST(ServiceScripts, NamesMatchWithoutCase)
{
    TcServiceScripts scripts;
    EXPECT_TRUE(scripts.IsServiceScript(QStringLiteral("930_OBJ_RECOMPILE.SQL")));
    EXPECT_TRUE(scripts.IsServiceScript(QStringLiteral("850_move_index.sql")));
    // The whole file name has to match, extension included; only case is ignored.
    EXPECT_FALSE(scripts.IsServiceScript(QStringLiteral("930_obj_recompile")));
    EXPECT_FALSE(scripts.IsServiceScript(QStringLiteral("010_a.sql")));
    EXPECT_FALSE(scripts.IsServiceScript(QString()));
}

TEST(ServiceScripts, LoadingATable)
{
    struct Case {
        const char *name;
        QStringList table;
        QStringList expected; // "name=script"
    };
    // The first string is a count that includes itself, so "2" admits one script and "1" admits
    // none. Each further string is split into name and script at ##. In the duplicate case, A.SQL
    // matches a.sql regardless of case: the first spelling and place stay, and the script becomes
    // A2. A name whose later script is empty is taken out of the list.
    const Case cases[] = {
        {"count limits the strings", {"2", "a.sql##A", "b.sql##B"}, {"a.sql=A"}},
        {"string without separator is ignored", {"3", "no separator", "b.sql##B"}, {"b.sql=B"}},
        {"a name given twice keeps its place and the last script",
         {"4", "a.sql##A1", "b.sql##B", "A.SQL##A2"},
         {"a.sql=A2", "b.sql=B"}},
        {"an empty script removes the name", {"3", "a.sql##A", "a.sql##"}, {}},
        {"the separator's first occurrence splits", {"2", "a.sql##x ## y"}, {"a.sql=x ## y"}},
        {"count 1: nothing", {"1", "a.sql##A"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TcServiceScripts scripts(c.table);
        QStringList got;
        for (int i = 0; i < scripts.Count(); ++i)
            got << scripts.Name(i) + QLatin1Char('=') + scripts.Script(i);
        EXPECT_EQ(got, c.expected);
    }
    // A count that is not a number makes the constructor itself throw, so no half-loaded list can
    // be used.
    EXPECT_THROW(TcServiceScripts(QStringList{QStringLiteral("seven")}), EConvertError);
}

TEST(ServiceScripts, IteratorOverAnEmptyList)
{
    TcServiceScripts scripts(QStringList{QStringLiteral("1")});
    auto it = scripts.GetIterator();
    // Unlike First on a version file container, this call accepts an empty list. The loop used for
    // the built-in scripts would make one pass here with an empty name and script, so a caller
    // that may meet an empty list has to check for that.
    it->First();
    EXPECT_FALSE(it->HasNext());
    EXPECT_EQ(it->GetName(), QString());
    EXPECT_EQ(it->GetScript(), QString());
}

} // namespace
