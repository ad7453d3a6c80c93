// The main data module: its session's settings and the session set-up that
// runs after every logon, watched through the query-debug hook.
#include "SharedCode6/Lib/dataMain.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"

#include <gtest/gtest.h>

namespace {

// The order matters as well as the text: the tests compare the whole list with what was sent, and
// one takes the first two entries as the statements sent before a failure.
const QStringList NlsStatements = {
    QStringLiteral("alter session set nls_sort=UKRAINIAN"),
    QStringLiteral("alter session set nls_date_language=UKRAINIAN"),
    QStringLiteral("alter session set NLS_TERRITORY = UKRAINE"),
    QStringLiteral("alter session set nls_date_format='dd.mm.yyyy hh24:mi:ss'"),
};
// Lines are separated by a carriage return alone. The hook finds the block by comparing the whole
// text, so one different space or line ending would leave seed null and failOn without effect.
const QString SeedBlock = QStringLiteral("begin\r"
                                         "  execute immediate 'alter session set tracefile_identifier='||user||'_'||to_char(sysdate, 'yyyymmddhh24mi');\r"
                                         "  dbms_random.initialize(:Seed);\r"
                                         "end;");
const QString TraceEvent = QStringLiteral("alter session set events '10046 trace name context forever, level 12'");

// Records the text of the session's queries in sent, in order, through the debug hook. The same
// hook keeps the bound seed and can make one chosen statement fail, so the tests can follow the
// set-up without reading the server's state.
class MainModule : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        dm = std::make_unique<TdmMain>();
        // Every query of the session passes the hook: the set-up is seen as
        // it is sent.
        TOracleSessionEx::SetQueryDebugRoutine([this](TOracleQuery &q) {
            // Recorded before the possible throw below, so a refused statement is still the last
            // entry in sent.
            sent << q.SQL();
            if (q.SQL() == SeedBlock)
                seed = q.GetVariable(QStringLiteral("Seed"));
            if (q.SQL() == failOn)
                throw Exception(QStringLiteral("refused by the test"));
        });
        // A separate switch from the session's own debug flag, which SessionSettings still expects
        // to be off.
        dm->ossnMain->SetDebugChild(true);
        dm->ossnMain->SetLogonUsername(xe.User);
        dm->ossnMain->SetLogonPassword(xe.Password);
    }
    void TearDown() override
    {
        // The hook is static and its closure holds this fixture, so it must be removed before the
        // fixture is gone. Doing it before the module is destroyed also keeps closing queries out
        // of it.
        TOracleSessionEx::SetQueryDebugRoutine({});
        dm.reset();
        nuvtest::NuvTest::TearDown();
    }

    std::unique_ptr<TdmMain> dm;
    QStringList sent;
    QVariant seed;
    QString failOn;
};

TEST_F(MainModule, SessionSettings)
{
    ASSERT_EQ(dmMain, dm.get());
    TOracleSessionEx *s = dmMain->ossnMain;
    EXPECT_TRUE(s->DesignConnection());
    EXPECT_FALSE(s->Preferences().TrimStringFields);
    EXPECT_TRUE(s->RollbackOnDisconnect());
    EXPECT_EQ(s->OptimizerGoal(), ogChoose);
    EXPECT_EQ(s->MessageTable(), QStringLiteral("dict_messages"));
    EXPECT_TRUE(s->StatementCache());
    EXPECT_EQ(s->StatementCacheSize(), 40);
    EXPECT_FALSE(s->Debug());
    EXPECT_FALSE(s->Connected());
    EXPECT_TRUE(bool(s->AfterLogOn));

    // Creation leaves no logon values behind.
    TdmMain second;
    EXPECT_EQ(dmMain, dm.get()) << "the first module stays dmMain";
    EXPECT_TRUE(second.ossnMain->LogonUsername().isEmpty());
    EXPECT_TRUE(second.ossnMain->LogonPassword().isEmpty());
    EXPECT_TRUE(second.ossnMain->LogonDatabase().isEmpty());
}

TEST_F(MainModule, AfterLogonSetsUpTheSessionEveryTime)
{
    dm->ossnMain->LogOn();
    EXPECT_EQ(sent, (NlsStatements + QStringList{SeedBlock}));
    ASSERT_FALSE(seed.isNull());
    // The accepted seeds are 0 to 2147483646, so the value always fits a signed 32-bit integer.
    EXPECT_GE(seed.toLongLong(), 0);
    EXPECT_LT(seed.toLongLong(), 2147483647LL);

    // Without this the second comparison would also see the statements of the first logon.
    sent.clear();
    dm->ossnMain->LogOff();
    dm->ossnMain->LogOn();
    EXPECT_EQ(sent, (NlsStatements + QStringList{SeedBlock})) << "a re-connection sets the session up again";
}

TEST_F(MainModule, ExtendedTraceOnlyWhenAsked)
{
    dm->ossnMain->SetSQLTrace(stTrue);
    dm->ossnMain->LogOn();
    EXPECT_EQ(sent, (NlsStatements + QStringList{SeedBlock, TraceEvent}));
}

TEST_F(MainModule, FailingSeedBlockDoesNotStopTheLogon)
{
    failOn = SeedBlock;
    // Tracing is on so that a statement follows the block. Without it nothing would show that the
    // set-up went on after the failure.
    dm->ossnMain->SetSQLTrace(stTrue);
    EXPECT_NO_THROW(dm->ossnMain->LogOn());
    EXPECT_TRUE(dm->ossnMain->Connected());
    EXPECT_EQ(sent.last(), TraceEvent) << "the statements after the block still run";
}

TEST_F(MainModule, FailingSettingReachesWhoConnected)
{
    // Entry 1 is the date language setting. Unlike the seed block, its failure leaves LogOn as an
    // exception, and sent holds just entries 0 and 1 because the set-up stops there.
    failOn = NlsStatements[1];
    EXPECT_THROW(dm->ossnMain->LogOn(), Exception);
    EXPECT_EQ(sent, NlsStatements.mid(0, 2));
}

} // namespace
