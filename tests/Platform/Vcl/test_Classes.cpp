/*
 * Pins down a string list in which each entry can carry an object: order, duplicates, lookup, name
 * and value pairs, conversion to and from text, and ownership. Each test fills lists of its own
 * and often checks objects along with texts, because an object has to follow its entry through
 * sorting and copying. Two settings steer much of the behaviour: a sorted list chooses the place
 * of new entries itself and applies the duplicate mode, while an unsorted list ignores that mode.
 */
#include "Platform/Vcl/Classes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

QStringList Texts(const TStringList &list) { return list.ToStringList(); }

TEST(StringList, SortedIgnoresDuplicatesAndKeepsTheFirstObject)
{
    TStringList list;
    list.SetSorted(true);
    EXPECT_EQ(list.Duplicates(), TDuplicates::dupIgnore);
    // The numbers give each text's final place counted from one, so after sorting Objects(0) is 1
    // and Objects(1) is 2.
    list.AddObject(QStringLiteral("b"), 2);
    list.AddObject(QStringLiteral("A"), 1);
    list.AddObject(QStringLiteral("c"), 3);
    // Same text in another case: ignored, answered with the existing index.
    EXPECT_EQ(list.AddObject(QStringLiteral("a"), 99), 0);
    EXPECT_EQ(Texts(list), (QStringList{"A", "b", "c"}));
    EXPECT_EQ(list.Objects(0), 1);
    EXPECT_EQ(list.Objects(1), 2);
    EXPECT_EQ(list.IndexOf(QStringLiteral("B")), 1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("d")), -1);
}

TEST(StringList, SortedAcceptKeepsEqualTextsInOrderAdded)
{
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupAccept);
    list.AddObject(QStringLiteral("x"), 1);
    list.AddObject(QStringLiteral("a"), 2);
    // All spellings of x compare equal, and each new one goes behind those already there. The
    // objects therefore read 1, 3, 4 after the entry for a.
    list.AddObject(QStringLiteral("X"), 3);
    list.AddObject(QStringLiteral("x"), 4);
    EXPECT_EQ(Texts(list), (QStringList{"a", "x", "X", "x"}));
    EXPECT_EQ(list.Objects(1), 1);
    EXPECT_EQ(list.Objects(2), 3);
    EXPECT_EQ(list.Objects(3), 4);
    int index = -1;
    // Find sets the index in both outcomes, so on false it can be used as the place to insert.
    EXPECT_TRUE(list.Find(QStringLiteral("X"), index));
    EXPECT_EQ(index, 1); // the first of the equal entries
    EXPECT_FALSE(list.Find(QStringLiteral("b"), index));
    EXPECT_EQ(index, 1); // where "b" would go
}

TEST(StringList, SortedErrorRefusesDuplicates)
{
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupError);
    list.Add(QStringLiteral("SQL"));
    // The comparison ignores case, so "sql" repeats "SQL". The refused Add leaves the list
    // unchanged.
    EXPECT_THROW(list.Add(QStringLiteral("sql")), EStringListError);
    EXPECT_EQ(list.Count(), 1);
}

TEST(StringList, UnsortedAcceptsDuplicatesWhateverTheMode)
{
    TStringList list;
    list.SetDuplicates(TDuplicates::dupError);
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("a"));
    EXPECT_EQ(list.Count(), 2);
}

TEST(StringList, ObjectsFollowTheirEntriesWhenSorted)
{
    TStringList list;
    list.AddObject(QStringLiteral("020_B.SQL"), 7);
    list.AddObject(QStringLiteral("010_A.SQL"), 3);
    list.AddObject(QStringLiteral("100_C.RBZ"), 5);
    list.Sort();
    EXPECT_EQ(Texts(list), (QStringList{"010_A.SQL", "020_B.SQL", "100_C.RBZ"}));
    EXPECT_EQ(list.Objects(0), 3);
    EXPECT_EQ(list.Objects(1), 7);
    EXPECT_EQ(list.Objects(2), 5);

    TStringList sorted;
    sorted.AddObject(QStringLiteral("b"), 2);
    sorted.AddObject(QStringLiteral("a"), 1);
    // Switching the flag on sorts the entries already present, together with their objects.
    sorted.SetSorted(true);
    EXPECT_EQ(sorted.Strings(0), QStringLiteral("a"));
    EXPECT_EQ(sorted.Objects(0), 1);
}

TEST(StringList, PriorityKeysSortAsText)
{
    // Seven-character keys order numerically; a longer key compares as text.
    TStringList index;
    index.SetSorted(true);
    // "10000000" comes before "2000000" although it is the larger number, because the first
    // characters decide.
    for (const char *key : {"2000000", "0000010", "10000000", "0000005"})
        index.Add(QString::fromLatin1(key));
    EXPECT_EQ(Texts(index), (QStringList{"0000005", "0000010", "10000000", "2000000"}));
}

TEST(StringList, CaseSensitiveSwitch)
{
    TStringList list;
    list.Add(QStringLiteral("ABC"));
    EXPECT_EQ(list.IndexOf(QStringLiteral("abc")), 0);
    // The switch takes effect on a filled list, with no need to add the entries again.
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf(QStringLiteral("abc")), -1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("ABC")), 0);

    TStringList cyr;
    // Ignoring case has to work for Cyrillic letters too, not only for ASCII.
    cyr.Add(QStringLiteral("ПАТЧ"));
    EXPECT_EQ(cyr.IndexOf(QStringLiteral("патч")), 0);
}

TEST(StringList, SortedListRefusesPositionalChanges)
{
    TStringList list;
    list.SetSorted(true);
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("b"));
    // A position or text chosen by the caller could break the order, so all three calls throw and
    // leave the list as it was.
    EXPECT_THROW(list.Insert(0, QStringLiteral("z")), EStringListError);
    EXPECT_THROW(list.SetString(0, QStringLiteral("z")), EStringListError);
    EXPECT_THROW(list.Exchange(0, 1), EStringListError);
    EXPECT_EQ(Texts(list), (QStringList{"a", "b"}));
}

TEST(StringList, IndexErrors)
{
    TStringList list;
    list.Add(QStringLiteral("a"));
    try {
        (void)list.Strings(1);
        FAIL() << "no exception";
    } catch (const EStringListError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (1)"));
    }
    EXPECT_THROW(list.Delete(-1), EStringListError);
    // With one entry, index 2 lies beyond the end and must not leave a gap.
    EXPECT_THROW(list.Insert(2, QStringLiteral("b")), EStringListError);
}

TEST(StringList, NamesAndValues)
{
    TStringList map;
    map.Add(QStringLiteral("SYSTEM.DBF=C:\\oraclexe\\oradata\\XE,0"));
    map.Add(QStringLiteral("no separator"));
    map.Add(QStringLiteral("PWDXE.ora=C:\\home\\database\\,4"));
    EXPECT_EQ(map.Names(0), QStringLiteral("SYSTEM.DBF"));
    // An entry without a separator has an empty name but still keeps its index.
    EXPECT_EQ(map.Names(1), QString());
    EXPECT_EQ(map.ValueFromIndex(2), QStringLiteral("C:\\home\\database\\,4"));
    EXPECT_EQ(map.IndexOfName(QStringLiteral("pwdxe.ORA")), 2);
    EXPECT_EQ(map.Values(QStringLiteral("system.dbf")), QStringLiteral("C:\\oraclexe\\oradata\\XE,0"));
    EXPECT_EQ(map.Values(QStringLiteral("missing")), QString());

    // The name is found regardless of case and the entry keeps its place, but it is rewritten with
    // the spelling given here.
    map.SetValue(QStringLiteral("system.dbf"), QStringLiteral("D:\\x,0"));
    EXPECT_EQ(map.Strings(0), QStringLiteral("system.dbf=D:\\x,0"));
    // An unknown name is appended, here at index 3. Only the first equals sign separates, so the
    // value "v=w" stays whole.
    map.SetValue(QStringLiteral("NEW"), QStringLiteral("v=w"));
    EXPECT_EQ(map.Strings(3), QStringLiteral("NEW=v=w"));
    EXPECT_EQ(map.Values(QStringLiteral("new")), QStringLiteral("v=w"));
    // An empty value removes the entry.
    map.SetValue(QStringLiteral("PWDXE.ORA"), QString());
    EXPECT_EQ(map.IndexOfName(QStringLiteral("PWDXE.ORA")), -1);
    EXPECT_EQ(map.Count(), 3);
}

TEST(StringList, TextUsesCrLf)
{
    TStringList list;
    // CRLF, LF and CR each end a line, and the break at the very end adds no empty entry. Text
    // writes CRLF after each line, the last one included.
    list.SetText(QStringLiteral("a\r\nb\nc\rd\r\n"));
    EXPECT_EQ(Texts(list), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(list.Text(), QStringLiteral("a\r\nb\r\nc\r\nd\r\n"));
    list.SetText(QStringLiteral("a\r\n\r\nb"));
    EXPECT_EQ(Texts(list), (QStringList{"a", "", "b"}));
    list.SetText(QString());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), QString());
}

struct DelimitedCase {
    QStringList items;
    QString text;
};

TEST(StringList, CommaTextQuotesBlanksQuotesAndCommas)
{
    // Items with blanks, quotes or commas are quoted and inner quotes doubled, so a"b becomes
    // "a""b". A single empty item is written as a pair of quotes, because an empty text reads back
    // as no items at all.
    const DelimitedCase cases[] = {
        {{"C:\\oraclexe\\oradata\\XE\\SYSTEM.DBF", "C:\\Program Files\\x.ora"},
         "C:\\oraclexe\\oradata\\XE\\SYSTEM.DBF,\"C:\\Program Files\\x.ora\""},
        {{"a\"b", "c,d", "e"}, "\"a\"\"b\",\"c,d\",e"},
        {{""}, "\"\""},
        {{"a", "", "b"}, "a,,b"},
        {{}, ""},
    };
    for (const DelimitedCase &c : cases) {
        TStringList list;
        list.AddStrings(c.items);
        EXPECT_EQ(list.CommaText(), c.text);
        // The same table is read in reverse, so that writing and parsing stay each other's
        // inverse.
        TStringList back;
        back.SetCommaText(c.text);
        EXPECT_EQ(Texts(back), c.items) << c.text.toStdString();
    }
}

TEST(StringList, ParsingWithoutStrictDelimiterSplitsOnBlanks)
{
    TStringList list;
    // Blanks separate items as the comma does, but blanks around an item add nothing. The comma at
    // the end does add an empty fourth item.
    list.SetCommaText(QStringLiteral(" a b ,c,"));
    EXPECT_EQ(Texts(list), (QStringList{"a", "b", "c", ""}));

    list.SetDelimiter(u';');
    // In strict mode only the delimiter splits. Blanks then belong to the item, and DelimitedText
    // writes them back without quotes.
    list.SetStrictDelimiter(true);
    list.SetDelimitedText(QStringLiteral(" a b ;c"));
    EXPECT_EQ(Texts(list), (QStringList{" a b ", "c"}));
    EXPECT_EQ(list.DelimitedText(), QStringLiteral(" a b ;c"));
}

TEST(StringList, CustomSortSeesTheWholeList)
{
    // Counts compared as decimal texts: 9 ranks above 10.
    TStringList counts;
    counts.AddObject(QStringLiteral("10"), 0);
    counts.AddObject(QStringLiteral("9"), 1);
    counts.AddObject(QStringLiteral("2"), 2);
    // The comparison receives the list and two indexes rather than two texts, so it could also
    // look at the objects.
    counts.CustomSort([](const TStringList &l, int a, int b) { return l.Compare(l.Strings(a), l.Strings(b)); });
    EXPECT_EQ(Texts(counts), (QStringList{"10", "2", "9"}));
    EXPECT_EQ(counts.Objects(2), 1);
}

TEST(StringList, EqualsComparesTextsExactly)
{
    TStringList a;
    TStringList b;
    a.AddStrings(QStringList{"X=1", "Y=2"});
    b.AddStrings(QStringList{"X=1", "Y=2"});
    EXPECT_TRUE(a.Equals(b));
    b.Delete(1);
    // Here case counts, although IndexOf ignores it by default.
    b.Add(QStringLiteral("y=2"));
    EXPECT_FALSE(a.Equals(b));
}

// Counts destructions in an integer outside the list, which must outlive each probe.
struct Probe {
    explicit Probe(int *freed) : freed(freed) {}
    ~Probe() { ++*freed; }
    int *freed;
};

TEST(StringList, OwnedObjectsGoWithTheirEntries)
{
    int freed = 0;
    {
        TStringListOf<std::unique_ptr<Probe>> list;
        list.AddObject(QStringLiteral("b"), std::make_unique<Probe>(&freed));
        // AddObject returns the index of the new entry. The bare pointer owns nothing and serves
        // only to recognise the same object after the sort.
        Probe *a = list.Objects(list.AddObject(QStringLiteral("a"), std::make_unique<Probe>(&freed))).get();
        list.AddObject(QStringLiteral("c"), std::make_unique<Probe>(&freed));
        // The objects are unique_ptrs, so sorting has to move them and must neither copy nor free
        // one.
        list.SetSorted(true);
        EXPECT_EQ(list.Objects(0).get(), a);
        // After the sort index 2 is c, so its probe is the first to be freed.
        list.Delete(2);
        EXPECT_EQ(freed, 1);
        // Ignored duplicate: the new object is freed, the old one stays.
        list.AddObject(QStringLiteral("A"), std::make_unique<Probe>(&freed));
        EXPECT_EQ(freed, 2);
        EXPECT_EQ(list.Objects(0).get(), a);
    }
    // Two were freed above, and the probes of a and b go with the list: 2 + 2 = 4.
    EXPECT_EQ(freed, 4);
}

TEST(StringList, AssignCopiesObjectsAndSortsIntoASortedList)
{
    TStringList source;
    source.AddObject(QStringLiteral("z"), 26);
    source.AddObject(QStringLiteral("a"), 1);
    TStringList copy;
    copy.SetSorted(true);
    // The target's own sorted flag decides the order, so z moves to index 1 and takes 26 along.
    // The source keeps its order.
    copy.Assign(source);
    EXPECT_EQ(Texts(copy), (QStringList{"a", "z"}));
    EXPECT_EQ(copy.Objects(1), 26);
    EXPECT_EQ(Texts(source), (QStringList{"z", "a"}));

    // A plain copy keeps the order and the settings as they are.
    const TStringList same = source;
    EXPECT_TRUE(same.Equals(source));
    EXPECT_FALSE(same.Sorted());
    EXPECT_EQ(same.Objects(0), 26);
}

} // namespace
