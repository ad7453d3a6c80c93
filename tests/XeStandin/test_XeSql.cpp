// SQL on the stand-in: Oracle's error codes, Oracle's semantics where SQLite
// differs (empty text is NULL, no autocommit, DDL commits, LIKE is
// case-sensitive, ...), and refusals of what it cannot run.
#include "tests/XeStandin/XeFixture.h"

#include <QThread>
#include <thread>

using xe::XeBind;
using xe::XeType;

// Adds one table-driven helper to the fixture, for tests that only need to evaluate expressions.
// The other tests log on their own sessions and compare rows, error codes or what a second session
// can see.
class Sql : public XeFixture {
protected:
    // One expression with the value it must give. The type held by Expected picks the comparison,
    // so a number has to be written as 5.0 and not 5 to be compared as a double; a default
    // QVariant stands for SQL NULL.
    struct DualCase {
        const char *Expr;
        QVariant Expected;
    };
    // Each expression selected from dual gives its value (doubles compared as doubles).
    static void ExpectFromDual(xe::XeSession &s, std::initializer_list<DualCase> cases)
    {
        // A mismatch is reported with its expression and the loop goes on, so one run shows every
        // wrong answer in the table.
        for (const DualCase &c : cases) {
            const QVariant v = Value(s, QStringLiteral("select %1 from dual").arg(QString::fromUtf8(c.Expr)));
            // The result is converted before comparing, so a number passes whichever numeric type
            // the client delivers it in, and the last bits of a fraction may differ.
            if (c.Expected.typeId() == QMetaType::Double)
                EXPECT_DOUBLE_EQ(v.toDouble(), c.Expected.toDouble()) << c.Expr;
            else
                EXPECT_EQ(v, c.Expected) << c.Expr;
        }
    }
};

TEST_F(Sql, ErrorsCarryOracleCodes)
{
    auto s = Logon();
    // The cases below lean on these two rows. M1 has a child folder, which makes the delete and
    // the key update fail with 2292, and M1 together with the 'X' row gives the scalar subquery
    // its second row for 1427.
    Run(*s, QStringLiteral("insert into rm_menu values ('M1', 'menu')"));
    Run(*s, QStringLiteral("insert into rm_folder values ('F1', 'M1', 'folder')"));
    // Code is the ORA number without sign or leading zeros, so 942 stands for ORA-00942. Compile
    // errors of a PL/SQL block all come as 6550, and only Text tells them apart by the PLS or ORA
    // code inside the message. Limits are missed by one: rpad builds 13 characters for a column of
    // 12, and the varray of 2 is given 3 elements.
    struct Case {
        const char *Sql;
        int Code;
        const char *Text; // part of the message
    } cases[] = {
        {"insert into dict_setting values ('PROGRAM_VERSION_DEMO', 'x')", 1, "ORA-00001: unique constraint (DEMO.PK_DICT_SETTING) violated"},
        {"insert into rm_folder (folder_id, menu_id) values ('F2', 'NOPE')", 2291, "(DEMO.FK_RM_FOLDER_MENU) violated - parent key not found"},
        {"delete from rm_menu where menu_id = 'M1'", 2292, "(DEMO.FK_RM_FOLDER_MENU) violated - child record found"},
        {"update rm_menu set menu_id = 'M2'", 2292, "child record found"},
        {"select * from no_such_table", 942, "ORA-00942: table or view does not exist"},
        {"select no_such_column from dual", 904, "\"NO_SUCH_COLUMN\": invalid identifier"},
        {"select d.nope from dual d", 904, "\"D\".\"NOPE\": invalid identifier"},
        {"selec 1 from dual", 900, "invalid SQL statement"},
        {"select 1 from dual where 1 = 1 extra words", 933, "SQL command not properly ended"},
        {"select from dual", 936, "missing expression"},
        {"select 1 from", 903, "invalid table name"},
        {"insert into dict_setting (setting_id) values ('')", 1400, "cannot insert NULL into (\"DEMO\".\"DICT_SETTING\".\"SETTING_ID\")"},
        {"update dict_setting set setting_id = null", 1407, "cannot update (\"DEMO\".\"DICT_SETTING\".\"SETTING_ID\") to NULL"},
        {"insert into rm_menu values (rpad('x', 13, 'x'), null)", 12899, "value too large for column \"DEMO\".\"RM_MENU\".\"MENU_ID\" (actual: 13, maximum: 12)"},
        {"insert into dict_messages values ('C1', 'X', 'text')", 2290, "check constraint (DEMO.CK_DICT_MESSAGES_PC) violated"},
        {"select 1/0 from dual", 1476, "divisor is equal to zero"},
        {"select to_number('abc') from dual", 1722, "invalid number"},
        {"select to_date('31.02.2024', 'dd.mm.yyyy') from dual", 1847, "day of month"},
        {"insert into rm_menu values ('M9')", 947, "not enough values"},
        {"insert into rm_menu values ('M9', 'a', 'b')", 913, "too many values"},
        {"create table dict_setting (x number)", 955, "name is already used by an existing object"},
        {"drop table no_such_table", 942, ""},
        {"select * from dict_setting where setting_id = :nobody", 1008, "not all variables bound"},
        {"select (select menu_id from rm_menu union all select 'X' from dual) from dual", 1427, "single-row subquery returns more than one row"},
        {"update rm_menu set (menu_id, menu_name) = (select 'a' from dual)", 947, "not enough values"},
        {"select 1 from dual start with 1 = 1", 1788, "CONNECT BY clause required in this query block"},
        {"merge into rm_menu m using dual on (1 = 1) when matched then update set menu_name = 'x' delete 1 = 1", 905, "missing keyword"},
        {"select sum(1) over (order by sysdate range interval '1' day preceding) from dual", 3001, "this window of an analytic function"},
        {"select ratio_to_report(1) over () from dual", 3001, "analytic function RATIO_TO_REPORT"},
        {"select row_number() over (partition by 1) from dual", 30485, "missing ORDER BY expression in the window specification"},
        // Column lists of a factored query came after Oracle 10g.
        {"with t (a) as (select 1 from dual) select a from t", 32033, "unsupported column aliasing"},
        {"select group_id(1) from dual group by cube(dummy)", 909, "invalid number of arguments"},
        {"select distinct dummy from dual group by rollup(dummy) order by count(*)", 1791, "not a SELECTed expression"},
        {"select dummy from dual group by rollup(dummy) order by 2", 1785, "ORDER BY item must be the number"},
        {"select grouping(dummy) from dual", 3001, "GROUPING without ROLLUP, CUBE or GROUPING SETS"},
        {"select grouping(1) from dual group by rollup(dummy)", 979, "not a GROUP BY expression"},
        {"select * from rm_menu@remote", 3001, "database links"},
        {"create or replace trigger t instead of insert on rm_menu for each row begin null; end;", 3001, "unimplemented feature: INSTEAD OF triggers"},
        {"create or replace trigger t after logon on schema begin null; end;", 3001, "unimplemented feature: triggers on LOGON events"},
        {"create or replace trigger t before insert on no_such_table begin null; end;", 942, "table or view does not exist"},
        {"create or replace trigger t before insert on rm_menu when (1 = 1) begin null; end;", 4077, "WHEN clause cannot be used with table level triggers"},
        {"alter trigger no_such_trigger disable", 4080, "trigger 'NO_SUCH_TRIGGER' does not exist"},
        {"alter package no_such_package compile body", 4043, "object NO_SUCH_PACKAGE does not exist"},
        {"begin no_such_procedure(1); end;", 6550, "PLS-00201: identifier 'NO_SUCH_PROCEDURE' must be declared"},
        {"declare n number; function f return number is begin return 1; end; begin select f into n from dual; end;",
         6550, "PLS-00231: function 'F' may not be used in SQL"},
        {"declare procedure p; begin null; end;", 6550, "PLS-00328"},
        {"declare type t is table of number; v t; begin v(1) := 1; end;", 6531, "Reference to uninitialized collection"},
        {"declare type t is varray(2) of number; v t := t(1, 2, 3); begin null; end;", 6532, "Subscript outside of limit"},
        {"declare type t is table of number; v t := t(1); begin v(2) := 1; end;", 6533, "Subscript beyond count"},
        {"declare type t is table of number index by pls_integer; v t; n number; begin n := v(1); end;", 1403,
         "no data found"},
        {"declare type t is table of number; v t := t(1); begin v.trim(2); end;", 6533, "Subscript beyond count"},
        {"begin declare pragma autonomous_transaction; begin null; end; end;", 6550,
         "PLS-00710: Pragma AUTONOMOUS_TRANSACTION cannot be specified here"},
        {"begin x := 1; end;", 6550, "PLS-00201: identifier 'X' must be declared"},
        {"begin insert into no_such_table values (1); end;", 6550, "ORA-00942"},
        {"begin select 1 from dual; end;", 6550, "PLS-00428"},
        {"begin raise_application_error(-20001, 'Stop here'); end;", 20001, "ORA-20001: Stop here"},
        {"declare v varchar2(2); begin v := 'abc'; end;", 6502, "character string buffer too small"},
        {"declare n number; begin select 1 into n from dual where 1 = 0; end;", 1403, "no data found"},
        {"declare n number; begin select 1 into n from rm_menu, dual union all select 2 from dual; end;", 1422, "exact fetch"},
    };
    // All cases run in one session without a rollback between them, so each failing statement must
    // leave the rows alone for those after it. If the delete of M1 went through, for example, the
    // later key update would find no child and the 1427 case only one row.
    for (const Case &c : cases) {
        QString message;
        // ErrorCode also fills message, which the next check reads, so this call has to come
        // first.
        EXPECT_EQ(ErrorCode([&] { Run(*s, QString::fromUtf8(c.Sql)); }, &message), c.Code) << c.Sql << " -> " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Text))) << c.Sql << " -> " << message.toStdString();
    }
}

TEST_F(Sql, ARefusedBlockRunsNothingAndAFailedCallUndoesItsWork)
{
    auto s = Logon();
    // This uncommitted row tells the two kinds of undo apart: a failing call may take back its own
    // work, but a rollback of the whole transaction would lose KEPT as well.
    Run(*s, QStringLiteral("insert into dict_setting values ('KEPT', 'uncommitted before the calls')"));
    // Checked before it runs: nothing of it happens.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("begin insert into dict_setting values ('RAN', 'x'); no_such_proc; end;")); }), 6550);
    // Fails while running: what the call did goes, the earlier work stays.
    EXPECT_EQ(ErrorCode([&] {
                  // The first insert succeeds and the second hits the existing key, so there is
                  // real work to undo when the block ends with error 1.
                  Run(*s, QStringLiteral("begin insert into dict_setting values ('RAN', 'x'); "
                                         "insert into dict_setting values ('PROGRAM_VERSION_DEMO', 'dup'); end;"));
              }),
              1);
    // A statement is atomic: no row of a failing multi-row insert stays.
    EXPECT_EQ(ErrorCode([&] {
                  // The good row comes first in the union, so an insert that stopped at the
                  // duplicate without undoing itself would leave NEW_ONE behind.
                  Run(*s, QStringLiteral("insert into dict_setting select 'NEW_ONE', 'x' from dual union all "
                                         "select 'PROGRAM_VERSION_DEMO', 'dup' from dual"));
              }),
              1);
    // Read in the same session, which sees its own uncommitted rows, so a leftover would show here
    // even though nothing was committed. RAN covers both blocks, the one refused before running
    // and the one that failed halfway.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from dict_setting where setting_id in ('RAN', 'NEW_ONE')")).toInt(), 0);
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from dict_setting where setting_id = 'KEPT'")).toInt(), 1);
}

TEST_F(Sql, TransactionsAreOracles)
{
    auto a = Logon();
    auto b = Logon();
    // Counts whatever TX rows the asking session can see. Run through a it includes a's pending
    // work, run through b only what was committed.
    const QString count = QStringLiteral("select count(*) from dict_setting where setting_id like 'TX%'");
    Run(*a, QStringLiteral("insert into dict_setting values ('TX1', 'a')"));
    EXPECT_EQ(Value(*a, count).toInt(), 1);
    EXPECT_EQ(Value(*b, count).toInt(), 0); // no autocommit
    a->Commit();
    EXPECT_EQ(Value(*b, count).toInt(), 1);

    Run(*a, QStringLiteral("insert into dict_setting values ('TX2', 'a')"));
    a->Rollback();
    // TX2 is gone and the committed TX1 remains.
    EXPECT_EQ(Value(*a, count).toInt(), 1);

    Run(*a, QStringLiteral("insert into dict_setting values ('TX3', 'a')"));
    Run(*a, QStringLiteral("savepoint sp1"));
    Run(*a, QStringLiteral("insert into dict_setting values ('TX4', 'a')"));
    // Takes back TX4 but leaves TX3 pending, since TX3 was inserted before the savepoint.
    Run(*a, QStringLiteral("rollback to savepoint sp1"));
    Run(*a, QStringLiteral("create table tx_table (x number)")); // DDL commits what came before
    // b now sees TX1 and TX3. A count of 1 would mean that the DDL did not commit, 3 that the
    // rollback to the savepoint did not remove TX4.
    EXPECT_EQ(Value(*b, count).toInt(), 2);

    // Disconnecting rolls back.
    Run(*a, QStringLiteral("insert into dict_setting values ('TX5', 'a')"));
    a->Disconnect();
    // Still TX1 and TX3: the pending TX5 was never committed. b has to do the asking, because a is
    // disconnected.
    EXPECT_EQ(Value(*b, count).toInt(), 2);
}

TEST_F(Sql, EmptyTextIsNull)
{
    auto s = Logon();
    Run(*s, QStringLiteral("insert into dict_setting values ('EMPTY', '')"));
    QList<XeBind> binds{Bind(QStringLiteral("v"), QString(""))};
    Run(*s, QStringLiteral("insert into dict_setting values ('EMPTY_BIND', :v)"), binds);
    // The pattern matches EMPTY and EMPTY_BIND, so 2 means that the literal and the bound value
    // both arrived as NULL; 1 would mean that one of the two ways kept an empty text.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from dict_setting where setting_id like 'EMPTY%' and setting_value is null")).toInt(), 2);
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from dual where '' is null")).toInt(), 1);
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from dual where trim('   ') is null")).toInt(), 1);
}

// Most cases sit where a plain SQLite or C++ answer would differ. NULL vanishes in a
// concatenation, so chr(65) || 'b' || null is Ab, while decode treats two NULLs as equal. A number
// below one loses its leading zero as text, which is why 'x' || 1 || 0.5 reads x1.5. Rounding is
// decimal: 2.675 gives 2.68, though the nearest binary double lies slightly below 2.675 and would
// round to 2.67.
TEST_F(Sql, FunctionsAndOperatorsAnswerAsOracle)
{
    auto s = Logon();
    // Positions count from 1 at the start of the text, even when the search runs backwards: in
    // c:/a/b/spfile.ora the slashes stand at 3, 5 and 7, and the second one from the end is 5. A
    // negative start in substr counts from the end, so -3 in abcdef begins at d, and a start of 0
    // is taken as 1. add_months stays within the target month: January 31 plus one month is
    // February 29 in 2024.
    ExpectFromDual(*s, {
        {"chr(65) || 'b' || null", QStringLiteral("Ab")},
        {"'x' || 1 || 0.5", QStringLiteral("x1.5")},
        {"instr('c:/a/b/spfile.ora', '/', -1, 2)", 5.0},
        {"instr('abcabc', 'b', 3)", 5.0},
        {"substr('abcdef', -3, 2)", QStringLiteral("de")},
        {"substr('abcdef', 0, 2)", QStringLiteral("ab")},
        {"ltrim(chr(10) || chr(10) || 'a' || chr(10), chr(10))", QStringLiteral("a\n")},
        {"ltrim('xxyab', 'xy')", QStringLiteral("ab")},
        {"rtrim('abxx', 'x')", QStringLiteral("ab")},
        {"trim('  a b  ')", QStringLiteral("a b")},
        {"upper('abc') || lower('DEF')", QStringLiteral("ABCdef")},
        {"nvl(null, 'x')", QStringLiteral("x")},
        {"nvl2(null, 'a', 'b')", QStringLiteral("b")},
        {"decode(null, null, 'null matches', 'other')", QStringLiteral("null matches")},
        {"decode(2, 1, 'one', 2, 'two', 'many')", QStringLiteral("two")},
        {"to_char(0.5)", QStringLiteral(".5")},
        {"to_char(1/4)", QStringLiteral(".25")},
        {"to_char(7/2)", QStringLiteral("3.5")},
        {"to_char(to_date('29.02.2024', 'dd.mm.yyyy') + 1, 'dd.mm.yyyy')", QStringLiteral("01.03.2024")},
        {"to_char(add_months(to_date('31.01.2024', 'dd.mm.yyyy'), 1), 'yyyy-mm-dd')", QStringLiteral("2024-02-29")},
        {"to_char(trunc(to_date('15.03.2024 13:14:15', 'dd.mm.yyyy hh24:mi:ss'), 'mm'), 'dd.mm.yyyy hh24:mi:ss')", QStringLiteral("01.03.2024 00:00:00")},
        {"to_char(1234.5, 'FM9999.00')", QStringLiteral("1234.50")},
        {"mod(7, 3)", 1.0},
        {"round(2.675, 2)", 2.68},
        {"trunc(2.9)", 2.0},
        {"length('')", QVariant()},
        {"greatest(1, 5, 3)", 5.0},
        {"case when 'a' like 'A' then 'insensitive' else 'sensitive' end", QStringLiteral("sensitive")},
        {"case when 'a_b' like 'a\\_b' escape '\\' then 'escaped' end", QStringLiteral("escaped")},
        {"(select count(*) from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO')", 1.0},
        {"user", QStringLiteral("DEMO")},
        {"sys_context('USERENV', 'CURRENT_SCHEMA')", QStringLiteral("DEMO")},
        {"dbms_lob.getlength(empty_blob())", 0.0},
    });
}

TEST_F(Sql, ResultsCarryOracleNamesAndTypes)
{
    auto s = Logon();
    // note is left out and so stays NULL, which lets nvl(d.note, 'none') in the query below do
    // some work.
    Run(*s, QStringLiteral("insert into rm_dfm (dfm_id, title, report_date, is_log) values ('D1', 'Form', "
                           "to_date('2024-05-06 07:08:09', 'yyyy-mm-dd hh24:mi:ss'), 1)"));
    // Without an alias a column is named after its expression in upper case, as COUNT(*) shows. A
    // quoted alias keeps its case, as Title does, and an unquoted one is raised to upper case, as
    // note becomes NOTE.
    const xe::XeResult r = Run(*s, QStringLiteral("select count(*), 1+2, d.title \"Title\", d.report_date, d.is_log, "
                                                  "nvl(d.note, 'none') as note from rm_dfm d group by d.title, "
                                                  "d.report_date, d.is_log, d.note"));
    // Has to be an ASSERT: the loop and the type checks below index Columns up to 5.
    ASSERT_EQ(r.Columns.size(), 6);
    const QStringList names = {QStringLiteral("COUNT(*)"), QStringLiteral("1+2"), QStringLiteral("Title"),
                               QStringLiteral("REPORT_DATE"), QStringLiteral("IS_LOG"), QStringLiteral("NOTE")};
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(r.Columns[i].Name, names[i]);
    EXPECT_EQ(r.Columns[3].Type, XeType::Date);
    // An Oracle DATE carries the time of day down to the second, so the client value must be a
    // full date and time.
    EXPECT_EQ(r.Rows[0][3].toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    EXPECT_EQ(r.Columns[4].Type, XeType::Integer);
    EXPECT_EQ(r.Rows[0][4], QVariant(qlonglong(1)));
    EXPECT_EQ(r.Columns[2].Type, XeType::String);

    // Binds by name without regard to case, of every kind.
    QList<XeBind> binds{Bind(QStringLiteral("ID"), QStringLiteral("D1")),
                        Bind(QStringLiteral("When"), QDateTime(QDate(2024, 5, 6), QTime(0, 0)), XeType::Date)};
    // The names differ from the placeholders in case only: ID serves :id and When serves :when.
    // The bound date is midnight and the row is from 07:08:09 the same day, so the comparison
    // holds only if the stored time takes part in it.
    EXPECT_EQ(Value(*s, QStringLiteral("select title from rm_dfm where dfm_id = :id and report_date > :when"), binds),
              QVariant(QStringLiteral("Form")));
    // Within one row nextval and currval name the same number, so the difference is 0; the
    // sequence still moves on, and the next two statements therefore compare with each other and
    // not with a fixed number.
    EXPECT_EQ(Value(*s, QStringLiteral("select rm_seq.nextval - rm_seq.currval from dual")).toInt(), 0);
    const int first = Value(*s, QStringLiteral("select rm_seq.nextval from dual")).toInt();
    EXPECT_EQ(Value(*s, QStringLiteral("select rm_seq.nextval from dual")).toInt(), first + 1);
}

TEST_F(Sql, DictionaryViewsDescribeTheSchemaAndTheInstance)
{
    auto s = Logon();
    // The names are unquoted and so are stored in upper case, which is why the lookups below ask
    // for T_NEW, NOTE and PK_T_NEW.
    Run(*s, QStringLiteral("create table t_new (id number(10) not null, note varchar2(30), constraint pk_t_new primary key (id)) "
                           "tablespace tvl_work"));
    EXPECT_EQ(Value(*s, QStringLiteral("select tablespace_name from user_tables where table_name = 'T_NEW'")),
              QVariant(QStringLiteral("TVL_WORK")));
    EXPECT_EQ(Value(*s, QStringLiteral("select data_type || '(' || data_length || ')' from user_tab_columns "
                                       "where table_name = 'T_NEW' and column_name = 'NOTE'")),
              QVariant(QStringLiteral("VARCHAR2(30)")));
    EXPECT_EQ(Value(*s, QStringLiteral("select constraint_type from user_constraints where constraint_name = 'PK_T_NEW'")),
              QVariant(QStringLiteral("P")));
    // Two objects: the table and the index behind its primary key, which bears the constraint's
    // name.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from user_objects where object_name in ('T_NEW', 'PK_T_NEW')")).toInt(), 2);
    EXPECT_EQ(Value(*s, QStringLiteral("select value from v$parameter where name = 'db_name'")), QVariant(QStringLiteral("XE")));
    // This path and the file names below are built from the fixture's own directories, so the
    // views must report where the running instance really lies and not a fixed location.
    EXPECT_EQ(Value(*s, QStringLiteral("select value from v$parameter2 where name = 'spfile'")),
              QVariant(xe.OracleHome + QStringLiteral("/DBS/spfileXE.ora")));
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from sys.v_$datafile")).toInt(), 9);
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from sys.v_$logfile")).toInt(), 2);
    EXPECT_EQ(Value(*s, QStringLiteral("select name from sys.v_$controlfile")), QVariant(xe.DataDir + QStringLiteral("/CONTROL.DBF")));
    EXPECT_EQ(Value(*s, QStringLiteral("select name from sys.v_$tempfile")), QVariant(xe.DataDir + QStringLiteral("/TEMP.DBF")));
    Run(*s, QStringLiteral("drop table t_new"));
    // Dropping the table must take the index of its primary key along, or this count would be 1.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from user_objects where object_name in ('T_NEW', 'PK_T_NEW')")).toInt(), 0);
}

TEST_F(Sql, AlteredTablesKeepTheirConstraints)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table parent_t (id number(5) primary key, name varchar2(10))"));
    // The reference names no column and so means the primary key of parent_t. This key, with its
    // cascade, has to survive the changes made to both tables below.
    Run(*s, QStringLiteral("create table child_t (id number(5), parent_id number(5) references parent_t on delete cascade)"));
    Run(*s, QStringLiteral("insert into parent_t values (1, 'one')"));
    Run(*s, QStringLiteral("insert into child_t values (10, 1)"));
    // parent_t already holds a row, so the NOT NULL column can only be added because its default
    // fills that row too. The next line checks the same filling on code.
    Run(*s, QStringLiteral("alter table parent_t add (created date default sysdate not null, code varchar2(3) default 'A')"));
    EXPECT_EQ(Value(*s, QStringLiteral("select code from parent_t where id = 1")), QVariant(QStringLiteral("A")));
    Run(*s, QStringLiteral("alter table parent_t rename column name to title"));
    Run(*s, QStringLiteral("alter table parent_t modify (title varchar2(20))"));
    // 15 characters do not fit the original varchar2(10), so this passes only if the widening to
    // 20 took effect on the renamed column.
    Run(*s, QStringLiteral("update parent_t set title = rpad('t', 15, 't')"));
    // Sets two columns from one correlated subquery. The only row has id 1 and so gets both
    // values; a row for which the subquery found nothing would be set to NULL.
    Run(*s, QStringLiteral("update parent_t p set (title, code) = (select 'copied', 'A' from dual where p.id = 1)"));
    EXPECT_EQ(Value(*s, QStringLiteral("select title || code from parent_t")), QVariant(QStringLiteral("copiedA")));
    // Existing rows are checked when a constraint is added. The row holds 'A', so the constraint
    // is refused with 2293 and its name stays free for the next statement.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("alter table parent_t add constraint ck_code check (code in ('B'))")); }), 2293);
    Run(*s, QStringLiteral("alter table parent_t add constraint ck_code check (code in ('A', 'B'))"));
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("update parent_t set code = 'C'")); }), 2290);
    // Leaves parent_id as the only column. The 2 in the following insert therefore lands there,
    // and as no parent 2 exists, error 2291 shows that the foreign key outlived the change.
    Run(*s, QStringLiteral("alter table child_t drop column id"));
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into child_t values (2)")); }), 2291);
    Run(*s, QStringLiteral("delete from parent_t"));
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from child_t")).toInt(), 0); // cascaded
    // Both tables are empty by now, but the foreign key of child_t still refers to this one, and
    // that alone forbids a plain drop.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("drop table parent_t")); }), 2449);
    Run(*s, QStringLiteral("drop table parent_t cascade constraints"));
    Run(*s, QStringLiteral("insert into child_t values (99)")); // no parent any more
}

TEST_F(Sql, BreakInterruptsTheRunningCall)
{
    auto s = Logon();
    int code = 0;
    // The sleeping call blocks its thread for up to a minute, so it runs on a second one while
    // this thread sends the break.
    std::thread call([&] { code = ErrorCode([&] { Run(*s, QStringLiteral("begin dbms_lock.sleep(60); end;")); }); });
    // Gives the call time to reach the server, since the break is meant to hit a call that is
    // already running.
    QThread::msleep(300);
    s->Break();
    // code is written by the other thread and may be read only after the join. If the break had no
    // effect, the join would last until the sleep ends and code would be 0, the value for a call
    // without an error.
    call.join();
    EXPECT_EQ(code, 1013);
    EXPECT_EQ(Value(*s, QStringLiteral("select 1 from dual")).toInt(), 1); // the session goes on
}

TEST_F(Sql, OuterJoinsAndRownumFollowOracle)
{
    auto s = Logon();
    Run(*s, QStringLiteral("insert into rm_menu values ('M1', 'first')"));
    Run(*s, QStringLiteral("insert into rm_menu values ('M2', 'second')"));
    Run(*s, QStringLiteral("insert into rm_folder values ('F1', 'M1', 'folder')"));
    // Turns a result into one text per row, cells joined by commas and NULL shown as a dash, so
    // that M2 without a folder reads "M2,-". The order of the rows is kept, which the ROWNUM
    // checks below depend on.
    auto column = [&](const QString &sql) {
        QStringList out;
        for (const QVariantList &row : Run(*s, sql).Rows) {
            QStringList cells;
            for (const QVariant &v : row)
                cells << (v.isNull() ? QStringLiteral("-") : v.toString());
            out << cells.join(QLatin1Char(','));
        }
        return out;
    };
    EXPECT_EQ(column(QStringLiteral("select m.menu_id, f.folder_id from rm_menu m, rm_folder f where m.menu_id = f.menu_id(+) "
                                    "order by 1")),
              (QStringList{QStringLiteral("M1,F1"), QStringLiteral("M2,-")}));
    // With (+) the filter on folder_name belongs to the join condition. F1 is named 'folder' and
    // no longer matches, but M1 stays with an empty folder; as an ordinary filter the condition
    // would remove both rows.
    EXPECT_EQ(column(QStringLiteral("select m.menu_id, f.folder_id from rm_menu m, rm_folder f where m.menu_id = f.menu_id(+) "
                                    "and f.folder_name(+) = 'other' order by 1")),
              (QStringList{QStringLiteral("M1,-"), QStringLiteral("M2,-")}));
    // ROWNUM numbers the rows before they are sorted.
    EXPECT_EQ(column(QStringLiteral("select menu_id from rm_menu where rownum <= 1 order by menu_id desc")),
              QStringList{QStringLiteral("M1")});
    EXPECT_EQ(column(QStringLiteral("select rownum, menu_id from rm_menu order by menu_id desc")),
              (QStringList{QStringLiteral("2,M2"), QStringLiteral("1,M1")}));
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("select * from rm_menu where rownum > 1 or menu_id = 'M1'")); }), 3001);
}

TEST_F(Sql, GuardsAtTheEdges)
{
    auto s = Logon();
    // SQLCODE in a NO_DATA_FOUND handler is 100, not -1403; in any other
    // handler it is minus the error number.
    Run(*s, QStringLiteral("declare n number; begin select 1 into n from dual where 1 = 0; exception when no_data_found "
                           "then insert into dict_setting values ('CODE_NDF', to_char(sqlcode)); end;"));
    Run(*s, QStringLiteral("declare n number; begin n := 1 / 0; exception when others "
                           "then insert into dict_setting values ('CODE_OTHER', to_char(sqlcode)); end;"));
    EXPECT_EQ(Value(*s, QStringLiteral("select setting_value from dict_setting where setting_id = 'CODE_NDF'")).toString(),
              QStringLiteral("100"));
    EXPECT_EQ(Value(*s, QStringLiteral("select setting_value from dict_setting where setting_id = 'CODE_OTHER'")).toString(),
              QStringLiteral("-1476"));

    // A text compared with a DATE is read in the session's date format.
    const struct {
        const char *format, *same, *later;
    } formats[] = {{"DD.MM.YYYY", "15.03.2020", "01.01.2021"}, {"MM/DD/YYYY", "03/15/2020", "01/01/2021"}};
    for (const auto &f : formats) {
        Run(*s, QStringLiteral("alter session set nls_date_format = '%1'").arg(QLatin1String(f.format)));
        // Names its format explicitly, so this side of the comparison does not change with the
        // session setting.
        const QString date = QStringLiteral("to_date('2020-03-15', 'YYYY-MM-DD')");
        EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from dual where %1 = '%2'").arg(date, QLatin1String(f.same))).toInt(), 1)
            << f.format;
        EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from dual where %1 > '%2'").arg(date, QLatin1String(f.later))).toInt(), 0)
            << f.format;
        // The same comparison with the text on the left, as the conversion must not depend on the
        // side. The placeholders are filled by number and not by position, so date still goes to
        // %1.
        EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from dual where '%2' > %1").arg(date, QLatin1String(f.later))).toInt(), 1)
            << f.format;
    }

    // A text of exactly the declared length fits.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("declare v varchar2(3) := 'abc'; begin v := 'xyz'; end;")); }), 0);
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("declare v varchar2(3) := 'abcd'; begin null; end;")); }), 6502);
}

// Fractions of a second, TIMESTAMP arithmetic and INTERVAL values, shown as
// Oracle shows them (the session's NLS_TIMESTAMP_FORMAT is the default).
TEST_F(Sql, TimestampsAndIntervalsAnswerAsOracle)
{
    // The session must keep its default timestamp format, because the first case is shown without
    // to_char. The time zone case works on any machine: it turns both offsets into minutes and
    // expects a difference of 0. The sign is put before the minutes as well, so -03:30 becomes
    // -180 and -30, together -210.
    auto s = Logon();
    // Formatting cuts digits but a cast rounds: .987654 shows as .98 with ff2, yet becomes the
    // next full second as timestamp(0). Intervals carry between their fields: twice 1-7 is 38
    // months, or 3-02, and half of 3 days 04:05:06 is 1 day 14:02:33. 10 / 24 of a day has no
    // finite decimal or binary form, so the 'equal' case needs date arithmetic that lands on the
    // whole second.
    ExpectFromDual(*s, {
        {"timestamp '2024-03-10 20:05:06.25'", QStringLiteral("10-MAR-24 08.05.06.250000000 PM")},
        {"to_char(to_timestamp('2024-02-29 23:59:59.999999999', 'yyyy-mm-dd hh24:mi:ss.ff9'), 'yyyy-mm-dd hh24:mi:ss.ff9')",
         QStringLiteral("2024-02-29 23:59:59.999999999")},
        // Carried into the next day, month and year; borrowed back across them.
        {"to_char(to_timestamp('2024-02-29 23:59:59.999999999', 'yyyy-mm-dd hh24:mi:ss.ff') + interval '0.000000001' second, "
         "'yyyy-mm-dd hh24:mi:ss.ff9')",
         QStringLiteral("2024-03-01 00:00:00.000000000")},
        {"to_char(timestamp '2024-01-01 00:00:00' - interval '0.25' second, 'yyyy-mm-dd hh24:mi:ss.ff2')",
         QStringLiteral("2023-12-31 23:59:59.75")},
        {"to_char(timestamp '2024-01-15 10:00:00.5' + interval '1-1' year to month, 'yyyy-mm-dd hh24:mi:ss.ff1')",
         QStringLiteral("2025-02-15 10:00:00.5")},
        {"to_char(timestamp '2024-01-01 10:00:00.987654', 'ss.ff2')", QStringLiteral("00.98")}, // FFn cuts
        {"to_char(timestamp '2024-01-01 10:00:00.25', 'hh24:mi:ssxff2')", QStringLiteral("10:00:00.25")},
        {"to_char(cast(timestamp '2024-01-01 10:00:00.987654' as timestamp(0)), 'hh24:mi:ss')", QStringLiteral("10:00:01")},
        {"to_char(cast(timestamp '2024-01-01 23:59:59.5' as date), 'yyyy-mm-dd hh24:mi:ss')", QStringLiteral("2024-01-02 00:00:00")},
        {"extract(second from timestamp '2024-01-01 00:00:07.125')", 7.125},
        {"extract(second from to_timestamp('10:00:00.5', 'hh24:mi:ssxff'))", 0.5},
        {"extract(day from timestamp '2024-03-01 00:00:00' - timestamp '2024-02-01 00:00:00')", 29.0},
        {"extract(month from date '2024-07-04')", 7.0},
        {"extract(timezone_hour from systimestamp) * 60 + extract(timezone_minute from systimestamp) - "
         "(to_number(substr(sessiontimezone, 1, 3)) * 60 + to_number(substr(sessiontimezone, 1, 1) || substr(sessiontimezone, 5, 2)))",
         0.0},
        {"to_char(timestamp '2024-03-01 00:00:00' - date '2024-02-28')", QStringLiteral("+000000002 00:00:00.000000000")},
        {"to_char(numtodsinterval(-1.5, 'HOUR'))", QStringLiteral("-000000000 01:30:00.000000000")},
        {"to_char(numtoyminterval(1.5, 'YEAR'))", QStringLiteral("+000000001-06")},
        {"to_char(interval '5' minute * 1.5)", QStringLiteral("+00 00:07:30")},
        {"to_char(2 * interval '1-7' year to month)", QStringLiteral("+03-02")},
        {"to_char(to_dsinterval('+3 04:05:06') / 2)", QStringLiteral("+000000001 14:02:33.000000000")},
        {"to_char(interval '1 12:00:00' day to second - interval '2' day)", QStringLiteral("-00 12:00:00.000000")},
        {"to_char(interval '123' hour(3))", QStringLiteral("+005 03:00:00")},
        {"case when interval '2' hour > interval '90' minute then 'longer' end", QStringLiteral("longer")},
        {"case when timestamp '2024-01-01 10:00:00.000' = date '2024-01-01' + 10 / 24 then 'equal' end",
         QStringLiteral("equal")},
        {"case when timestamp '2024-01-01 10:00:00.001' > date '2024-01-01' + 10 / 24 then 'later' end",
         QStringLiteral("later")},
        {"to_char(trunc(timestamp '2024-05-17 13:14:15.5', 'mm'), 'yyyy-mm-dd hh24:mi:ss')", QStringLiteral("2024-05-01 00:00:00")},
    });

    // Expressions that must fail, with the ORA number for each. Adding a month to January 31 is
    // error 1839 here, while add_months moves to the end of February. Minutes in an interval text
    // end at 59 and months at 11, so 02:60:00 and 1-12 are out of range. 200000 days are about
    // 1.7e19 nanoseconds, above the 9.2e18 that a signed 64-bit count can hold.
    struct Refused {
        const char *Expr;
        int Code;
    } refused[] = {
        {"to_timestamp('2024-01-01 10:00:00.5x', 'yyyy-mm-dd hh24:mi:ss.ff')", 1830},
        {"timestamp '2024-02-30 00:00:00'", 1847},
        {"timestamp '2024-01-31 00:00:00' + interval '1' month", 1839},
        {"to_dsinterval('1 02:60:00')", 1851},
        {"to_yminterval('1-12')", 1843},
        {"interval '1' day + 1", 30081},
        {"date '2024-01-01' - interval '1' day * interval '1' day", 30081},
        {"numtodsinterval(1, 'WEEK')", 1760},
        {"extract(minute from date '2024-01-01')", 30076},
        {"extract(timezone_hour from localtimestamp)", 30076},
        {"to_char(sysdate, 'ff')", 1821},
        {"cast(interval '5' day as interval day(0) to second)", 1873},
        {"numtodsinterval(200000, 'DAY')", 3001}, // more than 64 bits of nanoseconds: refused, not wrapped
        {"from_tz(timestamp '2024-01-01 00:00:00', '+02:00')", 3001},
    };
    for (const Refused &c : refused)
        EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("select %1 from dual").arg(QString::fromUtf8(c.Expr))); }), c.Code)
            << c.Expr;

    // The client gets the texts Oracle would show; a bound DATE compares with a TIMESTAMP column.
    Run(*s, QStringLiteral("create table ts_probe (at_time timestamp(2), span interval day(3) to second(1))"));
    // 100 days need three digits, so both the literal and the column say day(3). The column keeps
    // one digit of the seconds, and 0.25 is rounded to 0.3, the value read back below.
    Run(*s, QStringLiteral("insert into ts_probe values (:t, interval '100 0:0:0.25' day(3) to second)"),
        {Bind(QStringLiteral("T"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), XeType::Date)});
    const xe::XeResult r = Run(*s, QStringLiteral("select at_time, span from ts_probe where at_time = :d"),
                               {Bind(QStringLiteral("D"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), XeType::Date)});
    ASSERT_EQ(r.Rows.size(), 1);
    // The client has no timestamp or interval value here: both columns arrive as finished text.
    // Their digits follow the column declarations, two after the seconds for timestamp(2) and one
    // for second(1).
    EXPECT_EQ(r.Columns[0].Type, XeType::String);
    EXPECT_EQ(r.Rows[0][0], QVariant(QStringLiteral("06-MAY-24 07.08.09.00 AM")));
    EXPECT_EQ(r.Rows[0][1], QVariant(QStringLiteral("+100 00:00:00.3")));
    // MAX keeps the column's type; SUM of an interval is Oracle's ORA-00932.
    EXPECT_EQ(Value(*s, QStringLiteral("select max(at_time) from ts_probe")), QVariant(QStringLiteral("06-MAY-24 07.08.09.00 AM")));
    // The result keeps the shape of span, three day digits and one fractional digit, and does not
    // take that of the literal given as a fallback.
    EXPECT_EQ(Value(*s, QStringLiteral("select nvl(span, interval '1' second) from ts_probe")), QVariant(QStringLiteral("+100 00:00:00.3")));
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("select sum(span) from ts_probe")); }), 932);
    // A default takes the column's digits too.
    Run(*s, QStringLiteral("create table ts_default (id number(1), created timestamp(0) default systimestamp)"));
    // The default is reached in two ways, here by leaving the column out and in the next insert by
    // the keyword DEFAULT; both must round to the column's timestamp(0).
    Run(*s, QStringLiteral("insert into ts_default (id) values (1)"));
    Run(*s, QStringLiteral("insert into ts_default values (2, default)"));
    // ff9 shows all nine digits of the fraction, so a default stored with the clock's full
    // precision would almost surely show something other than zeros and lower the count.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from ts_default where to_char(created, 'ff9') = '000000000'")).toInt(), 2);
}
