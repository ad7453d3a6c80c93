// The XE stand-in as the Oracle access layer's driver.
//
// XeDriver answers Platform/Doa's logons with stand-in sessions. Linking
// this module (the nuv_xedriver object library) into a program registers
// the driver during the program's static initialisation, before main runs;
// RegisterXeDriver does the same explicitly.
//
// Owned by XeStandin.
#pragma once

#include "Platform/Doa/OracleDriver.h"

namespace xe {

class XeDriver : public IOracleDriver {
public:
    std::unique_ptr<IOracleDriverSession> Logon(const QString &user, const QString &password, const QString &database,
                                                bool sysDba) override;
};

// Registers the one XeDriver with Platform/Doa.
void RegisterXeDriver();

} // namespace xe
