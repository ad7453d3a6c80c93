// TRUNCATE and COMMENT ON name a table through a synonym as queries do; a
// view left with errors is named as Oracle names it.
#include "tests/XeStandin/XeFixture.h"

// Tests that DDL follows a private synonym to the table behind it. SetUp gives the session a
// two-row table and a synonym for it. The first test sends statements through the synonym and then
// reads the table or the dictionary under the table's own name, so a statement that stopped at the
// synonym would show. Failures are compared by ORA number through ErrorCode, which can also hand
// back the message text.
class SynonymDdl : public XeFixture {
protected:
    void SetUp() override
    {
        XeFixture::SetUp();
        demo = Logon();
        Run(*demo, QStringLiteral("create table doc_t (v varchar2(10))"));
        Run(*demo, QStringLiteral("insert into doc_t values ('a')"));
        Run(*demo, QStringLiteral("insert into doc_t values ('b')"));
        demo->Commit();
        Run(*demo, QStringLiteral("create synonym doc_syn for doc_t"));
    }
    std::unique_ptr<xe::XeSession> demo;
};

TEST_F(SynonymDdl, TruncateAndCommentGoToTheTable)
{
    // SetUp left two rows in doc_t, so a count of 0 shows that the truncate reached the table.
    Run(*demo, QStringLiteral("truncate table doc_syn"));
    EXPECT_EQ(Value(*demo, QStringLiteral("select count(*) from doc_t")).toInt(), 0);

    Run(*demo, QStringLiteral("comment on table doc_syn is 'through the synonym'"));
    Run(*demo, QStringLiteral("comment on column doc_syn.v is 'the value'"));
    // Unquoted names are stored in upper case, so the dictionary has to be asked for DOC_T, not
    // doc_t.
    EXPECT_EQ(Value(*demo, QStringLiteral("select comments from user_tab_comments where table_name = 'DOC_T'")).toString(),
              QStringLiteral("through the synonym"));
    EXPECT_EQ(Value(*demo, QStringLiteral("select comments from user_col_comments where table_name = 'DOC_T' "
                                          "and column_name = 'V'")).toString(),
              QStringLiteral("the value"));
    // The synonym itself has none; a synonym of nothing is ORA-00980.
    EXPECT_EQ(Value(*demo, QStringLiteral("select count(*) from user_tab_comments where table_name = 'DOC_SYN' "
                                          "and comments is not null")).toInt(), 0);
    // Creating a synonym for a missing object is accepted; the error comes when the synonym is
    // used.
    Run(*demo, QStringLiteral("create synonym doc_gone for doc_nothing"));
    EXPECT_EQ(ErrorCode([&] { Run(*demo, QStringLiteral("truncate table doc_gone")); }), 980);
    EXPECT_EQ(ErrorCode([&] { Run(*demo, QStringLiteral("comment on table doc_gone is 'x'")); }), 980);
}

TEST_F(SynonymDdl, AViewWithErrorsIsNamedAsOneName)
{
    Run(*demo, QStringLiteral("create table doc_base (v number)"));
    Run(*demo, QStringLiteral("create view doc_v as select v from doc_base"));
    // The view outlives its base table but can no longer be compiled, so the select fails with
    // 4063 on the view, not with 942 on the table.
    Run(*demo, QStringLiteral("drop table doc_base"));
    QString message;
    EXPECT_EQ(ErrorCode([&] { Run(*demo, QStringLiteral("select * from doc_v")); }, &message), 4063);
    // The whole text is compared: owner and view stand inside one pair of quotes, not as two
    // quoted names.
    EXPECT_EQ(message, QStringLiteral("ORA-04063: view \"DEMO.DOC_V\" has errors"));
}
