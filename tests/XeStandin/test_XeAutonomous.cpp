// Autonomous transactions: a unit's COMMIT and ROLLBACK are its own, it
// reads what is committed, its commit is seen by other sessions at once,
// and its caller's work (rows, savepoints, the call's own undo) comes back
// as it was. Changing what the caller holds is ORA-00060.
#include "tests/XeStandin/XeFixture.h"

namespace {

// Checks how an autonomous unit run by XeSession stands beside the open transaction of its caller.
// SetUp makes the tables, two committed items and two procedures with a transaction of their own,
// au_note and au_run. A test typically leaves changes pending in a session, calls a unit, and then
// looks at the rows from that session, from a second one, or after a commit or rollback. Which
// rows are left tells which transaction each change belonged to.
class Autonomous : public XeFixture {
protected:
    void SetUp() override
    {
        // The base class goes first, since Logon needs the instance it prepares.
        XeFixture::SetUp();
        s = Logon();
        // The order counts: au_item comes before the foreign key that refers to it, and au_log
        // before the procedure that writes to it. The two items are committed, so a rollback in a
        // test leads back to "1=one,2=two".
        for (const char *sql : {
                 "create table au_item (id number(10) not null, name varchar2(20), constraint pk_au_item primary key (id))",
                 "create table au_part (id number(10) not null, item_id number(10) not null, "
                 "constraint fk_au_part_item foreign key (item_id) references au_item (id))",
                 "create table au_log (msg varchar2(100))",
                 "insert into au_item values (1, 'one')",
                 "insert into au_item values (2, 'two')",
                 "commit",
                 // The logger every test calls: its own transaction, committed.
                 "create or replace procedure au_note(p_msg varchar2) is pragma autonomous_transaction; "
                 "begin insert into au_log values (p_msg); commit; end;",
                 // Runs any statement in a transaction of its own, then commits.
                 "create or replace procedure au_run(p_sql varchar2) is pragma autonomous_transaction; "
                 "begin execute immediate p_sql; commit; end;",
             })
            Run(*s, QString::fromUtf8(sql));
    }

    // The text is put right after "from", so it is a table name with or without a condition:
    // "au_log" as well as "au_item where id = 3".
    int Count(xe::XeSession &session, const QString &where) { return Value(session, QStringLiteral("select count(*) from ") + where).toInt(); }

    // The items as the session sees them: "1=one,2=two".
    QString Items(xe::XeSession &session)
    {
        QStringList out;
        // Sorted by id, so the state of the table can be compared as one string whatever order the
        // rows are stored in.
        for (const QVariantList &row : Run(session, QStringLiteral("select id, name from au_item order by id")).Rows)
            out << row.value(0).toString() + QLatin1Char('=') + row.value(1).toString();
        return out.join(u',');
    }

    // The session that plays the caller. It lives as long as the fixture object, which is
    // destroyed after TearDown.
    std::unique_ptr<xe::XeSession> s;
};

TEST_F(Autonomous, ASecondSessionSeesTheUnitsCommitAtOnceAndNotTheCallersWork)
{
    // Logged on before the unit commits, so the log row must reach a session that is already open
    // and not just a new one.
    auto other = Logon();
    Run(*s, QStringLiteral("insert into au_item values (3, 'pending')"));
    Run(*s, QStringLiteral("begin au_note('logged'); end;"));
    // The caller still has its transaction open.
    EXPECT_EQ(Count(*other, QStringLiteral("au_log where msg = 'logged'")), 1);
    // The unit's commit must not take the caller's row 3 with it: the other session finds none,
    // while the caller still sees it.
    EXPECT_EQ(Count(*other, QStringLiteral("au_item where id = 3")), 0);
    EXPECT_EQ(Items(*s), QStringLiteral("1=one,2=two,3=pending"));
    // Only the caller's insert is left to undo. The log row was committed by the unit and stays
    // for both sessions.
    s->Rollback();
    EXPECT_EQ(Items(*s), QStringLiteral("1=one,2=two"));
    EXPECT_EQ(Count(*s, QStringLiteral("au_log where msg = 'logged'")), 1);
    EXPECT_EQ(Count(*other, QStringLiteral("au_log")), 1);
}

TEST_F(Autonomous, TheUnitReadsCommittedDataOnly)
{
    // max() yields one row even when no item matches, so the select never fails for want of data,
    // and nvl turns its null into 'none'. The function only reads, so it may return without a
    // commit or rollback.
    Run(*s, QStringLiteral("create or replace function au_seen(p_id number) return varchar2 is "
                           "pragma autonomous_transaction; v varchar2(20); "
                           "begin select nvl(max(name), 'none') into v from au_item where id = p_id; return v; end;"));
    // One change of each kind is pending: the unit must read the old name of item 1, still find
    // the deleted item 2, and not find the new item 3.
    Run(*s, QStringLiteral("update au_item set name = 'changed' where id = 1"));
    Run(*s, QStringLiteral("delete from au_item where id = 2"));
    Run(*s, QStringLiteral("insert into au_item values (3, 'new')"));
    QList<xe::XeBind> binds{Bind(QStringLiteral("a"), QVariant()), Bind(QStringLiteral("b"), QVariant()),
                            Bind(QStringLiteral("c"), QVariant())};
    // Execute is called directly because Run takes its binds by value: what the block assigns to
    // :a, :b and :c would be lost in the copy.
    s->Execute(QStringLiteral("begin :a := au_seen(1); :b := au_seen(2); :c := au_seen(3); end;"), binds);
    EXPECT_EQ(binds[0].Value.toString(), QStringLiteral("one"));
    EXPECT_EQ(binds[1].Value.toString(), QStringLiteral("two"));
    EXPECT_EQ(binds[2].Value.toString(), QStringLiteral("none"));
    EXPECT_EQ(Items(*s), QStringLiteral("1=changed,3=new"));
}

TEST_F(Autonomous, TheCallersRowsSavepointsAndCallUndoComeBack)
{
    // Inserted before the savepoint, so the rollback to it has to leave this row in place, with
    // the name 'before'.
    Run(*s, QStringLiteral("insert into au_item values (3, 'before')"));
    Run(*s, QStringLiteral("savepoint sp"));
    Run(*s, QStringLiteral("update au_item set name = 'after' where id = 3"));
    Run(*s, QStringLiteral("delete from au_item where id = 1"));
    // The unit commits between the savepoint and the rollback to it. If that commit ended the
    // caller's transaction, sp would be gone and the next rollback would fail.
    Run(*s, QStringLiteral("begin au_note('between'); end;"));
    EXPECT_EQ(Items(*s), QStringLiteral("2=two,3=after"));
    // Takes back the new name of item 3 and the deletion of item 1, but not the insert of item 3.
    Run(*s, QStringLiteral("rollback to savepoint sp"));
    EXPECT_EQ(Items(*s), QStringLiteral("1=one,2=two,3=before"));

    // A call that fails after the unit committed undoes its own work only.
    EXPECT_EQ(ErrorCode([&] {
                  // The call changes item 2, lets the unit commit, and then fails. Item 2 must be
                  // 'two' again, while item 3 from the earlier statement and the log row 'in call'
                  // stay.
                  Run(*s, QStringLiteral("begin update au_item set name = 'in call' where id = 2; au_note('in call'); "
                                         "raise_application_error(-20001, 'stop'); end;"));
              }),
              20001);
    EXPECT_EQ(Items(*s), QStringLiteral("1=one,2=two,3=before"));
    // The caller's transaction can still be committed after all this, and the new session then
    // sees item 3.
    s->Commit();
    auto other = Logon();
    EXPECT_EQ(Items(*other), QStringLiteral("1=one,2=two,3=before"));
    // The rows 'between' and 'in call': the failed call did not take its log row away.
    EXPECT_EQ(Count(*other, QStringLiteral("au_log")), 2);
}

TEST_F(Autonomous, TheUnitsRollbackAndUncommittedWorkAreItsOwn)
{
    // A rollback inside the unit ends only what the unit has done so far. The insert after it
    // starts anew and is committed.
    Run(*s, QStringLiteral("create or replace procedure au_undo is pragma autonomous_transaction; "
                           "begin insert into au_log values ('undone'); rollback; insert into au_log values ('kept'); commit; end;"));
    // Returns with its insert neither committed nor rolled back, which is an error raised at the
    // end of the unit.
    Run(*s, QStringLiteral("create or replace procedure au_forget is pragma autonomous_transaction; "
                           "begin insert into au_log values ('forgotten'); end;"));
    // Leaves work open as well, but by an exception: the caller gets the unit's own error 20002
    // and not 6519.
    Run(*s, QStringLiteral("create or replace procedure au_fail is pragma autonomous_transaction; "
                           "begin insert into au_log values ('failed'); raise_application_error(-20002, 'unit fails'); end;"));
    Run(*s, QStringLiteral("insert into au_item values (3, 'caller')"));
    Run(*s, QStringLiteral("begin au_undo; end;"));
    QString message;
    // ORA-06519. The insert of 'forgotten' is undone, and the caller's pending item 3 is not
    // touched by it.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("begin au_forget; end;")); }, &message), 6519);
    EXPECT_TRUE(message.contains(QLatin1String("active autonomous transaction detected and rolled back"))) << message.toStdString();
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("begin au_fail; end;")); }), 20002);
    EXPECT_EQ(Items(*s), QStringLiteral("1=one,2=two,3=caller"));
    // The caller is rolled back before the log is read, so what remains there was committed by a
    // unit. Of the four messages that is only 'kept'.
    s->Rollback();
    QStringList logged;
    for (const QVariantList &row : Run(*s, QStringLiteral("select msg from au_log order by msg")).Rows)
        logged << row.value(0).toString();
    EXPECT_EQ(logged, QStringList{QStringLiteral("kept")});
    EXPECT_EQ(Items(*s), QStringLiteral("1=one,2=two"));
}

TEST_F(Autonomous, TouchingWhatTheCallerHoldsIsADeadlock)
{
    // Unit is placed inside a quoted SQL string, au_run('...'), so its own quotes are doubled:
    // ''unit'' reaches execute immediate as 'unit'. Caller is run as it stands and needs no
    // doubling.
    struct Case {
        const char *Name;
        const char *Caller; // the caller's pending change
        const char *Unit;   // what the unit then runs and commits
    } cases[] = {
        {"update of an updated row", "update au_item set name = 'caller' where id = 1",
         "update au_item set name = ''unit'' where id = 1"},
        {"delete of an updated row", "update au_item set name = 'caller' where id = 1", "delete from au_item where id = 1"},
        {"update of a deleted row", "delete from au_item where id = 2", "update au_item set name = ''unit'' where id = 2"},
        {"the caller's new key", "insert into au_item values (3, 'caller')", "insert into au_item values (3, ''unit'')"},
        {"a child of a deleted parent", "delete from au_item where id = 2", "insert into au_part values (1, 2)"},
    };
    // The cases share one session and its tables, so each must end with the two committed items
    // for the next to start from.
    for (const Case &c : cases) {
        Run(*s, QString::fromUtf8(c.Caller));
        const QString before = Items(*s);
        // The caller cannot go on until the unit returns, and the unit would have to wait for the
        // caller's transaction to end. That holds also for the new key 3, which the unit cannot
        // see, and for the child row, whose parent may or may not stay deleted.
        EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("begin au_run('%1'); end;").arg(QString::fromUtf8(c.Unit))); }), 60)
            << c.Name;
        // The caller's work is as it left it, and nothing of the unit's stays.
        EXPECT_EQ(Items(*s), before) << c.Name;
        // Items does not cover au_part, where the last case tries to insert.
        EXPECT_EQ(Count(*s, QStringLiteral("au_part")), 0) << c.Name;
        s->Rollback();
        EXPECT_EQ(Items(*s), QStringLiteral("1=one,2=two")) << c.Name;
    }
}

TEST_F(Autonomous, AHandledDeadlockUndoesOnlyItsStatement)
{
    // The update names no row, so it takes in item 1, which is free, and item 2, which the caller
    // holds. The inner block catches the error, and the unit goes on to commit. There sqlcode is
    // negative, hence 'caught -60'.
    Run(*s, QStringLiteral("create or replace procedure au_try is pragma autonomous_transaction; "
                           "begin insert into au_log values ('first'); "
                           "begin update au_item set name = 'unit'; exception when others then "
                           "insert into au_log values ('caught ' || sqlcode); end; commit; end;"));
    Run(*s, QStringLiteral("update au_item set name = 'caller' where id = 2"));
    Run(*s, QStringLiteral("begin au_try; end;"));
    // With the caller's 'caller' taken back, the table shows only what the unit committed.
    s->Rollback();
    // Item 1 was free, but the update as a whole went with its error.
    EXPECT_EQ(Items(*s), QStringLiteral("1=one,2=two"));
    // The insert before the failed update and the one in the handler are both kept: the error cost
    // the unit neither its transaction nor its earlier work.
    EXPECT_EQ(Count(*s, QStringLiteral("au_log where msg in ('first', 'caught -60')")), 2);
}

TEST_F(Autonomous, RowsOfTheSameTableStayApart)
{
    // The unit's rows may take the row ids of the caller's new rows while
    // they are parked; both stay, and each transaction keeps its own.
    for (const bool commit : {true, false}) {
        // The rows the units committed in the first pass outlive that pass, so the log is emptied
        // and committed before the second.
        Run(*s, QStringLiteral("delete from au_log"));
        s->Commit();
        Run(*s, QStringLiteral("insert into au_log values ('caller 1')"));
        Run(*s, QStringLiteral("insert into au_log values ('caller 2')"));
        Run(*s, QStringLiteral("begin au_note('unit 1'); au_note('unit 2'); end;"));
        // Back in the caller, its own two pending rows and the two committed ones are visible
        // together.
        EXPECT_EQ(Count(*s, QStringLiteral("au_log")), 4) << commit;
        // Run after the units return, this must find the caller's rows where they now are. A row
        // id mixed up between the transactions would show as a changed 'unit' row or a missing
        // 'caller' row.
        Run(*s, QStringLiteral("update au_log set msg = msg || ' changed' where msg like 'caller%'"));
        if (commit)
            s->Commit();
        else
            s->Rollback();
        QStringList logged;
        for (const QVariantList &row : Run(*s, QStringLiteral("select msg from au_log order by msg")).Rows)
            logged << row.value(0).toString();
        // After the commit all four rows are there, two of them changed. After the rollback the
        // caller's inserts and their update are gone, and the units' rows stay untouched.
        const QStringList want = commit ? QStringList{QStringLiteral("caller 1 changed"), QStringLiteral("caller 2 changed"),
                                                      QStringLiteral("unit 1"), QStringLiteral("unit 2")}
                                        : QStringList{QStringLiteral("unit 1"), QStringLiteral("unit 2")};
        EXPECT_EQ(logged, want) << commit;
    }
}

TEST_F(Autonomous, NestedUnitsAndDdlKeepEachTransactionApart)
{
    // Three transactions are at work here. 'outer' is rolled back by the unit, 'inner' is
    // committed by au_note inside it, and 'after ddl' is rolled back at the end. The first
    // rollback comes before the create table, so no insert is open that the DDL could commit.
    Run(*s, QStringLiteral("create or replace procedure au_outer is pragma autonomous_transaction; "
                           "begin insert into au_log values ('outer'); au_note('inner'); rollback; "
                           "execute immediate 'create table au_made (n number)'; insert into au_log values ('after ddl'); "
                           "rollback; end;"));
    Run(*s, QStringLiteral("insert into au_item values (3, 'caller')"));
    Run(*s, QStringLiteral("begin au_outer; end;"));
    EXPECT_EQ(Items(*s), QStringLiteral("1=one,2=two,3=caller"));
    // Item 3 goes away here, so neither the inner commit nor the DDL in the unit has committed the
    // caller's work.
    s->Rollback();
    QStringList logged;
    for (const QVariantList &row : Run(*s, QStringLiteral("select msg from au_log order by msg")).Rows)
        logged << row.value(0).toString();
    EXPECT_EQ(logged, QStringList{QStringLiteral("inner")});
    EXPECT_EQ(Items(*s), QStringLiteral("1=one,2=two"));
    EXPECT_EQ(Count(*s, QStringLiteral("au_made")), 0); // it exists
}

TEST_F(Autonomous, SequencesAndTemporaryRowsOfTheCallStayAsTheyStand)
{
    // The unit begins in the middle of a call that has written: its
    // sequence numbers and its rows of a temporary table stay.
    Run(*s, QStringLiteral("create sequence au_seq"));
    // With "preserve rows" a commit does not empty the table for the session, so the row has to
    // outlast the unit's commit.
    Run(*s, QStringLiteral("create global temporary table au_tmp (n number) on commit preserve rows"));
    QList<xe::XeBind> binds{Bind(QStringLiteral("a"), QVariant(), xe::XeType::Integer),
                            Bind(QStringLiteral("b"), QVariant(), xe::XeType::Integer),
                            Bind(QStringLiteral("t"), QVariant(), xe::XeType::Integer)};
    // All in one call, with the unit between the two nextval and after the insert into au_tmp, so
    // it starts while the call's own changes are not yet finished.
    s->Execute(QStringLiteral("begin insert into au_item values (3, 'call'); :a := au_seq.nextval; "
                              "insert into au_tmp values (1); au_note('between'); :b := au_seq.nextval; "
                              "select count(*) into :t from au_tmp; end;"),
               binds);
    // Only the distance is checked, whatever number the sequence starts with. Had the unit put the
    // sequence back to an earlier state, both numbers would be the same.
    EXPECT_EQ(binds[1].Value.toLongLong(), binds[0].Value.toLongLong() + 1);
    EXPECT_EQ(binds[2].Value.toInt(), 1);
    EXPECT_EQ(Items(*s), QStringLiteral("1=one,2=two,3=call"));
    // Asked again by a statement of its own: the row is there after the call too, not just within
    // it.
    EXPECT_EQ(Count(*s, QStringLiteral("au_tmp")), 1);
}

TEST_F(Autonomous, ABlockBesideWorkBegunBeforeAnyUnitExisted)
{
    // Without a stored autonomous unit nothing records the rows a
    // transaction changes: the first unit finds them by comparing tables.
    Run(*s, QStringLiteral("drop procedure au_note"));
    Run(*s, QStringLiteral("drop procedure au_run"));
    // Logged on once both procedures are gone, so its three changes are made while no autonomous
    // unit is stored.
    auto fresh = Logon();
    Run(*fresh, QStringLiteral("update au_item set name = 'pending' where id = 1"));
    Run(*fresh, QStringLiteral("delete from au_item where id = 2"));
    Run(*fresh, QStringLiteral("insert into au_item values (3, 'new')"));
    QList<xe::XeBind> binds{Bind(QStringLiteral("seen"), QVariant())};
    // The block is the unit itself. decode gives null for the other ids and max skips nulls, so
    // the text holds the names of items 1 and 2 and the number of rows. "one,two,2" means that the
    // update, the delete and the insert are all hidden from it.
    fresh->Execute(QStringLiteral("declare pragma autonomous_transaction; begin "
                                  "select listagg_free.names into :seen from (select 1 from dual) x, "
                                  "(select max(decode(id, 1, name)) || ',' || max(decode(id, 2, name)) || ',' || count(*) names "
                                  "from au_item) listagg_free; "
                                  "insert into au_log values ('from the block'); commit; end;"),
                   binds);
    EXPECT_EQ(binds[0].Value.toString(), QStringLiteral("one,two,2"));
    EXPECT_EQ(Items(*fresh), QStringLiteral("1=pending,3=new"));
    // The changes found by comparison can still be undone as the caller's, while the block's log
    // row stays.
    fresh->Rollback();
    EXPECT_EQ(Items(*fresh), QStringLiteral("1=one,2=two"));
    EXPECT_EQ(Count(*fresh, QStringLiteral("au_log where msg = 'from the block'")), 1);
}

} // namespace
