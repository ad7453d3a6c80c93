// Deep input is refused with an Oracle error instead of exhausting the
// stack: nested parentheses and subqueries, long operator chains, deeply
// nested PL/SQL. Moderate depth still runs.
#include "tests/XeStandin/XeFixture.h"

namespace {

// These helpers build SQL and PL/SQL texts whose depth is set by a parameter, and the tests run
// them through a session. The same shapes are used far past the limits, where the error code and
// message are checked, and at moderate depth, where most must give their value.
QString Repeat(const QString &s, int n) { return s.repeated(n); }

QString Parens(int depth) { return Repeat(QStringLiteral("("), depth) + QStringLiteral("1") + Repeat(QStringLiteral(")"), depth); }

// Sum(3) is "1 + 1 + 1". The value equals the number of terms, so a dropped term would show in the
// result. The text has no parentheses, yet a long chain counts as nesting too.
QString Sum(int terms)
{
    QStringList t;
    for (int i = 0; i < terms; ++i)
        t << QStringLiteral("1");
    return t.join(QStringLiteral(" + "));
}

// NestedBlocks(2) is "begin begin :n := 7; end; end; ": the innermost block alone sets :n.
QString NestedBlocks(int depth)
{
    return Repeat(QStringLiteral("begin "), depth) + QStringLiteral(":n := 7; ") + Repeat(QStringLiteral("end; "), depth);
}

QString NestedIfs(int depth)
{
    return QStringLiteral("begin ") + Repeat(QStringLiteral("if 1 = 1 then "), depth) + QStringLiteral(":n := 7; ") +
           Repeat(QStringLiteral("end if; "), depth) + QStringLiteral("end;");
}

// Wraps from the inside out: depth 0 is the plain query, depth 1 is "select (select 1 from dual)
// from dual".
QString NestedSubqueries(int depth)
{
    QString q = QStringLiteral("select 1 from dual");
    for (int i = 0; i < depth; ++i)
        q = QStringLiteral("select (%1) from dual").arg(q);
    return q;
}

} // namespace

class Depth : public XeFixture {};

TEST_F(Depth, DeepInputIsRefusedWithAnOracleError)
{
    auto s = Logon();
    struct Case {
        const char *Name;
        QString Sql;
        int Code;
        const char *Text;
    } cases[] = {
        {"parentheses 10,000 deep", QStringLiteral("select %1 from dual").arg(Parens(10000)), 3001, "nested deeper than 500 levels"},
        {"a sum of 20,000 terms", QStringLiteral("select %1 from dual").arg(Sum(20000)), 3001, "nested deeper than 500 levels"},
        {"20,000 unary minus signs", QStringLiteral("select %1 1 from dual").arg(Repeat(QStringLiteral("- "), 20000)), 3001,
         "nested deeper than 500 levels"},
        {"subqueries 5,000 deep", NestedSubqueries(5000), 3001, "nested deeper than 500 levels"},
        {"a WHERE of 20,000 ANDs", QStringLiteral("select 1 from dual where %1").arg(Repeat(QStringLiteral("1 = 1 and "), 20000) + "1 = 1"),
         3001, "nested deeper than 500 levels"},
        {"PL/SQL blocks 20,000 deep", NestedBlocks(20000), 6550, "PLS-00123: program too large"},
        {"PL/SQL IFs 20,000 deep", NestedIfs(20000), 6550, "PLS-00123: program too large"},
        {"a PL/SQL sum of 20,000 terms", QStringLiteral("begin :n := %1; end;").arg(Sum(20000)), 6550,
         "nested deeper than 500 levels"},
    };
    for (const Case &c : cases) {
        QString message;
        // The bind goes with each statement, though only the PL/SQL texts name :n.
        QList<xe::XeBind> binds{Bind(QStringLiteral("n"), QVariant(), xe::XeType::Integer)};
        EXPECT_EQ(ErrorCode([&] { s->Execute(c.Sql, binds); }, &message), c.Code) << c.Name << ": " << message.toStdString();
        // The code alone is not enough: ORA-06550 covers PL/SQL compilation errors in general, so
        // the text must show that depth was the reason.
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Text))) << c.Name << ": " << message.toStdString();
    }
    // The session is still usable.
    EXPECT_EQ(Value(*s, QStringLiteral("select 1 + 1 from dual")).toInt(), 2);
}

TEST_F(Depth, ModerateDepthStillRuns)
{
    auto s = Logon();
    EXPECT_EQ(Value(*s, QStringLiteral("select %1 from dual").arg(Parens(40))).toInt(), 1);
    // 400 terms stay below the limit of 500 levels named in the refusals.
    EXPECT_EQ(Value(*s, QStringLiteral("select %1 from dual").arg(Sum(400))).toInt(), 400);
    EXPECT_EQ(Value(*s, NestedSubqueries(5)).toInt(), 1);
    // Deeper subqueries stop at SQLite's parser, refused the same way and
    // in time linear in their depth (the text of each is used once).
    QString message;
    EXPECT_EQ(ErrorCode([&] { Run(*s, NestedSubqueries(200)); }, &message), 3001) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("nested this deep"))) << message.toStdString();
    for (const QString &block : {NestedBlocks(200), NestedIfs(200), QStringLiteral("begin :n := %1; end;").arg(Sum(400))}) {
        QList<xe::XeBind> binds{Bind(QStringLiteral("n"), QVariant(), xe::XeType::Integer)};
        s->Execute(block, binds);
        // The blocks set :n to 7, 7 and 400; a block that never reached its assignment would leave
        // the null bind, which reads as 0.
        EXPECT_GT(binds[0].Value.toInt(), 0) << block.left(40).toStdString();
    }
}
