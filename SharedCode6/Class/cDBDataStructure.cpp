#include "SharedCode6/Class/cDBDataStructure.h"

#include "Platform/Win/WinRegistry.h"

QString GetServerRegistryKey()
{
    const QString server = QStringLiteral("SOFTWARE\\Veltro\\InstalledComponents\\SERVER");
    Win::TRegistry reg(Win::KEY_READ);
    reg.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    if (reg.KeyExists(server))
        return server;
    return QStringLiteral("SOFTWARE\\Veltro\\InstalledComponents\\SERVER_HRZ");
}

bool IsProductDatabaseInstalled()
{
    // Read access plus the rights to set values and create subkeys: a key
    // this user may not change counts as not installed, as before.
    constexpr quint32 access = 0x2001F;
    Win::TRegistry reg(access);
    reg.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyWithAccess(GetServerRegistryKey(), access, false))
        return false;
    return reg.ValueExists(QStringLiteral("PATH"));
}
