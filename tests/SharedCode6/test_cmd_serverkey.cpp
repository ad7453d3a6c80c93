// Where the installed server component is registered, and whether the
// product database counts as installed.
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinRegistry.h"
#include "SharedCode6/Class/cDBDataStructure.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// This key is looked for first. The one below is the answer when this one is missing, even if
// neither exists.
const QString kServer = QStringLiteral("SOFTWARE\\Veltro\\InstalledComponents\\SERVER");
const QString kServerHrz = QStringLiteral("SOFTWARE\\Veltro\\InstalledComponents\\SERVER_HRZ");

class ServerKey : public nuvtest::NuvTest {
protected:
    void TearDown() override
    {
        // The hive file is made writable again before the base class tears down, also when the
        // test stopped early. In a test that never locked it the call changes nothing.
        Win::SetReadOnly(Win::HiveFilePath(Win::HKEY_LOCAL_MACHINE), false);
        nuvtest::NuvTest::TearDown();
    }
    // Without a path some other value is written, so the key exists but lacks PATH, a case of its
    // own in the table.
    static void Key(const QString &key, bool withPath)
    {
        Win::TRegistry reg;
        reg.SetRootKey(Win::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(key, true));
        if (withPath)
            reg.WriteString(QStringLiteral("PATH"), QStringLiteral("/opt/oraclexe"));
        else
            reg.WriteString(QStringLiteral("VERSION"), QStringLiteral("10.2"));
    }
};

TEST_F(ServerKey, Cases)
{
    const struct {
        const char *name;
        bool server, serverPath, hrz, hrzPath;
        QString key;
        bool installed;
    } cases[] = {
        {"nothing", false, false, false, false, kServerHrz, false},
        {"server with PATH", true, true, false, false, kServer, true},
        {"server without PATH", true, false, false, false, kServer, false},
        {"only the other key", false, false, true, true, kServerHrz, true},
        // The first key wins even when only the other one has a PATH.
        {"both, PATH in the other", true, false, true, true, kServer, false},
    };
    for (const auto &c : cases) {
        Win::TRegistry reg;
        reg.SetRootKey(Win::HKEY_LOCAL_MACHINE);
        // Removes whatever the previous case left, so each row starts with neither key present.
        reg.DeleteKey(QStringLiteral("SOFTWARE"));
        if (c.server)
            Key(kServer, c.serverPath);
        if (c.hrz)
            Key(kServerHrz, c.hrzPath);
        EXPECT_EQ(GetServerRegistryKey(), c.key) << c.name;
        EXPECT_EQ(IsProductDatabaseInstalled(), c.installed) << c.name;
        // Looking never creates the key.
        EXPECT_EQ(reg.KeyExists(kServer), c.server) << c.name;
        // The query must leave the registry as it was: in the row "nothing" both keys are still
        // missing after two lookups.
        EXPECT_EQ(reg.KeyExists(kServerHrz), c.hrz) << c.name;
    }
}

TEST_F(ServerKey, AKeyThisUserMayNotChangeCountsAsNotInstalled)
{
    Key(kServer, true);
    // Checked first with a writable hive, so that the read-only file is the one cause of the
    // different answer below.
    ASSERT_TRUE(IsProductDatabaseInstalled());
    ASSERT_TRUE(Win::SetReadOnly(Win::HiveFilePath(Win::HKEY_LOCAL_MACHINE), true));
    // The key can still be found and read; what makes the database count as not installed is that
    // it cannot be changed.
    EXPECT_EQ(GetServerRegistryKey(), kServer);
    EXPECT_FALSE(IsProductDatabaseInstalled());
}

} // namespace
