// The leading words SQL*Plus reads a command or its feedback from: the
// same words splitting at blanks gives, only the first ones.
#include "XeStandin/XeScript.h"

#include <gtest/gtest.h>

TEST(ScriptWords, LeadingWordsAreThoseASplitAtBlanksGives)
{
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
    for (const Case &c : cases)
        EXPECT_EQ(xe::LeadingBlankSeparatedWords(QString::fromUtf8(c.Text), c.Count), c.Words) << c.Text;
}
