/*
 * Checks the service functions, which keep services as registry keys under HKEY_LOCAL_MACHINE with
 * a value named State. The tests register, set and query through these functions, or write the key
 * or hive file directly to create states that the functions would not produce.
 */
#include "Platform/Win/WinRegistry.h"
#include "Platform/Win/WinServices.h"

#include "tests/support/TestEnv.h"

using namespace Win;

namespace {

using WinServicesTest = nuvtest::NuvTest;

TEST_F(WinServicesTest, UnknownServiceFailsWith1060)
{
    // The odd start value shows that a failed query sets the state to 0 and does not leave it
    // alone.
    quint32 state = 99, error = 0;
    EXPECT_FALSE(OpenService(QStringLiteral("OracleServiceXE"), &error));
    EXPECT_EQ(error, ERROR_SERVICE_DOES_NOT_EXIST);
    // Reset before the next calls, so that an error code left by an earlier call cannot pass for a
    // new one.
    error = 0;
    EXPECT_FALSE(QueryServiceState(QStringLiteral("OracleServiceXE"), state, &error));
    EXPECT_EQ(error, 1060u);
    EXPECT_EQ(state, 0u);
    error = 0;
    EXPECT_FALSE(SetServiceState(QStringLiteral("OracleServiceXE"), SERVICE_RUNNING, &error));
    EXPECT_EQ(error, 1060u);
    // A name that would climb to another key is treated as an unknown service, so it cannot reach
    // keys outside its own place.
    EXPECT_FALSE(QueryServiceState(QStringLiteral("..\\Services"), state, &error));
    EXPECT_EQ(error, 1060u);
}

TEST_F(WinServicesTest, StatesAreQueriedAsSetWhateverTheNameCase)
{
    ASSERT_TRUE(RegisterService(QStringLiteral("OracleServiceXE"), QStringLiteral("Oracle XE")));
    // Success must overwrite the 77 with 0.
    quint32 state = 0, error = 77;
    ASSERT_TRUE(QueryServiceState(QStringLiteral("oracleservicexe"), state, &error));
    EXPECT_EQ(state, SERVICE_STOPPED);
    EXPECT_EQ(error, 0u);
    // The states are stored as given. No order of transitions is enforced, so paused can go
    // straight to stop pending.
    for (quint32 wanted : {SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_PAUSED, SERVICE_STOP_PENDING}) {
        ASSERT_TRUE(SetServiceState(QStringLiteral("OracleServiceXE"), wanted));
        ASSERT_TRUE(QueryServiceState(QStringLiteral("OracleServiceXE"), state));
        EXPECT_EQ(state, wanted);
    }
    // Registering again keeps the state.
    ASSERT_TRUE(RegisterService(QStringLiteral("ORACLESERVICEXE"), QStringLiteral("Oracle"), QStringLiteral("/bin/x")));
    ASSERT_TRUE(QueryServiceState(QStringLiteral("OracleServiceXE"), state));
    // This is the last state set by the loop, so registering again did not reset it to stopped.
    // The name also keeps its first spelling.
    EXPECT_EQ(state, SERVICE_STOP_PENDING);
    EXPECT_EQ(ServiceNames(), QStringList{QStringLiteral("OracleServiceXE")});

    ASSERT_TRUE(UnregisterService(QStringLiteral("oracleServiceXE")));
    EXPECT_FALSE(OpenService(QStringLiteral("OracleServiceXE")));
}

TEST_F(WinServicesTest, ServiceWithoutValidStateExistsButCannotBeQueried)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The key is made by hand without a State value. ServiceKeyPath has no leading backslash, so
    // one is added to make the path absolute.
    ASSERT_TRUE(reg.OpenKey(QLatin1Char('\\') + ServiceKeyPath(QStringLiteral("Broken")), true));
    quint32 state = 0, error = 0;
    EXPECT_TRUE(OpenService(QStringLiteral("Broken"), &error));
    EXPECT_FALSE(QueryServiceState(QStringLiteral("Broken"), state, &error));
    EXPECT_EQ(error, ERROR_INVALID_DATA);
    // A number that is no service state gives the same error as a missing one.
    reg.WriteInteger(QStringLiteral("State"), 42);
    EXPECT_FALSE(QueryServiceState(QStringLiteral("Broken"), state, &error));
    EXPECT_EQ(error, ERROR_INVALID_DATA);
}

TEST_F(WinServicesTest, ServiceManagerOpensUnlessTheHiveIsDamaged)
{
    // No hive file is needed for success; only a damaged one is refused.
    quint32 error = 99;
    EXPECT_TRUE(OpenServiceManager(&error));
    EXPECT_EQ(error, 0u);
    nuvtest::WriteFile(HiveFilePath(HKEY_LOCAL_MACHINE), "garbage");
    EXPECT_FALSE(OpenServiceManager(&error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

} // namespace
