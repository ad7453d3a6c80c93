// cDBDataStructure: what the backup, the restore and the program share about
// the installed database server: where its registry key is, and whether the
// product's database is installed on this computer.
//
// The key routines are owned by the console/entry work; the backup and
// restore work adds its shared exception classes and
// IStartupRequestController here.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QString>

// Base of the errors that end a connection test with a message.
class ETestConnectException : public Exception {
public:
    using Exception::Exception;
};

// Credentials are needed but cannot be asked for in this mode.
class EMustntQuest : public ETestConnectException {
public:
    EMustntQuest()
        : ETestConnectException(QStringLiteral("В даному режимі немає можливости \r\nотримати логін та пароль користувача"))
    {
    }
};

// Registry key (under HKEY_LOCAL_MACHINE) of the installed server component:
// "SOFTWARE\Veltro\InstalledComponents\SERVER" when that key exists, else
// "SOFTWARE\Veltro\InstalledComponents\SERVER_HRZ". Its value "PATH" holds
// the database server's folder.
QString GetServerRegistryKey();

// The server key opens (without being created) with access 0x2001F and has
// a value "PATH".
bool IsProductDatabaseInstalled();
