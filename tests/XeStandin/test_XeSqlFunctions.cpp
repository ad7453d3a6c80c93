// Stored PL/SQL functions called from SQL: rights of other users, the limit
// on SQL calling functions calling SQL, what a failing call undoes, and
// function-based indexes.
#include "tests/XeStandin/XeFixture.h"

#include <sqlite3.h>

// Drives stored PL/SQL functions through the SQL statements that call them and checks both the
// results and the ORA errors. A test logs on, which by default gives a session in the DEMO schema,
// builds its tables and units with Run, and reads single results with Value. ErrorCode runs a
// lambda and gives the number of the Oracle error it raised, 0 when it raised none, and can hand
// back the message text. Steps within a test build on one another, since rows and units stay
// between statements, so their order matters.
class SqlFunctions : public XeFixture {};

// Calls two units of DEMO from another account before and after the grants. A function the caller
// may not execute is reported as ORA-00904, as if the name did not exist, and not as a missing
// privilege.
TEST_F(SqlFunctions, AnotherUsersFunctionNeedsExecute)
{
    // This session stays open beside the reader's, because the grants and the revoke are run from
    // it between the reader's calls.
    auto demo = Logon();
    Run(*demo, QStringLiteral("create or replace function twice(n number) return number is begin return n * 2; end;"));
    Run(*demo, QStringLiteral("create or replace package pck_calc is function thrice(n number) return number; end;"));
    Run(*demo, QStringLiteral("create or replace package body pck_calc is "
                              "function thrice(n number) return number is begin return n * 3; end; end;"));
    {
        // The account gets the right to log on and nothing else, so the first calls below start
        // without an execute right on either unit.
        auto sys = Logon(QStringLiteral("SYS"), xe.SysPassword, QString(), true);
        Run(*sys, QStringLiteral("create user reader identified by reader"));
        Run(*sys, QStringLiteral("grant create session to reader"));
    }
    auto reader = Logon(QStringLiteral("READER"), QStringLiteral("reader"));
    QString message;
    // The message gives owner and function in upper case because names written without quotes are
    // folded: demo.twice becomes "DEMO"."TWICE".
    EXPECT_EQ(ErrorCode([&] { Value(*reader, QStringLiteral("select demo.twice(2) from dual")); }, &message), 904);
    EXPECT_TRUE(message.contains(QStringLiteral("\"DEMO\".\"TWICE\": invalid identifier"))) << message.toStdString();
    EXPECT_EQ(ErrorCode([&] { Value(*reader, QStringLiteral("select demo.pck_calc.thrice(2) from dual")); }), 904);

    // The reader's session was opened before this grant and must notice it without logging on
    // again.
    Run(*demo, QStringLiteral("grant execute on twice to reader"));
    EXPECT_EQ(Value(*reader, QStringLiteral("select demo.twice(21) from dual")).toInt(), 42);
    // The grant names one unit: the package is still out of reach.
    EXPECT_EQ(ErrorCode([&] { Value(*reader, QStringLiteral("select demo.pck_calc.thrice(2) from dual")); }), 904);
    // A packaged function has no grant of its own, so the right is given on the package. PUBLIC
    // reaches the reader without naming it, and thrice(5) gives 5 * 3 = 15.
    Run(*demo, QStringLiteral("grant execute on pck_calc to public"));
    EXPECT_EQ(Value(*reader, QStringLiteral("select demo.pck_calc.thrice(5) from dual")).toInt(), 15);

    // The same session called the function with success a moment ago. The right has to be checked
    // again at the next call, not remembered from that one.
    Run(*demo, QStringLiteral("revoke execute on twice from reader"));
    EXPECT_EQ(ErrorCode([&] { Value(*reader, QStringLiteral("select demo.twice(2) from dual")); }), 904);
}

// Recurses through SQL at two depths: 20 levels must work, 500 must end in ORA-00036, the error
// for too many recursive SQL levels, and not exhaust the process's own stack.
TEST_F(SqlFunctions, SqlCallingItselfStopsAtOraclesLimit)
{
    auto s = Logon();
    // The select from dual is what sends the recursion through SQL; a direct call to depth_of(n -
    // 1) would nest in PL/SQL alone. The result equals the depth: depth_of(2) is depth_of(1) + 1,
    // which is depth_of(0) + 1 + 1 = 2.
    Run(*s, QStringLiteral("create or replace function depth_of(n number) return number is v number; begin "
                           "if n = 0 then return 0; end if; select depth_of(n - 1) + 1 into v from dual; return v; end;"));
    // Well inside the limit the recursion runs through SQL and back.
    EXPECT_EQ(Value(*s, QStringLiteral("select depth_of(20) from dual")).toInt(), 20);
    QString message;
    EXPECT_EQ(ErrorCode([&] { Value(*s, QStringLiteral("select depth_of(500) from dual")); }, &message), 36);
    EXPECT_TRUE(message.contains(QStringLiteral("ORA-06512: at \"DEMO.DEPTH_OF\", line 1"))) << message.toStdString();
    // The session is usable afterwards.
    EXPECT_EQ(Value(*s, QStringLiteral("select depth_of(3) from dual")).toInt(), 3);
}

// What a function writes belongs to the statement that called it. When the call fails, the update
// and the function's own inserts have to go together.
TEST_F(SqlFunctions, AFailingCallUndoesTheWholeStatement)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table t_log (msg varchar2(20))"));
    Run(*s, QStringLiteral("create table t_val (n number)"));
    // Gives the values 1 to 5, whose sum 15 is what the table must still show after the failed
    // update.
    Run(*s, QStringLiteral("insert into t_val select level from dual connect by level <= 5"));
    // Ends the setup's transaction, so the five rows are permanent before the failing update
    // begins a new one.
    Run(*s, QStringLiteral("commit"));
    // Logs each row it is called for, and fails at the fourth.
    Run(*s, QStringLiteral("create or replace function checked(n number) return number is begin "
                           "insert into t_log values ('row ' || n); "
                           "if n = 4 then raise_application_error(-20004, 'row four'); end if; return n; end;"));
    QString message;
    // The function inserts before it tests n, so at least 'row 4' has been written to t_log when
    // the error is raised, and there is work in both tables that may need undoing. The error
    // raised as -20004 is reported here without its sign.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("update t_val set n = checked(n) * 10")); }, &message), 20004);
    EXPECT_TRUE(message.contains(QStringLiteral("ORA-20004: row four"))) << message.toStdString();
    // Neither the update nor the rows the function wrote for it stay.
    EXPECT_EQ(Value(*s, QStringLiteral("select sum(n) from t_val")).toInt(), 15);
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from t_log")).toInt(), 0);
    // With row 4 filtered out the function is not called for it and the same update succeeds,
    // which also shows that the failure left function and session usable.
    Run(*s, QStringLiteral("update t_val set n = checked(n) * 10 where n <> 4"));
    EXPECT_EQ(Value(*s, QStringLiteral("select sum(n) from t_val")).toInt(), 10 + 20 + 30 + 4 + 50);
    // One log row for each changed row: 1, 2, 3 and 5. Calling the function twice for a row, or
    // for the row the condition leaves out, would raise the count.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from t_log")).toInt(), 4);
}

// Runs one unchanged block four times in one session while the function behind the name is
// missing, created, replaced and dropped. The rows it leaves in t_seen record which function
// answered each time.
TEST_F(SqlFunctions, PlSqlFindsAFunctionCreatedAfterItsNameWasLookedUp)
{
    // PL/SQL takes a schema's function before the built-in of that name; the
    // lookup that found none must not be remembered past a catalog change.
    auto s = Logon();
    // A second session of the same user, so its create and drop act on the very function the first
    // session calls.
    auto other = Logon();
    Run(*s, QStringLiteral("create table t_seen (v varchar2(20))"));
    // Committed each time: the stand-in's database takes one writer at a time.
    const QString block =
        QStringLiteral("declare v varchar2(20); begin v := initcap('abc'); insert into t_seen values (v); commit; end;");
    // No function of that name exists in the schema yet, so the built-in answers and 'abc' becomes
    // 'Abc'.
    Run(*s, block);
    Run(*s, QStringLiteral("create or replace function initcap(p varchar2) return varchar2 is begin return 'mine'; end;"));
    Run(*s, block);
    // Replaced by another session: this one sees the new text at once.
    Run(*other, QStringLiteral("create or replace function initcap(p varchar2) return varchar2 is begin return 'theirs'; end;"));
    Run(*s, block);
    // The way back matters too: once the function is gone, the name has to resolve to the built-in
    // again and not to the dropped unit.
    Run(*other, QStringLiteral("drop function initcap"));
    Run(*s, block);
    // Rows are only ever added to this table, so rowid order is the order in which the blocks ran.
    const xe::XeResult r = Run(*s, QStringLiteral("select v from t_seen order by rowid"));
    // Stops the test on a wrong count, because the checks below index the rows directly.
    ASSERT_EQ(r.Rows.size(), 4);
    EXPECT_EQ(r.Rows[0].value(0).toString(), QStringLiteral("Abc"));
    EXPECT_EQ(r.Rows[1].value(0).toString(), QStringLiteral("mine"));
    EXPECT_EQ(r.Rows[2].value(0).toString(), QStringLiteral("theirs"));
    EXPECT_EQ(r.Rows[3].value(0).toString(), QStringLiteral("Abc"));
    // SQL itself keeps the built-in.
    EXPECT_EQ(Value(*s, QStringLiteral("select initcap('abc') from dual")).toString(), QStringLiteral("Abc"));
}

// Follows a unique index over norm(code) through creation on bad data, creation on good data,
// inserts and updates. Uniqueness is judged on the function's result, never on the stored text.
TEST_F(SqlFunctions, AUniqueFunctionIndexRefusesDuplicatesItsFunctionMakes)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table t_code (id number primary key, code varchar2(20))"));
    // Upper-cases the text and, as replace has no third argument, removes the blanks: 'ab 1'
    // becomes 'AB 1' and then 'AB1'. Oracle accepts only functions declared deterministic in an
    // index, since stored results must stay valid.
    Run(*s, QStringLiteral("create or replace function norm(p varchar2) return varchar2 deterministic is "
                           "begin return replace(upper(p), ' '); end;"));
    Run(*s, QStringLiteral("insert into t_code values (1, 'ab 1')"));
    // Differs from row 1 as text but not after norm: both give 'AB1', so the table accepts the row
    // while the index below cannot be built.
    Run(*s, QStringLiteral("insert into t_code values (2, 'AB1')"));
    // Existing duplicates: the index cannot be made and nothing of it stays.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("create unique index ux_code on t_code (norm(code))")); }), 1452);
    // The index and its expression are listed in separate views, so both are checked: an index
    // half removed would still show up in one of them.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from user_indexes where index_name = 'UX_CODE'")).toInt(), 0);
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from user_ind_expressions where index_name = 'UX_CODE'")).toInt(), 0);
    // Leaves 'ab 1' as the only row, and the very statement that failed above now succeeds.
    Run(*s, QStringLiteral("delete from t_code where id = 2"));
    Run(*s, QStringLiteral("create unique index ux_code on t_code (norm(code))"));
    QString message;
    // 'a b1' also becomes 'AB1' and collides with row 1, although no stored code equals it.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into t_code values (3, 'a b1')")); }, &message), 1);
    // There is no named constraint here, so the message has to carry the index's own name with its
    // schema.
    EXPECT_TRUE(message.contains(QStringLiteral("(DEMO.UX_CODE)"))) << message.toStdString();
    // An update making a duplicate is refused the same way; others pass.
    Run(*s, QStringLiteral("insert into t_code values (3, 'cd2')"));
    // Row 3 would move from 'CD2' to 'AB1', the value held by row 1. The refusal leaves its code
    // as it was.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("update t_code set code = 'AB 1' where id = 3")); }), 1);
    Run(*s, QStringLiteral("update t_code set code = 'cd 3' where id = 3"));
    // The column keeps the text as written, blank and lower case included; only the index works
    // with 'CD3'.
    EXPECT_EQ(Value(*s, QStringLiteral("select code from t_code where id = 3")).toString(), QStringLiteral("cd 3"));
}

// A function that writes to a table may be called from a merge, an insert or a delete, while the
// same call in a query is refused with ORA-14551.
TEST_F(SqlFunctions, DmlStatementsMayCallFunctionsThatChangeOtherTables)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table t_log (msg varchar2(40))"));
    Run(*s, QStringLiteral("create table t_acc (id number primary key, amount number)"));
    Run(*s, QStringLiteral("create table t_src (id number, amount number)"));
    Run(*s, QStringLiteral("insert into t_acc values (1, 10)"));
    Run(*s, QStringLiteral("insert into t_src values (1, 5)"));
    Run(*s, QStringLiteral("insert into t_src values (2, 7)"));
    // Returns its number unchanged, so the calling statement's arithmetic stays predictable, and
    // leaves a log row whose text tells which clause made the call.
    Run(*s, QStringLiteral("create or replace function logged(p_msg varchar2, p_n number) return number is begin "
                           "insert into t_log values (p_msg || ' ' || p_n); return p_n; end;"));
    // The cases run in order on the same tables and their counts rely on it. The merge turns (1,
    // 10) into (1, 15) and adds (2, 7); the insert adds ids 11 and 12; the delete then finds
    // exactly those two above 10.
    struct Case {
        const char *Sql;
        int Rows; // rows the statement changes
    } cases[] = {
        {"merge into t_acc a using t_src s on (a.id = s.id) "
         "when matched then update set a.amount = a.amount + logged('merge update', s.amount) "
         "when not matched then insert values (s.id, logged('merge insert', s.amount))", 2},
        {"insert into t_acc select id + 10, logged('insert select', amount) from t_src", 2},
        {"delete from t_acc where logged('delete where', id) > 10", 2},
    };
    for (const Case &c : cases) {
        QString message;
        // The row count is checked inside the lambda, while the result is at hand. ErrorCode gives
        // 0 when nothing is raised; a failure is reported with its statement and message, and the
        // loop goes on.
        EXPECT_EQ(ErrorCode([&] { EXPECT_EQ(Run(*s, QString::fromUtf8(c.Sql)).RowsProcessed, c.Rows) << c.Sql; }, &message), 0)
            << c.Sql << " -> " << message.toStdString();
    }
    // The delete took ids 11 and 12 away again, which leaves 10 + 5 for the matched row and 7 for
    // the one the merge inserted.
    EXPECT_EQ(Value(*s, QStringLiteral("select sum(amount) from t_acc")).toInt(), 15 + 7);
    // One call per source row: 'merge update' for id 1 and 'merge insert' for id 2. The clause
    // that does not apply to a row must not call its function.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from t_log where msg like 'merge%'")).toInt(), 2);
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from t_log where msg like 'insert select%'")).toInt(), 2);
    // A query still may not.
    EXPECT_EQ(ErrorCode([&] { Value(*s, QStringLiteral("select count(*) from t_acc where logged('query', id) > 0")); }), 14551);
}

// Takes one unique index over upper(name) through changes of its table. The probe is the same each
// time: 'A' must collide with the stored 'a'. A refused insert leaves no row, so id 2 can be tried
// again.
TEST_F(SqlFunctions, AFunctionIndexFollowsItsTableAndColumns)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table t_p (id number primary key, name varchar2(20), other varchar2(5))"));
    Run(*s, QStringLiteral("insert into t_p values (1, 'a', 'x')"));
    Run(*s, QStringLiteral("create unique index ux_p on t_p (upper(name))"));
    // Changes beside the indexed column leave it working.
    Run(*s, QStringLiteral("alter table t_p add (extra number)"));
    Run(*s, QStringLiteral("alter table t_p drop column other"));
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into t_p (id, name) values (2, 'A')")); }), 1);
    // A renamed column: the expression names it anew and a rebuild still works.
    Run(*s, QStringLiteral("alter table t_p rename column name to nm"));
    // The view shows the expression in normal form, function and column in upper case and the
    // column in quotes, whatever the spelling in the create index.
    EXPECT_EQ(Value(*s, QStringLiteral("select column_expression from user_ind_expressions where index_name = 'UX_P'")).toString(),
              QStringLiteral("UPPER(\"NM\")"));
    Run(*s, QStringLiteral("alter index ux_p rebuild"));
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into t_p (id, nm) values (2, 'A')")); }), 1);
    // A renamed table and index keep it.
    Run(*s, QStringLiteral("rename t_p to t_q"));
    // Table and index are renamed separately, so the view must show the new table name under the
    // new index name, and the error must report the new index name as well.
    Run(*s, QStringLiteral("alter index ux_p rename to ux_q"));
    EXPECT_EQ(Value(*s, QStringLiteral("select table_name from user_ind_expressions where index_name = 'UX_Q'")).toString(),
              QStringLiteral("T_Q"));
    QString message;
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into t_q (id, nm) values (2, 'A')")); }, &message), 1);
    EXPECT_TRUE(message.contains(QStringLiteral("(DEMO.UX_Q)"))) << message.toStdString();
    // Dropping the column drops the index over it, as Oracle does.
    Run(*s, QStringLiteral("alter table t_q drop column nm"));
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from user_indexes where index_name = 'UX_Q'")).toInt(), 0);
    // The expression has to leave the dictionary with the index; otherwise the view would list an
    // expression of an index that no longer exists.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from user_ind_expressions where index_name = 'UX_Q'")).toInt(), 0);
    // Id 2 was refused each time before, so it is still free in the primary key, and with the
    // index gone nothing else stands in the row's way.
    Run(*s, QStringLiteral("insert into t_q (id) values (2)"));
}

TEST_F(SqlFunctions, ADictionaryOfAnEarlierBuildGetsTheExpressionTable)
{
    // Dictionaries made before function-based indexes have no table of
    // their expressions; USER_INDEXES must still answer on them.
    sqlite3 *db = nullptr;
    const QByteArray dict = (xe.Root + QStringLiteral("/ORACLEXE/ORADATA/XE/SYSTEM.DBF")).toUtf8();
    ASSERT_EQ(sqlite3_open(dict.constData(), &db), SQLITE_OK);
    // sqlite3_open creates a missing file without complaint, so this statement also guards the
    // path: in a new, empty database there would be no such table to drop.
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE \"XE$IND_EXPR\"", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the logon, so that this second connection cannot stand in the way of the
    // session's own work on the file.
    sqlite3_close(db);
    auto s = Logon();
    EXPECT_GT(Value(*s, QStringLiteral("select count(*) from user_indexes")).toInt(), 0);
    Run(*s, QStringLiteral("create table t_old (name varchar2(10))"));
    // Creating the index has to store its expression, so this works only if the table dropped
    // above is there again by now.
    Run(*s, QStringLiteral("create index ix_old on t_old (lower(name))"));
    EXPECT_EQ(Value(*s, QStringLiteral("select column_expression from user_ind_expressions where index_name = 'IX_OLD'")).toString(),
              QStringLiteral("LOWER(\"NAME\")"));
}

// Two indexes, one over a standalone function and one over a packaged one, are watched through
// funcidx_status while units are replaced. A disabled index also blocks changes to its table, with
// ORA-30554.
TEST_F(SqlFunctions, AFunctionIndexIsDisabledByWhatItDependsOnOnly)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table t_d (x number)"));
    Run(*s, QStringLiteral("create or replace function fx1(n number) return number deterministic is begin return n + 1; end;"));
    // The underscore is a wildcard in a LIKE pattern, so F_1 used as a pattern would match FX1
    // too. The pair of names catches dependencies searched for in that way.
    Run(*s, QStringLiteral("create or replace function f_1(n number) return number deterministic is begin return n + 2; end;"));
    Run(*s, QStringLiteral("create or replace package pck_d is function g(n number) return number deterministic; end;"));
    Run(*s, QStringLiteral("create or replace package body pck_d is function g(n number) return number is begin return n; end; end;"));
    Run(*s, QStringLiteral("create index ix_d1 on t_d (fx1(x))"));
    Run(*s, QStringLiteral("create index ix_d2 on t_d (pck_d.g(x))"));
    // Index names have to be passed in upper case, as the dictionary holds them.
    auto status = [&](const char *index) {
        return Value(*s, QStringLiteral("select funcidx_status from user_indexes where index_name = '%1'").arg(QLatin1String(index)))
            .toString();
    };
    // A name that only looks alike (F_1 beside FX1) touches nothing.
    Run(*s, QStringLiteral("create or replace function f_1(n number) return number deterministic is begin return n + 3; end;"));
    EXPECT_EQ(status("IX_D1"), QStringLiteral("ENABLED"));
    // A new package body leaves the index; a new package header disables it.
    Run(*s, QStringLiteral("create or replace package body pck_d is function g(n number) return number is begin return -n; end; end;"));
    EXPECT_EQ(status("IX_D2"), QStringLiteral("ENABLED"));
    // Succeeds while both indexes are enabled and gives the table its first row, which the final
    // count relies on.
    Run(*s, QStringLiteral("insert into t_d values (1)"));
    // The header's text is the same as before; replacing it is enough to disable the index.
    Run(*s, QStringLiteral("create or replace package pck_d is function g(n number) return number deterministic; end;"));
    EXPECT_EQ(status("IX_D2"), QStringLiteral("DISABLED"));
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into t_d values (2)")); }), 30554);
    Run(*s, QStringLiteral("alter index ix_d2 enable"));
    EXPECT_EQ(status("IX_D2"), QStringLiteral("ENABLED"));
    // DISABLE by hand, then a REBUILD.
    Run(*s, QStringLiteral("alter index ix_d1 disable"));
    EXPECT_EQ(status("IX_D1"), QStringLiteral("DISABLED"));
    // A delete would have to maintain the disabled index as well, so it is refused and the row
    // with 1 stays.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("delete from t_d")); }), 30554);
    Run(*s, QStringLiteral("alter index ix_d1 rebuild"));
    Run(*s, QStringLiteral("insert into t_d values (2)"));
    // The rows are 1 and the second attempt at 2. The first insert of 2 and the delete were
    // refused while an index was disabled and left nothing changed.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from t_d")).toInt(), 2);
    // ENABLE and DISABLE belong to function-based indexes.
    Run(*s, QStringLiteral("create index ix_d3 on t_d (x)"));
    // This index is over a plain column, so the option itself is rejected, with ORA-02243.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("alter index ix_d3 disable")); }), 2243);
}
