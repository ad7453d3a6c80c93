#include "Platform/Doa/OracleDriver.h"

#include <atomic>

TOracleDriverError::TOracleDriverError(int code, const QString &text)
    : Exception(QStringLiteral("ORA-%1: %2").arg(code, 5, 10, QLatin1Char('0')).arg(text)), m_code(code), m_text(text)
{
}

namespace {
// Set from static initialisation of the driver's module, read at logon.
std::atomic<IOracleDriver *> &registered()
{
    static std::atomic<IOracleDriver *> driver{nullptr};
    return driver;
}
} // namespace

void RegisterOracleDriver(IOracleDriver *driver) { registered().store(driver); }

IOracleDriver *RegisteredOracleDriver() { return registered().load(); }
