// The program's main module for tests that run the engine against their own
// stand-in instance. The caller owns the module it gets.
#pragma once

#include "SharedCode6/Lib/dataMain.h"
#include "tests/support/XeTestInstance.h"

#include <memory>

namespace nuvtest {

// A main module whose session is logged on to the instance as its schema
// user (the demo user), as the patch window leaves it after its logon.
inline std::unique_ptr<TdmMain> LoggedOnMainModule(const XeInstance &xe)
{
    auto dm = std::make_unique<TdmMain>();
    dm->ossnMain->SetLogonUsername(xe.User);
    dm->ossnMain->SetLogonPassword(xe.Password);
    dm->ossnMain->LogOn();
    return dm;
}

} // namespace nuvtest
