/*
 * Checks the parts of the Oracle layer that need no database: finding bind variables in a
 * statement, telling PL/SQL from plain SQL and building error messages. For the first two, a
 * struct pairs each SQL text with its expected answer and one parameterised test body runs through
 * the table. Separate tests add repeated variables, their positions in the text and the two ways
 * of making an error.
 */
#include "Platform/Doa/OracleError.h"
#include "Platform/Doa/OracleTypes.h"

#include <gtest/gtest.h>

namespace {

struct VariableCase {
    const char *Sql;
    // Names come without the colon, in upper case, once each and in order of first appearance:
    // :result, :x and :RESULT give RESULT and X.
    QStringList Expected;
};

class FindVariablesTable : public ::testing::TestWithParam<VariableCase> {};

TEST_P(FindVariablesTable, FindsTheBindVariablesOracleWould)
{
    const VariableCase &c = GetParam();
    EXPECT_EQ(FindVariables(QString::fromUtf8(c.Sql)), c.Expected) << c.Sql;
}

// A colon does not count inside literals, q-quoted ones included, quoted names or comments, nor in
// := and ::. A doubled quote does not end a literal, an unterminated one hides the rest of the
// text, and a lone colon names nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, FindVariablesTable,
    ::testing::Values(
        VariableCase{"select * from t where a = :a and b = :B", {"A", "B"}},
        VariableCase{"begin :result := f(:x, :RESULT); end;", {"RESULT", "X"}},
        VariableCase{"select ':inquote', 'it''s :still' from t where c = :c", {"C"}},
        VariableCase{"select \"col:x\" from t where d = :d", {"D"}},
        VariableCase{"select 1 -- :comment\nfrom t where e = :e", {"E"}},
        VariableCase{"select /* :block\n :multi */ :f from dual", {"F"}},
        VariableCase{"begin v := 1; w:=2; :g := v; end;", {"G"}},
        VariableCase{"select a::b, :h from dual", {"H"}},
        VariableCase{"select :name$1, :name#2, :a_b from dual", {"NAME$1", "NAME#2", "A_B"}},
        VariableCase{"select q'[it's :not]' , q'{:no}', nq'!:neither!', :yes from dual", {"YES"}},
        VariableCase{"select to_char(sysdate, 'dd.mm.yyyy hh24:mi:ss') from dual", {}},
        VariableCase{"insert into t values (:1, :2)", {"1", "2"}},
        VariableCase{"select :Сума from dual", {"СУМА"}},
        VariableCase{"select 'unterminated :x from dual", {}},
        VariableCase{"select 1 from dual where x = :", {}}));

TEST(FindVariables, ListsDuplicatesOnlyWhenAsked)
{
    const QString sql = QStringLiteral("begin :a := :b; :A := :a + 1; end;");
    EXPECT_EQ(FindVariables(sql), QStringList({"A", "B"}));
    // With the second argument true, each occurrence is listed in text order, still in upper case.
    EXPECT_EQ(FindVariables(sql, true), QStringList({"A", "B", "A", "A"}));
}

TEST(FindVariableRefs, GivesPositionAndLengthOfEachOccurrence)
{
    const QString sql = QStringLiteral("x = :ab and y = :c");
    const QList<TOracleVariableRef> refs = FindVariableRefs(sql);
    ASSERT_EQ(refs.size(), 2);
    // Position points at the colon and Length includes it: :ab starts at 4 and is 3 long. Unlike
    // FindVariables, Name keeps the spelling of the text.
    EXPECT_EQ(sql.mid(refs[0].Position, refs[0].Length), QStringLiteral(":ab"));
    EXPECT_EQ(refs[1].Name, QStringLiteral("c"));
    EXPECT_EQ(sql.mid(refs[1].Position, refs[1].Length), QStringLiteral(":c"));
}

struct KindCase {
    const char *Sql;
    bool PlSql;
    // True for create statements of stored units. An anonymous block is PL/SQL but defines no
    // unit, so it has true and false.
    bool UnitDefinition;
};

class PlSqlKindTable : public ::testing::TestWithParam<KindCase> {};

TEST_P(PlSqlKindTable, TellsBlocksAndUnitsFromSql)
{
    const KindCase &c = GetParam();
    EXPECT_EQ(IsPlSqlText(QString::fromUtf8(c.Sql)), c.PlSql) << c.Sql;
    EXPECT_EQ(IsPlSqlUnitDefinition(QString::fromUtf8(c.Sql)), c.UnitDefinition) << c.Sql;
}

// Leading comments and blanks are skipped, and keywords count only as whole words, so begin_x and
// beginning_is_a_word are not blocks. Tables and views are created by plain SQL.
INSTANTIATE_TEST_SUITE_P(
    Texts, PlSqlKindTable,
    ::testing::Values(KindCase{"begin null; end;", true, false},
                      KindCase{"  -- leading comment\n/* and another */ DECLARE x number; begin null; end;", true, false},
                      KindCase{"create or replace package body p is end;", true, true},
                      KindCase{"CREATE TRIGGER trg before insert on t for each row begin :new.a := 1; end;", true, true},
                      KindCase{"create or replace editionable function f return number is begin return 1; end;", true, true},
                      KindCase{"create type t as object (a number)", true, true},
                      KindCase{"create table begin_x (a number)", false, false},
                      KindCase{"create or replace view v as select 1 a from dual", false, false},
                      KindCase{"beginning_is_a_word", false, false},
                      KindCase{"select 1 from dual", false, false}));

TEST(EOracleError, PrintsTheCodeWithFiveDigits)
{
    const EOracleError e(1017, QStringLiteral("invalid username/password; logon denied"));
    EXPECT_EQ(e.ErrorCode(), 1017);
    EXPECT_EQ(e.Message(), QStringLiteral("ORA-01017: invalid username/password; logon denied"));
    EXPECT_EQ(EOracleError(12560, QStringLiteral("x")).Message(), QStringLiteral("ORA-12560: x"));

    // WithMessage takes the text as it is and adds no prefix, unlike the constructor.
    const EOracleError whole = EOracleError::WithMessage(2291, QStringLiteral("Спочатку додайте запис довідника"));
    EXPECT_EQ(whole.ErrorCode(), 2291);
    EXPECT_EQ(whole.Message(), QStringLiteral("Спочатку додайте запис довідника"));
}

} // namespace
