// Version file container and its priority iterator: grouping by sub-folder,
// order of groups by priority key, order of files by name.
#include "Brindlewick/cVersionFileContainer.h"
#include "Platform/Vcl/SysUtils.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// Priorities by upper-cased group name; unknown groups get 0.
class TableChecker : public IPriorityChecker {
public:
    explicit TableChecker(QMap<QString, int> priorities) : m_priorities(std::move(priorities)) {}
    int GetPriority(const QString &directoryName) override
    {
        // Records every lookup, known or unknown, so a test can check which names the container
        // asked for and in what order. The lookup on the next line is case-sensitive, so a table
        // must spell its names in the upper case the container passes.
        asked << directoryName;
        return m_priorities.value(directoryName, 0);
    }
    int GetLevelCount() override { return 1; }
    bool IsServiceScript(const QString &) override { return false; }
    QString GetCurrentVersion() override { return QStringLiteral("1.0.0.1"); }

    QStringList asked;

private:
    QMap<QString, int> m_priorities;
};

QStringList Names(const TVersionFileList &files)
{
    QStringList names;
    for (const TVersionFile &f : files)
        names << f.FileName;
    return names;
}

// Walks the whole container: "GROUP: file, file" per group, in order.
QStringList Walk(TcVersionFileContainer &c)
{
    QStringList out;
    auto it = c.GetIterator();
    QString group, key;
    TVersionFileList files;
    // First has to succeed before the loop, and it asserts on an empty container, so Walk needs a
    // container with at least one file.
    it->First(group, files, key);
    out << group + QStringLiteral(": ") + Names(files).join(QStringLiteral(", "));
    // One variable serves as the current key and receives the next one, so each pass continues
    // from the group just listed. When Next answers false the walk ends, and the last group has
    // already been written.
    while (it->Next(key, group, files, key))
        out << group + QStringLiteral(": ") + Names(files).join(QStringLiteral(", "));
    return out;
}

TEST(VersionFileContainer, GroupsRunByPriorityAndFilesByName)
{
    TableChecker checker({{QStringLiteral("UPD1.0.0.2"), 10}, {QStringLiteral("SQL"), 5}});
    TcVersionFileContainer c(&checker);
    c.SetDefaultGroup(QStringLiteral("UPD1.0.0.2"));
    c.AddFile(QStringLiteral("020_B.SQL"), 1);
    c.AddFile(QStringLiteral("010_A.SQL"), 2);
    c.AddFile(QStringLiteral("SQL\\005_X.SQL"), 3);
    c.AddFile(QStringLiteral("100_C.RBZ"), 4);

    // Priority 5 gives the key 0000005 and priority 10 gives 0000010, so SQL comes first although
    // its file was added third. Inside the default group, 010_A moves ahead of 020_B although it
    // was added after it.
    EXPECT_EQ(Walk(c), (QStringList{QStringLiteral("SQL: 005_X.SQL"),
                                    QStringLiteral("UPD1.0.0.2: 010_A.SQL, 020_B.SQL, 100_C.RBZ")}));
    // Each group's priority is asked once, when the group first appears.
    EXPECT_EQ(checker.asked, (QStringList{QStringLiteral("UPD1.0.0.2"), QStringLiteral("SQL")}));
}

TEST(VersionFileContainer, FilesKeepTheirArchiveIndexWhenSorted)
{
    TcVersionFileContainer c(nullptr);
    c.SetDefaultGroup(QStringLiteral("UPD1.0.0.3"));
    c.AddFile(QStringLiteral("b.sql"), 7);
    c.AddFile(QStringLiteral("A.sql"), 9);
    auto it = c.GetIterator();
    QString group, key;
    TVersionFileList files;
    it->First(group, files, key);
    // Stops the test here if the count is off, because the checks below index files[0] and
    // files[1].
    ASSERT_EQ(files.size(), 2);
    // A.sql was added second with index 9 and sorts first, so the index has to travel with its
    // name and can't be taken from the position in the list.
    EXPECT_EQ(files[0].FileName, QStringLiteral("A.sql"));
    EXPECT_EQ(files[0].ArchiveIndex, 9);
    EXPECT_EQ(files[1].ArchiveIndex, 7);
    EXPECT_EQ(key, QStringLiteral("0000000")); // no checker: priority 0
    // Asking again while the first iterator is still held gives the same object, not a second one.
    // The place in the walk is carried by the key the caller passes to Next.
    EXPECT_EQ(it.get(), c.GetIterator().get());
}

TEST(VersionFileContainer, GroupNamesIgnoreCase)
{
    TcVersionFileContainer c(nullptr);
    c.SetDefaultGroup(QStringLiteral("UPD1.0.0.2"));
    c.AddFile(QStringLiteral("sql\\a.sql"), 0);
    c.AddFile(QStringLiteral("SQL\\b.sql"), 1);
    c.AddFile(QStringLiteral("SQL\\PART2\\c.sql"), 2);
    // The group is the whole directory part, not just its first component: SQL\PART2 stands beside
    // SQL instead of inside it. The default group is missing from the list because no file landed
    // in it.
    EXPECT_EQ(c.GroupNames(), (QStringList{QStringLiteral("SQL"), QStringLiteral("SQL\\PART2")}));
}

TEST(VersionFileContainer, DuplicateFileInOneGroupIsRefused)
{
    TcVersionFileContainer c(nullptr);
    c.SetDefaultGroup(QStringLiteral("UPD1.0.0.2"));
    c.AddFile(QStringLiteral("A.SQL"), 0);
    c.AddFile(QStringLiteral("SQL\\A.SQL"), 1); // another group: fine
    // A try block is used instead of EXPECT_THROW because the message is checked too.
    try {
        // Differs from the entry above only in case, in both folder and file name, and still
        // counts as the same file.
        c.AddFile(QStringLiteral("sql\\a.sql"), 2);
        FAIL() << "duplicate accepted";
    } catch (const EAssertionFailed &e) {
        // Compares only up to the line number, so edits that shift lines in the container's source
        // don't break the test.
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("в патче присутствуют два файла с одинаковым названием!\r\n (cVersionFileContainer.cpp, line ")))
            << e.Message().toStdString();
    }
}

TEST(VersionFileContainer, EmptyPathsAreAssertions)
{
    TcVersionFileContainer c(nullptr);
    c.SetDefaultGroup(QStringLiteral("UPD1.0.0.2"));
    EXPECT_THROW(c.AddFile(QString(), 0), EAssertionFailed);
    // A path that ends in the separator names a group but leaves the file name empty.
    EXPECT_THROW(c.AddFile(QStringLiteral("SQL\\"), 0), EAssertionFailed);
    TcVersionFileContainer noDefault(nullptr);
    // A bare file name has to go to the default group, so SetDefaultGroup must be called before
    // such a file is added.
    EXPECT_THROW(noDefault.AddFile(QStringLiteral("a.sql"), 0), EAssertionFailed);
}

TEST(VersionFileContainer, FirstOnEmptyContainerIsAnAssertion)
{
    TcVersionFileContainer c(nullptr);
    QString group, key;
    TVersionFileList files;
    // First has no answer for "no groups", so a caller must make sure the container holds a file
    // before it starts a walk.
    EXPECT_THROW(c.GetIterator()->First(group, files, key), EAssertionFailed);
}

TEST(VersionFileContainer, NextOnTheLastKeyAnswersFalseAndKeepsOutValues)
{
    TableChecker checker({{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}});
    TcVersionFileContainer c(&checker);
    c.SetDefaultGroup(QStringLiteral("UPD1.0.0.2"));
    c.AddFile(QStringLiteral("A\\1.sql"), 0);
    c.AddFile(QStringLiteral("B\\2.sql"), 1);
    auto it = c.GetIterator();
    QString group, key, next;
    TVersionFileList files;
    it->First(group, files, key);
    // Starting from key 0000001, Next moves to B and puts B's own key, 0000002, into next. That
    // value is the one to pass in the following call.
    ASSERT_TRUE(it->Next(key, group, files, next));
    EXPECT_EQ(group, QStringLiteral("B"));
    QString untouched = QStringLiteral("x");
    // 0000002 is the last key, so this is the normal end of a walk: the answer is false, and the
    // group and key variables keep what they held.
    EXPECT_FALSE(it->Next(next, group, files, untouched));
    EXPECT_EQ(untouched, QStringLiteral("x"));
    EXPECT_EQ(group, QStringLiteral("B"));
    // A key that is not in the index is a programming error.
    EXPECT_THROW(it->Next(QStringLiteral("0000099"), group, files, untouched), EAssertionFailed);
}

TEST(VersionFileContainer, PriorityKeys)
{
    struct Case {
        int priority;
        const char *key;
    };
    // Keys are padded with zeros to at least seven characters and are not cut: 10 becomes 0000010,
    // while 12345678 keeps all eight digits. For a negative number the zeros go in front of the
    // sign, so -5 becomes 00000-5, which as text still sorts before 0000000.
    const Case cases[] = {{0, "0000000"}, {10, "0000010"}, {9999999, "9999999"}, {12345678, "12345678"}, {-5, "00000-5"}};
    for (const Case &c : cases)
        EXPECT_EQ(TcVersionFileContainer::PriorityKey(c.priority), QLatin1String(c.key)) << c.priority;
}

// Keys are ordered as text: an eight-digit priority sorts before a
// seven-digit one whose first digit is larger, so priorities above 9999999
// do not run in numeric order.
TEST(VersionFileContainer, PrioritiesAboveSevenDigitsOrderAsText)
{
    struct Case {
        int low, high;     // low < high
        bool lowRunsFirst; // numeric order kept
    };
    const Case cases[] = {
        {5, 10, true},
        {9999998, 9999999, true},
        {9000000, 12345678, false}, // "12345678" < "9000000"
        {9000000, 10000000, false}, // "10000000" < "9000000"
        {10000000, 20000000, true},
    };
    for (const Case &cs : cases) {
        TableChecker checker({{QStringLiteral("LOW"), cs.low}, {QStringLiteral("HIGH"), cs.high}});
        TcVersionFileContainer c(&checker);
        c.SetDefaultGroup(QStringLiteral("UPD1.0.0.2"));
        // HIGH is added first on purpose, so a result with LOW in front can only come from the
        // keys and not from the order of adding.
        c.AddFile(QStringLiteral("HIGH\\h.sql"), 0);
        c.AddFile(QStringLiteral("LOW\\l.sql"), 1);
        const QStringList order = Walk(c);
        ASSERT_EQ(order.size(), 2);
        EXPECT_EQ(order[0].startsWith(QStringLiteral("LOW")), cs.lowRunsFirst) << cs.low << " vs " << cs.high;
    }
}

// Groups of equal priority run as one group: their files by name, equal
// names by their path below the version folder; nothing is skipped.
TEST(VersionFileContainer, GroupsOfEqualPriorityRunTogetherInNameOrder)
{
    // SQL, RPT and the default group all get the key 0000020 and merge into one step, while LAST
    // gets 0000030. A walk stepping by key could not tell the three apart, so they have to be
    // delivered together.
    TableChecker checker({{QStringLiteral("SQL"), 20},
                          {QStringLiteral("RPT"), 20},
                          {QStringLiteral("UPD1.0.0.2"), 20},
                          {QStringLiteral("LAST"), 30}});
    TcVersionFileContainer c(&checker);
    c.SetDefaultGroup(QStringLiteral("UPD1.0.0.2"));
    c.AddFile(QStringLiteral("SQL\\030_c.sql"), 0);
    c.AddFile(QStringLiteral("RPT\\010_a.rbz"), 1);
    c.AddFile(QStringLiteral("LAST\\001_z.sql"), 2);
    c.AddFile(QStringLiteral("SQL\\020_b.sql"), 3);
    c.AddFile(QStringLiteral("020_B.SQL"), 4);
    c.AddFile(QStringLiteral("RPT\\020_b.sql"), 5);

    // The merged step is reported under SQL, the group that was added first, not under RPT, which
    // comes first by name. Both 020_b.sql files stay in the list, since the ban on duplicates
    // applies within a single group.
    EXPECT_EQ(Walk(c), (QStringList{QStringLiteral("SQL: 010_a.rbz, 020_B.SQL, 020_b.sql, 020_b.sql, 030_c.sql"),
                                    QStringLiteral("LAST: 001_z.sql")}));

    // The three 020 files: the folder's own (020_B.SQL), then RPT\, then SQL\.
    auto it = c.GetIterator();
    QString group, key;
    TVersionFileList files;
    it->First(group, files, key);
    QList<int> indexes;
    for (const TVersionFile &f : files)
        indexes << f.ArchiveIndex;
    // Traced by index: 1 is RPT\010_a, 4 is the folder's own 020_B, 5 is RPT\020_b, 3 is SQL\020_b
    // and 0 is 030_c. Indexes are compared because the names alone can't tell the last two 020
    // files apart.
    EXPECT_EQ(indexes, (QList<int>{1, 4, 5, 3, 0}));
}

} // namespace
