// Whole-number arithmetic of bounded digits (NUMBER(p) columns, integer
// literals, + - * of such) runs as SQLite's own integer arithmetic, and its
// column check as a plain range test or none. Each case computes the same
// expression over NUMBER(p) columns and over plain NUMBER columns holding
// the same values (which take the exact NUMBER functions): the values, their
// text and ORA-01438 must agree, in a SELECT, an INSERT ... SELECT and an
// UPDATE. The cases sit on the digit bounds, so a bound off by one digit
// lets a value through that the exact path refuses, or overflows 64 bits.
#include "tests/XeStandin/XeFixture.h"

namespace {

struct Case {
    const char *Expr;   // {2}, {9}, {10}, {18}: the column of that many digits
    const char *Target; // column written
    bool MaxRefused;    // whether the row of largest values gets ORA-01438
};

// The column of the given width, fast (NUMBER(p)) or exact (NUMBER).
QString Columns(const char *expr, bool fast)
{
    QString s = QString::fromLatin1(expr);
    for (const char *w : {"2", "9", "10", "18"})
        s.replace(QStringLiteral("{%1}").arg(QLatin1String(w)), QLatin1String(fast ? "a" : "x") + QLatin1String(w));
    return s;
}

struct Outcome {
    int Code = 0;
    QString Value; // TO_CHAR of what was selected or stored (empty for NULL)
};

class WholeArithmetic : public XeFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(XeFixture::SetUp());
        s = Logon();
        const QString targets = QStringLiteral("p2 number(2), p3 number(3), p4 number(4), p9 number(9), p10 number(10), "
                                               "p17 number(17), p18 number(18), p52 number(5,2), px number");
        Run(*s, QStringLiteral("create table wa_src (id number(2), a2 number(2), a9 number(9), a10 number(10), a18 number(18), "
                               "x2 number, x9 number, x10 number, x18 number, %1)").arg(targets));
        Run(*s, QStringLiteral("create table wa_dst (%1)").arg(targets));
        // The largest values of each width, their negatives, the smallest of
        // each width, zero, one and NULL.
        const char *rows[] = {"99, 999999999, 9999999999, 999999999999999999",
                              "-99, -999999999, -9999999999, -999999999999999999",
                              "10, 100000000, 1000000000, 100000000000000000",
                              "0, 0, 0, 0",
                              "1, -1, 1, -1",
                              "NULL, NULL, NULL, NULL"};
        int id = 0;
        for (const char *r : rows)
            Run(*s, QStringLiteral("insert into wa_src (id, a2, a9, a10, a18, x2, x9, x10, x18) values (%1, %2, %2)").arg(++id).arg(QLatin1String(r)));
        rowCount = id;
    }

    Outcome Select(const QString &expr, int id)
    {
        Outcome o;
        o.Code = ErrorCode([&] { o.Value = Value(*s, QStringLiteral("select to_char(%1) from wa_src where id = %2").arg(expr).arg(id)).toString(); });
        return o;
    }

    Outcome InsertSelect(const QString &expr, const QString &target, int id)
    {
        Outcome o;
        o.Code = ErrorCode(
            [&] { Run(*s, QStringLiteral("insert into wa_dst (%1) select %2 from wa_src where id = %3").arg(target, expr).arg(id)); });
        if (o.Code == 0)
            o.Value = Value(*s, QStringLiteral("select to_char(%1) from wa_dst").arg(target)).toString();
        Run(*s, QStringLiteral("delete from wa_dst"));
        return o;
    }

    // The source table carries the target columns too: an UPDATE writes
    // the expression over the row's own columns.
    Outcome Update(const QString &expr, const QString &target, int id)
    {
        Outcome o;
        o.Code = ErrorCode([&] { Run(*s, QStringLiteral("update wa_src set %1 = %2 where id = %3").arg(target, expr).arg(id)); });
        if (o.Code == 0)
            o.Value = Value(*s, QStringLiteral("select to_char(%1) from wa_src where id = %2").arg(target).arg(id)).toString();
        Run(*s, QStringLiteral("update wa_src set %1 = NULL").arg(target));
        return o;
    }

    std::unique_ptr<xe::XeSession> s;
    int rowCount = 0;
};

const Case cases[] = {
    {"{2} * {2}", "p4", false},           // 4 digits fit: no check
    {"{2} * {2}", "p3", true},            // 9801 needs 4
    {"{2} + {2}", "p2", true},            // 198: a sum takes one digit more
    {"{2} + {2}", "p3", false},
    {"- {2} - {2}", "p2", true},          // -198
    {"{2} - {2} - {2}", "p3", false},     // -99 .. 297 within 3 digits, bound 4: the range test
    {"- {2} * 10 + {2}", "p3", false},    // -990 + 99
    {"{9} * {9}", "p18", false},          // 18 digits: still SQLite's integers
    {"{9} * {9}", "p17", true},
    {"{9} * {10}", "p18", true},          // 19 digits: past 64 bits, the exact path
    {"{9} * {10}", "px", false},
    {"{18} + {18}", "px", false},         // 19 digits: the exact path
    {"{18} * {2}", "px", false},
    {"{10} + 10 * {9} + 100 * {2}", "p10", true},
    {"{10} + 10 * {9} + 100 * {2}", "p17", false},
    {"{2} * 1.5 + {9}", "p10", false},    // a decimal: exact path, rounded to the column
    {"{2} + 0.25", "p52", false},
    {"{9} - 0.5", "p9", false},           // 999999998.5 rounds to 999999999; -999999999.5 to 10 digits
    {"{2} * 1000", "p4", true},           // a literal's own digits count
    {"{10} * 99999999", "p18", false},    // 10 + 8 digits
    {"{10} * 999999999", "p18", true},    // 10 + 9 digits: past the bound, exact path, 01438
    {"{2}", "p2", false},
    {"{10}", "p9", true},                 // a column wider than its target
    {"{2} - {2}", "px", false},
};

TEST_F(WholeArithmetic, FastAndExactPathsAgree)
{
    for (const Case &c : cases) {
        const QString fast = Columns(c.Expr, true);
        const QString exact = Columns(c.Expr, false);
        const QString target = QString::fromLatin1(c.Target);
        for (int id = 1; id <= rowCount; ++id) {
            SCOPED_TRACE(QStringLiteral("%1 into %2, row %3").arg(fast, target).arg(id).toStdString());
            const Outcome fs = Select(fast, id);
            const Outcome es = Select(exact, id);
            EXPECT_EQ(fs.Code, es.Code);
            EXPECT_EQ(fs.Value.toStdString(), es.Value.toStdString());
            const Outcome fi = InsertSelect(fast, target, id);
            const Outcome ei = InsertSelect(exact, target, id);
            EXPECT_EQ(fi.Code, ei.Code);
            EXPECT_EQ(fi.Value.toStdString(), ei.Value.toStdString());
            const Outcome fu = Update(fast, target, id);
            EXPECT_EQ(fu.Code, ei.Code);
            EXPECT_EQ(fu.Value.toStdString(), ei.Value.toStdString());
            if (id == 1) {
                EXPECT_EQ(fi.Code, c.MaxRefused ? 1438 : 0);
                EXPECT_EQ(fu.Code, c.MaxRefused ? 1438 : 0);
            }
            if (id == rowCount)
                EXPECT_TRUE(fi.Value.isEmpty()) << "NULL in, NULL out";
        }
    }
}

// The sums and products keep every digit: the values a double would round
// (above 2^53) come out exactly, and the largest 18-digit product is whole.
TEST_F(WholeArithmetic, ValuesAreExact)
{
    struct Exact {
        const char *Expr;
        const char *Text;
    } exact[] = {
        {"a18 + a2", "1000000000000000098"},
        {"a18 - 1", "999999999999999998"},
        {"a9 * a9", "999999998000000001"},
        {"a9 * a10", "9999999989000000001"},
        {"a18 * a18", "999999999999999998000000000000000001"},
        {"-a9 * a9 - a9", "-999999999000000000"},
    };
    for (const Exact &e : exact)
        EXPECT_EQ(Value(*s, QStringLiteral("select to_char(%1) from wa_src where id = 1").arg(QLatin1String(e.Expr))).toString(),
                  QLatin1String(e.Text))
            << e.Expr;
}

} // namespace

namespace {

// A literal value may become a parameter of a cached statement, bound later
// to a wider literal of the same class: the check must still refuse it.
TEST_F(WholeArithmetic, LiteralValuesKeepTheirCheckInCachedStatements)
{
    Run(*s, QStringLiteral("insert into wa_dst (p3) values (7)"));
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into wa_dst (p3) values (1000)")); }), 1438);
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into wa_dst (p3) values (-1000)")); }), 1438);
    Run(*s, QStringLiteral("update wa_dst set p3 = 999"));
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("update wa_dst set p3 = 123456789012")); }), 1438);
    EXPECT_EQ(Value(*s, QStringLiteral("select to_char(p3) from wa_dst")).toString(), QStringLiteral("999"));
}

// Values a NUMBER(p) column holds must fit p: a column with values cannot
// lose precision or scale.
TEST_F(WholeArithmetic, AColumnWithValuesKeepsItsDigits)
{
    struct Modify {
        const char *Sql;
        int Code;
    } modify[] = {
        {"alter table wa_src modify (a10 number(9))", 1440},
        {"alter table wa_src modify (x9 number(18))", 1440},   // plain NUMBER to NUMBER(18)
        {"alter table wa_src modify (a2 number(5,1))", 0},     // more digits, a scale: nothing lost
        {"alter table wa_src modify (a9 number(12))", 0},
        {"alter table wa_src modify (a18 number)", 0},
        {"alter table wa_src modify (a9 number(12,-2))", 1440},
        {"alter table wa_dst modify (p18 number(2))", 0},       // empty
    };
    for (const Modify &m : modify)
        EXPECT_EQ(ErrorCode([&] { Run(*s, QString::fromLatin1(m.Sql)); }), m.Code) << m.Sql;
    EXPECT_EQ(Value(*s, QStringLiteral("select to_char(a10 + a9) from wa_src where id = 1")).toString(),
              QStringLiteral("10999999998"));
}

} // namespace
