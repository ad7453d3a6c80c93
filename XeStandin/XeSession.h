// A connection to the stand-in Oracle XE server.
//
// The stand-in is a driver of the Oracle access layer: XeDriver registers it
// with Platform/Doa when the program starts, and Platform/Doa turns its
// queries, variables and scripts into calls of Execute and maps XeError to
// EOracleError. The stand-in's tools and tests use XeSession directly.
// Everything behind it (the instance files, the password file, the service and listener
// state, the registry of live sessions, the SQL dialect on SQLite) belongs to
// XeStandin. A session is owned by whoever logged on; destroying it rolls back
// what is uncommitted and removes it from v$session.
#pragma once

#include "Platform/Doa/OracleDriver.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace xe {

// The stand-in speaks the access layer's driver interface
// (Platform/Doa/OracleDriver.h); these are its names inside the stand-in.
using XeError = TOracleDriverError;
using XeType = TOracleDriverType;
using XeBind = TOracleDriverBind;
using XeColumn = TOracleDriverColumn;
using XeResult = TOracleDriverResult;

class XeSession : public IOracleDriverSession {
public:
    // Logs on as Oracle would: an empty database is the local default
    // instance (found through the registry); a non-empty one is resolved
    // through the listener. SysDba asks for the SYSDBA privilege (SYS only).
    // Raises XeError: 1017 wrong user or password, 1033 while the instance is
    // starting or stopping, 12560 when the service is stopped, 12541 when
    // the listener is stopped (non-empty database only), 12154 for an
    // unknown database name.
    static std::unique_ptr<XeSession> Logon(const QString &user, const QString &password,
                                            const QString &database, bool sysDba = false);
    ~XeSession() override;
    // Execute, Commit, Rollback, Disconnect, Connected, Break, UserName and
    // Sid as IOracleDriverSession describes them; errors are XeError.

protected:
    XeSession() = default;
};

} // namespace xe
