// The query helpers (single-row value, query opener, variable types, object
// test, instance test) against a stand-in XE instance.
#include "Package/OracleSessionEx.h"
#include "SharedCode6/Lib/libDOA.h"
#include "SharedCode6/Lib/uOracleDOA.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"

#include <QDate>
#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Each test gets the instance prepared by the base fixture and a session that has a user and
// password but is not connected. Tests call LogOn themselves, because ObjectExists first checks an
// unconnected session and the IsDatabaseOpen tests need no session at all.
class DoaHelpers : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base set-up only returns from that function. The macro makes
        // this one stop too, before the logon values are read from xe.
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        session.SetLogonUsername(xe.User);
        session.SetLogonPassword(xe.Password);
    }
    // Passes empty variable names and values, so it suits only statements without bind variables.
    // One field gives a plain value, several give a list.
    QVariant Value(const QString &sql, const QStringList &fields)
    {
        return OraQueryGetValue(sql, fields, {}, {}, &session);
    }

    TOracleSessionEx session;
};

const QString TwoRows = QStringLiteral("select 1 as n from dual union all select 2 as n from dual");

TEST_F(DoaHelpers, SingleRowValue)
{
    session.LogOn();
    EXPECT_EQ(Value(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO'"),
                    {QStringLiteral("SETTING_VALUE")})
                  .toString(),
              QStringLiteral("1.0.0.1"));
    // Variables are bound by name.
    EXPECT_EQ(OraQueryGetValue(QStringLiteral("select setting_value v from dict_setting where setting_id = :id"),
                               {QStringLiteral("v")}, {QStringLiteral("id")}, {QStringLiteral("PROGRAM_VERSION_DEMO")},
                               &session)
                  .toString(),
              QStringLiteral("1.0.0.1"));

    // The fields are asked for in the opposite order to the select list. The result follows the
    // request, so y comes first and the list is "b", "a".
    const QVariant two = Value(QStringLiteral("select 'a' as x, 'b' as y from dual"), {QStringLiteral("y"), QStringLiteral("x")});
    const QVariantList list = two.toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toString(), QStringLiteral("b"));
    EXPECT_EQ(list[1].toString(), QStringLiteral("a"));
}

TEST_F(DoaHelpers, SingleRowValueRefusesOtherRowCounts)
{
    session.LogOn();
    // The message text is compared as well as the type, hence try and catch instead of
    // EXPECT_THROW. An exception of another type leaves the test body and fails the test.
    try {
        Value(QStringLiteral("select 1 as n from dual where 1 = 0"), {QStringLiteral("N")});
        FAIL() << "no error";
    } catch (const ESQLReturnsNoRows &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Помилка в функції OraQueryGetValue модуля uOracleDOA: запит не повертає жодного рядка"));
    }
    try {
        Value(TwoRows, {QStringLiteral("N")});
        FAIL() << "no error";
    } catch (const ESQLReturnsMoreThanOneRow &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Помилка в функції OraQueryGetValue модуля uOracleDOA: запит повертає більше одного рядка"));
    }
    EXPECT_THROW(Value(QStringLiteral("select * from no_such_table"), {QStringLiteral("X")}), EOracleError);
    // The row exists here and only the field name is wrong. Exception is matched as a base class,
    // so a more specific type passes too.
    EXPECT_THROW(Value(QStringLiteral("select 1 as n from dual"), {QStringLiteral("NO_SUCH_FIELD")}), Exception);
}

TEST_F(DoaHelpers, QueryOpener)
{
    session.LogOn();
    // Set on the session only. The Debug check below passes only if the opener gives the query the
    // same setting.
    session.SetDebug(true);
    // One name against no values is accepted here because the name is empty. The last check of
    // this test has the same counts with a real name and must raise EAssertionFailed.
    auto q = OraQueryOpen(TwoRows, {QString()}, {}, &session);
    EXPECT_EQ(q->VariableCount(), 0) << "an empty first name declares nothing";
    EXPECT_TRUE(q->Scrollable());
    EXPECT_TRUE(q->Debug());
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->FieldAsInteger(0), 1);

    auto typed = OraQueryOpen(QStringLiteral("select :i + 1 as n, :s as s from dual"), {QStringLiteral("i"), QStringLiteral("s")},
                              {41, QStringLiteral("text")}, &session);
    // The types come from the values passed: the int 41 is declared as otInteger and the text as
    // otString. The server then computes 41 + 1 = 42.
    EXPECT_EQ(typed->VariableType(0), otInteger);
    EXPECT_EQ(typed->VariableType(1), otString);
    EXPECT_EQ(typed->FieldAsInteger(0), 42);

    EXPECT_THROW(OraQueryOpen(QStringLiteral("select :a from dual"), {QStringLiteral("a")}, {}, &session), EAssertionFailed);
}

// A plain TEST without the fixture, since the mapping needs no instance or session.
TEST(VariantTypes, VariantToOracleType)
{
    struct Case {
        const char *name;
        QVariant value;
        int type;
    };
    // Integers of up to four bytes map to otInteger, fractions to otFloat, and dates with or
    // without time to otDate. The remaining rows fall to otString: 1 shifted left by 40 is
    // 1099511627776, which does not fit in 32 bits, and bool and null go the same way.
    const Case cases[] = {
        {"int", QVariant(int(-7)), otInteger},
        {"unsigned", QVariant(uint(7)), otInteger},
        {"short", QVariant::fromValue<short>(3), otInteger},
        {"unsigned short", QVariant::fromValue<ushort>(3), otInteger},
        {"signed char", QVariant::fromValue<signed char>(3), otInteger},
        {"byte", QVariant::fromValue<uchar>(3), otInteger},
        {"double", QVariant(2.5), otFloat},
        {"float", QVariant::fromValue<float>(2.5f), otFloat},
        {"date", QVariant(QDate(2024, 1, 2)), otDate},
        {"date-time", QVariant(QDateTime::currentDateTime()), otDate},
        {"string", QVariant(QStringLiteral("x")), otString},
        {"eight-byte integer", QVariant(qlonglong(1) << 40), otString},
        {"bool", QVariant(true), otString},
        {"null", QVariant(), otString},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VariantToOracleType(c.value), c.type) << c.name;
}

TEST_F(DoaHelpers, ObjectExists)
{
    // Not connected: false, without a call (the server would refuse one).
    EXPECT_FALSE(OracleObjectExists(&session, QStringLiteral("dict_setting")));
    EXPECT_FALSE(OracleObjectExists(nullptr, QStringLiteral("dict_setting")));

    session.LogOn();
    struct Case {
        const char *name;
        bool exists;
    };
    // Three spellings of one table show that letter case does not matter, and the procedure and
    // package show that the lookup is not limited to tables. The name with a quote in it must
    // simply be not found, without raising an SQL error.
    const Case cases[] = {{"dict_setting", true},   {"DICT_SETTING", true},  {"Dict_Setting", true},
                          {"set_constraint_deferred", true}, {"pck_report", true}, {"no_such_object", false},
                          {"dict_setting'--", false}};
    for (const Case &c : cases)
        EXPECT_EQ(OracleObjectExists(&session, QString::fromLatin1(c.name)), c.exists) << c.name;
}

// The probe's logon is refused as an unknown account: the instance is open.
TEST_F(DoaHelpers, DatabaseOpenWhenTheProbeIsRefused)
{
    EXPECT_TRUE(IsDatabaseOpen());
    // A stopped service refuses differently (ORA-12560): still not "starting".
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    EXPECT_TRUE(IsDatabaseOpen());
}

class DoaHelpersSlowStart : public DoaHelpers {
protected:
    // A start delay of 60000 ms, one minute, leaves time to ask while the instance is still coming
    // up.
    nuvtest::XeInstanceOptions Options() const override { return {.StartDelayMs = 60000}; }
};

TEST_F(DoaHelpersSlowStart, DatabaseNotOpenWhileStarting)
{
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    // The test relies on the start command returning before the delay has passed. If it waited,
    // the instance would already be open at the check below.
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
    EXPECT_FALSE(IsDatabaseOpen());
}

} // namespace
