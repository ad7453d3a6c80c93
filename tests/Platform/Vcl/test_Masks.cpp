/*
 * These tests pin down the wildcard mask language: '*', '?', bracket sets with ranges and '!'
 * negation, and letters compared without case. One table of text, mask and expected answer is run
 * through both the one-shot function and the compiled mask class, so the two cannot drift apart.
 * Separate tests cover masks that cannot be parsed and repeated use of one compiled mask.
 */
#include "Platform/Vcl/Masks.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase {
    const char *text;
    const char *mask;
    bool matches;
};

// Each table row becomes its own test, so one wrong row does not hide the others.
class MaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTable, MatchesWholeText)
{
    const MaskCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const QString mask = QString::fromUtf8(c.mask);
    // The text and mask are streamed because a failed comparison of two bools would not show which
    // row it was.
    EXPECT_EQ(MatchesMask(text, mask), c.matches) << c.text << " against " << c.mask;
    EXPECT_EQ(TMask(mask).Matches(text), c.matches);
}

constexpr const char *kVersionMask = "[0-99].[0-99].[0-99].[0-99]";

INSTANTIATE_TEST_SUITE_P(
    Masks, MaskTable,
    ::testing::Values(
        // The version mask: every bracket is one character.
        MaskCase{"1.0.0.9", kVersionMask, true}, MaskCase{"9.9.9.9", kVersionMask, true},
        MaskCase{"1.0.0.10", kVersionMask, false}, MaskCase{"1.0.0", kVersionMask, false},
        MaskCase{"1.0.0.9 ", kVersionMask, false}, MaskCase{"a.0.0.0", kVersionMask, false},
        MaskCase{"1.0.0.", kVersionMask, false},
        // Version folders and deferred files.
        MaskCase{"Upd1.0.0.2", "Upd*", true}, MaskCase{"UPD1.0.0.2", "upd*", true}, MaskCase{"SQL", "Upd*", false},
        MaskCase{"Upd", "Upd*", true}, MaskCase{"PWDXE.ORA", "PWD*.ORA", true},
        MaskCase{"pwdxe.ora", "PWD*.ORA", true}, MaskCase{"PWDXE.ORA.BAK", "PWD*.ORA", false},
        MaskCase{"SYSTEM.DBF", "*.dbf", true}, MaskCase{"SYSTEM.DBFX", "*.dbf", false},
        // '*' in the middle, several stars, backtracking.
        MaskCase{"abcXYZdef", "abc*def", true}, MaskCase{"abcdef", "abc*def", true},
        MaskCase{"abcde", "abc*def", false}, MaskCase{"abcdefdef", "abc*def", true},
        MaskCase{"aXbYc", "a*b*c", true}, MaskCase{"ab", "a*b*c", false}, MaskCase{"abc", "a**c", true},
        MaskCase{"", "*", true}, MaskCase{"", "", true}, MaskCase{"a", "", false},
        // '?' is exactly one character.
        MaskCase{"abc", "a?c", true}, MaskCase{"ac", "a?c", false}, MaskCase{"abbc", "a?c", false},
        MaskCase{"", "?", false},
        // Sets, ranges, negation; letters ignore case in sets too.
        MaskCase{"b", "[abc]", true}, MaskCase{"d", "[abc]", false}, MaskCase{"Q", "[a-z]", true},
        MaskCase{"q", "[A-Z]", true}, MaskCase{"5", "[a-z]", false}, MaskCase{"5", "[!a-z]", true},
        MaskCase{"q", "[!a-z]", false}, MaskCase{"Q", "[!a-z]", false}, MaskCase{"!", "[!!]", false},
        MaskCase{"x", "[!!]", true}, MaskCase{"-", "[a-]", true}, MaskCase{"-", "[-a]", true},
        MaskCase{"b", "[a-]", false}, MaskCase{"x1", "[a-z][0-9]", true}, MaskCase{"1x", "[a-z][0-9]", false},
        // Cyrillic letters compare without case as well.
        MaskCase{"ПАТЧ.sql", "патч.*", true}, MaskCase{"ґ", "[Ґ]", true}, MaskCase{"Я", "[а-я]", true}));

TEST(Masks, MalformedMasksRaiseWithTheMask)
{
    // In order: a set with no closing bracket, the same after a literal, an empty set, an empty
    // negated set, a reversed range, and an unclosed set after matching text would already have
    // failed on "abc".
    for (const char *mask : {"[abc", "a[", "[]", "[!]", "[z-a]", "Upd[0-9"}) {
        const QString m = QString::fromUtf8(mask);
        try {
            MatchesMask(QStringLiteral("abc"), m);
            ADD_FAILURE() << "no exception for " << mask;
        } catch (const EMaskException &e) {
            EXPECT_TRUE(e.Message().contains(m)) << e.Message().toStdString();
        }
        // The constructor itself must raise, before Matches is called. Braces matter here:
        // TMask(m) as a statement would declare a new variable m instead of building a mask from
        // the text.
        EXPECT_THROW(TMask{m}, Exception) << mask;
    }
}

TEST(Masks, CompiledMaskIsReusable)
{
    const TMask mask(QStringLiteral("Upd*"));
    EXPECT_TRUE(mask.Matches(QStringLiteral("UPD1.0.0.3")));
    // A failed match between two good ones shows that a call leaves nothing behind that changes
    // the next answer.
    EXPECT_FALSE(mask.Matches(QStringLiteral("RPT")));
    EXPECT_TRUE(mask.Matches(QStringLiteral("upd")));
    EXPECT_EQ(mask.Mask(), QStringLiteral("Upd*"));
}

} // namespace
