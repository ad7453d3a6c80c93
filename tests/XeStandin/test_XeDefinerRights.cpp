// Stored units run with their owner's names (definer's rights): another
// user's call reads and changes the owner's tables even when the caller has
// tables of the same names; AUTHID CURRENT_USER reads the caller's; the
// caller's names come back however the unit ends; a trigger runs as its owner.
#include "tests/XeStandin/XeFixture.h"

// DEMO and DOC_USER own tables of the same names with different rows, so the row a query returns
// shows in which schema a name was looked up. SetUp creates DOC_USER through SYS, then has DEMO
// create the units and grant them. The tests call these units from several sessions and compare
// the results. Rows written in one session are committed before another session looks for them.
class DefinerRights : public XeFixture {
protected:
    void SetUp() override
    {
        XeFixture::SetUp();
        sys = Logon(QStringLiteral("SYS"), xe.SysPassword, QString(), true);
        Run(*sys, QStringLiteral("create user doc_user identified by docpw"));
        Run(*sys, QStringLiteral("grant connect, resource to doc_user"));
        demo = Logon();
        // DOC_USER can log on only now, as the account and its connect grant must exist first.
        // Logon() without arguments, used above, opens DEMO's session.
        user = Logon(QStringLiteral("DOC_USER"), QStringLiteral("docpw"));
        for (xe::XeSession *s : {demo.get(), user.get()}) {
            Run(*s, QStringLiteral("create table doc_place (v varchar2(20))"));
            Run(*s, QStringLiteral("create table doc_log (v varchar2(40))"));
            s->Commit();
        }
        Run(*demo, QStringLiteral("insert into doc_place values ('demo row')"));
        demo->Commit();
        Run(*user, QStringLiteral("insert into doc_place values ('user row')"));
        user->Commit();
        // max(v) gives exactly one row even from an empty table, so this select into cannot raise
        // no_data_found or too_many_rows.
        Run(*demo, QStringLiteral("create or replace function doc_definer return varchar2 is r varchar2(20); "
                                  "begin select max(v) into r from doc_place; return r; end;"));
        // The body is that of doc_definer, so a different result can come only from the authid
        // clause.
        Run(*demo, QStringLiteral("create or replace function doc_invoker return varchar2 authid current_user is "
                                  "r varchar2(20); begin select max(v) into r from doc_place; return r; end;"));
        // The procedure does not commit: the insert belongs to the caller's transaction.
        Run(*demo, QStringLiteral("create or replace procedure doc_put(p varchar2) is begin insert into doc_place values (p); end;"));
        // No row holds 'none', so the select into raises ORA-01403, and without a handler the
        // error leaves the unit.
        Run(*demo, QStringLiteral("create or replace procedure doc_fail is r varchar2(20); "
                                  "begin select v into r from doc_place where v = 'none'; end;"));
        for (const char *unit : {"doc_definer", "doc_invoker", "doc_put", "doc_fail"})
            Run(*demo, QStringLiteral("grant execute on %1 to doc_user").arg(QLatin1String(unit)));
        // A definer's unit uses its owner's rights and needs no such grant from its caller. The
        // trigger test does need it: there DOC_USER inserts into demo.doc_place directly.
        Run(*demo, QStringLiteral("grant select, insert on doc_place to doc_user"));
    }

    // What the caller's own SQL sees unqualified.
    static QString OwnRows(xe::XeSession &s)
    {
        return Value(s, QStringLiteral("select max(v) from doc_place")).toString();
    }

    std::unique_ptr<xe::XeSession> sys;
    std::unique_ptr<xe::XeSession> demo;
    std::unique_ptr<xe::XeSession> user;
};

TEST_F(DefinerRights, NamesResolveAsTheOwnerOrWithAuthidCurrentUserAsTheCaller)
{
    struct Case {
        const char *sql;
        const char *asDemo;
        const char *asUser;
    };
    const Case cases[] = {
        {"select demo.doc_definer from dual", "demo row", "demo row"},
        {"select demo.doc_invoker from dual", "demo row", "user row"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Value(*demo, QLatin1String(c.sql)).toString(), QLatin1String(c.asDemo)) << c.sql;
        EXPECT_EQ(Value(*user, QLatin1String(c.sql)).toString(), QLatin1String(c.asUser)) << c.sql;
    }
    // The same from a block, and after the caller switched its current schema:
    // the definer's unit does not follow it, the invoker's does.
    QList<xe::XeBind> binds{Bind(QStringLiteral("d"), QVariant()), Bind(QStringLiteral("i"), QVariant())};
    // The definer's unit runs first on purpose of order: if its switch to DEMO outlasted the call,
    // the invoker's unit after it would read 'demo row' into :i.
    user->Execute(QStringLiteral("begin :d := demo.doc_definer; :i := demo.doc_invoker; end;"), binds);
    EXPECT_EQ(binds[0].Value.toString(), QStringLiteral("demo row"));
    EXPECT_EQ(binds[1].Value.toString(), QStringLiteral("user row"));
    // SYS is neither owner, so the two halves of the result come from DEMO as the unit's owner and
    // from DOC_USER as the current schema.
    Run(*sys, QStringLiteral("alter session set current_schema = doc_user"));
    EXPECT_EQ(Value(*sys, QStringLiteral("select demo.doc_definer || ' / ' || demo.doc_invoker from dual")).toString(),
              QStringLiteral("demo row / user row"));
}

TEST_F(DefinerRights, ChangesGoToTheOwnersTableAndTheCallersNamesComeBack)
{
    Run(*user, QStringLiteral("begin demo.doc_put('put by user'); end;"));
    user->Commit();
    EXPECT_EQ(Value(*demo, QStringLiteral("select count(*) from doc_place where v = 'put by user'")).toInt(), 1);
    // One row means only 'user row' is there; an insert resolved in the caller's schema would make
    // it two.
    EXPECT_EQ(Value(*user, QStringLiteral("select count(*) from doc_place")).toInt(), 1);

    // An error leaving the unit, handled or not, leaves the caller in its own schema.
    EXPECT_EQ(ErrorCode([&] { Run(*user, QStringLiteral("begin demo.doc_fail; end;")); }), 1403);
    // DEMO's table now also holds 'put by user', so a session left in DEMO's schema would get that
    // as the maximum instead.
    EXPECT_EQ(OwnRows(*user), QStringLiteral("user row"));
    EXPECT_EQ(Value(*user, QStringLiteral("select sys_context('USERENV', 'CURRENT_SCHEMA') from dual")).toString(),
              QStringLiteral("DOC_USER"));
    QList<xe::XeBind> binds{Bind(QStringLiteral("r"), QVariant())};
    // Here the error is caught inside the block, so the caller's names must be back for the next
    // statement of the same block, not just for the next call.
    user->Execute(QStringLiteral("begin begin demo.doc_fail; exception when no_data_found then null; end; "
                                 "select max(v) into :r from doc_place; end;"),
                  binds);
    EXPECT_EQ(binds[0].Value.toString(), QStringLiteral("user row"));
    // USER in the unit is still who logged on.
    Run(*demo, QStringLiteral("create or replace function doc_who return varchar2 is begin return user; end;"));
    Run(*demo, QStringLiteral("grant execute on doc_who to doc_user"));
    EXPECT_EQ(Value(*user, QStringLiteral("select demo.doc_who from dual")).toString(), QStringLiteral("DOC_USER"));
    // CURRENT_USER is whose rights run: the owner in a definer's unit, the
    // caller in an invoker's one and outside any unit.
    Run(*demo, QStringLiteral("create or replace function doc_rights return varchar2 is "
                              "begin return sys_context('USERENV', 'CURRENT_USER'); end;"));
    Run(*demo, QStringLiteral("create or replace function doc_rights_inv return varchar2 authid current_user is "
                              "begin return sys_context('USERENV', 'CURRENT_USER'); end;"));
    Run(*demo, QStringLiteral("grant execute on doc_rights to doc_user"));
    Run(*demo, QStringLiteral("grant execute on doc_rights_inv to doc_user"));
    EXPECT_EQ(Value(*user, QStringLiteral("select demo.doc_rights from dual")).toString(), QStringLiteral("DEMO"));
    EXPECT_EQ(Value(*user, QStringLiteral("select demo.doc_rights_inv from dual")).toString(), QStringLiteral("DOC_USER"));
    EXPECT_EQ(Value(*user, QStringLiteral("select sys_context('USERENV', 'CURRENT_USER') from dual")).toString(),
              QStringLiteral("DOC_USER"));
}

TEST_F(DefinerRights, TriggerRunsAsItsOwner)
{
    // doc_log is unqualified and exists in both schemas. Resolved for the inserting user, the
    // entry would land in DOC_USER's log, and the count of 0 below would fail.
    Run(*demo, QStringLiteral("create or replace trigger doc_place_trg after insert on doc_place for each row "
                              "begin insert into doc_log values ('logged ' || :new.v); end;"));
    Run(*user, QStringLiteral("insert into demo.doc_place values ('by user')"));
    user->Commit();
    EXPECT_EQ(Value(*demo, QStringLiteral("select v from doc_log")).toString(), QStringLiteral("logged by user"));
    EXPECT_EQ(Value(*user, QStringLiteral("select count(*) from doc_log")).toInt(), 0);
}
