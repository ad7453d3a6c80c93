// The leading words SQL*Plus reads a command or its feedback from: the
// same words splitting at blanks gives, only the first ones.
#include "XeStandin/XeScript.h"

#include <gtest/gtest.h>

TEST(ScriptWords, LeadingWordsAreThoseASplitAtBlanksGives)
{
    // Count is an upper limit, not the number expected: " drop table t " asked for 4 words gives
    // 3, and text that is empty or all blanks gives an empty list.
    struct Case {
        const char *Text;
        int Count;
        QStringList Words;
    } cases[] = {
        {"insert into t values (1, 'a b')", 4, {"insert", "into", "t", "values"}},
        {"create\tor\n replace  view v as select 1 from dual", 4, {"create", "or", "replace", "view"}},
        {"  \r\n drop table t  ", 4, {"drop", "table", "t"}},
        {"commit", 2, {"commit"}},
        {"", 4, {}},
        {" \t\n", 4, {}},
        {"set serveroutput on size 10000", 2, {"set", "serveroutput"}},
        {"x\vy\fz", 3, {"x", "y", "z"}},
    };
    // Blanks include tabs, line ends, vertical tabs and form feeds, so "x\vy\fz" is three words.
    // Reading stops at the limit, so what follows "values" in the first case is never returned.
    for (const Case &c : cases)
        EXPECT_EQ(xe::LeadingBlankSeparatedWords(QString::fromUtf8(c.Text), c.Count), c.Words) << c.Text;
}

TEST(ScriptSplit, BlocksAreToldFromStatementsByTheirFirstWords)
{
    using K = xe::XeScriptCommand;
    // Text is the command without its terminator. A SQL statement loses its semicolon; a block
    // keeps the one after end, which belongs to PL/SQL, and loses the line with the slash.
    struct Case {
        const char *Script;
        QList<QPair<K::Kind, QString>> Commands;
    } cases[] = {
        {"insert into t values (1);\ninsert into t values (2);\n",
         {{K::Sql, "insert into t values (1)"}, {K::Sql, "insert into t values (2)"}}},
        {"begin\n  null;\nend;\n/\n", {{K::PlSql, "begin\n  null;\nend;"}}},
        {"BEGIN null; end;\n/\n", {{K::PlSql, "BEGIN null; end;"}}},
        {"declare x number; begin x := 1; end;\n/\n", {{K::PlSql, "declare x number; begin x := 1; end;"}}},
        // The unit's kind on the next line.
        {"create or replace\nprocedure p is begin null; end;\n/\n",
         {{K::PlSql, "create or replace\nprocedure p is begin null; end;"}}},
        {"create table t (x number);\n", {{K::Sql, "create table t (x number)"}}},
        // Names that only begin like the block words are SQL.
        {"begin_t;\nbegins;\ncreated_by;\n", {{K::Sql, "begin_t"}, {K::Sql, "begins"}, {K::Sql, "created_by"}}},
        {"begin1 x;\nbegin$ y;\n", {{K::Sql, "begin1 x"}, {K::Sql, "begin$ y"}}},
        {"<<top>> begin null; end;\n/\n", {{K::PlSql, "<<top>> begin null; end;"}}},
        {"rem a remark\nREMARK another\nset transaction read only;\nset echo on\n",
         {{K::Sql, "set transaction read only"}, {K::SqlPlus, "set echo on"}}},
        {"update t set x = 1\n where y = 2;\n", {{K::Sql, "update t set x = 1\n where y = 2"}}},
    };
    for (const Case &c : cases) {
        // Whole lists are compared, so an extra, missing or reordered command fails. Remarks must
        // yield no command at all. After set it is the second word that decides: transaction makes
        // it SQL, echo a SQL*Plus command that ends at its line without a semicolon.
        QList<QPair<K::Kind, QString>> got;
        for (const xe::XeScriptCommand &command : xe::SplitSqlPlusScript(QString::fromUtf8(c.Script)))
            got << qMakePair(command.K, command.Text);
        EXPECT_EQ(got, c.Commands) << c.Script;
    }
}
