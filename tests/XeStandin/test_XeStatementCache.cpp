// The session's cache of translated DML statements: a statement of a shape
// already run (other literals) must give exactly what a fresh translation
// gives, also after DDL, a change of schema or settings, in another session,
// and with literals that change the statement's kind.
#include "tests/XeStandin/XeFixture.h"

#include "XeStandin/XeStatementCache.h"

namespace {

struct Row {
    QVariant Id, Name, Amount;
};

} // namespace

// Runs DML statements that share a shape but differ in their literals, then reads the table back
// and compares it with what each statement asks for. The cache itself is not inspected: a wrong
// reuse shows up as a wrong row, a wrong count or an unexpected error. Texts is for comparing
// whole results at once, while Rows keeps the values' types and nulls for closer checks.
// XeSplitLiteral, which cuts one literal into fixed text and a value, is tested apart from these,
// without a session.
class StatementCache : public XeFixture {
protected:
    // Rows of a query as texts ("NULL" for null), whatever type each value
    // came back as.
    static QList<QStringList> Texts(xe::XeSession &s, const QString &sql)
    {
        QList<QStringList> out;
        for (const QVariantList &row : Run(s, sql).Rows) {
            QStringList texts;
            for (const QVariant &v : row)
                texts << (v.isNull() ? QStringLiteral("NULL") : v.toString());
            out << texts;
        }
        return out;
    }
    // The rows (id, name, amount) of a table in id order.
    static QList<QVariantList> Rows(xe::XeSession &s, const QString &table = QStringLiteral("cache_t"))
    {
        // Naming the columns keeps the result at three values even if the table has more, and the
        // order by lets tests match a row's position to its id.
        return Run(s, QStringLiteral("select id, name, amount from %1 order by id").arg(table)).Rows;
    }
};

// The parts fit together as prefix, value, suffix. 2.25 gives "(", the text 2.25 and " + 0.0)":
// the addition makes SQLite turn the text into a real number. In a quoted text the doubled quotes
// are undone, so 'it''s ? :x' yields it's ? :x. Whatever is not one complete literal, such as
// NULL, an open quote or a call with two arguments, does not split.
TEST(StatementCacheSplit, LiteralsSplitAroundTheirValue)
{
    struct Case {
        const char *Sql;
        bool Splits;
        const char *Prefix;
        QVariant Value;
        const char *Suffix;
    } cases[] = {
        {"42", true, "", QVariant(qlonglong(42)), ""},
        {"007", true, "", QVariant(qlonglong(7)), ""},
        {"123456789012345678", true, "", QVariant(qlonglong(123456789012345678)), ""},
        // 19 digits or more are an integer to SQLite when they fit 64 bits, a
        // real when not: such a literal stays in the text.
        {"1234567890123456789", false, "", QVariant(), ""},
        {"12345678901234567890123", false, "", QVariant(), ""},
        {"12345678901234567890123.0", true, "(", QVariant(QStringLiteral("12345678901234567890123.0")), " + 0.0)"},
        {"2.25", true, "(", QVariant(QStringLiteral("2.25")), " + 0.0)"},
        {"1e5", true, "(", QVariant(QStringLiteral("1e5")), " + 0.0)"},
        {"'it''s ? :x'", true, "", QVariant(QStringLiteral("it's ? :x")), ""},
        {"''''", true, "", QVariant(QStringLiteral("'")), ""},
        {"xe_number('1.5')", true, "xe_number(", QVariant(QStringLiteral("1.5")), ")"},
        {"NULL", false, "", QVariant(), ""},
        {"f('a', 'b')", false, "", QVariant(), ""},
        {"'open", false, "", QVariant(), ""},
        {"x1", false, "", QVariant(), ""},
    };
    for (const Case &c : cases) {
        // A new form for each case, so that parts left from the previous literal cannot pass for
        // this one's.
        xe::XeLiteralForm form;
        ASSERT_EQ(xe::XeSplitLiteral(QString::fromUtf8(c.Sql), form), c.Splits) << c.Sql;
        // For a literal that does not split the parts are not compared; the empty ones in the
        // table are only placeholders.
        if (!c.Splits)
            continue;
        EXPECT_EQ(form.Prefix, QString::fromUtf8(c.Prefix)) << c.Sql;
        EXPECT_EQ(form.Suffix, QString::fromUtf8(c.Suffix)) << c.Sql;
        EXPECT_EQ(form.Value, c.Value) << c.Sql;
        // QVariant treats numbers of different types as equal when their values agree, so the type
        // is checked separately. It matters because the type decides how a value is bound.
        EXPECT_EQ(form.Value.typeId(), c.Value.typeId()) << c.Sql;
    }
}

// Sends fourteen inserts of nearly the same text and reads the rows only afterwards, so a value
// carried over from an earlier statement shows up in the row it spoiled.
TEST_F(StatementCache, RepeatedShapesKeepEachStatementsValues)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table cache_t (id number(10) primary key, name varchar2(40), amount number)"));
    // Holds the values as they must come back from the columns, not as they were written: '77' in
    // the number column is 77, and 14 in the text column is '14'. Question marks, colons and
    // comment signs inside quotes are plain text and must not be taken for parameters or comments.
    struct Case {
        const char *Values;
        QVariant Name;
        QVariant Amount;
    } cases[] = {
        {"(1, 'a', 10)", QStringLiteral("a"), 10},
        {"(2, 'b', 20)", QStringLiteral("b"), 20},
        {"(3, 'it''s', -30)", QStringLiteral("it's"), -30},
        {"(4, 'what ? :x -- no comment', 40)", QStringLiteral("what ? :x -- no comment"), 40},
        {"(5, '/* :y */ ?1', 50)", QStringLiteral("/* :y */ ?1"), 50},
        // NULL and '' (NULL in Oracle) where the shape had values.
        {"(6, null, null)", QVariant(), QVariant()},
        {"(7, '', 70)", QVariant(), 70},
        {"(8, 'h', null)", QStringLiteral("h"), QVariant()},
        // A decimal, a number too long for 64 bits and a number as text.
        {"(9, 'i', 2.25)", QStringLiteral("i"), 2.25},
        {"(10, 'j', 3.75)", QStringLiteral("j"), 3.75},
        {"(11, 'k', 12345678901234567890123)", QStringLiteral("k"), 12345678901234567890123.0},
        {"(12, 'l', '77')", QStringLiteral("l"), 77},
        {"(13, 14, 15)", QStringLiteral("14"), 15},
        {"(14, 'Привіт', .5)", QStringLiteral("Привіт"), 0.5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Run(*s, QStringLiteral("insert into cache_t values %1").arg(QString::fromUtf8(c.Values))).RowsProcessed, 1)
            << c.Values;
    const QList<QVariantList> rows = Rows(*s);
    // Has to hold before the loop, which uses the same index for rows and cases.
    ASSERT_EQ(rows.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Case &c = cases[i];
        // The ids in the cases run from 1 without gaps, so the row at position i must have id i +
        // 1. A new case has to continue the numbering.
        EXPECT_EQ(rows[i].value(0).toLongLong(), i + 1) << c.Values;
        // Null is compared on its own, because a null value also reads as an empty text and the
        // next check could not tell the two apart.
        EXPECT_EQ(rows[i].value(1).isNull(), c.Name.isNull()) << c.Values;
        EXPECT_EQ(rows[i].value(1).toString(), c.Name.toString()) << c.Values;
        // The same holds for numbers: a null would read as 0.
        EXPECT_EQ(rows[i].value(2).isNull(), c.Amount.isNull()) << c.Values;
        EXPECT_DOUBLE_EQ(rows[i].value(2).toDouble(), c.Amount.toDouble()) << c.Values;
    }
    // The numbers are stored as numbers, the texts as texts.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from cache_t where amount > 19")).toInt(), 6);
    EXPECT_EQ(Value(*s, QStringLiteral("select name from cache_t where id = 13")).toString(), QStringLiteral("14"));
}

TEST_F(StatementCache, TextsWrittenAlikeKeepTheirOwnLiterals)
{
    // Each statement follows one written the same way around its literals
    // (found again by the text as written): every value must be its own,
    // whether it is masked, fixed in the statement or written in a form of
    // its own (quotes, comments, other number forms, letter case).
    auto s = Logon();
    // The scale of two digits makes the stored value depend on the literal itself: 2.555 becomes
    // 2.56 and 0.000001 becomes 0. Rounding settled once for the shape would give wrong rows.
    Run(*s, QStringLiteral("create table cache_t (id number(10) primary key, name varchar2(40), amount number(12,2))"));
    // Amount is the text to_char gives after rounding, hence ".5" without a leading zero and "100"
    // for 1e2.
    struct Case {
        const char *Sql;
        const char *Name;   // nullptr: NULL
        const char *Amount; // to_char, nullptr: NULL
    } cases[] = {
        {"insert into cache_t values (1, 'a', 2.25)", "a", "2.25"},
        {"insert into cache_t values (2, 'b', 2.5)", "b", "2.5"},
        {"insert into cache_t values (3, 'c', 2.50)", "c", "2.5"},
        {"insert into cache_t values (4, 'd', 2.555)", "d", "2.56"},
        {"insert into cache_t values (5, '', 7)", nullptr, "7"},
        {"insert into cache_t values (6, 'it''s', 007)", "it's", "7"},
        {"insert into cache_t values (7, q'[q'x']', .5)", "q'x'", ".5"},
        {"insert into cache_t values (8, N'n', 5.)", "n", "5"},
        {"insert into cache_t values (9, 'e' /* 'f' */, 1e2)", "e", "100"},
        {"insert into cache_t values (10, 'g' /* 'h' */, 3)", "g", "3"},
        {"insert into cache_t values (11, 'i' -- 'j'\n, 4)", "i", "4"},
        {"INSERT INTO cache_t VALUES (12, 'k', 0.000001)", "k", "0"},
        {"insert into cache_t values (13, upper('l'), -6.75)", "L", "-6.75"},
        {"insert into cache_t values (14, upper('m'), -6.25)", "M", "-6.25"},
        {"insert into cache_t values (15, 'Привіт', 123456789.12)", "Привіт", "123456789.12"},
        {"insert into cache_t values (16, 'o', 1234567890.125)", "o", "1234567890.13"},
        {"insert into cache_t values (17, 'p\x01', 1)", "p\x01", "1"},
        {"insert into cache_t values (18, 'r', 18)", "r", "18"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Run(*s, QString::fromUtf8(c.Sql)).RowsProcessed, 1) << c.Sql;
    // A value too large, then the same text with one that fits.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into cache_t values (19, 's', 12345678901.5)")); }), 1438);
    // number(12,2) leaves ten digits before the point. The refused 12345678901.5 has eleven, this
    // one has ten. Id 19 is still free because the failed insert left no row.
    Run(*s, QStringLiteral("insert into cache_t values (19, 's', 1234567890.5)"));
    // Updates and deletes written alike name their own rows.
    Run(*s, QStringLiteral("update cache_t set amount = 1.75 where id = 1"));
    // If the first update's values were used again, row 1 would change twice and row 2 would keep
    // 2.5.
    Run(*s, QStringLiteral("update cache_t set amount = 8.5 where id = 2"));
    // Removes row 18, which is why the loop that builds the expected rows leaves that id out.
    Run(*s, QStringLiteral("delete from cache_t where name = 'r'"));
    Run(*s, QStringLiteral("delete from cache_t where name = 'nobody'"));
    const QList<QStringList> rows = Texts(*s, QStringLiteral("select id, name, to_char(amount) from cache_t order by id"));
    QList<QStringList> expected;
    // Builds the expected rows from the cases, where i + 1 is the id, and then applies the updates
    // and the delete made since.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        if (i + 1 == 18)
            continue;
        // Rows 1 and 2 carry the amounts set by the updates; the others keep the one from their
        // insert.
        const char *amount = i + 1 == 1 ? "1.75" : i + 1 == 2 ? "8.5" : c.Amount;
        expected << QStringList{QString::number(i + 1), c.Name ? QString::fromUtf8(c.Name) : QStringLiteral("NULL"),
                                amount ? QString::fromUtf8(amount) : QStringLiteral("NULL")};
    }
    // Row 19 was inserted outside the cases and has the highest id, so it comes last.
    expected << QStringList{QStringLiteral("19"), QStringLiteral("s"), QStringLiteral("1234567890.5")};
    EXPECT_EQ(rows, expected);
}

// Here the literals choose the rows, so both the count a statement reports and the table left at
// the end tell whether its own values were used.
TEST_F(StatementCache, UpdatesAndDeletesChangeTheRowsTheirLiteralsName)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table cache_t (id number(10) primary key, name varchar2(40), amount number)"));
    // arg replaces all three places of %1 at once: for 3 the row is (3, 'n3', 3).
    for (int i = 1; i <= 5; ++i)
        Run(*s, QStringLiteral("insert into cache_t values (%1, 'n%1', %1)").arg(i));
    // The cases build on each other. Row 4 gets 100 and then 200, row 1 is found by the name 'x'
    // it was given before, and the same delete of id 2 counts 1 and then 0, so the count must come
    // from the run itself.
    struct Case {
        const char *Sql;
        int Changed;
    } cases[] = {
        {"update cache_t set name = 'x' where id = 1", 1},
        {"update cache_t set name = 'y' where id = 2", 1},
        {"update cache_t set name = 'z' where id = 42", 0},
        {"update cache_t set amount = 100 where id in (3, 4)", 2},
        {"update cache_t set amount = 200 where id in (4, 5)", 2},
        {"update cache_t set amount = null where name = 'x'", 1},
        {"delete from cache_t where id = 2", 1},
        {"delete from cache_t where id = 2", 0},
        {"delete from cache_t where 5 = id", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Run(*s, QString::fromUtf8(c.Sql)).RowsProcessed, c.Changed) << c.Sql;
    const QList<QVariantList> rows = Rows(*s);
    // Five rows less ids 2 and 5. The update for id 42 must neither change nor add a row.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(Texts(*s, QStringLiteral("select id, name, amount from cache_t order by id")),
              (QList<QStringList>{{"1", "x", "NULL"}, {"3", "n3", "100"}, {"4", "n4", "200"}}));
}

// Some literals shape the translated text and cannot be exchanged as values. The two inserts
// differ only in such literals and in the id.
TEST_F(StatementCache, LiteralsThatShapeTheStatementAreNotReused)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table cache_d (id number, d date, part varchar2(10))"));
    // A date literal and a function's arguments belong to the statement's
    // text: the second statement must not run the first one's.
    Run(*s, QStringLiteral("insert into cache_d values (1, date '2020-01-02', substr('abcdef', 2, 3))"));
    // substr('abcdef', 4, 2) is 'de'. Had the first statement's translation been run again, this
    // row would hold 2020-01-02 and 'bcd'.
    Run(*s, QStringLiteral("insert into cache_d values (2, date '2021-03-04', substr('abcdef', 4, 2))"));
    const QList<QVariantList> rows =
        Run(*s, QStringLiteral("select id, to_char(d, 'YYYY-MM-DD'), part from cache_d order by id")).Rows;
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(1).toString(), QStringLiteral("2020-01-02"));
    EXPECT_EQ(rows[0].value(2).toString(), QStringLiteral("bcd"));
    EXPECT_EQ(rows[1].value(1).toString(), QStringLiteral("2021-03-04"));
    EXPECT_EQ(rows[1].value(2).toString(), QStringLiteral("de"));
}

TEST_F(StatementCache, ErrorsOfACachedStatementLeaveItUsable)
{
    auto s = Logon();
    // The primary key, the not null column and the number column let inserts of one shape fail in
    // three ways: ORA-00001, ORA-01400 and ORA-01722.
    Run(*s, QStringLiteral("create table cache_t (id number(10) primary key, name varchar2(40) not null, amount number)"));
    Run(*s, QStringLiteral("insert into cache_t values (1, 'a', 1)"));
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into cache_t values (1, 'b', 2)")); }), 1);
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into cache_t values (2, null, 2)")); }), 1400);
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into cache_t values (2, 'c', 'abc')")); }), 1722);
    // Written like the insert that just failed on 'abc', but '4' converts to a number. Id 2 is
    // free because the two failed attempts with it left no row.
    Run(*s, QStringLiteral("insert into cache_t values (2, 'd', '4')"));
    Run(*s, QStringLiteral("insert into cache_t values (3, 'e', 5)"));
    const QList<QVariantList> rows = Rows(*s);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(Texts(*s, QStringLiteral("select id, name, amount from cache_t where id > 1 order by id")),
              (QList<QStringList>{{"2", "d", "4"}, {"3", "e", "5"}}));
    // A rollback takes them away; the same shapes run afterwards.
    s->Rollback();
    // The rollback took the three inserts but not the table, since DDL commits by itself. Row 7 is
    // therefore the only one the count can find.
    Run(*s, QStringLiteral("insert into cache_t values (7, 'g', 7)"));
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from cache_t")).toInt(), 1);
}

// Keeps writing to one table name while the table behind it changes: dropped and made anew, given
// a column, given a trigger, and the trigger switched off. A translation kept from before such a
// step would still describe the old table.
TEST_F(StatementCache, DdlMakesTheSameTextTranslateAfresh)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table cache_t (id number, name varchar2(40), amount number)"));
    Run(*s, QStringLiteral("insert into cache_t values (1, 'a', 10)"));
    // The same table name, other types and an extra column with a default.
    Run(*s, QStringLiteral("drop table cache_t"));
    // The types are exchanged: id and amount are texts now and name is a number. The values '5'
    // and 20 below therefore need the opposite conversions from those the first table would have
    // asked for.
    Run(*s, QStringLiteral("create table cache_t (id varchar2(10), name number, amount varchar2(10), "
                           "extra number default 42)"));
    Run(*s, QStringLiteral("insert into cache_t (id, name, amount) values (2, '5', 20)"));
    Run(*s, QStringLiteral("insert into cache_t (id, name, amount) values (3, '6', 30)"));
    EXPECT_EQ(Texts(*s, QStringLiteral("select id, name, amount, extra from cache_t order by id")),
              (QList<QStringList>{{"2", "5", "20", "42"}, {"3", "6", "30", "42"}}));
    // A column added: the three-column shape now leaves it to its default.
    Run(*s, QStringLiteral("alter table cache_t add (note varchar2(10) default 'n/a')"));
    // This text has already run twice in the same shape. The new column is not in its list, so the
    // value has to come from the default, 'n/a'.
    Run(*s, QStringLiteral("insert into cache_t (id, name, amount) values (4, '7', 40)"));
    EXPECT_EQ(Value(*s, QStringLiteral("select note from cache_t where id = '4'")).toString(), QStringLiteral("n/a"));
    // A trigger on the table fires for the shape cached before it.
    Run(*s, QStringLiteral("create or replace trigger cache_t_bi before insert on cache_t for each row "
                           "begin :new.extra := 99; end;"));
    Run(*s, QStringLiteral("insert into cache_t (id, name, amount) values (5, '8', 50)"));
    // The trigger's 99 must win over the column's default of 42; a translation made before the
    // trigger existed would leave 42.
    EXPECT_EQ(Value(*s, QStringLiteral("select extra from cache_t where id = '5'")).toInt(), 99);
    // Disabling must reach the cached shape just as creating did: the next row gets the default 42
    // again.
    Run(*s, QStringLiteral("alter trigger cache_t_bi disable"));
    Run(*s, QStringLiteral("insert into cache_t (id, name, amount) values (6, '9', 60)"));
    EXPECT_EQ(Value(*s, QStringLiteral("select extra from cache_t where id = '6'")).toInt(), 42);
}

TEST_F(StatementCache, CurrentSchemaChoosesTheTable)
{
    // One SYS session is used throughout, so that identical texts meet in the same cache while
    // only the current schema changes. SYS may also create tables in both schemas.
    auto sys = XeFixture::Logon(QStringLiteral("SYS"), xe.SysPassword, QString(), true);
    Run(*sys, QStringLiteral("create user cache_other identified by x"));
    Run(*sys, QStringLiteral("create table demo.cache_t (id number, name varchar2(40))"));
    // The extra column makes the two tables differ in more than their owner, so a row written with
    // the other table's translation would stand out.
    Run(*sys, QStringLiteral("create table cache_other.cache_t (id number, name varchar2(40), extra number default 5)"));
    Run(*sys, QStringLiteral("alter session set current_schema = demo"));
    Run(*sys, QStringLiteral("insert into cache_t (id, name) values (1, 'a')"));
    Run(*sys, QStringLiteral("alter session set current_schema = cache_other"));
    Run(*sys, QStringLiteral("insert into cache_t (id, name) values (2, 'b')"));
    // Goes back to the first schema, to show that the shape finds its earlier table again and does
    // not stay with the last one used.
    Run(*sys, QStringLiteral("alter session set current_schema = demo"));
    Run(*sys, QStringLiteral("insert into cache_t (id, name) values (3, 'c')"));
    EXPECT_EQ(Texts(*sys, QStringLiteral("select id, name from demo.cache_t order by id")),
              (QList<QStringList>{{"1", "a"}, {"3", "c"}}));
    EXPECT_EQ(Texts(*sys, QStringLiteral("select id, name, extra from cache_other.cache_t")),
              (QList<QStringList>{{"2", "b", "5"}}));
}

TEST_F(StatementCache, AnotherSessionsDdlIsSeen)
{
    auto a = Logon();
    auto b = Logon();
    Run(*a, QStringLiteral("create table cache_t (id number, name varchar2(40))"));
    Run(*a, QStringLiteral("insert into cache_t (id, name) values (1, 'a')"));
    // Ends a's transaction, so that b can see the row and is free to write: the database takes one
    // writer at a time.
    a->Commit();
    Run(*b, QStringLiteral("insert into cache_t (id, name) values (2, 'b')"));
    b->Commit();
    // b rebuilds the table with a column that has a default.
    Run(*b, QStringLiteral("drop table cache_t"));
    Run(*b, QStringLiteral("create table cache_t (id number, name varchar2(40), extra number default 7)"));
    // Session a ran this shape on the old two-column table and made no DDL itself since. It has to
    // notice b's change, or extra would not get its default of 7.
    Run(*a, QStringLiteral("insert into cache_t (id, name) values (3, 'c')"));
    Run(*a, QStringLiteral("insert into cache_t (id, name) values (4, 'd')"));
    a->Commit();
    // Read from the other session after a's commit. Rows 1 and 2 are missing because they went
    // with the dropped table.
    EXPECT_EQ(Texts(*b, QStringLiteral("select id, name, extra from cache_t order by id")),
              (QList<QStringList>{{"3", "c", "7"}, {"4", "d", "7"}}));
}

// Values that depend on the moment of running, a sequence's next number and the session's date
// format, must not be fixed in a cached translation.
TEST_F(StatementCache, SequencesAndSessionSettingsStayPerStatement)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create sequence cache_seq"));
    Run(*s, QStringLiteral("create table cache_s (id number, d date, label varchar2(20))"));
    // The sequence starts at 1 and is drawn once per insert, so the ids 1 to 4 show that nextval
    // was evaluated anew for each statement.
    Run(*s, QStringLiteral("insert into cache_s values (cache_seq.nextval, to_date('02.01.2020', 'DD.MM.YYYY'), 'a')"));
    Run(*s, QStringLiteral("insert into cache_s values (cache_seq.nextval, to_date('03.01.2020', 'DD.MM.YYYY'), 'b')"));
    // A text written to a date column is read with the session's format.
    Run(*s, QStringLiteral("alter session set nls_date_format = 'YYYY-MM-DD'"));
    Run(*s, QStringLiteral("insert into cache_s values (cache_seq.nextval, '2020-01-04', 'c')"));
    Run(*s, QStringLiteral("alter session set nls_date_format = 'DD.MM.YYYY'"));
    // Written like the insert of 'c', but under the other date format. Read with the earlier
    // format, '05.01.2020' could not give 5 January 2020.
    Run(*s, QStringLiteral("insert into cache_s values (cache_seq.nextval, '05.01.2020', 'd')"));
    // The explicit format keeps the check independent of nls_date_format, which was changed above.
    EXPECT_EQ(Texts(*s, QStringLiteral("select id, to_char(d, 'YYYYMMDD'), label from cache_s order by id")),
              (QList<QStringList>{{"1", "20200102", "a"}, {"2", "20200103", "b"}, {"3", "20200104", "c"}, {"4", "20200105", "d"}}));
}

// Sends similar inserts by three routes, as plain text, with a bind variable and from PL/SQL, and
// ends with plain text again to show that the routes do not disturb each other.
TEST_F(StatementCache, BindVariablesAndPlSqlStillWork)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table cache_t (id number, name varchar2(40), amount number)"));
    Run(*s, QStringLiteral("insert into cache_t values (1, 'a', 1)"));
    // Mixes a bind variable with literals in one statement: 2 comes from the caller for :id, while
    // 'b' and 2 stand in the text. The two kinds of value must not change places.
    Run(*s, QStringLiteral("insert into cache_t values (:id, 'b', 2)"), {Bind(QStringLiteral("id"), 2, xe::XeType::Integer)});
    // Inside the PL/SQL text a doubled quote stands for one, so the statements that run contain
    // 'c' and 'd' and have the shape of the first insert above.
    Run(*s, QStringLiteral("begin execute immediate 'insert into cache_t values (3, ''c'', 3)'; "
                           "execute immediate 'insert into cache_t values (4, ''d'', 4)'; end;"));
    Run(*s, QStringLiteral("insert into cache_t values (5, 'e', 5)"));
    const QList<QVariantList> rows = Rows(*s);
    ASSERT_EQ(rows.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].value(0).toInt(), i + 1);
        // The names follow the ids, counted up from 'a': position 2 holds id 3 and must read 'c',
        // the row written by the first execute immediate.
        EXPECT_EQ(rows[i].value(1).toString(), QString(QChar(u'a' + i)));
    }
}
