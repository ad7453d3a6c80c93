// TOracleSession: one connection of the program to the Oracle database.
//
// The session holds the logon values (user name, password, database; an
// empty database is the local default instance), connects and disconnects,
// commits and rolls back, and runs every statement of its queries, scripts
// and LOB locators. Nothing is committed automatically. Behind it is one
// session of the registered driver (Platform/Doa/OracleDriver.h); its errors
// arrive here as EOracleError.
//
// After every successful logon (also a re-connection) the AfterLogOn event
// runs; the program uses it for its session settings. An error raised there
// reaches whoever connected, and the session stays connected.
//
// When MessageTable names a table, constraint violations (ORA-00001,
// ORA-02290, ORA-02291, ORA-02292) are turned into the product's own text:
// the table is read as
//     select error_message from <MessageTable>
//     where upper(constraint_name) = :constraint_name
//       and (parent_child is null or upper(parent_child) = :parent_child)
// with the violated constraint's name (without the owner) and "C" for
// ORA-02291 (a child row without its parent) or "P" for ORA-02292 (a
// parent row with children), null otherwise. The first non-empty message
// found replaces the Oracle text; the error code stays. When the table is
// missing or has no such row, the Oracle text stays.
//
// Thread use: the session belongs to one thread; only BreakExecution may be
// called from another thread while a call runs.
//
// Owned by Platform/Doa. Package/OracleSessionEx derives from it.
#pragma once

#include "Platform/Doa/OracleError.h"
#include "Platform/Doa/OracleTypes.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Doa/OracleDriver.h"

class TOracleQuery;

// Client-side preferences of a session.
struct TOracleSessionPreferences {
    // Trailing blanks are removed from string fields read by queries.
    bool TrimStringFields = true;
};

class TOracleSession {
public:
    TOracleSession();
    // Disconnects as LogOff does, without BeforeLogOff; errors of that
    // disconnect are swallowed.
    virtual ~TOracleSession();
    TOracleSession(const TOracleSession &) = delete;
    TOracleSession &operator=(const TOracleSession &) = delete;

    // Logon values, used by the next LogOn.
    const QString &LogonUsername() const { return m_logonUsername; }
    void SetLogonUsername(const QString &value) { m_logonUsername = value; }
    const QString &LogonPassword() const { return m_logonPassword; }
    void SetLogonPassword(const QString &value) { m_logonPassword = value; }
    const QString &LogonDatabase() const { return m_logonDatabase; }
    void SetLogonDatabase(const QString &value) { m_logonDatabase = value; }
    TConnectAs ConnectAs() const { return m_connectAs; }
    void SetConnectAs(TConnectAs value) { m_connectAs = value; }

    // Connects with the logon values, then runs AfterLogOn. Already
    // connected: nothing happens. Raises EOracleError (1017 wrong user or
    // password, 1033 instance starting or stopping, 12560 service stopped,
    // 12541 listener stopped, 12154 unknown database).
    void LogOn();
    // Disconnects; uncommitted work is rolled back when
    // RollbackOnDisconnect is set and committed otherwise (as Oracle does on
    // a normal logoff). Not connected: nothing happens.
    void LogOff();
    bool Connected() const;
    // true: LogOn, false: LogOff.
    void SetConnected(bool connected);

    // Raise EOracleError 3114 when not connected.
    void Commit();
    void Rollback();

    bool RollbackOnDisconnect() const { return m_rollbackOnDisconnect; }
    void SetRollbackOnDisconnect(bool value) { m_rollbackOnDisconnect = value; }

    // Interrupts the call running on the session (from any thread); that
    // call fails with ORA-01013. Without a running call nothing happens.
    void BreakExecution();

    // The user the server logged on (upper-case) and the session's SID;
    // empty and 0 when not connected.
    QString ServerUserName() const;
    int Sid() const;

    // Runs after every successful logon (also from SetConnected(true)).
    std::function<void(TOracleSession &)> AfterLogOn;
    // Runs before the session disconnects.
    std::function<void(TOracleSession &)> BeforeLogOff;

    // The constraint-message table (see above); empty: no translation.
    const QString &MessageTable() const { return m_messageTable; }
    void SetMessageTable(const QString &value) { m_messageTable = value; }

    // Settings the stand-in keeps without effect on the results.
    bool StatementCache() const { return m_statementCache; }
    void SetStatementCache(bool value) { m_statementCache = value; }
    int StatementCacheSize() const { return m_statementCacheSize; }
    void SetStatementCacheSize(int value) { m_statementCacheSize = value; }
    TOptimizerGoal OptimizerGoal() const { return m_optimizerGoal; }
    void SetOptimizerGoal(TOptimizerGoal value) { m_optimizerGoal = value; }
    TSQLTraceOption SQLTrace() const { return m_sqlTrace; }
    void SetSQLTrace(TSQLTraceOption value) { m_sqlTrace = value; }
    bool DesignConnection() const { return m_designConnection; }
    void SetDesignConnection(bool value) { m_designConnection = value; }
    TOracleSessionPreferences &Preferences() { return m_preferences; }
    const TOracleSessionPreferences &Preferences() const { return m_preferences; }

    // Whether every query executed on this session counts as being debugged
    // (whatever its own Debug flag). The base answers false.
    virtual bool ForcesQueryDebug() const { return false; }

    // Runs one statement or block on the server with the given binds (the
    // values of PL/SQL out variables are written back into them). Used by
    // the queries, scripts and LOB locators of this layer; raises
    // EOracleError (3114 when not connected).
    TOracleDriverResult ExecuteOnServer(const QString &sql, QList<TOracleDriverBind> &binds);

protected:
    // Opens the server connection through the registered driver (ORA-12560
    // when none is registered); tests put a server of their own here.
    virtual std::unique_ptr<IOracleDriverSession> OpenServerSession(const QString &user, const QString &password,
                                                             const QString &database, bool sysDba);
    // Called after a successful logon; runs AfterLogOn.
    virtual void DoAfterLogOn();

private:
    IOracleDriverSession *Server() const;
    void Disconnect(bool notify);
    void RequireConnected() const;
    [[noreturn]] void RaiseTranslated(int code, const QString &message);
    QString LookUpConstraintMessage(int code, const QString &message);

    QString m_logonUsername;
    QString m_logonPassword;
    QString m_logonDatabase;
    TConnectAs m_connectAs = caNormal;
    bool m_rollbackOnDisconnect = false;
    QString m_messageTable;
    bool m_statementCache = false;
    int m_statementCacheSize = 20;
    TOptimizerGoal m_optimizerGoal = ogUnchanged;
    TSQLTraceOption m_sqlTrace = stDefault;
    bool m_designConnection = false;
    TOracleSessionPreferences m_preferences;

    // Guards m_server against a BreakExecution from another thread.
    mutable std::mutex m_serverLock;
    std::unique_ptr<IOracleDriverSession> m_server;
    bool m_translating = false;
};
