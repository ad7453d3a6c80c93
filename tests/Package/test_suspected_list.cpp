// Suspected constraint lists: keys, equality, assignment and the stored
// "SuspectedItems" property.
#include "Package/cSuspectedErrorsList.h"

#include <QRegularExpression>
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

namespace {

// Checks how suspected items form their keys, how a list holds them, and how the list is stored as
// text. Equality of content decides what Add refuses, and reading a stored list drops repeats by
// the same rule. Ownership moves through unique_ptr: the helper builds an item for the caller, a
// successful Add takes it over and empties the caller's pointer, and a refused one stays with the
// caller.
std::unique_ptr<TSuspectedItem> Item(TSuspectedItemType type, const QString &name, TConstraintType ct, bool deferrable)
{
    auto item = std::make_unique<TSuspectedItem>();
    item->ItemType = type;
    item->ConstraintName = name;
    item->ConstraintType = ct;
    item->Deferrable = deferrable;
    return item;
}

// The strings of the stored property, in order.
QStringList StoredStrings(TSuspectedList &list)
{
    const QString text = WriteProperties(list);
    QStringList out;
    // A string ends at a quote that is not doubled, so 'O''NAME' matches as a whole; the replace
    // below then turns the captured O''NAME into O'NAME.
    QRegularExpression quoted(QStringLiteral("'((?:[^']|'')*)'"));
    for (auto it = quoted.globalMatch(text); it.hasNext();)
        out << it.next().captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
    return out;
}

TEST(SuspectedItem, KeysAndTexts)
{
    EXPECT_EQ(Item(sitSingle, QStringLiteral("FK_A"), ctUnknown, false)->Key(), QStringLiteral("'FK_A'"));
    EXPECT_EQ(Item(sitDouble, QStringLiteral("FK_A"), ctDU, true)->Key(), QStringLiteral("'FK_A':'ctDU = 2292':Deferrable"));
    // The key of a single item leaves the constraint type out even when it is set, here to ctIU; a
    // double item shows it.
    EXPECT_EQ(Item(sitSingle, QStringLiteral("FK_A"), ctIU, true)->Key(), QStringLiteral("'FK_A':Deferrable"));

    TSuspectedItem item;
    item.SetTypeFromText(QStringLiteral("sitSingle"));
    item.SetConstraintTypeFromText(QStringLiteral("anything"));
    EXPECT_EQ(item.ConstraintType, ctUnknown) << "a single item ignores the constraint-type text";
    // The item type has to be set before the constraint text, since it decides whether that text
    // is looked at. A double item demands an exact match, spaces included: 'ctIU = 2291' passes
    // and 'ctIU=2291' raises.
    item.SetTypeFromText(QStringLiteral("sitDouble"));
    item.SetConstraintTypeFromText(QStringLiteral("ctIU = 2291"));
    EXPECT_EQ(item.ConstraintType, ctIU);
    for (const char *bad : {"ctUnknown", "ctIU=2291", ""}) {
        try {
            item.SetConstraintTypeFromText(QLatin1String(bad));
            ADD_FAILURE() << bad;
        } catch (const EAssertionFailed &e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("TSuspectedItem.SetType ("))) << e.what();
        }
    }
    EXPECT_THROW(item.SetTypeFromText(QStringLiteral("sitTriple")), EAssertionFailed);
}

TEST(SuspectedList, AddRefusesEqualItemsAndLeavesThemWithTheCaller)
{
    TSuspectedList list;
    auto a = Item(sitSingle, QStringLiteral("FK_A"), ctUnknown, true);
    EXPECT_EQ(list.Add(a), 0);
    EXPECT_EQ(a, nullptr);
    auto same = Item(sitSingle, QStringLiteral("FK_A"), ctUnknown, true);
    EXPECT_EQ(list.Add(same), -1);
    ASSERT_NE(same, nullptr);
    auto otherCase = Item(sitSingle, QStringLiteral("fk_a"), ctUnknown, true);
    EXPECT_EQ(list.Add(otherCase), 1) << "names compare with case";
    // The refused item is still the caller's and not in the list, so finding it at 0 shows that
    // IndexOf compares content, not addresses.
    EXPECT_EQ(list.IndexOf(*same), 0);
    EXPECT_EQ(list.Key(1), QStringLiteral("'fk_a':Deferrable"));
    list.Delete(0);
    EXPECT_EQ(list.Count(), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(SuspectedList, AssignClonesAndRefusesOtherClasses)
{
    TSuspectedList source;
    auto a = Item(sitDouble, QStringLiteral("FK_A"), ctIU, true);
    source.Add(a);
    TSuspectedList target;
    auto old = Item(sitSingle, QStringLiteral("OLD"), ctUnknown, false);
    target.Add(old);
    target.Assign(source);
    ASSERT_EQ(target.Count(), 1);
    // Different pointers with equal content: the target holds its own copies, and OLD has been
    // replaced rather than kept beside them.
    EXPECT_NE(target.Items(0), source.Items(0));
    EXPECT_TRUE(target.Items(0)->Equals(*source.Items(0)));

    class TOther : public TPersistent {
    } other;
    EXPECT_THROW(target.Assign(other), EConvertError);
}

TEST(SuspectedList, SevenStoredStringsRoundTrip)
{
    // An item takes three strings, plus 'Deferrable' as an optional fourth, so these two take four
    // and three. Whether the string after the third is the mark or the next item's type shows only
    // from its text.
    const QString stored = QStringLiteral("SuspectedItems = (\n  'sitDouble'\n  'FK_A'\n  'ctIU = 2291'\n  'Deferrable'\n"
                                          "  'sitSingle'\n  'FK_B'\n  'ctUnknown')\n");
    TSuspectedList list;
    ReadProperties(list, stored);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Key(0), QStringLiteral("'FK_A':'ctIU = 2291':Deferrable"));
    EXPECT_EQ(list.Key(1), QStringLiteral("'FK_B'"));
    EXPECT_EQ(StoredStrings(list), (QStringList{"sitDouble", "FK_A", "ctIU = 2291", "Deferrable", "sitSingle", "FK_B",
                                                 "ctUnknown"}));
    // The comparison is exact, so line breaks and the two-space indent are part of the stored
    // form.
    EXPECT_EQ(WriteProperties(list), stored);
}

TEST(SuspectedList, StoredFormEdges)
{
    TSuspectedList list;
    EXPECT_EQ(WriteProperties(list), QString()) << "an empty list writes nothing";

    ReadProperties(list, QStringLiteral("SuspectedItems = ('sitSingle' 'FK_A' 'ctUnknown' 'Deferrable' "
                                        "'sitSingle' 'FK_A' 'ctUnknown' 'Deferrable')"));
    EXPECT_EQ(list.Count(), 1) << "an equal item read again is dropped";
    EXPECT_TRUE(list.Items(0)->Deferrable) << "a trailing Deferrable marks the last item";

    // The name holds a quote, which must be doubled on writing for the string not to end after the
    // O.
    auto quote = Item(sitSingle, QStringLiteral("O'NAME"), ctUnknown, false);
    list.Add(quote);
    TSuspectedList copy;
    ReadProperties(copy, WriteProperties(list));
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(1)->ConstraintName, QStringLiteral("O'NAME"));

    // Broken text raises EReadError: an unknown property, an item cut short after two strings, a
    // quote left open. The double item with ctUnknown is well formed, and fails instead on the
    // assertion of the constraint-type setter.
    EXPECT_THROW(ReadProperties(copy, QStringLiteral("Unknown = ('x')")), EReadError);
    EXPECT_THROW(ReadProperties(copy, QStringLiteral("SuspectedItems = ('sitSingle' 'FK_A')")), EReadError);
    EXPECT_THROW(ReadProperties(copy, QStringLiteral("SuspectedItems = ('sitDouble' 'FK_A' 'ctUnknown')")),
                 EAssertionFailed);
    EXPECT_THROW(ReadProperties(copy, QStringLiteral("SuspectedItems = ('sitSingle' 'FK_A")), EReadError);
}

} // namespace
