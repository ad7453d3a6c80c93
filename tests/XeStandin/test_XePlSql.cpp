// PL/SQL on the stand-in: cursor variables, bulk fetches of dynamic SQL,
// SQLERRM of a code and CHAR variables, with Oracle's errors for their
// misuse. Whole scripts of these are in tests/fixtures/xe/plsql_cursors.sql.
#include "tests/XeStandin/XeFixture.h"

using xe::XeBind;
using xe::XeType;

namespace {

// Runs a block that leaves its answer in :r and returns it.
QVariant Answer(xe::XeSession &s, const QString &block)
{
    // The bind is named without its colon and starts as null. Execute writes the block's result
    // back into this list, which is why the value is read from binds after the call. The type is
    // String, so the tests compare numbers as text, such as "2:nut,washer done".
    QList<XeBind> binds{{QStringLiteral("r"), XeType::String, QVariant()}};
    s.Execute(block, binds);
    return binds[0].Value;
}

} // namespace

// Gives each test its own logged-on session and a small table whose contents the expected texts
// rely on: ids 1 to 3 with the names bolt, nut and washer. Tests either run a block and compare
// its error, or let Answer fetch the text the block left in :r. Changing a row here changes many
// expected results below.
class PlSql : public XeFixture {
protected:
    void SetUp() override
    {
        // Must come first: the base class prepares the instance that Logon connects to.
        XeFixture::SetUp();
        s = Logon();
        // The CHAR(4) column is there for the padding and %TYPE tests; the one-letter codes
        // inserted below are stored with three blanks behind them.
        Run(*s, QStringLiteral("create table pl_item (id number(5) primary key, name varchar2(20), code char(4))"));
        Run(*s, QStringLiteral("insert into pl_item values (1, 'bolt', 'B')"));
        Run(*s, QStringLiteral("insert into pl_item values (2, 'nut', 'N')"));
        Run(*s, QStringLiteral("insert into pl_item values (3, 'washer', 'W')"));
    }
    // Stays open for the whole test, so a later statement sees the uncommitted work of an earlier
    // one. Being a member of the derived class, it is destroyed before the members of the base.
    std::unique_ptr<xe::XeSession> s;
};

TEST_F(PlSql, MisusedCursorVariablesFailAsInOracle)
{
    // Several rows share a code, so Text is what tells the errors apart: 6550 covers PLS-00455,
    // PLS-00363 and PLS-00497. Those are compile errors of the block, while 1001, 6504, 1007 and
    // 6502 name what went wrong as it ran. The cases fall into cursors that are not open, row
    // shapes that do not fit their target, targets of BULK COLLECT that are no collection, and
    // CHAR values too long for their variable.
    struct Case {
        const char *Block;
        int Code;
        const char *Text; // part of the message
    } cases[] = {
        {"declare c sys_refcursor; n number; begin fetch c into n; end;", 1001, "invalid cursor"},
        {"declare c sys_refcursor; begin close c; end;", 1001, "invalid cursor"},
        {"declare c sys_refcursor; n number; begin n := c%rowcount; end;", 1001, "invalid cursor"},
        {"declare c sys_refcursor; n number; begin open c for select id from pl_item; close c; fetch c into n; end;",
         1001, "invalid cursor"},
        {"declare c sys_refcursor; a number; b number; begin open c for select id from pl_item; fetch c into a, b; end;",
         6504, "Return types of Result Set variables or query do not match"},
        {"declare c sys_refcursor; r pl_item%rowtype; begin open c for select id, name from pl_item; fetch c into r; end;",
         6504, "Return types of Result Set variables or query do not match"},
        {"declare type t is table of number; c sys_refcursor; a t; begin open c for select id, name from pl_item; "
         "fetch c bulk collect into a; end;",
         6504, "Return types of Result Set variables or query do not match"},
        {"declare type t is ref cursor return pl_item%rowtype; c t; begin open c for select id from pl_item; end;", 6504,
         "Return types of Result Set variables or query do not match"},
        {"declare type t is ref cursor return pl_item%rowtype; c t; begin open c for 'select * from pl_item'; end;", 6550,
         "PLS-00455: cursor 'C' cannot be used in dynamic SQL OPEN statement"},
        {"declare c sys_refcursor; procedure p(x in sys_refcursor) is begin open x for select 1 from dual; end; "
         "begin p(c); end;",
         6550, "PLS-00363"},
        {"declare type t is table of number; v t; n number; begin "
         "execute immediate 'select id from pl_item' bulk collect into n; end;",
         6550, "PLS-00497"},
        {"declare type t is table of number; a t; b t; begin "
         "execute immediate 'select id from pl_item' bulk collect into a, b; end;",
         6504, "Return types of Result Set variables or query do not match"},
        {"declare type t is table of number; v t; begin execute immediate 'delete from pl_item' bulk collect into v; end;",
         1007, "variable not in select list"},
        {"declare n number; begin update pl_item set name = name returning id bulk collect into n; end;", 6550,
         "PLS-00497"},
        {"begin update pl_item set name = name returning id bulk collect into :r; end;", 6550, "PLS-00497"},
        {"declare v char(3); begin v := 'abcd'; end;", 6502, "character string buffer too small"},
        {"declare v char; begin v := 'ab'; end;", 6502, "character string buffer too small"},
    };
    for (const Case &c : cases) {
        QString message;
        // ErrorCode also hands back the message, which the check after it searches for the
        // expected part. Both print the block and the message, since the loop goes on after a
        // failed row.
        EXPECT_EQ(ErrorCode([&] { Run(*s, QString::fromUtf8(c.Block)); }, &message), c.Code)
            << c.Block << " -> " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Text))) << c.Block << " -> " << message.toStdString();
    }
}

TEST_F(PlSql, OpenForRefusesAStatementThatIsNoQueryBeforeItRuns)
{
    // A static query on a table that is not there fails the block before anything of it runs.
    EXPECT_EQ(ErrorCode([&] {
                  // The delete stands before the OPEN on purpose. If the missing table were
                  // noticed only when the OPEN is reached, the delete would already have run; the
                  // compile error 6550 stops the whole block instead.
                  Run(*s, QStringLiteral("declare c sys_refcursor; begin delete from pl_item; "
                                         "open c for select * from no_such_table; end;"));
              }),
              6550);
    // The text of a dynamic OPEN is known only when the statement executes, so this fails at run
    // time with 900. The text must be refused as no query, not executed.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("declare c sys_refcursor; begin open c for 'delete from pl_item'; end;")); }),
              900);
    // The same session would see its own uncommitted deletes, so three rows mean that neither
    // block left a deletion behind.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from pl_item")).toInt(), 3);
}

TEST_F(PlSql, APackageKeepsNoCursorVariables)
{
    // Stored with its error, as Oracle compiles it; the type alone is fine.
    EXPECT_EQ(ErrorCode([&] {
                  // 24344 reports that the object was created with compilation errors. The package
                  // is therefore in the dictionary, and its error can be looked up in USER_ERRORS.
                  Run(*s, QStringLiteral("create or replace package pl_pkg is type t is ref cursor; c t; end;"));
              }),
              24344);
    // The name is in capitals because an unquoted identifier is stored that way. Exactly one row
    // is expected, so reporting the same variable twice would fail too.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from user_errors where name = 'PL_PKG' and text like 'PLS-00994%'"))
                  .toInt(),
              1);
    // The predefined SYS_REFCURSOR is refused just like a cursor type declared in the package
    // itself.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("create or replace package pl_pkg is c sys_refcursor; end;")); }), 24344);
    // Replaces the invalid package of the line before. With the variable gone the type may stay,
    // and the status must change to VALID.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("create or replace package pl_pkg is type t is ref cursor; end;")); }), 0);
    EXPECT_EQ(Value(*s, QStringLiteral("select status from user_objects where object_name = 'PL_PKG'")).toString(),
              QStringLiteral("VALID"));
}

TEST_F(PlSql, ACursorVariableIsSharedByWhatItWasAssignedTo)
{
    // A stored procedure reads the first row through its IN parameter; the
    // caller's variable goes on from the second, and sees it closed after
    // the procedure closes its copy.
    Run(*s, QStringLiteral("create or replace procedure pl_skip(p in sys_refcursor) is n varchar2(20); "
                           "begin fetch p into n; end;"));
    // Fetching from and closing an IN cursor parameter is allowed; opening one is not, as the
    // PLS-00363 case above shows.
    Run(*s, QStringLiteral("create or replace procedure pl_close(p in sys_refcursor) is begin close p; end;"));
    const QVariant r = Answer(*s, QStringLiteral(
        "declare c sys_refcursor; d sys_refcursor; n varchar2(20); begin "
        "open c for select name from pl_item order by id; pl_skip(c); fetch c into n; d := c; "
        ":r := n || ' ' || c%rowcount; fetch d into n; :r := :r || ' ' || n || ' ' || c%rowcount; "
        "pl_close(d); if not c%isopen then :r := :r || ' closed'; end if; end;"));
    // pl_skip takes bolt, so the caller's fetch gives nut with a row count of 2. The fetch through
    // d gives washer and moves the count of c to 3, because both variables stand for one cursor.
    // Closing it through d then makes c%isopen false. With a copied cursor the count would have
    // stayed at 2.
    EXPECT_EQ(r.toString(), QStringLiteral("nut 2 washer 3 closed"));
}

TEST_F(PlSql, AStoredFunctionReturnsAnOpenCursor)
{
    // The query is dynamic and takes its start id through USING, so the cursor must keep the value
    // of p_from after the function has returned. The function leaves it open, and closing it is up
    // to the caller.
    Run(*s, QStringLiteral("create or replace function pl_items(p_from number) return sys_refcursor is c sys_refcursor; "
                           "begin open c for 'select name from pl_item where id >= :f order by id' using p_from; "
                           "return c; end;"));
    const QVariant r = Answer(*s, QStringLiteral(
        "declare c sys_refcursor; type t is table of varchar2(20); v t; begin c := pl_items(2); "
        "fetch c bulk collect into v; :r := v.count || ':' || v(1) || ',' || v(2); "
        "if c%notfound then :r := :r || ' done'; end if; close c; end;"));
    // Starting from id 2 leaves nut and washer. A bulk fetch without LIMIT reads to the end of the
    // rows, so %NOTFOUND is already true after this single fetch although it delivered two rows.
    EXPECT_EQ(r.toString(), QStringLiteral("2:nut,washer done"));
}

TEST_F(PlSql, FetchingWithLimitEndsWithNotFound)
{
    // %NOTFOUND turns true with the batch that came short, not before.
    const QVariant r = Answer(*s, QStringLiteral(
        "declare c sys_refcursor; type t is table of number; v t; begin :r := ''; "
        "open c for select id from pl_item order by id; "
        "loop fetch c bulk collect into v limit 3; :r := :r || v.count || case when c%notfound then 'n' else 'f' end; "
        "exit when c%notfound; end loop; close c; end;"));
    // The limit equals the number of rows, which is the edge case. The first batch holds 3 rows,
    // as many as asked for, so it is marked f. Only the second, empty batch comes short and is
    // marked n, which ends the loop. A limit of 2 would give 2f1n.
    EXPECT_EQ(r.toString(), QStringLiteral("3f0n"));
}

TEST_F(PlSql, SqlerrmOfACodeGivesOraclesMessage)
{
    // Code is pasted into the block as a number, so its sign counts: -1403 and 100 both give the
    // no-data message, 1 is the user-defined exception, and another positive number such as 42 is
    // no Oracle error and is printed with a minus sign.
    struct Case {
        const char *Code;
        const char *Message;
    } cases[] = {
        {"0", "ORA-0000: normal, successful completion"},
        {"100", "ORA-01403: no data found"},
        {"-1403", "ORA-01403: no data found"},
        {"-1", "ORA-00001: unique constraint (.) violated"},
        {"-1476", "ORA-01476: divisor is equal to zero"},
        {"-6502", "ORA-06502: PL/SQL: numeric or value error"},
        {"-20123", "ORA-20123: "},
        {"-99999", "ORA-99999: Message 99999 not found;  product=RDBMS; facility=ORA"},
        {"1", "User-Defined Exception"},
        {"42", "-42: non-ORACLE exception"},
    };
    for (const Case &c : cases) {
        // The brackets make the ends of the message visible, which matters for -20123, whose text
        // ends in a blank after the colon.
        const QVariant r = Answer(*s, QStringLiteral("begin :r := '[' || sqlerrm(%1) || ']'; end;").arg(QLatin1String(c.Code)));
        EXPECT_EQ(r.toString(), QStringLiteral("[%1]").arg(QString::fromUtf8(c.Message))) << c.Code;
    }
    // In a handler: without a code the error as raised, with SQLCODE its bare message.
    const QVariant r = Answer(*s, QStringLiteral("begin insert into pl_item values (1, 'x', 'X'); exception when others then "
                                                 ":r := sqlerrm || '|' || sqlerrm(sqlcode); end;"));
    // The primary key was declared without a name, so its constraint has a generated one and the
    // check stops after the schema.
    EXPECT_TRUE(r.toString().startsWith(QStringLiteral("ORA-00001: unique constraint (DEMO."))) << r.toString().toStdString();
    // SQLERRM of a code knows nothing of the error that was raised, so the place of the constraint
    // name holds just a dot.
    EXPECT_TRUE(r.toString().endsWith(QStringLiteral("|ORA-00001: unique constraint (.) violated"))) << r.toString().toStdString();
}

TEST_F(PlSql, CharVariablesArePaddedAndCompareAsOracle)
{
    // Holds tells whether the IF takes its first branch. A condition that is null would count as
    // not holding, so a row with false does not tell false from null. The last row has a condition
    // that is always true, because it tests only that the %TYPE declaration compiles.
    struct Case {
        const char *Declarations;
        const char *Condition;
        bool Holds;
    } cases[] = {
        {"a char(5) := 'ab';", "a = 'ab'", true},         // a literal compares blank-padded
        {"a char(5) := 'ab';", "a = 'ab   '", true},
        {"a char(5) := 'ab'; b char(3) := 'ab';", "a = b", true}, // CHAR against CHAR: padded
        {"a char(5) := 'ab'; b varchar2(5) := 'ab';", "a = b", false}, // against VARCHAR2: as it stands
        {"a char(5) := 'ab'; b varchar2(5) := 'ab   ';", "a = b", true},
        {"a char(5) := 'ab';", "length(a) = 5", true},
        {"a char(5) := 'ab';", "a || 'x' = 'ab   x'", true},
        {"a char(5);", "a is null", true},
        {"a char(5) := '';", "a is null", true},
        {"a pl_item.code%type;", "1 = 1", true},
    };
    for (const Case &c : cases) {
        // Both texts go into one arg call, which fills the two markers in a single pass and does
        // not search the inserted text for further markers.
        const QVariant r = Answer(*s, QStringLiteral("declare %1 begin if %2 then :r := 'yes'; else :r := 'no'; end if; end;")
                                          .arg(QString::fromUtf8(c.Declarations), QString::fromUtf8(c.Condition)));
        EXPECT_EQ(r.toString(), c.Holds ? QStringLiteral("yes") : QStringLiteral("no")) << c.Declarations << " " << c.Condition;
    }
    // Assigned later, from a column of the table's CHAR(4) and through %TYPE.
    const QVariant r = Answer(*s, QStringLiteral("declare a pl_item.code%type; b char(6); begin "
                                                 "select code into a from pl_item where id = 2; b := a; a := 'Q'; "
                                                 ":r := '[' || a || '][' || b || ']'; end;"));
    // 'Q' is padded to the four characters of the column type. b got 'N' with its three blanks and
    // was padded on to six. It was assigned before a changed, so it must keep N: the assignment
    // copies the value.
    EXPECT_EQ(r.toString(), QStringLiteral("[Q   ][N     ]"));
}

TEST_F(PlSql, ReturningBulkCollectGathersEveryChangedRow)
{
    // FORALL appends each iteration's rows; a plain statement replaces what
    // the collection held.
    const QVariant r = Answer(*s, QStringLiteral(
        "declare type t is table of varchar2(20); type n is table of number; v t := t('old'); ids n := n(3, 1, 9); "
        "begin update pl_item set name = upper(name) where id <= 2 returning name bulk collect into v; "
        ":r := v.count || ':' || v(1) || ',' || v(2) || ' ' || sql%rowcount; "
        "forall i in 1 .. ids.count delete from pl_item where id = ids(i) returning name bulk collect into v; "
        ":r := :r || ' ' || v.count || ':' || v(1) || ',' || v(2) || ' ' || sql%rowcount; end;"));
    // The update changes ids 1 and 2, and its two names replace 'old'. The FORALL then deletes ids
    // 3, 1 and 9 in that order: washer, then BOLT in the capitals it has just been given, then
    // nothing for 9. So v holds two names in the order of ids, and SQL%ROWCOUNT is 2, the sum over
    // the iterations.
    EXPECT_EQ(r.toString(), QStringLiteral("2:BOLT,NUT 2 2:washer,BOLT 2"));
    // A client's bind variable takes no BULK COLLECT.
    QList<XeBind> binds{{QStringLiteral("x"), XeType::Integer, QVariant()}};
    // This is a plain SQL statement sent by the client, not a block, so the refusal is the SQL
    // error 925 instead of the PLS-00497 that the same clause gives inside PL/SQL.
    EXPECT_EQ(ErrorCode([&] { s->Execute(QStringLiteral("update pl_item set name = name returning id bulk collect into :x"), binds); }),
              925);
    // The FORALL deleted two of the three rows, which leaves nut.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from pl_item")).toInt(), 1);
}

TEST_F(PlSql, MultisetConditionsFollowThreeValuedLogic)
{
    // A null element stands for an unknown number, so the answer is null whenever that number
    // would decide it. t(1, null) may or may not fit into t(1, 2), depending on whether the null
    // is 2. t(1, 1) cannot fit there, as the 1 occurs once, so that is a plain no. The variable n
    // is declared without a value and is null as a whole, unlike the empty t().
    struct Case {
        const char *Condition;
        const char *Answer; // yes, no or null
    } cases[] = {
        {"1 member of t(1, null)", "yes"},
        {"3 member of t(1, null)", "null"},  // the null might be 3
        {"3 member of t(1, 2)", "no"},
        {"3 not member of t(1, 2)", "yes"},
        {"2 member of t(2.0)", "yes"},       // numbers compare by value
        {"t(1) submultiset of t(1, null)", "yes"},
        {"t(2) submultiset of t(1, null)", "null"},
        {"t(1, null) submultiset of t(1, 2)", "null"},
        {"t(1, 1) submultiset of t(1, 2)", "no"}, // multiplicities count
        {"t(1, 1) not submultiset of t(1, 2)", "yes"},
        {"t(1, 1.0) is a set", "no"},
        {"t(null, null) is a set", "no"},
        {"t() is a set", "yes"},
        {"t(1, 2) is not a set", "no"},
        {"n is a set", "null"},
        {"n is not empty", "null"},
        {"t(null) is empty", "no"},
        {"n is null", "yes"},
        {"cardinality(t(1, 2, 2)) = 3", "yes"},
        {"cardinality(t()) is null", "yes"},
        {"cardinality(t(1, 2) multiset except t(2)) = 1", "yes"},
        {"(t(1, 2) multiset intersect t(2, 3)) is a set and 2 member of (t(1) multiset union t(2))", "yes"},
    };
    for (const Case &c : cases) {
        // Declared outside the macro so that the comparison below can read it. If the block
        // throws, r stays empty and matches none of the expected answers, and the loop goes on to
        // the next condition.
        QVariant r;
        // The condition is tested twice because IF treats null like false. When the condition is
        // null, its negation is null as well, so both tests fail and the ELSE branch reports null.
        EXPECT_NO_THROW(r = Answer(*s, QStringLiteral("declare type t is table of number; n t; begin "
                                                      "if %1 then :r := 'yes'; elsif not (%1) then :r := 'no'; "
                                                      "else :r := 'null'; end if; end;")
                                           .arg(QString::fromUtf8(c.Condition))))
            << c.Condition;
        EXPECT_EQ(r.toString(), QString::fromUtf8(c.Answer)) << c.Condition;
    }
}

TEST_F(PlSql, MultisetOperatorsRefuseWhatIsNoNestedTable)
{
    // The 6550 rows are PL/SQL type errors: varrays and index-by tables are no nested tables, and
    // t and u are different types although both hold numbers. The 3001 rows use collections inside
    // SQL, which is refused as not supported, while CARDINALITY and MEMBER OF do work in the
    // PL/SQL conditions of the test before.
    struct Case {
        const char *Block;
        int Code;
        const char *Text;
    } cases[] = {
        {"declare type v is varray(3) of number; a v := v(1); b boolean; begin b := 1 member of a; end;", 6550,
         "PLS-00306: wrong number or types of arguments in call to 'MEMBER OF'"},
        {"declare type i is table of number index by pls_integer; a i; b boolean; begin a(1) := 1; b := a is empty; end;",
         6550, "PLS-00306: wrong number or types of arguments in call to 'IS EMPTY'"},
        {"declare type t is table of number; type u is table of number; a t := t(1); b u := u(1); c t; "
         "begin c := a multiset union b; end;",
         6550, "PLS-00306: wrong number or types of arguments in call to 'MULTISET UNION'"},
        {"declare type t is table of number; a t := t(1); n number; begin n := a multiset union a; end;", 6550,
         "PLS-00382: expression is of wrong type"},
        {"declare type t is table of number; a t := t(1); n number; begin select count(*) into n from table(a); end;", 3001,
         "TABLE() of a collection"},
        {"select cardinality(1) from dual", 3001, "CARDINALITY on SQL collection types"},
        {"select 1 from dual where 1 member of dummy", 3001, "MEMBER OF on SQL collection types"},
    };
    for (const Case &c : cases) {
        QString message;
        // Run takes the rows that are plain queries as well as the blocks, so both kinds go
        // through the same check.
        EXPECT_EQ(ErrorCode([&] { Run(*s, QString::fromUtf8(c.Block)); }, &message), c.Code)
            << c.Block << " -> " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Text))) << c.Block << " -> " << message.toStdString();
    }
}

TEST_F(PlSql, NestedCollectionsAreReachedThroughEveryLevel)
{
    // Each level keeps its own checks: a varray inside a table keeps its
    // limit, an element past the count of an inner table is ORA-06533, a
    // field that is not there is PLS-00302.
    struct Case {
        // Each Body is placed behind the shared declarations below and runs as a block of its own,
        // so no row sees what another one assigned.
        const char *Body;
        int Code;
        const char *Text;
    } cases[] = {
        {"g(1) := v(1, 2); g(1).extend;", 6532, "Subscript outside of limit"},
        {"g(1) := v(1); x := g(1)(2);", 6533, "Subscript beyond count"},
        {"x := g(1)(1);", 6533, "Subscript beyond count"},
        {"r.inner.nope := 1;", 6550, "PLS-00302: component 'NOPE' must be declared"},
        {"r.list(1) := 1;", 6531, "Reference to uninitialized collection"},
        {"r.list := v(1); r.list(1)(2) := 3;", 6550, "PLS-00382: expression is of wrong type"},
    };
    // g starts with one element, an empty varray with a limit of 2. That makes g(1)(1) lie beyond
    // the count, and v(1, 2) already full, so that EXTEND breaks the limit. r is a record whose
    // list was not given a value, so r.list(1) meets an uninitialized collection. Its elements are
    // numbers, so a second index as in r.list(1)(2) is a type error.
    const QString head = QStringLiteral(
        "declare type v is varray(2) of number; type gt is table of v; type it is record (n number); "
        "type rt is record (inner it, list v); g gt := gt(v()); r rt; x number; begin ");
    for (const Case &c : cases) {
        QString message;
        // The body is joined on rather than filled in with arg, so the shared declarations need no
        // marker.
        EXPECT_EQ(ErrorCode([&] { Run(*s, head + QString::fromUtf8(c.Body) + QStringLiteral(" end;")); }, &message), c.Code)
            << c.Body << " -> " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Text))) << c.Body << " -> " << message.toStdString();
    }
    // A record passed whole carries its inner collection; the callee's
    // change stays its own (IN copies) or comes back (IN OUT).
    const QVariant r = Answer(*s, QStringLiteral(
        "declare type v is table of number; type rt is record (tag varchar2(5), list v); a rt; "
        "procedure grow(p in out rt) is begin p.list.extend; p.list(p.list.count) := 9; p.tag := 'grown'; end; "
        "function total(p rt) return number is t number := 0; begin for i in 1 .. p.list.count loop t := t + p.list(i); "
        "end loop; return t; end; "
        "begin a.list := v(1, 2); grow(a); :r := a.tag || ' ' || a.list.count || ' ' || total(a); end;"));
    // The list starts as 1, 2. grow appends 9 and sets the tag, and both changes come back through
    // IN OUT, so the count is 3 and total adds up to 12. The tag 'grown' just fits its five
    // characters.
    EXPECT_EQ(r.toString(), QStringLiteral("grown 3 12"));
}

TEST_F(PlSql, ATypeTakenFromAVariableStartsEmptyAtEveryLevel)
{
    // b is declared in an inner block, after a has been filled, so a %TYPE that copied the current
    // value along with the type would show up here. The number is turned into the word null
    // because a null appended to a string would leave no trace.
    const QVariant r = Answer(*s, QStringLiteral(
        "declare type v is table of number; type it is record (n number); type rt is record (inner it, list v); "
        "a rt; begin a.inner.n := 1; a.list := v(1, 2); declare b a%type; begin "
        ":r := nvl(to_char(b.inner.n), 'null'); if b.list is null then :r := :r || ' no list'; end if; end; end;"));
    // Both levels must be empty: the field of the inner record is null, and the list is null as a
    // whole rather than a collection without elements.
    EXPECT_EQ(r.toString(), QStringLiteral("null no list"));
}
