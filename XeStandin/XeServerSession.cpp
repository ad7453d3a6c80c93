/*
 * Runs SQL, PL/SQL and session commands for one logged-on user against two SQLite files, the USERS
 * file as main and the SYSTEM file attached as dict, and reports failures with Oracle's error
 * codes. Execute refreshes the catalog, sends PL/SQL to its engine, and passes other text to the
 * statement cache or to the parser and translator; the resulting SQLite SQL runs in runEntry or
 * RunTranslated. BeginWrite opens the transaction at the first write and, inside a call, a
 * savepoint that lets a failed call be undone by itself. Sequence numbers already handed out are
 * written again after a rollback. A changed dictionary reloads the catalog and drops the cached
 * translations.
 */
#include "XeStandin/XeServerSession.h"

#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinServices.h"
#include "XeStandin/XeAutonomous.h"
#include "XeStandin/XeDdl.h"
#include "XeStandin/XeTempTables.h"
#include "XeStandin/XeDictionary.h"
#include "XeStandin/XePasswordFile.h"
#include "XeStandin/XePlSql.h"
#include "XeStandin/XeSqlParser.h"
#include "XeStandin/XeSqlite.h"
#include "XeStandin/XeTime.h"
#include "XeStandin/XeMerge.h"
#include "XeStandin/XeTrigger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <utility>
#include <cmath>
#include <sqlite3.h>
#include <unistd.h>

namespace xe {

using namespace xe::sql;

namespace {

// How long SQLite retries a locked file before it reports busy, which MapError turns into
// ORA-00054. BeginWrite sets the wait to 0 for NOWAIT and puts this value back afterwards.
constexpr int kBusyTimeoutMs = 15000;

QString programName()
{
    // The /proc/self/exe link is followed to the running binary; if it cannot be resolved the path
    // is empty and the name becomes "unknown".
    QString name = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    name = QFileInfo(name).fileName();
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

QString osUser()
{
    // Falls back from USER to LOGNAME and then to the numeric user id, so the result is not empty
    // even where neither variable is set.
    QString u = qEnvironmentVariable("USER");
    if (u.isEmpty())
        u = qEnvironmentVariable("LOGNAME");
    return u.isEmpty() ? QString::number(::getuid()) : u;
}

bool isLocalHost(const QString &host)
{
    // An empty host counts as this machine, which is what a descriptor without a HOST entry or a
    // name like "/XE" leads to.
    const QString h = host.trimmed().toLower();
    return h.isEmpty() || h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1") ||
           h.compare(Win::LocalComputerName(), Qt::CaseInsensitive) == 0 ||
           h.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// Resolves a logon database name through the (stand-in) listener.
void resolveThroughListener(const XeInstance &inst, const QString &databaseIn)
{
    QString database = databaseIn.trimmed();
    QString host;
    QString service;
    // A full connect descriptor:
    // "(DESCRIPTION=(ADDRESS=(HOST=localhost))(CONNECT_DATA=(SERVICE_NAME=XE)))" gives host
    // "localhost" and service "XE". SERVICE_NAME and SID are treated alike and the first one found
    // counts.
    if (database.startsWith(u'(')) {
        static const QRegularExpression sn(QStringLiteral("\\((?:SERVICE_NAME|SID)\\s*=\\s*([^)\\s]+)\\)"),
                                           QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression hn(QStringLiteral("\\(HOST\\s*=\\s*([^)\\s]+)\\)"), QRegularExpression::CaseInsensitiveOption);
        const auto m = sn.match(database);
        if (!m.hasMatch())
            throw XeError(12154, QStringLiteral("TNS:could not resolve the connect identifier specified"));
        service = m.captured(1);
        const auto h = hn.match(database);
        host = h.hasMatch() ? h.captured(1) : QString();
    } else {
        // Easy connect form: "//localhost:1521/XE" loses its slashes and splits at the next "/"
        // into host "localhost" and service "XE". The port is cut off and not compared with
        // anything.
        if (database.startsWith(QLatin1String("//")))
            database = database.mid(2);
        const int slash = database.indexOf(u'/');
        if (slash >= 0) {
            host = database.left(slash).section(u':', 0, 0);
            service = database.mid(slash + 1);
        } else {
            // A net service name: the stand-in knows the SID and the XE aliases.
            service = database;
            // Passing this test is not enough: the service must still match the SID or its XDB
            // name below, and "localhost" is the one alias rewritten to the SID. The host stays
            // empty, so it counts as local.
            if (service.compare(inst.Sid(), Qt::CaseInsensitive) != 0 &&
                service.compare(QLatin1String("XE"), Qt::CaseInsensitive) != 0 &&
                service.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
                throw XeError(12154, QStringLiteral("TNS:could not resolve the connect identifier specified"));
            if (service.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
                service = inst.Sid();
        }
    }
    // The order of these checks decides which error the user sees: a foreign host first, then a
    // stopped listener, then an unknown service name, and last an instance that is not running.
    if (!isLocalHost(host))
        throw XeError(12545, QStringLiteral("Connect failed because target host or object does not exist"));
    if (inst.ListenerState() != Win::SERVICE_RUNNING)
        throw XeError(12541, QStringLiteral("TNS:no listener"));
    if (service.compare(inst.Sid(), Qt::CaseInsensitive) != 0 &&
        service.compare(inst.Sid() + QStringLiteral("XDB"), Qt::CaseInsensitive) != 0)
        throw XeError(12514, QStringLiteral("TNS:listener does not currently know of service requested in connect descriptor"));
    // A known service whose instance is down gives the same error as an unknown one, because a
    // listener only knows services of running instances.
    if (inst.ServiceState() != Win::SERVICE_RUNNING)
        throw XeError(12514, QStringLiteral("TNS:listener does not currently know of service requested in connect descriptor"));
}

} // namespace

// ---- XeError / XeSession ---------------------------------------------------

XeSession::~XeSession() = default;

std::unique_ptr<XeSession> XeSession::Logon(const QString &user, const QString &password, const QString &database,
                                            bool sysDba)
{
    // Without a registered instance the error depends on how the user tried to connect: naming a
    // database points to the listener, naming none points to the local protocol adapter.
    const std::optional<XeInstance> inst = XeInstance::Registered();
    if (!inst) {
        if (!database.trimmed().isEmpty())
            throw XeError(12541, QStringLiteral("TNS:no listener"));
        throw XeError(12560, QStringLiteral("TNS:protocol adapter error"));
    }
    return XeServerSession::Open(*inst, user, password, database, sysDba);
}

// ---- logon ---------------------------------------------------------------

XeServerSession::XeServerSession(const XeInstance &inst)
    : m_instance(inst), m_registry(inst.SessionsDir()), m_temp(std::make_unique<XeTempTables>(*this))
{
}

std::unique_ptr<XeServerSession> XeServerSession::Open(const XeInstance &inst, const QString &userIn,
                                                       const QString &password, const QString &database, bool sysDba)
{
    // The user name is trimmed and upper-cased before every later comparison; the password is
    // passed on exactly as given.
    const QString user = userIn.trimmed().toUpper();
    if (!database.trimmed().isEmpty())
        resolveThroughListener(inst, database);

    // Stopped and paused are final states and give ORA-12560; whatever else is not running is
    // taken as a start or stop in progress and gives ORA-01033.
    const quint32 service = inst.ServiceState();
    if (service == Win::SERVICE_STOPPED || service == Win::SERVICE_PAUSED)
        throw XeError(12560, QStringLiteral("TNS:protocol adapter error"));
    if (service != Win::SERVICE_RUNNING)
        throw XeError(1033, QStringLiteral("ORACLE initialization or shutdown in progress"));

    const XeDbState state = inst.DbState();
    // A database marked Open still counts as opening until the time in OpenAfterMs has passed.
    // Until then ordinary users get ORA-01033 and SYSDBA gets an idle session.
    const bool opening = state == XeDbState::Open && QDateTime::currentMSecsSinceEpoch() < inst.OpenAfterMs();
    // SYSDBA skips these state checks so that it can log on while the database is shut down.
    if (!sysDba) {
        if (state == XeDbState::Shutdown)
            throw XeError(1034, QStringLiteral("ORACLE not available\nORA-27101: shared memory realm does not exist"));
        if (state != XeDbState::Open || opening)
            throw XeError(1033, QStringLiteral("ORACLE initialization or shutdown in progress"));
    }

    if (user.isEmpty() || password.isEmpty())
        throw XeError(1017, QStringLiteral("invalid username/password; logon denied"));
    XePasswordFile pwd(Win::ResolvePath(inst.PwdFilePath()));
    // An unreadable password file denies every logon; a SYSDBA attempt gets ORA-01031 and an
    // ordinary one the same ORA-01017 as a wrong password.
    if (!pwd.Load()) {
        if (sysDba)
            throw XeError(1031, QStringLiteral("insufficient privileges"));
        throw XeError(1017, QStringLiteral("invalid username/password; logon denied"));
    }
    // The password is checked before the privilege, so ORA-01031 is reached only with a correct
    // password and a wrong one does not reveal who holds SYSDBA.
    if (!pwd.Check(user, password))
        throw XeError(1017, QStringLiteral("invalid username/password; logon denied"));
    if (sysDba && !pwd.IsSysDba(user))
        throw XeError(1031, QStringLiteral("insufficient privileges"));

    // From here the pointer owns the session: a throw further down runs the destructor, whose
    // Disconnect closes a database that was already opened.
    std::unique_ptr<XeServerSession> s(new XeServerSession(inst));
    // A SYSDBA logon works as SYS whatever name was given, though the password was checked against
    // that name.
    s->m_user = sysDba ? QStringLiteral("SYS") : user;
    s->m_schema = s->m_user;
    s->m_sysDba = sysDba;
    // An idle session is connected but has no database files open, so m_db stays null and
    // requireOpen refuses its calls.
    s->m_idle = state != XeDbState::Open || opening;

    XeSessionInfo info;
    info.UserName = s->m_user;
    info.OsUser = osUser();
    info.Machine = QSysInfo::machineHostName();
    info.Terminal = Win::LocalComputerName();
    info.Program = programName();
    info.Process = ::getpid();
    info.LogonTime = QDateTime::currentDateTime();
    info.SysDba = sysDba;

    if (!s->m_idle) {
        const XeControlFile cf = inst.ReadControlFile();
        const XeControlFile::File *users = cf.DataFile(QStringLiteral("USERS"));
        const XeControlFile::File *system = cf.DataFile(QStringLiteral("SYSTEM"));
        // Both files must be listed in the control file and exist on disk before SQLite is asked
        // for them, so a missing one is reported as ORA-01157 and not as an I/O error.
        if (!users || !system)
            throw XeError(1157, QStringLiteral("cannot identify/lock data file 4 - see DBWR trace file"));
        const QString usersPath = Win::ResolvePath(users->Path);
        const QString systemPath = Win::ResolvePath(system->Path);
        if (!QFileInfo(usersPath).isFile() || !QFileInfo(systemPath).isFile())
            throw XeError(1157, QStringLiteral("cannot identify/lock data file - see DBWR trace file"));
        try {
            s->m_db = XeOpen(usersPath, false, false);
            sqlite3_busy_timeout(s->m_db, kBusyTimeoutMs);
            XeExec(s->m_db, QStringLiteral("ATTACH DATABASE %1 AS dict").arg(XeLiteral(systemPath)));
            // With rollback journals in both files SQLite commits a transaction across main and
            // dict atomically, which WAL mode would not give after a crash. Negative cache sizes
            // are in KiB, so -200000 is about 200 MB. With foreign_keys off SQLite enforces no
            // foreign keys; checkDeferred looks for the violations of deferred ones itself.
            XeExec(s->m_db, QStringLiteral("PRAGMA main.journal_mode=DELETE; PRAGMA dict.journal_mode=DELETE; "
                                           "PRAGMA main.synchronous=FULL; PRAGMA dict.synchronous=FULL; "
                                           "PRAGMA cache_size=-200000; PRAGMA dict.cache_size=-20000; "
                                           "PRAGMA recursive_triggers=ON; PRAGMA foreign_keys=OFF; "
                                           "PRAGMA temp_store=MEMORY"));
        } catch (const XeSqliteError &e) {
            throw XeError(1115, QStringLiteral("IO error reading block from file: %1").arg(e.Message()));
        }
        RegisterFunctions(s->m_db, s.get());
        // The temporary tables and the autonomous part must be in place before the first
        // refreshCatalog, which ends by calling m_temp->Ensure and tells m_auto about a fresh
        // catalog.
        s->m_temp->Attach(s->m_db);
        s->m_auto = std::make_unique<XeAutonomous>(*s);
        s->refreshCatalog();
        // A name can be in the password file and still be missing from the dictionary; such a user
        // is refused with the same error as a wrong password. SYSDBA is exempt, since it works as
        // SYS.
        if (!sysDba && !s->m_catalog.UserExists(s->m_user))
            throw XeError(1017, QStringLiteral("invalid username/password; logon denied"));
    }
    // Registering comes last, so a logon that fails at any step above leaves no entry among the
    // sessions.
    s->m_entry = s->m_registry.Register(info);
    s->m_connected = true;
    return s;
}

XeServerSession::~XeServerSession()
{
    // An exception leaving a destructor would end the program, so a failure while disconnecting is
    // swallowed.
    try {
        Disconnect();
    } catch (...) {
    }
}

plsql::Engine &XeServerSession::PlSql()
{
    // The engine is built at first use, so a session that never touches PL/SQL does not pay for
    // it.
    if (!m_plsql)
        m_plsql = std::make_unique<plsql::Engine>(*this);
    return *m_plsql;
}

int XeServerSession::Sid() const { return m_entry ? m_entry->Sid() : 0; }

int XeServerSession::SessionUid() const
{
    // SYS has the fixed id 0 and needs no lookup, so this answers even in an idle session without
    // a database.
    if (m_user == QLatin1String("SYS"))
        return 0;
    if (m_db) {
        try {
            return XeScalar(m_db, QStringLiteral("SELECT USER_ID FROM dict.\"XE$USER\" WHERE USERNAME = ?"), {m_user}).toInt();
        } catch (const XeSqliteError &) {
        }
    }
    return 0;
}

bool XeServerSession::Connected() const { return m_connected; }

void XeServerSession::Disconnect()
{
    // May be called again, as happens when a killed session has already disconnected itself and is
    // then destroyed.
    if (!m_connected && !m_db && !m_entry)
        return;
    if (m_db) {
        if (m_inTransaction) {
            try {
                // Uncommitted work is rolled back but sequence numbers already handed out stay
                // used. A failure here must not stop the closing, so it is ignored.
                rollbackKeepingSequences();
            } catch (...) {
            }
        }
        m_temp->Close();
        // Prepared statements have to go before the connection, because SQLite does not fully
        // close a connection that still has unfinalized statements.
        m_dictVersionQuery.reset();
        m_cachedSql.clear();
        m_statements.Clear();
        if (m_auto)
            m_auto->Close();
        XeClose(m_db);
        m_db = nullptr;
    }
    m_inTransaction = false;
    m_entry.reset();
    m_connected = false;
}

void XeServerSession::Break()
{
    // The flag catches a call that is between two SQLite statements; sqlite3_interrupt stops one
    // that is running, which then fails with SQLITE_INTERRUPT. Both ways end in ORA-01013.
    m_broken = true;
    if (m_db)
        sqlite3_interrupt(m_db);
}

void XeServerSession::CheckInterrupted()
{
    // A kill is looked at before a break. The session disconnects first, which rolls back its open
    // transaction, and then throws; code 28 is the one alterSystem passes to Kill, and other codes
    // appear as a lost connection.
    if (m_entry) {
        const int killed = m_entry->KilledCode();
        if (killed) {
            Disconnect();
            if (killed == 28)
                throw XeError(28, QStringLiteral("your session has been killed"));
            throw XeError(3113, QStringLiteral("end-of-file on communication channel"));
        }
    }
    if (m_broken) {
        // Cleared before the throw so that one break cancels one call and the next can run.
        m_broken = false;
        throw XeError(1013, QStringLiteral("user requested cancel of current operation"));
    }
}

void XeServerSession::requireOpen() const
{
    if (!m_connected)
        throw XeError(3114, QStringLiteral("not connected to ORACLE"));
    // m_idle was decided at logon and the files are opened only there, so a session that logged on
    // idle stays refused; the current state just picks the error.
    if (m_idle) {
        const XeDbState s = m_instance.DbState();
        if (s == XeDbState::Shutdown)
            throw XeError(1034, QStringLiteral("ORACLE not available"));
        throw XeError(1219, QStringLiteral("database not open: queries allowed on fixed tables/views only"));
    }
}

// ---- calls ---------------------------------------------------------------

XeResult XeServerSession::Execute(const QString &sql, QList<XeBind> &binds)
{
    if (!m_connected)
        throw XeError(3114, QStringLiteral("not connected to ORACLE"));
    // A break that arrived while no call was running is dropped here; otherwise it would cancel
    // this new call.
    m_broken = false;
    CheckInterrupted();
    requireOpen();
    // The check was just made, so the first checkInterruptedOnce inside this call skips its own.
    // Later statements, such as those of a PL/SQL block, check again.
    m_interruptCheckedForCall = true;
    // A depth above 0 tells BeginWrite to set the savepoint xe_call at the first write. A call
    // that only reads takes none, which is why m_callSavepoint starts as false.
    ++m_callDepth;
    m_callSavepoint = false;
    m_userSavepointInCall = false;
    try {
        XeResult r = ExecuteText(sql, &binds, nullptr);
        m_interruptCheckedForCall = false;
        // Releasing the call's savepoint would release a user's savepoint
        // taken after it; then it stays (COMMIT or ROLLBACK ends both).
        if (m_callSavepoint && m_db && !m_userSavepointInCall) {
            // Releasing keeps the call's changes as part of the surrounding transaction; nothing
            // is committed by it.
            runCached(QStringLiteral("RELEASE xe_call"));
            dropSavepoint(QStringLiteral("xe_call"), false);
        }
        m_callSavepoint = false;
        --m_callDepth;
        return r;
    } catch (...) {
        m_interruptCheckedForCall = false;
        --m_callDepth;
        // The call fails as a whole: what it changed since it began goes.
        if (m_callSavepoint && m_db) {
            try {
                // ROLLBACK TO undoes the work but leaves the savepoint itself on SQLite's stack,
                // so it has to be released as well.
                XeExec(m_db, QStringLiteral("ROLLBACK TO xe_call; RELEASE xe_call"));
                dropSavepoint(QStringLiteral("xe_call"), false);
                // The rollback also undid the moves in the sequence table; they are written again,
                // or the next NEXTVAL would repeat numbers this call already handed out.
                keepSequencesTaken();
            } catch (...) {
            }
            m_callSavepoint = false;
            forgetServerViews();
        }
        if (m_db && m_inTransaction && sqlite3_get_autocommit(m_db)) {
            // SQLite rolled the whole transaction back (a full disk, an I/O error).
            forgetServerViews();
            endTransactionState();
        }
        // Rethrowing the exception in flight lets SQLite errors be turned into Oracle ones while
        // every other exception passes through unchanged. The clean-up above must come first
        // because MapError's result leaves the method.
        try {
            throw;
        } catch (const XeSqliteError &e) {
            throw MapError(e);
        }
    }
}

XeResult XeServerSession::ExecuteText(const QString &text, QList<XeBind> *binds, const XeVariables *vars)
{
    // Comes before the text is looked at, because a reload clears the statement cache whose
    // entries point into the catalog.
    refreshCatalog();
    if (plsql::IsPlSqlText(text))
        return PlSql().RunText(text, binds);
    // The cache serves plain text only. Statements with binds or PL/SQL variables, and those run
    // while an autonomous unit guards parked rows, need the handling in executeStatement.
    if (!vars && (!binds || binds->isEmpty()) && !(m_auto && m_auto->Guarding())) {
        XeResult r;
        if (runThroughCache(text, r))
            return r;
    }
    Parser p(text);
    const StmtP stmt = p.ParseStatement();
    return executeStatement(stmt, text, binds, vars, true);
}

XeResult XeServerSession::RunStatement(const StmtP &stmt, const QString &source, QList<XeBind> *binds,
                                       const XeVariables *vars)
{
    // For a statement that is already parsed. DDL is not allowed here and ends in ORA-06550, as
    // static SQL inside PL/SQL cannot be DDL.
    return executeStatement(stmt, source, binds, vars, false);
}

// Returns true when the statement has been run, by whichever way, with its result in out. False
// means no shape could be made and nothing has run yet, so the caller may still parse and execute
// the text without doing the work twice.
bool XeServerSession::runThroughCache(const QString &text, XeResult &out)
{
    // A text of a shape run before, found by its raw key in one pass.
    if (m_integerLiterals) {
        // The schema is part of the key because an unqualified table name can mean another table
        // after CURRENT_SCHEMA changes.
        if (XeStatementCache::Entry *e = m_statements.FindText(text, m_schema)) {
            checkInterruptedOnce();
            out = runEntry(*e);
            return true;
        }
    }
    XeStatementCache::Shape shape;
    XeTranslator literals(*this, text, nullptr, nullptr);
    // Wraps a lone literal token in an expression and asks the translator for it, so a literal in
    // a cached statement gets the same SQL and kind as in a freshly translated one.
    auto translated = [&](const sql::Token &t, XeKind &kind) {
        auto e = std::make_shared<Expr>();
        e->K = t.Kind == sql::Tok::Number ? Expr::Number : Expr::String;
        e->Text = t.Text;
        return literals.LiteralSql(e, kind);
    };
    // A whole number of up to 18 digits translates to itself as an integer;
    // the translator's own answer is compared before a statement is stored.
    bool shortcuts = false;
    auto literalSql = [&](const sql::Token &t, XeKind &kind) {
        // Up to 18 digits cannot overflow: the largest, 999999999999999999, is below the 64-bit
        // limit of about 9.22e18. Leading zeros go, so 007 becomes 7.
        if (m_integerLiterals && t.Kind == sql::Tok::Number && t.Text.size() <= 18 &&
            std::all_of(t.Text.cbegin(), t.Text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
            shortcuts = true;
            kind = XeKind::Integer;
            return QString::number(t.Text.toLongLong());
        }
        return translated(t, kind);
    };
    // A text that gives no shape is not reported as an error here; the normal path parses it again
    // and raises the proper one if it is really wrong.
    try {
        if (!XeStatementCache::MakeShape(text, m_schema, literalSql, shape))
            return false;
    } catch (const XeError &) {
        return false;
    }
    // The same statement with other literals has the same shape, so neither parsing nor
    // translation is needed. PutText then files the raw text too, so that FindText can answer next
    // time without building a shape.
    if (XeStatementCache::Entry *e = m_statements.Find(shape)) {
        if (m_integerLiterals)
            m_statements.PutText(text, m_schema, shape, e);
        checkInterruptedOnce();
        out = runEntry(*e);
        return true;
    }
    Parser p(text);
    const StmtP stmt = p.ParseStatement();
    // Only plain INSERT, UPDATE and DELETE are cached. Anything else, and any DML with RETURNING,
    // goes on from the statement just parsed, so the text is not parsed twice.
    const bool dml = stmt->K == Stmt::Insert || stmt->K == Stmt::Update || stmt->K == Stmt::Delete;
    if (!dml || !stmt->ReturningExprs.isEmpty() || !stmt->ReturningInto.isEmpty()) {
        out = executeStatement(stmt, text, nullptr, nullptr, true);
        return true;
    }
    XeTranslator tr(*this, text, nullptr, nullptr);
    const XeTableDef *table = tr.ResolveTable(stmt->Table);
    // Triggers need RunDmlWithTriggers, which a single cached SQL text cannot replace, so a table
    // with enabled triggers is not cached; neither is a name that does not resolve to a table.
    if (!table || !EnabledTriggersOn(Catalog(), table->Owner, table->Name).isEmpty()) {
        out = executeStatement(stmt, text, nullptr, nullptr, true);
        return true;
    }
    // The digit shortcut is proved against the translator for each number in this statement. At
    // the first difference in text or kind it is switched off, which also stops the FindText
    // lookups, and the statement runs uncached.
    if (shortcuts) {
        for (const int i : shape.Literals) {
            const sql::Token &t = shape.Tokens[i];
            XeKind shortKind = XeKind::Unknown;
            XeKind kind = XeKind::Unknown;
            if (t.Kind == sql::Tok::Number && (literalSql(t, shortKind) != translated(t, kind) || shortKind != kind)) {
                m_integerLiterals = false;
                out = executeStatement(stmt, text, nullptr, nullptr, true);
                return true;
            }
        }
    }
    checkInterruptedOnce();
    const QSet<const Expr *> values = XeValueLiterals(*stmt);
    // Has to be set before the translation below, since the translator's LiteralParams() are
    // handed to Put together with the SQL it made.
    tr.SetValueLiterals(&values);
    const XeSqlText t = stmt->K == Stmt::Insert ? tr.Insert(*stmt) : stmt->K == Stmt::Update ? tr.Update(*stmt) : tr.Delete(*stmt);
    if (XeStatementCache::Entry *e = m_statements.Put(shape, stmt->K, t, tr.LiteralParams())) {
        if (m_integerLiterals)
            m_statements.PutText(text, m_schema, shape, e);
        out = runEntry(*e);
        return true;
    }
    // Put declined to store the statement, so the translation already made is run once. The write
    // is noted first, as runEntry and executeStatement do.
    if (stmt->K != Stmt::Delete && t.Target)
        m_childWrites.insert(t.Target->Physical());
    out = runDml(t, nullptr);
    return true;
}

XeResult XeServerSession::runEntry(XeStatementCache::Entry &e)
{
    const XeSqlText &t = e.Text;
    // Remembers which tables gained or changed rows, so that checkDeferred can tell a missing
    // parent from a leftover child. A DELETE is left out because removing child rows cannot break
    // their foreign key.
    if (e.Kind != Stmt::Delete && t.Target)
        m_childWrites.insert(t.Target->Physical());
    // The transaction and the call's savepoint are opened before the views are filled, so a
    // failure undoes both; Execute then calls forgetServerViews to match.
    BeginWrite();
    for (const XeDictView *v : t.Views)
        XeDictionary::Materialize(*this, *v);
    XeResult r;
    try {
        // The prepared statement stays with its entry for later runs and goes when m_statements is
        // cleared, for example after a catalog reload.
        if (!e.Prepared)
            e.Prepared = std::make_unique<XeStatement>(m_db, t.Sql);
        XeStatement &st = *e.Prepared;
        // SQLite refuses new bindings on a statement that was stepped and not reset, and an
        // earlier run that threw may have left it so.
        st.Reset();
        st.BindAll(t.Params);
        while (st.Step()) {
        }
        // sqlite3_changes reports the most recently finished INSERT, UPDATE or DELETE, so it is
        // read before another one can run on this connection.
        r.RowsProcessed = sqlite3_changes(m_db);
        st.Reset();
    } catch (const XeSqliteError &err) {
        throw MapError(err, &t);
    }
    return r;
}

void XeServerSession::checkInterruptedOnce()
{
    // Uses up the check Execute made just before. Reading the kill state once per statement is
    // enough, and the first statement of a call would otherwise read it twice.
    if (m_interruptCheckedForCall)
        m_interruptCheckedForCall = false;
    else
        CheckInterrupted();
}

void XeServerSession::runCached(const QString &sql)
{
    // Keeps short fixed commands such as "SAVEPOINT xe_call" prepared, since they recur with each
    // writing call. The text must be a single statement without results, because it is prepared
    // once and stepped once.
    auto it = m_cachedSql.find(sql);
    if (it == m_cachedSql.end())
        it = m_cachedSql.emplace(sql, std::make_unique<XeStatement>(m_db, sql)).first;
    XeStatement &st = *it->second;
    st.Reset();
    st.Step();
    st.Reset();
}

XeResult XeServerSession::executeStatement(const StmtP &stmt, const QString &source, QList<XeBind> *binds,
                                           const XeVariables *vars, bool allowDdl)
{
    checkInterruptedOnce();
    // A count above 0 means this statement runs in a function that SQL itself is calling, where
    // commits, DDL and sometimes DML are forbidden.
    if (m_sqlCalls)
        checkInSqlCall(*stmt);
    refreshCatalog();
    const bool dml = stmt->K == Stmt::Insert || stmt->K == Stmt::Update || stmt->K == Stmt::Delete || stmt->K == Stmt::Merge;
    if (dml && m_auto && m_auto->Guarding()) {
        // An autonomous unit beside parked rows of its caller: a change to
        // one of them undoes the statement (ORA-00060).
        const bool outer = std::exchange(m_guardedStatement, true);
        // The outermost statement sets the flag and goes through Guarded, which calls this method
        // again; on that second pass the flag is already set, so the statement runs normally.
        // Reset clears it on a throw too, or later statements would go unguarded.
        if (!outer) {
            struct Reset {
                bool &flag;
                ~Reset() { flag = false; }
            } reset{m_guardedStatement};
            return m_auto->Guarded([&] { return executeStatement(stmt, source, binds, vars, allowDdl); });
        }
    }
    XeTranslator tr(*this, source, binds, vars);
    if (stmt->K == Stmt::Insert || stmt->K == Stmt::Update || stmt->K == Stmt::Delete) {
        if (const XeTableDef *table = tr.ResolveTable(stmt->Table)) {
            const QList<XeTriggerDef> triggers = EnabledTriggersOn(Catalog(), table->Owner, table->Name);
            if (!triggers.isEmpty()) {
                // Taken by value because the trigger bodies run statements of their own; should
                // one reload the catalog, a pointer into it would no longer be valid.
                const XeTableDef copy = *table;
                return RunDmlWithTriggers(*this, *stmt, source, binds, vars, copy, triggers);
            }
        }
    }
    switch (stmt->K) {
    case Stmt::Query: {
        // SQLite has no row locks, so FOR UPDATE takes the write lock on the whole database until
        // the transaction ends. With NOWAIT a lock held elsewhere fails at once.
        if (stmt->Sel->ForUpdate)
            BeginWrite(stmt->Sel->NoWait);
        const XeSqlText t = tr.Query(*stmt->Sel);
        if (!stmt->Sel->Items.isEmpty() && !stmt->Sel->Into.isEmpty())
            throw XeError(905, QStringLiteral("missing keyword"));
        return RunTranslated(t, true);
    }
    case Stmt::Insert:
    case Stmt::Update: {
        // Translation comes before runDml opens the transaction, so a statement that cannot be
        // translated takes no lock.
        const XeSqlText t = stmt->K == Stmt::Insert ? tr.Insert(*stmt) : tr.Update(*stmt);
        if (t.Target)
            m_childWrites.insert(t.Target->Physical());
        return runDml(t, binds);
    }
    case Stmt::Delete:
        return runDml(tr.Delete(*stmt), binds);
    case Stmt::Commit:
        CommitWork();
        return {};
    case Stmt::Rollback:
        if (!stmt->SavepointName.isEmpty()) {
            // Without a transaction no savepoint can exist, so SQLite need not be asked.
            if (!m_inTransaction)
                throw XeError(1086, QStringLiteral("savepoint '%1' never established in this session or is invalid")
                                        .arg(stmt->SavepointName));
            try {
                // The prefix "u_" keeps the user's names apart from the internal xe_txn and
                // xe_call: a user's savepoint XE_CALL is stored as u_XE_CALL.
                XeExec(m_db, QStringLiteral("ROLLBACK TO %1").arg(XeQuote(QStringLiteral("u_") + stmt->SavepointName)));
            } catch (const XeSqliteError &) {
                throw XeError(1086, QStringLiteral("savepoint '%1' never established in this session or is invalid")
                                        .arg(stmt->SavepointName));
            }
            // keep is true because ROLLBACK TO leaves the named savepoint in place and removes
            // just the later ones, so it can be rolled back to again.
            dropSavepoint(QStringLiteral("u_") + stmt->SavepointName, true);
            keepSequencesTaken();
            forgetServerViews();
            // Savepoints taken after it (our call's one too) are gone.
            if (m_callSavepoint) {
                m_callSavepoint = false;
            }
            return {};
        }
        RollbackWork();
        return {};
    case Stmt::Savepoint:
        // The transaction must be open first. A SAVEPOINT outside one would make SQLite start a
        // transaction that takes no write lock and that m_inTransaction does not know of.
        BeginWrite();
        XeExec(m_db, QStringLiteral("SAVEPOINT %1").arg(XeQuote(QStringLiteral("u_") + stmt->SavepointName)));
        m_savepoints << QStringLiteral("u_") + stmt->SavepointName;
        m_userSavepointInCall = true;
        return {};
    case Stmt::SetConstraint:
        setConstraints(*stmt);
        return {};
    // Accepted without effect, so that scripts containing these statements go on running.
    case Stmt::SetTransaction:
    case Stmt::SetRole:
        return {};
    case Stmt::LockTable: {
        if (!tr.ResolveTable(stmt->Table))
            throw XeError(942, QStringLiteral("table or view does not exist"));
        // As with FOR UPDATE, locking one table means taking the write lock of the whole database;
        // COMMIT or ROLLBACK lets it go.
        BeginWrite();
        return {};
    }
    case Stmt::AlterSession:
        alterSession(*stmt);
        return {};
    case Stmt::AlterSystem:
        alterSystem(*stmt);
        return {};
    case Stmt::AlterDatabase:
        if (!m_sysDba)
            throw XeError(1031, QStringLiteral("insufficient privileges"));
        throw XeError(3001, QStringLiteral("unimplemented feature: ALTER DATABASE in a session (the XE stand-in "
                                           "runs it in SQL*Plus only)"));
    case Stmt::Call:
        return PlSql().RunCall(stmt->CallExpr, source, binds);
    case Stmt::Merge:
        return RunMerge(*this, *stmt, source, binds, vars);
    default:
        break;
    }
    // Whatever the switch did not handle is treated as DDL. From PL/SQL it is refused with the
    // statement's first word as the unexpected symbol, for example "CREATE".
    if (!allowDdl)
        throw XeError(6550, QStringLiteral("line 1, column 1:\nPLS-00103: Encountered the symbol \"%1\"")
                                .arg(stmt->Text.section(u' ', 0, 0).toUpper()));
    XeDdl ddl(*this);
    ddl.Run(*stmt, source);
    return {};
}

// INSERT, UPDATE, DELETE; with RETURNING ... INTO the values of the one
// changed row go into the bind variables named after INTO (all null when
// no row changed; more than one row is ORA-01422 and the statement fails).
// With BULK COLLECT (into PL/SQL's own binds only) each bind's value is a
// list the values of every changed row are appended to.
XeResult XeServerSession::runDml(const XeSqlText &t, QList<XeBind> *binds)
{
    if (t.ReturningInto.isEmpty()) {
        BeginWrite();
        return RunTranslated(t, false);
    }
    // Targets are looked up before BeginWrite, so a missing bind fails before any lock is taken or
    // row changed.
    QList<XeBind *> targets;
    for (const sql::ExprP &e : t.ReturningInto) {
        if (e->K != sql::Expr::Bind)
            throw XeError(3001, QStringLiteral("unimplemented feature: RETURNING INTO a PL/SQL variable (the XE "
                                               "stand-in returns into bind variables only)"));
        // Names compare without case, and if two binds share a name the last one is filled.
        XeBind *target = nullptr;
        if (binds)
            for (XeBind &b : *binds)
                if (b.Name.compare(e->Text, Qt::CaseInsensitive) == 0)
                    target = &b;
        if (!target)
            throw XeError(1008, QStringLiteral("not all variables bound"));
        // BULK COLLECT fills PL/SQL collections, never a client's binds
        if (t.ReturningBulk && target->Value.typeId() != QMetaType::QVariantList)
            throw XeError(925, QStringLiteral("missing INTO keyword"));
        targets << target;
    }
    BeginWrite();
    // Run as a query because RETURNING hands back one result row per changed row; all rows are
    // read, so the change is complete when this returns.
    XeResult r = RunTranslated(t, true);
    if (r.Rows.size() > 1 && !t.ReturningBulk)
        throw XeError(1422, QStringLiteral("exact fetch returns more than requested number of rows"));
    // Converts a returned value to the type the bind was declared with. A double for a text bind
    // goes through NumberToText, so it reads like a number shown by the server and not like Qt's
    // own formatting.
    auto bound = [](const QVariant &v, XeType type) -> QVariant {
        if (v.isNull())
            return QVariant();
        switch (type) {
        case XeType::Integer: return v.toLongLong();
        case XeType::Float: return v.toDouble();
        case XeType::Date: return v.toDateTime();
        case XeType::Blob: return v.toByteArray();
        default: return v.typeId() == QMetaType::Double ? QVariant(NumberToText(v)) : QVariant(v.toString());
        }
    };
    for (int i = 0; i < targets.size(); ++i) {
        XeBind &b = *targets[i];
        if (t.ReturningBulk) {
            // New values go after those already in the list: a bind holding 1 and 2 that gets 3
            // ends up as 1, 2, 3.
            QVariantList values = b.Value.toList();
            for (const QVariantList &row : r.Rows)
                values << bound(row.value(i), b.Type);
            b.Value = values;
            continue;
        }
        b.Value = bound(r.Rows.isEmpty() ? QVariant() : r.Rows[0].value(i), b.Type);
    }
    XeResult out;
    // Each changed row gave one result row, so their number is the count to report.
    out.RowsProcessed = r.Rows.size();
    return out;
}

XeResult XeServerSession::RunTranslated(const XeSqlText &t, bool query, bool raw)
{
    // The tables behind dictionary views are filled before the statement is prepared, since
    // preparing it fails if a table it names does not exist.
    for (const XeDictView *v : t.Views)
        XeDictionary::Materialize(*this, *v);
    XeResult r;
    try {
        XeStatement st(m_db, t.Sql);
        st.BindAll(t.Params);
        if (query) {
            r.IsQuery = true;
            r.Columns = t.Columns;
            const int n = st.ColumnCount();
            while (st.Step()) {
                QVariantList row;
                row.reserve(n);
                // Kinds and Scales may be shorter than the row; the missing ones count as Unknown
                // and -1. With raw set, values stay as SQLite holds them.
                for (int i = 0; i < n; ++i)
                    row.append(raw ? st.Value(i)
                                   : convertOut(st.Value(i), i < t.Kinds.size() ? t.Kinds[i] : XeKind::Unknown,
                                                int(t.Scales.value(i, -1))));
                r.Rows.append(row);
            }
            r.RowsProcessed = r.Rows.size();
        } else {
            while (st.Step()) {
            }
            r.RowsProcessed = sqlite3_changes(m_db);
        }
    } catch (const XeSqliteError &e) {
        throw MapError(e, &t);
    }
    return r;
}

// Turns a SQLite value into the type the client expects for the column's kind. SQLite types each
// value and not each column, so the value's own type has to be looked at as well.
QVariant XeServerSession::convertOut(const QVariant &v, XeKind kind, int timeScale) const
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    if (IsTimeKind(kind)) // TIMESTAMP and INTERVAL values reach the client as Oracle shows them
        return TimeDisplay(v, kind, timeScale, *this);
    const int type = v.typeId();
    const bool number = type == QMetaType::LongLong || type == QMetaType::Double;
    switch (kind) {
    case XeKind::Integer:
    case XeKind::Bool:
        // A double under an integer kind is rounded, so 3.0 arrives as 3. The bound 9.2e18 stays
        // just below the 64-bit limit of about 9.223e18, past which llround has no defined result.
        if (type == QMetaType::LongLong)
            return v;
        // A double of a whole number beyond 64 bits (1E+20) stays a double.
        if (type == QMetaType::Double && std::fabs(v.toDouble()) < 9.2e18)
            return QVariant(qlonglong(std::llround(v.toDouble())));
        // Too large doubles and numbers stored as text are handled like a general number from here
        // on.
        [[fallthrough]];
    case XeKind::Number:
        if (number)
            return QVariant(v.toDouble());
        try {
            // More digits than a double holds: the exact text.
            const QVariant n = ParseNumber(v.toString());
            if (n.typeId() == QMetaType::QString)
                return n;
            if (kind == XeKind::Number)
                return QVariant(n.toDouble());
            // For an integer kind, text that parses to the double 42 is handed over as the integer
            // 42; larger values stay as ParseNumber gave them.
            return n.typeId() == QMetaType::Double && std::fabs(n.toDouble()) < 9.2e18
                       ? QVariant(qlonglong(std::llround(n.toDouble())))
                       : n;
        } catch (const XeError &) {
            // Text that is no number goes out unchanged, so one odd value does not make the whole
            // fetch fail.
            return v.toString();
        }
    case XeKind::Date: {
        // Text that cannot be read as a date reaches the client as null.
        const QDateTime d = TextToDate(v.toString());
        return d.isValid() ? QVariant(DateForClient(d)) : QVariant();
    }
    case XeKind::Blob:
        if (type == QMetaType::QByteArray)
            return v;
        return QVariant(v.toString().toUtf8());
    case XeKind::Clob:
        // Bytes in a CLOB column are decoded as UTF-8. In a column of no special kind, below, they
        // become hex text instead: bytes 0A FF are shown as "0AFF".
        if (type == QMetaType::QByteArray)
            return QVariant(QString::fromUtf8(v.toByteArray()));
        return QVariant(v.toString());
    case XeKind::RowId:
        return QVariant(number ? QString::number(v.toLongLong()) : v.toString());
    default:
        if (number)
            return QVariant(NumberToText(v));
        if (type == QMetaType::QByteArray)
            return QVariant(QString::fromLatin1(v.toByteArray().toHex().toUpper()));
        return QVariant(v.toString());
    }
}

// ---- transactions --------------------------------------------------------

void XeServerSession::BeginWrite(bool noWait)
{
    if (!m_inTransaction) {
        // With no wait time SQLite reports a held lock at once. The normal wait is restored on
        // both the failing and the successful path, or later statements would stop waiting too.
        if (noWait)
            sqlite3_busy_timeout(m_db, 0);
        try {
            // IMMEDIATE takes the write lock now, so a conflict shows here and not halfway through
            // a statement. refreshCatalog relies on this lock when it skips its version check.
            XeExec(m_db, QStringLiteral("BEGIN IMMEDIATE"));
        } catch (const XeSqliteError &e) {
            if (noWait)
                sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
            throw MapError(e);
        }
        if (noWait)
            sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        // Set before the savepoint is made, so that if that fails the open transaction is still
        // known and can be rolled back.
        m_inTransaction = true;
        // Lets a rollback undo the work and still keep the sequences' moves
        // under the same write lock (see rollbackKeepingSequences).
        runCached(QStringLiteral("SAVEPOINT xe_txn"));
    }
    // Taken once per call, at its first write. It lies above xe_txn, so undoing the call leaves
    // what earlier calls of the transaction did.
    if (m_callDepth > 0 && !m_callSavepoint) {
        runCached(QStringLiteral("SAVEPOINT xe_call"));
        m_savepoints << QStringLiteral("xe_call");
        m_callSavepoint = true;
    }
    if (m_auto)
        m_auto->NoteWrite();
}

// Keeps m_savepoints in step with SQLite's own stack after a RELEASE (keep false) or a ROLLBACK TO
// (keep true). A name that is not in the list changes nothing.
void XeServerSession::dropSavepoint(const QString &name, bool keep)
{
    // SQLite goes to the latest savepoint of the name (names compare without case).
    for (qsizetype i = m_savepoints.size() - 1; i >= 0; --i) {
        if (m_savepoints[i].compare(name, Qt::CaseInsensitive) == 0) {
            // With xe_call, u_A and u_B in the list, dropping u_A leaves xe_call and u_A when keep
            // is true, and xe_call alone when it is false.
            m_savepoints.resize(keep ? i + 1 : i);
            return;
        }
    }
}

void XeServerSession::BeginAutonomous()
{
    if (m_auto)
        m_auto->Begin();
}

void XeServerSession::EndAutonomous(bool ok)
{
    if (m_auto)
        m_auto->End(ok);
}

void XeServerSession::endTransactionState()
{
    // Resets the bookkeeping only; SQLite's COMMIT or ROLLBACK must already have happened.
    // Clearing m_deferred is what limits SET CONSTRAINTS to one transaction.
    m_inTransaction = false;
    m_callSavepoint = false;
    m_deferred.clear();
    m_childWrites.clear();
    m_savepoints.clear();
    m_sequencesTaken.clear();
    if (m_auto)
        m_auto->TransactionEnded();
}

QList<const XeConstraintDef *> XeServerSession::deferredNow() const
{
    QList<const XeConstraintDef *> out;
    // Collects the foreign keys (type "R") whose check is being put off at this moment. The
    // pointers lead into the catalog, so it must not be reloaded while the list is in use.
    for (const XeConstraintDef *c : m_catalog.AllConstraints()) {
        if (c->Type != QLatin1String("R") || !c->Enabled || !c->Deferrable)
            continue;
        if (!ConstraintImmediate(c->Qualified()))
            out << c;
    }
    return out;
}

void XeServerSession::checkDeferred(const QList<const XeConstraintDef *> &constraints, int code)
{
    for (const XeConstraintDef *fk : constraints) {
        // A key whose parent constraint or tables are not in the catalog is skipped, as there is
        // nothing to compare with.
        const XeConstraintDef *ref = m_catalog.Constraint(fk->ROwner, fk->RConstraint);
        const XeTableDef *child = m_catalog.Table(fk->Owner, fk->Table);
        if (!ref || !child)
            continue;
        const XeTableDef *parent = m_catalog.Table(ref->Owner, ref->Table);
        if (!parent)
            continue;
        // For child columns A, B and parent columns X, Y the conditions become "c.A IS NOT NULL
        // AND c.B IS NOT NULL" and "p.X = c.A AND p.Y = c.B". A child row with a null in any key
        // column therefore counts as valid, as in Oracle.
        QStringList notNull;
        QStringList match;
        for (int i = 0; i < fk->Columns.size() && i < ref->Columns.size(); ++i) {
            notNull << QStringLiteral("c.%1 IS NOT NULL").arg(XeQuote(fk->Columns[i]));
            match << QStringLiteral("p.%1 = c.%2").arg(XeQuote(ref->Columns[i]), XeQuote(fk->Columns[i]));
        }
        // Looks for one child row without a parent in the whole table, so it does not matter which
        // statement of the transaction caused it.
        const QString sql = QStringLiteral("SELECT 1 FROM %1 AS c WHERE %2 AND NOT EXISTS (SELECT 1 FROM %3 AS p WHERE %4) LIMIT 1")
                                .arg(XeQuote(child->Physical()), notNull.join(QStringLiteral(" AND ")),
                                     XeQuote(parent->Physical()), match.join(QStringLiteral(" AND ")));
        QVariant found;
        try {
            found = XeScalar(m_db, sql);
        } catch (const XeSqliteError &e) {
            throw MapError(e);
        }
        if (found.isValid() && !found.isNull()) {
            // If the child table was inserted into or updated in this transaction, the parent key
            // is reported missing (ORA-02291); otherwise a parent row must have gone and the child
            // is reported as left over (ORA-02292).
            const bool childSide = m_childWrites.contains(child->Physical());
            const int violation = childSide ? 2291 : 2292;
            const QString text = QStringLiteral("integrity constraint (%1) violated - %2")
                                     .arg(fk->Qualified(), childSide ? QStringLiteral("parent key not found")
                                                                     : QStringLiteral("child record found"));
            // A commit passes 2091 and gets both lines, the second number padded to five digits as
            // "ORA-02291". Any other code gives the violation alone, and its value is not used
            // further.
            if (code == 2091)
                throw XeError(2091, QStringLiteral("transaction rolled back\nORA-%1: ").arg(violation, 5, 10, QLatin1Char('0')) + text);
            throw XeError(violation, text);
        }
    }
}

void XeServerSession::CommitWork()
{
    // Inside an autonomous unit COMMIT concerns the unit's own work and must not end the caller's
    // transaction.
    if (m_auto && m_auto->InUnit()) {
        m_auto->Commit();
        return;
    }
    // Nothing to commit, but settings such as SET CONSTRAINTS made without any write still have to
    // end here.
    if (!m_inTransaction || !m_db) {
        endTransactionState();
        return;
    }
    // The catalog is brought up to date before deferredNow takes pointers into it.
    refreshCatalog();
    try {
        checkDeferred(deferredNow(), 2091);
    } catch (const XeError &) {
        // A violated deferred key costs the whole transaction, as in Oracle, and the error is
        // passed on after the rollback.
        RollbackWork();
        throw;
    }
    try {
        XeExec(m_db, QStringLiteral("COMMIT"));
    } catch (const XeSqliteError &e) {
        // A COMMIT that fails, for instance because the file is busy, can leave the transaction
        // open in SQLite. The state is reset only if SQLite really ended it, so the user may try
        // again or roll back.
        if (sqlite3_get_autocommit(m_db))
            endTransactionState();
        throw MapError(e);
    }
    m_temp->AfterCommit();
    endTransactionState();
}

void XeServerSession::RollbackWork()
{
    if (m_auto && m_auto->InUnit()) {
        m_auto->Rollback();
        return;
    }
    if (m_inTransaction && m_db) {
        try {
            // An error from the rollback is not reported; the session's state is cleared below in
            // either case.
            rollbackKeepingSequences();
        } catch (const XeSqliteError &) {
        }
    }
    forgetServerViews();
    m_temp->AfterRollback();
    endTransactionState();
}

void XeServerSession::keepSequencesTaken()
{
    // Keys have the form OWNER.NAME and are split at the first dot; what follows it is the name
    // even if it holds further dots.
    for (auto it = m_sequencesTaken.constBegin(); it != m_sequencesTaken.constEnd(); ++it)
        setSequenceLast(it.key().section(u'.', 0, 0), it.key().section(u'.', 1), it.value());
}

void XeServerSession::setSequenceLast(const QString &owner, const QString &name, const QVariant &last)
{
    XeExec(m_db, QStringLiteral("UPDATE dict.\"XE$SEQ\" SET LAST_NUMBER = ? WHERE OWNER = ? AND SEQUENCE_NAME = ?"),
           {last, owner, name});
}

void XeServerSession::rollbackKeepingSequences()
{
    // With no sequence moved in this transaction nothing has to survive, and a plain ROLLBACK
    // does.
    if (m_sequencesTaken.isEmpty() || sqlite3_get_autocommit(m_db)) {
        XeExec(m_db, QStringLiteral("ROLLBACK"));
        m_sequencesTaken.clear();
        return;
    }
    try {
        // Everything since the transaction began goes; the sequences' new
        // positions are written again and committed before the lock is let go.
        XeExec(m_db, QStringLiteral("ROLLBACK TO xe_txn"));
        keepSequencesTaken();
        XeExec(m_db, QStringLiteral("COMMIT"));
    } catch (const XeSqliteError &) {
        // A transaction begun elsewhere (DDL's own) has no such savepoint.
        if (!sqlite3_get_autocommit(m_db))
            XeExec(m_db, QStringLiteral("ROLLBACK"));
        // The transaction is gone entirely by now, so the positions are written in a short one of
        // their own.
        XeExec(m_db, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            keepSequencesTaken();
            XeExec(m_db, QStringLiteral("COMMIT"));
        } catch (const XeSqliteError &) {
            XeExec(m_db, QStringLiteral("ROLLBACK"));
            // The positions are given up after this second failure, so that a later rollback does
            // not try them again; the caller gets the error.
            m_sequencesTaken.clear();
            throw;
        }
    }
    m_sequencesTaken.clear();
}

void XeServerSession::forgetServerViews()
{
    // The tables behind the server's views are made inside whatever
    // transaction first reads them; undoing that work may drop them again.
    m_createdViews.clear();
    m_temp->MarkDirty();
}

// The client's own commit call. A COMMIT sent as SQL text reaches CommitWork through
// executeStatement, so the work itself is the same.
void XeServerSession::Commit()
{
    if (!m_connected)
        throw XeError(3114, QStringLiteral("not connected to ORACLE"));
    // As for Execute: a break that found no call running does not carry over.
    m_broken = false;
    CheckInterrupted();
    CommitWork();
}

void XeServerSession::Rollback()
{
    if (!m_connected)
        throw XeError(3114, QStringLiteral("not connected to ORACLE"));
    // As for Execute: a break that found no call running does not carry over.
    m_broken = false;
    CheckInterrupted();
    RollbackWork();
}

void XeServerSession::BeginDdl()
{
    if (m_sqlCalls)
        throw XeError(14552, QStringLiteral("cannot perform a DDL, commit or rollback inside a query or DML"));
    // DDL commits what came before it, as in Oracle, so a DDL statement that then fails cannot
    // take the user's earlier work with it.
    CommitWork();
    if (m_auto && m_auto->InUnit())
        return; // the unit's COMMIT began its next transaction: the DDL is its own
    try {
        XeExec(m_db, QStringLiteral("BEGIN IMMEDIATE"));
    } catch (const XeSqliteError &e) {
        throw MapError(e);
    }
    // No xe_txn savepoint is set here, unlike in BeginWrite, so a rollback that has to keep
    // sequences takes the second way in rollbackKeepingSequences.
    m_inTransaction = true;
}

void XeServerSession::EndDdl(bool ok)
{
    if (m_auto && m_auto->InUnit()) {
        m_auto->NoteWrite();
        if (ok)
            m_auto->Commit();
        else
            m_auto->Rollback();
        // The unit's DDL changed the dictionary through this same connection, which the version
        // check in refreshCatalog does not notice.
        m_catalogDirty = true;
        return;
    }
    if (ok) {
        try {
            XeExec(m_db, QStringLiteral("COMMIT"));
        } catch (const XeSqliteError &e) {
            // A failed COMMIT may leave the transaction open; rolling back frees the lock before
            // the error goes out.
            RollbackWork();
            throw MapError(e);
        }
        endTransactionState();
    } else {
        RollbackWork();
    }
    m_catalogDirty = true;
}

// ---- the dictionary cache ------------------------------------------------

void XeServerSession::refreshCatalog()
{
    // An idle session has no dictionary to load.
    if (!m_db)
        return;
    // Inside a transaction this connection holds the write lock (BEGIN
    // IMMEDIATE): no other session can change the dictionary meanwhile, and
    // our own DDL marks the catalog dirty.
    if (m_catalogLoaded && !m_catalogDirty && m_inTransaction) {
        m_temp->Ensure(m_catalog);
        return;
    }
    // The value of data_version moves when another connection commits to the dict file, which is
    // how DDL from other sessions is noticed.
    qint64 version = m_dictVersion;
    try {
        if (!m_dictVersionQuery)
            m_dictVersionQuery = std::make_unique<XeStatement>(m_db, QStringLiteral("PRAGMA dict.data_version"));
        m_dictVersionQuery->Reset();
        if (m_dictVersionQuery->Step())
            version = m_dictVersionQuery->Int(0);
        // The statement is reset at once so that it does not stay open and hold a read on the
        // dictionary.
        m_dictVersionQuery->Reset();
    } catch (const XeSqliteError &e) {
        throw MapError(e);
    }
    if (!m_catalogLoaded || m_catalogDirty || version != m_dictVersion) {
        // Cached translations point into the catalog and follow its state.
        m_statements.Clear();
        try {
            // The flag is set before the attempt, so it is made once per session even when it
            // fails.
            if (!m_dictUpgraded) {
                // USER_INDEXES reads it: a dictionary of an earlier build gets it here.
                m_dictUpgraded = true;
                try {
                    XeCatalog::CreateIndexExpressionTable(m_db, QStringLiteral("dict"));
                } catch (const XeSqliteError &) {
                    // read-only or busy: the DDL that needs it makes it
                }
            }
            m_catalog.Load(m_db, QStringLiteral("dict"));
        } catch (const XeSqliteError &e) {
            throw MapError(e);
        }
        m_catalogLoaded = true;
        m_catalogDirty = false;
        // This version was read before the load. If another session commits in between, the next
        // call sees a different number and loads again, so no change is missed.
        m_dictVersion = version;
        ++m_catalogGeneration;
        m_temp->MarkDirty();
        if (m_auto)
            m_auto->CatalogLoaded();
    }
    m_temp->Ensure(m_catalog);
}

// ---- stored functions called from SQL -----------------------------------

void XeServerSession::checkInSqlCall(const sql::Stmt &stmt) const
{
    switch (stmt.K) {
    case Stmt::Insert:
    case Stmt::Update:
    case Stmt::Delete:
    case Stmt::Merge:
        // m_queryCalls counts the functions in progress that a query called. While it is above 0
        // DML is refused at any depth; in a function called from DML alone it is allowed.
        if (m_queryCalls)
            throw XeError(14551, QStringLiteral("cannot perform a DML operation inside a query"));
        return;
    case Stmt::Query:
    case Stmt::Call:
    case Stmt::SetConstraint:
    case Stmt::SetRole:
        return;
    default:
        // COMMIT, ROLLBACK, SAVEPOINT, ALTER SESSION, DDL
        throw XeError(14552, QStringLiteral("cannot perform a DDL, commit or rollback inside a query or DML"));
    }
}

bool XeServerSession::StoredFunction(const QStringList &parts, int argc, XeStoredFunction &out)
{
    return PlSql().SqlFunction(parts, argc, out);
}

QVariant XeServerSession::CallStoredFunction(const QString &key, const QString &kinds, bool inDml, const QVariantList &args)
{
    // A function whose SQL calls functions again: Oracle's limit of
    // recursive SQL levels keeps the stack bounded.
    if (m_sqlCalls >= 50)
        throw XeError(36, QStringLiteral("maximum number of recursive SQL levels (50) exceeded"));
    // Counted before the function runs, so each statement in its body is checked by
    // checkInSqlCall. Leave takes the counts back on a throw too; otherwise one failing function
    // would leave the session refusing every later COMMIT.
    ++m_sqlCalls;
    if (!inDml)
        ++m_queryCalls;
    struct Leave {
        XeServerSession &s;
        bool inDml;
        ~Leave()
        {
            --s.m_sqlCalls;
            if (!inDml)
                --s.m_queryCalls;
        }
    } leave{*this, inDml};
    // The kinds arrive as numbers separated by commas, in the order of the arguments.
    QList<XeKind> argKinds;
    for (const QString &k : kinds.split(u',', Qt::SkipEmptyParts))
        argKinds << XeKind(k.toInt());
    return PlSql().CallSqlFunction(key, argKinds, args);
}

const XeCatalog &XeServerSession::Catalog()
{
    // May reload the catalog, so pointers taken from an earlier call can be invalid after this
    // one.
    refreshCatalog();
    return m_catalog;
}

bool XeServerSession::IsDba() const
{
    // Reads the roles from the catalog as last loaded; a caller that needs the current grants
    // refreshes first, as alterSystem does.
    return m_sysDba || m_user == QLatin1String("SYS") || m_catalog.RolesOf(m_user).contains(QStringLiteral("DBA"));
}

QStringList XeServerSession::SessionRoles()
{
    refreshCatalog();
    return m_catalog.RolesOf(m_user);
}

// ---- session settings ----------------------------------------------------

void XeServerSession::alterSession(const Stmt &s)
{
    // What was translated under the old settings is made again.
    m_statements.Clear();
    // The first setting is in Parameter and Value, further ones in Option:
    // "NLS_SORT=BINARY;NLS_TERRITORY=AMERICA" adds two. They are applied in order, so an error in
    // a later one leaves the earlier ones set.
    QList<std::pair<QString, QString>> settings{{s.Parameter, s.Value}};
    for (const QString &extra : s.Option.split(u';', Qt::SkipEmptyParts))
        settings.append({extra.section(u'=', 0, 0), extra.section(u'=', 1)});
    for (const auto &[name, valueIn] : settings) {
        const QString value = valueIn.trimmed();
        if (name == QLatin1String("NLS_DATE_FORMAT")) {
            try {
                // Formatting the current time is a trial run: a bad format throws before it is
                // stored, and the old one stays in force.
                FormatDate(QDateTime::currentDateTime(), value, m_nlsDateLanguage); // ORA-01821 when it is no format
            } catch (const XeError &e) {
                // Code 3001 means an element this formatter does not support for the value, which
                // for a date format is reported as not recognized; other errors pass unchanged.
                if (e.Code() != 3001)
                    throw;
                throw XeError(1821, QStringLiteral("date format not recognized")); // a DATE has no FF or TZ
            }
            m_nlsDateFormat = value;
        } else if (name == QLatin1String("NLS_TIMESTAMP_FORMAT")) {
            FormatDate(QDateTime::currentDateTime(), value, m_nlsDateLanguage, 0); // ORA-01821 when it is no format (or has TZ)
            m_nlsTimestampFormat = value;
        } else if (name == QLatin1String("NLS_TIMESTAMP_TZ_FORMAT")) {
            FormatDate(QDateTime::currentDateTime(), value, m_nlsDateLanguage, 0, 6, 0); // ORA-01821 when it is no format
            m_nlsTimestampTzFormat = value;
        } else if (name == QLatin1String("NLS_DATE_LANGUAGE") || name == QLatin1String("NLS_LANGUAGE")) {
            m_nlsDateLanguage = value.toUpper();
        } else if (name == QLatin1String("NLS_TERRITORY")) {
            m_nlsTerritory = value.toUpper();
        } else if (name == QLatin1String("NLS_SORT")) {
            m_nlsSort = value.toUpper();
        } else if (name == QLatin1String("TRACEFILE_IDENTIFIER")) {
            m_traceId = value;
        } else if (name == QLatin1String("CURRENT_SCHEMA")) {
            refreshCatalog();
            if (!m_catalog.UserExists(value.toUpper()))
                throw XeError(1435, QStringLiteral("user does not exist"));
            // Changes just how unqualified names are resolved; m_user, and with it the roles,
            // stays the same.
            m_schema = value.toUpper();
        } else {
            // These parameters are accepted without effect so that clients which set them at logon
            // can work. Names starting with an underscore are let through as well; any other name
            // is ORA-02248.
            static const QSet<QString> accepted = {
                QStringLiteral("NLS_COMP"), QStringLiteral("NLS_NUMERIC_CHARACTERS"), QStringLiteral("NLS_CURRENCY"),
                QStringLiteral("NLS_ISO_CURRENCY"),
                QStringLiteral("NLS_LENGTH_SEMANTICS"),
                QStringLiteral("NLS_CALENDAR"), QStringLiteral("NLS_DUAL_CURRENCY"), QStringLiteral("TIME_ZONE"),
                QStringLiteral("EVENTS"), QStringLiteral("SQL_TRACE"), QStringLiteral("OPTIMIZER_MODE"),
                QStringLiteral("OPTIMIZER_GOAL"), QStringLiteral("OPTIMIZER_INDEX_COST_ADJ"),
                QStringLiteral("OPTIMIZER_INDEX_CACHING"), QStringLiteral("OPTIMIZER_DYNAMIC_SAMPLING"),
                QStringLiteral("CURSOR_SHARING"), QStringLiteral("STATISTICS_LEVEL"), QStringLiteral("SKIP_UNUSABLE_INDEXES"),
                QStringLiteral("PLSQL_OPTIMIZE_LEVEL"), QStringLiteral("PLSQL_CODE_TYPE"), QStringLiteral("PLSQL_WARNINGS"),
                QStringLiteral("PLSQL_DEBUG"), QStringLiteral("DDL_LOCK_TIMEOUT"), QStringLiteral("SORT_AREA_SIZE"),
                QStringLiteral("HASH_AREA_SIZE"), QStringLiteral("WORKAREA_SIZE_POLICY"), QStringLiteral("DB_FILE_MULTIBLOCK_READ_COUNT"),
                QStringLiteral("ISOLATION_LEVEL"), QStringLiteral("COMMIT_WRITE"), QStringLiteral("RECYCLEBIN"),
                QStringLiteral("MAX_DUMP_FILE_SIZE"), QStringLiteral("TIMED_STATISTICS"), QStringLiteral("_NONE"),
            };
            if (!accepted.contains(name) && !name.startsWith(u'_'))
                throw XeError(2248, QStringLiteral("invalid option for ALTER SESSION"));
        }
    }
}

void XeServerSession::alterSystem(const Stmt &s)
{
    refreshCatalog();
    if (!IsDba())
        throw XeError(1031, QStringLiteral("insufficient privileges"));
    // Any ALTER SYSTEM other than KILL is accepted from a DBA and does nothing.
    if (s.Option != QLatin1String("KILL"))
        return;
    // "12,345" means session 12 with serial number 345. A missing part reads as an empty text,
    // which fails as a number, so "12" alone gives ORA-00026.
    const QStringList parts = s.Value.split(u',');
    bool ok1 = false;
    bool ok2 = false;
    const int sid = parts.value(0).trimmed().toInt(&ok1);
    const int serial = parts.value(1).trimmed().toInt(&ok2);
    if (parts.size() != 2 || !ok1 || !ok2)
        throw XeError(26, QStringLiteral("missing or invalid session ID"));
    if (sid == Sid() && m_entry && serial == m_entry->Serial())
        throw XeError(27, QStringLiteral("cannot kill current session"));
    // The 28 is what the other session finds in its CheckInterrupted; it ends at its next check,
    // not at this moment.
    if (!m_registry.Kill(sid, serial, 28))
        throw XeError(30, QStringLiteral("User session ID does not exist."));
}

void XeServerSession::setConstraints(const Stmt &s)
{
    refreshCatalog();
    QList<const XeConstraintDef *> targets;
    // ALL covers the deferrable constraints of the current schema; those of other schemas have to
    // be named.
    if (s.All) {
        for (const XeConstraintDef *c : m_catalog.AllConstraints())
            if (c->Deferrable && c->Owner == m_schema)
                targets << c;
    } else {
        for (const QString &n : s.Names) {
            const QString owner = n.contains(u'.') ? n.section(u'.', 0, 0) : m_schema;
            const QString name = n.contains(u'.') ? n.section(u'.', 1) : n;
            const XeConstraintDef *c = m_catalog.Constraint(owner, name);
            if (!c)
                throw XeError(2448, QStringLiteral("constraint does not exist"));
            // Asking for IMMEDIATE on such a constraint changes nothing and is let pass, while
            // DEFERRED is an error.
            if (!c->Deferrable) {
                if (s.Option == QLatin1String("DEFERRED"))
                    throw XeError(2447, QStringLiteral("cannot defer a constraint that is not deferrable"));
                continue;
            }
            targets << c;
        }
    }
    // Keys going from deferred to immediate are checked first. A violation throws before
    // m_deferred is touched, so they stay deferred and the user can correct the rows.
    if (s.Option == QLatin1String("IMMEDIATE")) {
        QList<const XeConstraintDef *> fks;
        for (const XeConstraintDef *c : targets)
            if (c->Type == QLatin1String("R") && c->Enabled && !ConstraintImmediate(c->Qualified()))
                fks << c;
        if (m_db)
            checkDeferred(fks, 2291);
    }
    for (const XeConstraintDef *c : targets)
        m_deferred.insert(c->Qualified(), s.Option == QLatin1String("DEFERRED"));
}

bool XeServerSession::ConstraintImmediate(const QString &qualifiedName) const
{
    // A SET CONSTRAINT made in this transaction outranks the definition. Without one, a constraint
    // is deferred only if it is both deferrable and initially deferred; an unknown name counts as
    // immediate.
    auto it = m_deferred.constFind(qualifiedName);
    if (it != m_deferred.constEnd())
        return !it.value();
    const XeConstraintDef *c =
        m_catalog.Constraint(qualifiedName.section(u'.', 0, 0), qualifiedName.section(u'.', 1));
    return !(c && c->Deferrable && c->InitiallyDeferred);
}

// ---- functions' context --------------------------------------------------

QString XeServerSession::SysContext(const QString &ns, const QString &attribute) const
{
    // Another namespace gives an empty text, while an unknown attribute within USERENV ends in
    // ORA-02003. Attribute names compare exactly, so they must arrive in upper case.
    if (ns != QLatin1String("USERENV"))
        return QString();
    const QString &a = attribute;
    if (a == QLatin1String("CURRENT_USER"))
        return m_currentUser.isEmpty() ? m_user : m_currentUser;
    if (a == QLatin1String("SESSION_USER") || a == QLatin1String("AUTHENTICATED_IDENTITY"))
        return m_user;
    if (a == QLatin1String("CURRENT_SCHEMA"))
        return m_schema;
    if (a == QLatin1String("DB_NAME") || a == QLatin1String("INSTANCE_NAME") || a == QLatin1String("DB_UNIQUE_NAME"))
        return m_instance.Sid();
    if (a == QLatin1String("SERVICE_NAME"))
        return QStringLiteral("SYS$USERS");
    if (a == QLatin1String("HOST") || a == QLatin1String("SERVER_HOST"))
        return Win::LocalComputerName();
    if (a == QLatin1String("TERMINAL"))
        return Win::LocalComputerName();
    if (a == QLatin1String("OS_USER"))
        return osUser();
    if (a == QLatin1String("IP_ADDRESS"))
        return QStringLiteral("127.0.0.1");
    if (a == QLatin1String("SID"))
        return QString::number(Sid());
    // Combines both numbers so that a reused session id gives a new value: id 12 with serial 345
    // becomes 1200345.
    if (a == QLatin1String("SESSIONID"))
        return QString::number(qint64(Sid()) * 100000 + (m_entry ? m_entry->Serial() : 0));
    if (a == QLatin1String("ISDBA"))
        return IsDba() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (a == QLatin1String("NLS_DATE_FORMAT"))
        return m_nlsDateFormat;
    if (a == QLatin1String("NLS_TIMESTAMP_FORMAT"))
        return m_nlsTimestampFormat;
    if (a == QLatin1String("NLS_TIMESTAMP_TZ_FORMAT"))
        return m_nlsTimestampTzFormat;
    if (a == QLatin1String("NLS_DATE_LANGUAGE"))
        return m_nlsDateLanguage;
    if (a == QLatin1String("NLS_TERRITORY"))
        return m_nlsTerritory;
    if (a == QLatin1String("NLS_SORT"))
        return m_nlsSort;
    if (a == QLatin1String("LANGUAGE"))
        return m_nlsDateLanguage + QStringLiteral("_") + m_nlsTerritory + QStringLiteral(".AL32UTF8");
    // Valid attributes that have no value here; without this they would raise the error below.
    if (a == QLatin1String("DB_DOMAIN") || a == QLatin1String("MODULE") || a == QLatin1String("ACTION") ||
        a == QLatin1String("CLIENT_INFO") || a == QLatin1String("CLIENT_IDENTIFIER") || a == QLatin1String("PROXY_USER"))
        return QString();
    throw XeError(2003, QStringLiteral("invalid USERENV parameter"));
}

qint64 XeServerSession::SequenceNextVal(const QString &qualifiedName)
{
    const QString owner = qualifiedName.section(u'.', 0, 0);
    const QString name = qualifiedName.section(u'.', 1);
    const QList<QVariantList> rows =
        XeRows(m_db, QStringLiteral("SELECT LAST_NUMBER, INCREMENT_BY, MIN_VALUE, MAX_VALUE, CYCLE_FLAG FROM "
                                    "dict.\"XE$SEQ\" WHERE OWNER = ? AND SEQUENCE_NAME = ?"),
               {owner, name});
    if (rows.isEmpty())
        throw XeError(2289, QStringLiteral("sequence does not exist"));
    // LAST_NUMBER holds the value to hand out next. With 10 stored and an increment of 5, this
    // call returns 10 and stores 15.
    qint64 value = rows[0][0].toLongLong();
    const qint64 inc = rows[0][1].toLongLong();
    const qint64 minV = rows[0][2].toLongLong();
    const qint64 maxV = rows[0][3].toLongLong();
    const bool ascending = inc > 0;
    // The limit is tested on the stored value, so the last number within it is still handed out.
    // With limits 1 and 3, increment 1 and CYCLE, a stored 4 is past the end: the call returns 1
    // and stores 2.
    if ((ascending && maxV > 0 && value > maxV) || (!ascending && value < minV)) {
        if (rows[0][4].toString() != QLatin1String("Y"))
            throw XeError(8004, QStringLiteral("sequence %1.NEXTVAL %2 and cannot be instantiated")
                                    .arg(qualifiedName.section(u'.', 1),
                                         ascending ? QStringLiteral("exceeds MAXVALUE") : QStringLiteral("goes below MINVALUE")));
        // A cycling sequence starts again at the end it counts away from.
        value = ascending ? minV : maxV;
    }
    setSequenceLast(owner, name, value + inc);
    // Kept per session for CURRVAL, and not undone by a rollback.
    m_currval.insert(qualifiedName, value);
    // An autonomous unit's numbers are kept by its own commit or parking.
    // Outside a transaction the move is committed at once and stays.
    if (m_inTransaction && !sqlite3_get_autocommit(m_db) && !(m_auto && m_auto->InUnit()))
        m_sequencesTaken.insert(qualifiedName, value + inc);
    return value;
}

qint64 XeServerSession::SequenceCurrVal(const QString &qualifiedName)
{
    // Answered from this session's own last NEXTVAL and not from the dictionary, so numbers taken
    // by other sessions do not show.
    auto it = m_currval.constFind(qualifiedName);
    if (it == m_currval.constEnd())
        throw XeError(8002, QStringLiteral("sequence %1.CURRVAL is not yet defined in this session").arg(qualifiedName.section(u'.', 1)));
    return it.value();
}

void XeServerSession::PutOutput(const QString &text, bool newLine)
{
    if (!m_outputEnabled)
        return;
    // Pieces collect until one ends the line: "a" without newLine and then "b" with it give the
    // single line "ab". While output is off the text is dropped, not kept for later.
    m_outputPartial += text;
    if (newLine) {
        m_output << m_outputPartial;
        m_outputPartial.clear();
    }
}

bool XeServerSession::TakeOutputLine(QString &line)
{
    if (m_output.isEmpty())
        return false;
    // Lines come out in the order they were written and are removed; an unfinished line is not
    // returned until its end arrives.
    line = m_output.takeFirst();
    return true;
}

// ---- errors --------------------------------------------------------------

XeError XeServerSession::MapError(const XeSqliteError &e, const XeSqlText *t)
{
    const QString msg = e.Message();
    // An error raised inside a function called by SQLite comes back as text. "ORA-01722: invalid
    // number" is split into code 1722 and its message, which may run over several lines, hence the
    // option that lets the dot match line breaks.
    static const QRegularExpression ora(QStringLiteral("^ORA-(\\d{5}): (.*)$"), QRegularExpression::DotMatchesEverythingOption);
    const auto m = ora.match(msg);
    if (m.hasMatch())
        return XeError(m.captured(1).toInt(), m.captured(2));
    const int code = e.Code();
    const int ext = e.ExtendedCode();
    if (code == SQLITE_INTERRUPT) {
        // This error already reports the break; a flag left set would cancel the next statement as
        // well.
        m_broken = false;
        return XeError(1013, QStringLiteral("user requested cancel of current operation"));
    }
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return XeError(54, QStringLiteral("resource busy and acquire with NOWAIT specified or timeout expired"));
    // SQLite names the index instead of the columns here, so this form must be caught before the
    // column list below is taken apart.
    if (ext == SQLITE_CONSTRAINT_UNIQUE && msg.contains(QLatin1String(": index '"))) {
        // "UNIQUE constraint failed: index 'OWNER.NAME'": a function-based index
        const QString physical = msg.section(u'\'', 1, 1);
        return XeError(1, QStringLiteral("unique constraint (%1) violated").arg(physical));
    }
    // For "UNIQUE constraint failed: HR.EMP.A, HR.EMP.B" each item is split at its last dot,
    // giving table HR.EMP and columns A, B. The unique index with exactly these columns in this
    // order supplies the constraint name; if none fits, the table's name is shown.
    if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) {
        // "UNIQUE constraint failed: OWNER.TABLE.A, OWNER.TABLE.B"
        const QString list = msg.section(QStringLiteral(": "), 1);
        QStringList cols;
        QString physical;
        for (const QString &item : list.split(QStringLiteral(", "))) {
            const int dot = item.lastIndexOf(u'.');
            physical = item.left(dot);
            cols << item.mid(dot + 1);
        }
        const QString owner = physical.section(u'.', 0, 0);
        const QString table = physical.section(u'.', 1);
        for (const XeIndexDef *i : m_catalog.IndexesOf(owner, table)) {
            if (i->Unique && i->Columns == cols)
                return XeError(1, QStringLiteral("unique constraint (%1.%2) violated").arg(i->Owner, i->Name));
        }
        return XeError(1, QStringLiteral("unique constraint (%1) violated").arg(physical));
    }
    // "NOT NULL constraint failed: HR.EMP.NAME" becomes ("HR"."EMP"."NAME"), split at the last and
    // the first dot.
    if (ext == SQLITE_CONSTRAINT_NOTNULL) {
        const QString item = msg.section(QStringLiteral(": "), 1);
        const int dot = item.lastIndexOf(u'.');
        const QString physical = item.left(dot);
        return XeError(1400, QStringLiteral("cannot insert NULL into (\"%1\".\"%2\".\"%3\")")
                                 .arg(physical.section(u'.', 0, 0), physical.section(u'.', 1), item.mid(dot + 1)));
    }
    if (code == SQLITE_FULL)
        return XeError(1653, QStringLiteral("unable to extend table by 128 in tablespace USERS"));
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return XeError(1578, QStringLiteral("ORACLE data block corrupted (file # 4, block # 1)"));
    if (code == SQLITE_READONLY)
        return XeError(16000, QStringLiteral("database open for read-only access"));
    if (code == SQLITE_IOERR || code == SQLITE_CANTOPEN)
        return XeError(1115, QStringLiteral("IO error reading block from file 4 (block # 1): %1").arg(msg));
    // From here on SQLite gives no specific code and the message text is the only clue, so these
    // tests depend on its exact wording. The 16 is the length of the prefix, and a qualifier is
    // cut off: "no such column: e.SALARY" names SALARY.
    if (msg.startsWith(QLatin1String("no such column: ")))
        return XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(msg.mid(16).section(u'.', -1)));
    if (msg.startsWith(QLatin1String("no such table")))
        return XeError(942, QStringLiteral("table or view does not exist"));
    if (msg.startsWith(QLatin1String("no such function: ")))
        return XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(msg.mid(18).toUpper()));
    if (msg.startsWith(QLatin1String("ambiguous column name")))
        return XeError(918, QStringLiteral("column ambiguously defined"));
    if (msg.contains(QLatin1String("misuse of aggregate")) || msg.contains(QLatin1String("aggregate functions are not allowed")))
        return XeError(934, QStringLiteral("group function is not allowed here"));
    if (msg.startsWith(QLatin1String("sub-select returns")))
        return XeError(913, QStringLiteral("too many values"));
    if (msg.contains(QLatin1String("values were supplied")))
        return XeError(913, QStringLiteral("too many values"));
    if (msg == QLatin1String("parser stack overflow") || msg.startsWith(QLatin1String("Expression tree is too large")))
        return XeError(3001, QStringLiteral("unimplemented feature: a statement nested this deep (the XE stand-in cannot run it)"));
    Q_UNUSED(t)
    return XeError(600, QStringLiteral("internal error code, arguments: [xe-standin], [%1]").arg(msg));
}

} // namespace xe
