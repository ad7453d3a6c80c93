// A connection to the stand-in Oracle XE server.
//
// This is the seam between the Oracle access layer (Platform/Doa) and the
// stand-in server: Platform/Doa turns its queries, variables and scripts into
// calls of XeSession::Execute and maps XeError to EOracleError. Everything
// behind it (the instance files, the password file, the service and listener
// state, the registry of live sessions, the SQL dialect on SQLite) belongs to
// XeStandin. A session is owned by whoever logged on; destroying it rolls back
// what is uncommitted and removes it from v$session.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace xe {

// An error answered by the server: Code is the Oracle error number, the
// message reads "ORA-nnnnn: text" as Oracle prints it.
class XeError : public Exception {
public:
    XeError(int code, const QString &text);
    int Code() const { return m_code; }
    // The text after "ORA-nnnnn: ".
    const QString &Text() const { return m_text; }

private:
    int m_code;
    QString m_text;
};

// Value types of bind variables and result columns.
enum class XeType { Integer, Float, String, Date, Clob, Blob };

// A bind variable of one call. Name is without the colon and compared
// without regard to case. Value: a null QVariant is SQL NULL; otherwise
// qlonglong (Integer), double (Float), QString (String, Clob), QDateTime
// (Date) or QByteArray (Blob). PL/SQL blocks may assign to a variable
// (":result := ...", "select ... into :result"); Execute writes the new
// value back into Value.
struct XeBind {
    QString Name;
    XeType Type = XeType::String;
    QVariant Value;
};

struct XeColumn {
    QString Name; // upper-case unless quoted, as Oracle reports it
    XeType Type = XeType::String;
};

// What one call produced. For a query: the columns and every row (values as
// in XeBind, null QVariant for NULL). RowsProcessed: rows fetched for a
// query, rows affected for DML, 0 otherwise (for a PL/SQL block, that of
// its last DML statement).
struct XeResult {
    bool IsQuery = false;
    QList<XeColumn> Columns;
    QList<QVariantList> Rows;
    qint64 RowsProcessed = 0;
};

class XeSession {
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
    virtual ~XeSession();

    // Runs one SQL statement or one anonymous PL/SQL block (without the
    // terminating "/" line). Without automatic commit. Raises XeError.
    virtual XeResult Execute(const QString &sql, QList<XeBind> &binds) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // Ends the session: uncommitted work is rolled back. Further calls raise
    // XeError 3114 ("not connected to ORACLE").
    virtual void Disconnect() = 0;
    virtual bool Connected() const = 0;
    // Interrupts the call running on another thread; that call raises
    // XeError 1013 ("user requested cancel of current operation").
    virtual void Break() = 0;

    // The logged-on user (upper-case) and the session's SID in v$session.
    virtual QString UserName() const = 0;
    virtual int Sid() const = 0;

protected:
    XeSession() = default;
};

} // namespace xe
