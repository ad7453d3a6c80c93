// The program's session class against a stand-in XE instance: the
// result-returning execution with its two ways of binding values, the
// result parameters, and the debug flags.
#include "Package/OracleSessionEx.h"
#include "Platform/Doa/OracleQuery.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"

#include <gtest/gtest.h>

namespace {

class SessionEx : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        // A failed ASSERT returns from the function it stands in and no further, so this wrapper
        // is what stops SetUp before it logs on with unset credentials.
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        session.SetLogonUsername(xe.User);
        session.SetLogonPassword(xe.Password);
        session.LogOn();
    }
    void TearDown() override
    {
        // The routines set below capture test locals by reference; one left installed could be
        // called after those locals are gone.
        TOracleSessionEx::SetQueryDebugRoutine({});
        nuvtest::NuvTest::TearDown();
    }

    // Counts through the same session, so rows it has inserted but not committed are included. The
    // condition is pasted into the SQL as it stands.
    qlonglong Count(const QString &where)
    {
        TOracleQuery q(&session);
        q.SetSQL(QStringLiteral("select count(*) from dict_setting where ") + where);
        q.Execute();
        return q.FieldAsInteger(0);
    }

    TOracleSessionEx session;
};

TEST_F(SessionEx, StatementWithoutVariablesRunsOnceAndAnswersNull)
{
    const QVariant result = session.ExecSQLWithResult(
        QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('SESSION_TEST', 'x')"));
    EXPECT_TRUE(result.isNull());
    EXPECT_EQ(session.ResultParams().Count(), 0);
    // Exactly one row shows that asking for a result does not send the insert a second time.
    EXPECT_EQ(Count(QStringLiteral("setting_id = 'SESSION_TEST'")), 1);
}

// The block names two variables, :a and :result.
TEST_F(SessionEx, ValuesBindByPositionOrAsNameValuePairs)
{
    const QString block = QStringLiteral("begin select :a into :result from dual; end;");
    struct Case {
        const char *name;
        QVariantList values;
        QVariant result;
    };
    // The number of values decides how they are read. Two values for the two variables bind by
    // position; the lists of three and four are taken as name and value pairs, so {a, odd, result}
    // sets :a to 'odd' and drops the unpaired name. A pair whose name is not in the block, such as
    // nosuch, is passed over.
    const Case cases[] = {
        {"one value per variable", {QStringLiteral("pos"), QVariant()}, QStringLiteral("pos")},
        {"pairs", {QStringLiteral("a"), QStringLiteral("pair"), QStringLiteral("nosuch"), QStringLiteral("z")},
         QStringLiteral("pair")},
        {"pair names ignore case", {QStringLiteral("A"), QStringLiteral("upper"), QStringLiteral("x"), QStringLiteral("y")},
         QStringLiteral("upper")},
        {"a trailing odd value is ignored", {QStringLiteral("a"), QStringLiteral("odd"), QStringLiteral("result")},
         QStringLiteral("odd")},
        {"no values: null", {}, QVariant()},
        {"no matching names: null", {QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("c")}, QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant result = session.ExecSQLWithResult(block, c.values);
        // Nullness is compared apart from the text, because a null QVariant and an empty string
        // both give an empty toString.
        EXPECT_EQ(result.isNull(), c.result.isNull());
        if (!c.result.isNull()) {
            EXPECT_EQ(result.toString(), c.result.toString());
        }
        // One parameter per variable, named without the colon.
        ASSERT_EQ(session.ResultParams().Count(), 2);
        EXPECT_EQ(session.ResultParams().At(0).Name, QStringLiteral("A"));
        EXPECT_EQ(session.ResultParams().At(1).Name, QStringLiteral("RESULT"));
        // Names are kept in upper case but looked up without regard to case, so Result finds
        // RESULT.
        EXPECT_EQ(session.ResultParams().Value(QStringLiteral("Result")).toString(), result.toString());
        EXPECT_EQ(session.ResultParams().IndexOf(QStringLiteral("nosuch")), -1);
    }
}

TEST_F(SessionEx, ResultParamsAreRebuiltByEveryCall)
{
    session.ExecSQLWithResult(QStringLiteral("begin select :first into :result from dual; end;"), {1, QVariant()});
    EXPECT_NE(session.ResultParams().IndexOf(QStringLiteral("FIRST")), -1);
    // A statement without variables must leave the list empty, not holding FIRST and RESULT from
    // the call before.
    session.ExecSQLWithResult(QStringLiteral("select 1 from dual"));
    EXPECT_EQ(session.ResultParams().Count(), 0);
}

TEST_F(SessionEx, ServerErrorsPropagate)
{
    try {
        session.ExecSQLWithResult(QStringLiteral("select * from no_such_table"));
        FAIL() << "no error";
    } catch (const EOracleError &e) {
        // 942 is ORA-00942, table or view does not exist; the server's own code has to reach the
        // caller unchanged.
        EXPECT_EQ(e.ErrorCode(), 942);
    }
}

TEST_F(SessionEx, DebugFlags)
{
    QStringList debugged;
    TOracleSessionEx::SetQueryDebugRoutine([&](TOracleQuery &q) { debugged << q.SQL(); });

    session.ExecSQLWithResult(QStringLiteral("select 1 from dual"));
    EXPECT_TRUE(debugged.isEmpty());

    session.SetDebug(true);
    session.ExecSQLWithResult(QStringLiteral("select 2 from dual"));
    EXPECT_EQ(debugged, QStringList{QStringLiteral("select 2 from dual")});
    session.SetDebug(false);

    // DebugChild makes every query of the session count as debugged.
    TOracleQuery own(&session);
    own.SetSQL(QStringLiteral("select 3 from dual"));
    own.Execute();
    // Still the one entry from the session's own statement: a query that merely uses the session
    // is not reported by default.
    EXPECT_EQ(debugged.size(), 1);
    session.SetDebugChild(true);
    // The same query object is run again, so the flag must be consulted at execution and not when
    // the query is built.
    own.Execute();
    EXPECT_EQ(debugged.last(), QStringLiteral("select 3 from dual"));
}

TEST_F(SessionEx, EveryConstructionInstallsTheDebugRoutine)
{
    int calls = 0;
    TOracleSessionEx::SetQueryDebugRoutine([&](TOracleQuery &) { ++calls; });
    // Removes the hook that building the fixture's session put in place; otherwise the check below
    // would pass without another doing anything.
    TOracleQuery::SetDebugHook({});
    TOracleSessionEx another;
    ASSERT_TRUE(bool(TOracleQuery::GetDebugHook()));
    // The query uses session rather than another, which shows that the hook serves queries of any
    // session.
    TOracleQuery q(&session);
    q.SetDebug(true);
    q.SetSQL(QStringLiteral("select 1 from dual"));
    q.Execute();
    EXPECT_EQ(calls, 1);
}

} // namespace
