// The stand-in's server side of one session (the implementation of
// XeSession).
//
// A session is one SQLite connection to the instance's USERS.DBF with
// SYSTEM.DBF attached as "dict" (rollback journal, so that after a commit
// the data files alone hold the database), registered in the instance's
// session registry for v$session. Oracle's transaction rules are kept:
// nothing is committed until COMMIT (a write transaction starts with the
// first change, BEGIN IMMEDIATE, and waits for other writers up to a busy
// timeout, then ORA-00054); every call is atomic (a savepoint around it);
// DDL commits before and after; deferred foreign keys are checked at SET
// CONSTRAINT ... IMMEDIATE and at COMMIT (ORA-02091).
// An autonomous unit's transaction runs on the same connection beside the
// parked work of its caller (XeAutonomous).
#pragma once

#include "XeStandin/XeCatalog.h"
#include "XeStandin/XeFunctions.h"
#include "XeStandin/XeInstance.h"
#include "XeStandin/XeSession.h"
#include "XeStandin/XeSessionRegistry.h"
#include "XeStandin/XeSqlAst.h"
#include "XeStandin/XeSqlTranslator.h"
#include "XeStandin/XeStatementCache.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <map>
#include <memory>

struct sqlite3;

namespace xe {

namespace plsql {
class Engine;
}
class XeTempTables;

class XeServerSession final : public XeSession, public XeTranslatorHost, public XeFunctionContext {
    friend class XeAutonomous;

public:
    // Logs on to inst (see XeSession::Logon for the errors).
    static std::unique_ptr<XeServerSession> Open(const XeInstance &inst, const QString &user, const QString &password,
                                                 const QString &database, bool sysDba);
    ~XeServerSession() override;

    // XeSession
    XeResult Execute(const QString &sql, QList<XeBind> &binds) override;
    void Commit() override;
    void Rollback() override;
    void Disconnect() override;
    bool Connected() const override;
    void Break() override;
    QString UserName() const override { return m_user; }
    int Sid() const override;

    // XeTranslatorHost
    const XeCatalog &Catalog() override;
    QString CurrentSchema() const override { return m_schema; }
    // The schema SQL's names resolve in: the session's (ALTER SESSION SET
    // CURRENT_SCHEMA), or a stored unit's owner while the unit runs.
    void SetCurrentSchema(const QString &schema) { m_schema = schema; }
    // The user whose rights a stored unit runs with (its owner under
    // definer's rights); empty: the session user.
    QString CurrentUser() const { return m_currentUser; }
    void SetCurrentUser(const QString &user) { m_currentUser = user; }
    bool StoredFunction(const QStringList &parts, int argc, XeStoredFunction &out) override;

    // XeFunctionContext
    QString NlsDateFormat() const override { return m_nlsDateFormat; }
    QString NlsTimestampFormat() const override { return m_nlsTimestampFormat; }
    QString NlsTimestampTzFormat() const override { return m_nlsTimestampTzFormat; }
    QString NlsDateLanguage() const override { return m_nlsDateLanguage; }
    QString SessionUser() const override { return m_user; }
    int SessionUid() const override;
    QString SysContext(const QString &ns, const QString &attribute) const override;
    qint64 SequenceNextVal(const QString &qualifiedName) override;
    qint64 SequenceCurrVal(const QString &qualifiedName) override;
    bool ConstraintImmediate(const QString &qualifiedName) const override;
    QVariant CallStoredFunction(const QString &key, const QString &kinds, bool inDml, const QVariantList &args) override;

    // ---- for the DDL runner, the views and the PL/SQL interpreter ----
    sqlite3 *Db() const { return m_db; }
    const XeInstance &Instance() const { return m_instance; }
    bool IsSysDba() const { return m_sysDba; }
    // SYS, SYSDBA or a holder of the DBA role.
    bool IsDba() const;
    QStringList SessionRoles();

    // Runs a statement text (SQL or PL/SQL) inside the current call: the
    // entry for EXECUTE IMMEDIATE too.
    XeResult ExecuteText(const QString &text, QList<XeBind> *binds, const XeVariables *vars);
    // Runs one parsed SQL statement (no DDL for static PL/SQL) of source.
    XeResult RunStatement(const sql::StmtP &stmt, const QString &source, QList<XeBind> *binds,
                          const XeVariables *vars);
    // Runs a translated statement and gives its rows (queries) or changes.
    // raw: values as SQLite holds them (dates as texts), for PL/SQL.
    XeResult RunTranslated(const XeSqlText &t, bool query, bool raw = false);
    // Runs a translated DML statement; with RETURNING ... INTO it assigns
    // the returned values to the bind variables (t may then also be the
    // query that reads them).
    XeResult runDml(const XeSqlText &t, QList<XeBind> *binds);

    // Transactions.
    // noWait: fail with ORA-00054 at once when another session writes.
    void BeginWrite(bool noWait = false);
    bool InTransaction() const { return m_inTransaction; }
    void CommitWork();
    void RollbackWork();
    // DDL brackets: commit, then a transaction of its own.
    void BeginDdl();
    void EndDdl(bool ok);
    // An autonomous unit (PRAGMA AUTONOMOUS_TRANSACTION) begins and ends;
    // see XeAutonomous. EndAutonomous(true) raises ORA-06519 when the unit
    // left work uncommitted.
    void BeginAutonomous();
    void EndAutonomous(bool ok);
    void CatalogChanged() { m_catalogDirty = true; }
    // Grows with every reload of the catalog: what was looked up in it
    // before is stale when this changed.
    quint64 CatalogGeneration() const { return m_catalogGeneration; }

    // DBMS_OUTPUT
    bool OutputEnabled() const { return m_outputEnabled; }
    void SetOutputEnabled(bool on) { m_outputEnabled = on; }
    void PutOutput(const QString &text, bool newLine);
    // Takes the next line: false when there is none.
    bool TakeOutputLine(QString &line);

    // Throws 1013 when the call was broken, 28/3113 when killed.
    void CheckInterrupted();
    plsql::Engine &PlSql();
    XeSessionRegistry &Sessions() { return m_registry; }
    const XeSessionRegistry::Entry *Entry() const { return m_entry.get(); }
    // This session's rows of global temporary tables.
    XeTempTables &TempTables() { return *m_temp; }
    // The server's views whose tables this connection has made.
    QSet<QString> &CreatedViews() { return m_createdViews; }

    // Maps an SQLite error to Oracle's (t: the statement it came from).
    XeError MapError(const class XeSqliteError &e, const XeSqlText *t = nullptr);

private:
    XeServerSession(const XeInstance &inst);
    // After a rollback: the views' tables are made again on their next use.
    void forgetServerViews();
    // Sequences are not transactional in Oracle: a number once handed out is
    // never handed out again, whatever is rolled back. These put back the
    // positions this transaction moved its sequences to, after SQLite undid
    // them with the rest of the work.
    void keepSequencesTaken();
    // Writes a sequence's next number (LAST_NUMBER) in the dictionary.
    void setSequenceLast(const QString &owner, const QString &name, const QVariant &last);
    void rollbackKeepingSequences();
    XeResult executeStatement(const sql::StmtP &stmt, const QString &source, QList<XeBind> *binds,
                              const XeVariables *vars, bool allowDdl);

    void alterSession(const sql::Stmt &s);
    void setConstraints(const sql::Stmt &s);
    void alterSystem(const sql::Stmt &s);
    void checkDeferred(const QList<const XeConstraintDef *> &constraints, int code);
    QList<const XeConstraintDef *> deferredNow() const;
    void endTransactionState();
    void requireOpen() const;
    void refreshCatalog();
    QVariant convertOut(const QVariant &v, XeKind kind, int timeScale = -1) const;

    XeInstance m_instance;
    sqlite3 *m_db = nullptr;
    XeSessionRegistry m_registry;
    std::unique_ptr<XeSessionRegistry::Entry> m_entry;
    QString m_user;
    QString m_schema;
    QString m_currentUser;
    bool m_sysDba = false;
    bool m_connected = false;
    bool m_idle = false; // SYSDBA on an instance that is not open: no data files
    std::atomic<bool> m_broken{false};

    XeCatalog m_catalog;
    bool m_catalogLoaded = false;
    bool m_catalogDirty = true;
    qint64 m_dictVersion = -1;
    std::unique_ptr<class XeStatement> m_dictVersionQuery; // prepared once
    // Statements without parameters run on every call (savepoints), prepared once.
    std::map<QString, std::unique_ptr<class XeStatement>> m_cachedSql;
    void runCached(const QString &sql);
    // DML translated and prepared once per shape (see XeStatementCache).
    XeStatementCache m_statements;
    bool m_integerLiterals = true; // plain integers keyed without the translator (see runThroughCache)
    // Runs text through the statement cache; false (nothing run) when the
    // text is not one for it.
    bool runThroughCache(const QString &text, XeResult &out);
    XeResult runEntry(XeStatementCache::Entry &e);
    // The interrupt check every statement makes (the call's first one was
    // made as the call began).
    void checkInterruptedOnce();
    bool m_interruptCheckedForCall = false;

    bool m_inTransaction = false;
    // The SQLite savepoints open in the transaction, outermost first
    // ("xe_call", "u_<name>"): an autonomous unit takes them down and puts
    // them back around its own transaction.
    QStringList m_savepoints;
    void dropSavepoint(const QString &name, bool keep);
    std::unique_ptr<class XeAutonomous> m_auto;
    bool m_guardedStatement = false; // a unit's statement runs guarded (see executeStatement)
    bool m_callSavepoint = false;
    bool m_userSavepointInCall = false; // the call's savepoint must stay under it
    int m_callDepth = 0;
    QHash<QString, bool> m_deferred; // constraint -> deferred in this transaction
    // Tables this transaction inserted into or updated: a deferred foreign
    // key found broken on such a child table lacks its parent (ORA-02291);
    // on an untouched one, its parent went away (ORA-02292).
    QSet<QString> m_childWrites;
    QHash<QString, qint64> m_currval;
    // "OWNER.NAME" -> the LAST_NUMBER this transaction left the sequence at.
    QHash<QString, qint64> m_sequencesTaken;

    QString m_nlsDateFormat = QStringLiteral("DD-MON-RR");
    QString m_nlsTimestampFormat = QStringLiteral("DD-MON-RR HH.MI.SSXFF AM");
    QString m_nlsTimestampTzFormat = QStringLiteral("DD-MON-RR HH.MI.SSXFF AM TZR");
    QString m_nlsDateLanguage = QStringLiteral("AMERICAN");
    QString m_nlsTerritory = QStringLiteral("AMERICA");
    QString m_nlsSort = QStringLiteral("BINARY");
    QString m_traceId;

    bool m_outputEnabled = false;
    QStringList m_output;
    QString m_outputPartial;

    QSet<QString> m_createdViews;
    quint64 m_catalogGeneration = 0;
    bool m_dictUpgraded = false; // tables of later builds added to an older dictionary
    // Stored functions running for SQL (all, and those a query called): their
    // statements may not change data inside a query (ORA-14551) nor commit,
    // roll back or run DDL (ORA-14552).
    int m_sqlCalls = 0;
    int m_queryCalls = 0;
    void checkInSqlCall(const sql::Stmt &stmt) const;
    std::unique_ptr<XeTempTables> m_temp;
    std::unique_ptr<plsql::Engine> m_plsql;
};

} // namespace xe
