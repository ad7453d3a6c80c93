#include "XeStandin/XeDriver.h"

#include "XeStandin/XeSession.h"

namespace xe {

std::unique_ptr<IOracleDriverSession> XeDriver::Logon(const QString &user, const QString &password,
                                                      const QString &database, bool sysDba)
{
    return XeSession::Logon(user, password, database, sysDba);
}

void RegisterXeDriver()
{
    static XeDriver driver;
    RegisterOracleDriver(&driver);
}

namespace {
// A program that links this module talks to the stand-in from its start.
const bool registeredAtStart = (RegisterXeDriver(), true);
} // namespace

} // namespace xe
