// Synonyms across schemas: a name is the schema's own object, else its
// private synonym, else a public synonym; public synonyms need the DBA role
// or CREATE PUBLIC SYNONYM; the dictionary views show each kind.
#include "tests/XeStandin/XeFixture.h"

// Checks name resolution between two schemas with three open sessions: sys gives privileges, demo
// owns the objects, and user reaches them as DOC_USER. SetUp puts a different text in each of
// demo's two tables, so the value a select returns tells which object a name led to. The tests
// then add, replace and drop synonyms and watch the same name change its meaning in sessions that
// are already open. Privileges are granted partway through some tests, so the order of statements
// there is part of what is checked.
class Synonyms : public XeFixture {
protected:
    void SetUp() override
    {
        XeFixture::SetUp();
        sys = Logon(QStringLiteral("SYS"), xe.SysPassword, QString(), true);
        // The account has to exist and hold CONNECT before the logon as DOC_USER at the end of
        // SetUp.
        Run(*sys, QStringLiteral("create user doc_user identified by docpw"));
        Run(*sys, QStringLiteral("grant connect, resource to doc_user"));
        demo = Logon();
        Run(*demo, QStringLiteral("create table doc_a (v varchar2(10))"));
        Run(*demo, QStringLiteral("insert into doc_a values ('demo a')"));
        Run(*demo, QStringLiteral("create table doc_b (v varchar2(10))"));
        Run(*demo, QStringLiteral("insert into doc_b values ('demo b')"));
        // Other sessions see these rows only once they are committed, and DOC_USER reads them from
        // a session of its own.
        demo->Commit();
        // What Oracle asks of the other user; a synonym grants nothing.
        Run(*demo, QStringLiteral("grant select, insert, update on doc_a to doc_user"));
        Run(*demo, QStringLiteral("grant select on doc_b to doc_user"));
        user = Logon(QStringLiteral("DOC_USER"), QStringLiteral("docpw"));
    }
    std::unique_ptr<xe::XeSession> sys;
    std::unique_ptr<xe::XeSession> demo;
    std::unique_ptr<xe::XeSession> user;
};

TEST_F(Synonyms, OwnObjectThenPrivateThenPublicSynonym)
{
    // 1031 is insufficient privileges. The grant that follows works in demo's open session,
    // without a new logon.
    EXPECT_EQ(ErrorCode([&] { Run(*demo, QStringLiteral("create public synonym doc_name for doc_a")); }), 1031);
    Run(*sys, QStringLiteral("grant create public synonym to demo"));
    Run(*demo, QStringLiteral("create public synonym doc_name for doc_a"));
    EXPECT_EQ(Value(*user, QStringLiteral("select v from doc_name")).toString(), QStringLiteral("demo a"));

    // A private synonym may carry the name of a public one, as the two live in different
    // namespaces. For DOC_USER it hides the public one, so the same select turns from 'demo a' to
    // 'demo b'.
    Run(*user, QStringLiteral("create synonym doc_name for demo.doc_b"));
    EXPECT_EQ(Value(*user, QStringLiteral("select v from doc_name")).toString(), QStringLiteral("demo b"));
    // The owner itself has no private synonym of that name: the public one.
    EXPECT_EQ(Value(*demo, QStringLiteral("select v from doc_name")).toString(), QStringLiteral("demo a"));

    // The private synonym has to go first: within one schema, tables and private synonyms share a
    // namespace, and the create table would fail on the name.
    Run(*user, QStringLiteral("drop synonym doc_name"));
    Run(*user, QStringLiteral("create table doc_name (v varchar2(10))"));
    Run(*user, QStringLiteral("insert into doc_name values ('own')"));
    EXPECT_EQ(Value(*user, QStringLiteral("select v from doc_name")).toString(), QStringLiteral("own"));
    // The public synonym was there all along, merely hidden, so dropping the table brings 'demo a'
    // back without creating anything.
    Run(*user, QStringLiteral("drop table doc_name"));
    EXPECT_EQ(Value(*user, QStringLiteral("select v from doc_name")).toString(), QStringLiteral("demo a"));

    // A public synonym is replaced only with OR REPLACE, and dropped by who may.
    EXPECT_EQ(ErrorCode([&] { Run(*demo, QStringLiteral("create public synonym doc_name for doc_b")); }), 955);
    // The replacement reaches the other session's next select: doc_name now gives 'demo b' to
    // DOC_USER, who has no object of that name left.
    Run(*demo, QStringLiteral("create or replace public synonym doc_name for doc_b"));
    EXPECT_EQ(Value(*user, QStringLiteral("select v from doc_name")).toString(), QStringLiteral("demo b"));
    // Being able to read through a public synonym does not include the right to drop it.
    EXPECT_EQ(ErrorCode([&] { Run(*user, QStringLiteral("drop public synonym doc_name")); }), 1031);
    Run(*demo, QStringLiteral("drop public synonym doc_name"));
    // No doc_name of any kind is left, so this is 942, an unknown table. A synonym that still
    // exists but has lost its object gives 980 instead.
    EXPECT_EQ(ErrorCode([&] { Run(*user, QStringLiteral("select v from doc_name")); }), 942);
}

TEST_F(Synonyms, ChangesAndCallsGoToTheObjectOfAnotherSchema)
{
    Run(*sys, QStringLiteral("grant create public synonym to demo"));
    // The first nextval is 5, which is where the 5 in 'by user5' below comes from.
    Run(*demo, QStringLiteral("create sequence doc_seq start with 5"));
    // (Named with its schema, as patches often write it.)
    Run(*demo, QStringLiteral("create or replace procedure doc_put(p varchar2) is begin insert into demo.doc_a values (p); end;"));
    Run(*demo, QStringLiteral("create or replace function doc_twice(n number) return number is begin return n * 2; end;"));
    Run(*demo, QStringLiteral("create or replace package doc_math is function plus1(n number) return number; end;"));
    Run(*demo, QStringLiteral("create or replace package body doc_math is function plus1(n number) return number is "
                              "begin return n + 1; end; end;"));
    // EXECUTE on doc_twice and doc_math is held back here; the check for error 904 below needs it
    // to be missing.
    Run(*demo, QStringLiteral("grant select on doc_seq to doc_user"));
    Run(*demo, QStringLiteral("grant execute on doc_put to doc_user"));
    Run(*demo, QStringLiteral("create public synonym doc_twice_pub for doc_twice"));
    Run(*demo, QStringLiteral("create public synonym doc_math_pub for doc_math"));
    Run(*demo, QStringLiteral("create public synonym doc_a_pub for doc_a"));
    Run(*demo, QStringLiteral("create public synonym doc_seq_pub for doc_seq"));
    Run(*demo, QStringLiteral("create public synonym doc_put_pub for doc_put"));
    Run(*user, QStringLiteral("insert into doc_a_pub values ('by user')"));
    // One row matches, so one number is drawn: 'by user' || 5 gives 'by user5'.
    Run(*user, QStringLiteral("update doc_a_pub set v = v || doc_seq_pub.nextval where v = 'by user'"));
    // DOC_USER needs EXECUTE on the procedure alone, since a procedure runs with its owner's
    // rights by default. The row lands in demo's table.
    Run(*user, QStringLiteral("begin doc_put_pub('by call'); end;"));
    // Without this commit demo's session would find only its own row in doc_a further down.
    user->Commit();
    // Functions called from SQL through synonyms: EXECUTE on the function itself decides.
    EXPECT_EQ(ErrorCode([&] { Run(*user, QStringLiteral("select doc_twice_pub(4) from dual")); }), 904);
    Run(*demo, QStringLiteral("grant execute on doc_twice to doc_user"));
    Run(*demo, QStringLiteral("grant execute on doc_math to doc_user"));
    // The same call that failed with 904 now gives 4 * 2 = 8; nothing changed but the grant.
    EXPECT_EQ(Value(*user, QStringLiteral("select doc_twice_pub(4) from dual")).toInt(), 8);
    EXPECT_EQ(Value(*user, QStringLiteral("select doc_math_pub.plus1(4) from dual")).toInt(), 5);
    // This private synonym takes the name of the public one but leads to the package. The call
    // below can work only if the private one wins, as the public one leads to a function without a
    // plus1 member: 1 + 1 = 2.
    Run(*user, QStringLiteral("create synonym doc_twice_pub for demo.doc_math"));
    EXPECT_EQ(Value(*user, QStringLiteral("select doc_twice_pub.plus1(1) from dual")).toInt(), 2);
    // The order by fixes the positions checked below: 'by call', 'by user5', 'demo a'.
    const xe::XeResult r = Run(*demo, QStringLiteral("select v from doc_a order by v"));
    // An ASSERT, because the lines below index the rows and must not run on a shorter result.
    ASSERT_EQ(r.Rows.size(), 3);
    EXPECT_EQ(r.Rows[0].value(0).toString(), QStringLiteral("by call"));
    EXPECT_EQ(r.Rows[1].value(0).toString(), QStringLiteral("by user5"));
    EXPECT_EQ(r.Rows[2].value(0).toString(), QStringLiteral("demo a"));
    // The user's own schema got nothing.
    EXPECT_EQ(Value(*user, QStringLiteral("select count(*) from user_tables")).toInt(), 0);
}

TEST_F(Synonyms, DictionaryViewsShowEachKind)
{
    Run(*sys, QStringLiteral("grant create public synonym to demo"));
    Run(*demo, QStringLiteral("create public synonym doc_pub for doc_a"));
    Run(*demo, QStringLiteral("create synonym doc_priv for doc_b"));
    Run(*user, QStringLiteral("create synonym doc_mine for demo.doc_a"));
    // demo created two synonyms, but the public one belongs to PUBLIC, so just DOC_PRIV counts as
    // its own.
    EXPECT_EQ(Value(*demo, QStringLiteral("select count(*) from user_synonyms")).toInt(), 1);
    EXPECT_EQ(Value(*demo, QStringLiteral("select table_name from user_synonyms where synonym_name = 'DOC_PRIV'")).toString(),
              QStringLiteral("DOC_B"));
    // Sorting by owner gives DEMO, DOC_USER, PUBLIC. The filter on DOC% keeps synonyms that the
    // instance may have by itself out of the count.
    const xe::XeResult all = Run(*user, QStringLiteral("select owner, synonym_name, table_owner, table_name from all_synonyms "
                                                       "where synonym_name like 'DOC%' order by owner, synonym_name"));
    ASSERT_EQ(all.Rows.size(), 3);
    EXPECT_EQ(all.Rows[0].value(0).toString() + "." + all.Rows[0].value(1).toString(), QStringLiteral("DEMO.DOC_PRIV"));
    EXPECT_EQ(all.Rows[1].value(0).toString() + "." + all.Rows[1].value(1).toString(), QStringLiteral("DOC_USER.DOC_MINE"));
    // The public synonym is checked with its target too: its owner is PUBLIC, while the table's
    // owner stays DEMO.
    EXPECT_EQ(all.Rows[2].value(0).toString() + "." + all.Rows[2].value(1).toString() + "->" + all.Rows[2].value(2).toString() +
                  "." + all.Rows[2].value(3).toString(),
              QStringLiteral("PUBLIC.DOC_PUB->DEMO.DOC_A"));
    EXPECT_EQ(Value(*sys, QStringLiteral("select count(*) from dba_synonyms where synonym_name like 'DOC%'")).toInt(), 3);
    EXPECT_EQ(Value(*demo, QStringLiteral("select count(*) from user_objects where object_type = 'SYNONYM'")).toInt(), 1);
    EXPECT_EQ(Value(*sys, QStringLiteral("select owner from dba_objects where object_name = 'DOC_PUB'")).toString(),
              QStringLiteral("PUBLIC"));
    // Dropping the object leaves the synonym, which then no longer translates.
    Run(*demo, QStringLiteral("drop table doc_a"));
    // Private and public synonym alike report 980, as the name is still found and only its target
    // is missing.
    EXPECT_EQ(ErrorCode([&] { Run(*user, QStringLiteral("select * from doc_mine")); }), 980);
    EXPECT_EQ(ErrorCode([&] { Run(*user, QStringLiteral("select * from doc_pub")); }), 980);
}
