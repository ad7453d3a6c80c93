// The database driver behind the Oracle access layer.
//
// TOracleSession talks to the server only through these interfaces: a
// driver opens a driver session for a logon, and the session runs one
// statement or PL/SQL block per call, commits, rolls back and breaks. The
// access layer owns the interfaces; a driver lives elsewhere (the XE
// stand-in in XeStandin/, a driver over a real Oracle client could be added
// beside it) and registers itself when the program starts. The access
// layer includes no header of any driver.
//
// Owned by Platform/Doa.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

// An error answered by the server: Code is the Oracle error number, the
// message reads "ORA-nnnnn: text" as Oracle prints it.
class TOracleDriverError : public Exception {
public:
    TOracleDriverError(int code, const QString &text);
    int Code() const { return m_code; }
    // The text after "ORA-nnnnn: ".
    const QString &Text() const { return m_text; }

private:
    int m_code;
    QString m_text;
};

// Value types of bind variables and result columns.
enum class TOracleDriverType { Integer, Float, String, Date, Clob, Blob };

// A bind variable of one call. Name is without the colon and compared
// without regard to case. Value: a null QVariant is SQL NULL; otherwise
// qlonglong (Integer), double (Float), QString (String, Clob), QDateTime
// (Date) or QByteArray (Blob). PL/SQL blocks may assign to a variable
// (":result := ...", "select ... into :result"); Execute writes the new
// value back into Value.
struct TOracleDriverBind {
    QString Name;
    TOracleDriverType Type = TOracleDriverType::String;
    QVariant Value;
};

struct TOracleDriverColumn {
    QString Name; // upper-case unless quoted, as Oracle reports it
    TOracleDriverType Type = TOracleDriverType::String;
};

// What one call produced. For a query: the columns and every row (values as
// in TOracleDriverBind, null QVariant for NULL). RowsProcessed: rows
// fetched for a query, rows affected for DML, 0 otherwise (for a PL/SQL
// block, that of its last DML statement).
struct TOracleDriverResult {
    bool IsQuery = false;
    QList<TOracleDriverColumn> Columns;
    QList<QVariantList> Rows;
    qint64 RowsProcessed = 0;
};

// One logged-on connection. Destroying it rolls back what is uncommitted.
class IOracleDriverSession {
public:
    virtual ~IOracleDriverSession() = default;
    // Runs one SQL statement or one anonymous PL/SQL block (without the
    // terminating "/" line). Without automatic commit. Raises
    // TOracleDriverError.
    virtual TOracleDriverResult Execute(const QString &sql, QList<TOracleDriverBind> &binds) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // Ends the session: uncommitted work is rolled back. Further calls raise
    // TOracleDriverError 3114 ("not connected to ORACLE").
    virtual void Disconnect() = 0;
    virtual bool Connected() const = 0;
    // Interrupts the call running on another thread; that call raises
    // TOracleDriverError 1013 ("user requested cancel of current operation").
    virtual void Break() = 0;
    // The logged-on user (upper-case) and the session's SID in v$session.
    virtual QString UserName() const = 0;
    virtual int Sid() const = 0;
};

class IOracleDriver {
public:
    virtual ~IOracleDriver() = default;
    // Logs on as Oracle would: an empty database is the local default
    // instance; a non-empty one is resolved through the listener. SysDba
    // asks for the SYSDBA privilege. Raises TOracleDriverError with Oracle's
    // logon codes (1017, 1033, 12154, 12541, 12560, ...).
    virtual std::unique_ptr<IOracleDriverSession> Logon(const QString &user, const QString &password,
                                                        const QString &database, bool sysDba) = 0;
};

// Makes driver the one every new TOracleSession logon goes through (the
// last registration wins); the driver lives as long as the program.
void RegisterOracleDriver(IOracleDriver *driver);
// The registered driver, or null when none is.
IOracleDriver *RegisteredOracleDriver();
