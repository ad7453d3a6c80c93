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

// A test whose main module is logged on to the test's own instance; the
// module goes before the instance does.
class XeMainTest : public XeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(XeTest::SetUp());
        dm = LoggedOnMainModule(xe);
    }
    void TearDown() override
    {
        dm.reset();
        XeTest::TearDown();
    }

    std::unique_ptr<TdmMain> dm;
};

} // namespace nuvtest
