// The driver seam: sessions log on through whichever driver is registered,
// the stand-in registers itself when a program links it, and the access
// layer's sources include no driver's header.
#include "Platform/Doa/OracleDriver.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"
#include "tests/Platform/Doa/FakeServer.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class RecordingDriver : public IOracleDriver {
public:
    std::shared_ptr<doatest::FakeServerState> State = std::make_shared<doatest::FakeServerState>();
    QStringList Logons;
    int RefuseWith = 0;

    std::unique_ptr<IOracleDriverSession> Logon(const QString &user, const QString &password, const QString &database,
                                                bool sysDba) override
    {
        Logons << QStringLiteral("%1/%2@%3%4").arg(user, password, database, sysDba ? QStringLiteral(" as sysdba") : QString());
        if (RefuseWith)
            throw TOracleDriverError(RefuseWith, QStringLiteral("invalid username/password; logon denied"));
        State->Connected = true;
        return std::make_unique<doatest::FakeServer>(State);
    }
};

// Puts a driver in place for one test and the earlier one back after it.
class DriverSeam : public nuvtest::NuvTest {
protected:
    void SetUp() override
    {
        nuvtest::NuvTest::SetUp();
        m_before = RegisteredOracleDriver();
    }
    void TearDown() override
    {
        RegisterOracleDriver(m_before);
        nuvtest::NuvTest::TearDown();
    }
    IOracleDriver *m_before = nullptr;
};

} // namespace

TEST_F(DriverSeam, TheStandInIsRegisteredAtStart)
{
    // This program links the stand-in's driver module and calls nothing of it.
    EXPECT_NE(m_before, nullptr);
}

TEST_F(DriverSeam, SessionsGoThroughTheRegisteredDriver)
{
    RecordingDriver driver;
    driver.State->Handler = [](const QString &, QList<TOracleDriverBind> &) {
        return doatest::QueryResult({{QStringLiteral("X"), TOracleDriverType::Integer}}, {{QVariant(qlonglong(5))}});
    };
    RegisterOracleDriver(&driver);
    TOracleSession session;
    session.SetLogonUsername(QStringLiteral("scott"));
    session.SetLogonPassword(QStringLiteral("tiger"));
    session.SetLogonDatabase(QStringLiteral("XE"));
    session.LogOn();
    EXPECT_EQ(driver.Logons, QStringList{QStringLiteral("scott/tiger@XE")});
    TOracleQuery q(&session);
    q.SetSQL(QStringLiteral("select 5 x from dual"));
    q.Execute();
    EXPECT_EQ(q.Field(0).toInt(), 5);
    ASSERT_EQ(driver.State->Calls.size(), 1);
    EXPECT_EQ(driver.State->Calls[0].Sql, QStringLiteral("select 5 x from dual"));
}

TEST_F(DriverSeam, DriverErrorsAndAMissingDriverAreOracleErrors)
{
    RecordingDriver driver;
    driver.RefuseWith = 1017;
    RegisterOracleDriver(&driver);
    TOracleSession session;
    try {
        session.LogOn();
        ADD_FAILURE() << "logon passed";
    } catch (const EOracleError &e) {
        EXPECT_EQ(e.ErrorCode(), 1017);
        EXPECT_EQ(e.Message(), QStringLiteral("ORA-01017: invalid username/password; logon denied"));
    }
    RegisterOracleDriver(nullptr);
    try {
        session.LogOn();
        ADD_FAILURE() << "logon passed";
    } catch (const EOracleError &e) {
        EXPECT_EQ(e.ErrorCode(), 12560);
        EXPECT_EQ(e.Message(), QStringLiteral("ORA-12560: TNS:protocol adapter error"));
    }
    EXPECT_FALSE(session.Connected());
}

TEST_F(DriverSeam, TheAccessLayerIncludesNoDriver)
{
    QDirIterator it(nuvtest::SourceDir() + QStringLiteral("/Platform"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        ++files;
        EXPECT_FALSE(f.readAll().contains("#include \"XeStandin/")) << f.fileName().toStdString();
    }
    EXPECT_GT(files, 0);
}
