/*
 * Carries the logon, statements, commits and rollbacks of one connection to the driver session
 * held in m_server, and turns driver errors into EOracleError on the way out. LogOn opens the
 * driver session, publishes it under the lock and then runs the AfterLogOn handler; Disconnect
 * ends the transaction, closes the connection and drops the object. Work in between gets its
 * pointer from Server(), which answers null once the connection is lost. Errors of statements and
 * commits go through RaiseTranslated, which may run a query on the same session to find the
 * product's text; errors of logon, rollback and disconnect keep the driver's text.
 */
#include "Platform/Doa/OracleSession.h"


#include <QRegularExpression>

namespace {

const QString kNotConnected = QStringLiteral("not connected to ORACLE");

bool IsConstraintViolation(int code)
{
    return code == 1 || code == 2290 || code == 2291 || code == 2292;
}

// A table name as the program configures it (name or owner.name); anything
// else is not put into SQL.
bool IsPlainTableName(const QString &name)
{
    // The name is pasted into the SELECT, since a table name cannot be a bind variable. At most
    // one dot is accepted and each part must start with an ASCII letter: APP.MESSAGES passes, "MSG
    // TAB" and A.B.C do not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$#]*(\\.[A-Za-z][A-Za-z0-9_$#]*)?$"));
    return plain.match(name).hasMatch();
}

// "ORA-02291: integrity constraint (OWNER.FK_X) violated - ..." -> "FK_X".
QString ViolatedConstraint(const QString &message)
{
    // Matches the first bracket pair that has no bracket inside it. A message without one gives an
    // empty name, and the caller then keeps the Oracle text.
    static const QRegularExpression inBrackets(QStringLiteral("\\(([^()]*)\\)"));
    const QRegularExpressionMatch m = inBrackets.match(message);
    if (!m.hasMatch())
        return QString();
    QString name = m.captured(1);
    // Cutting at the last dot drops the owner; a name without a dot is taken whole.
    const int dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name = name.mid(dot + 1);
    name.remove(u'"');
    // Upper case is needed because the lookup compares this value with upper(constraint_name).
    return name.trimmed().toUpper();
}

} // namespace

TOracleSession::TOracleSession() = default;

TOracleSession::~TOracleSession()
{
    // Disconnect throws when the final commit or rollback fails, and an exception leaving a
    // destructor would end the program.
    try {
        // No BeforeLogOff here: whoever set it may be gone already.
        Disconnect(false);
    } catch (...) {
        // The connection goes away with the object either way.
    }
}

std::unique_ptr<IOracleDriverSession> TOracleSession::OpenServerSession(const QString &user, const QString &password,
                                                                 const QString &database, bool sysDba)
{
    IOracleDriver *driver = RegisteredOracleDriver();
    // Thrown as a driver error so that LogOn's handler converts it like any refused logon.
    if (!driver)
        throw TOracleDriverError(12560, QStringLiteral("TNS:protocol adapter error"));
    return driver->Logon(user, password, database, sysDba);
}

void TOracleSession::DoAfterLogOn()
{
    if (AfterLogOn)
        AfterLogOn(*this);
}

IOracleDriverSession *TOracleSession::Server() const
{
    // The lock covers only this read. The pointer stays usable afterwards because m_server is
    // replaced only by LogOn and Disconnect, which run on the thread the session belongs to.
    std::lock_guard<std::mutex> guard(m_serverLock);
    return m_server && m_server->Connected() ? m_server.get() : nullptr;
}

void TOracleSession::RequireConnected() const
{
    if (!Server())
        throw EOracleError(3114, kNotConnected);
}

bool TOracleSession::Connected() const { return Server() != nullptr; }

void TOracleSession::LogOn()
{
    if (Connected())
        return;
    {
        // A server session that lost its connection is dropped first.
        std::lock_guard<std::mutex> guard(m_serverLock);
        m_server.reset();
    }
    std::unique_ptr<IOracleDriverSession> server;
    try {
        // The logon runs without the lock, so a BreakExecution arriving meanwhile finds no session
        // and returns instead of waiting for the server.
        server = OpenServerSession(m_logonUsername, m_logonPassword, m_logonDatabase, m_connectAs == caSYSDBA);
    } catch (const TOracleDriverError &e) {
        throw EOracleError::WithMessage(e.Code(), e.Message());
    }
    if (!server)
        throw EOracleError(3114, kNotConnected);
    {
        std::lock_guard<std::mutex> guard(m_serverLock);
        m_server = std::move(server);
    }
    // Must come after the lock is released: a handler that runs statements reaches Server(), which
    // takes the same non-recursive mutex.
    DoAfterLogOn();
}

void TOracleSession::LogOff() { Disconnect(true); }

void TOracleSession::Disconnect(bool notify)
{
    IOracleDriverSession *server = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_serverLock);
        // Reads m_server directly, not through Server(), so that an object whose connection is
        // already lost is still dropped below.
        server = m_server.get();
    }
    if (!server)
        return;
    // The handler runs before the transaction ends, so changes it makes are still covered by the
    // commit or rollback that follows.
    if (notify && server->Connected() && BeforeLogOff)
        BeforeLogOff(*this);

    int failedCode = 0;
    QString failedMessage;
    if (server->Connected()) {
        try {
            if (m_rollbackOnDisconnect)
                server->Rollback();
            else
                server->Commit();
        } catch (const TOracleDriverError &e) {
            // The failure is kept instead of thrown here, so that the connection is closed and
            // m_server emptied before the caller hears of it.
            failedCode = e.Code();
            failedMessage = e.Message();
        }
        try {
            server->Disconnect();
        } catch (const TOracleDriverError &) {
            // Already gone on the server's side.
        }
    }
    {
        // Under the lock, so a BreakExecution on another thread either finishes with the live
        // object first or finds none.
        std::lock_guard<std::mutex> guard(m_serverLock);
        m_server.reset();
    }
    if (failedCode != 0)
        throw EOracleError::WithMessage(failedCode, failedMessage);
}

void TOracleSession::SetConnected(bool connected)
{
    if (connected)
        LogOn();
    else
        LogOff();
}

void TOracleSession::Commit()
{
    IOracleDriverSession *server = Server();
    if (!server)
        throw EOracleError(3114, kNotConnected);
    try {
        server->Commit();
    } catch (const TOracleDriverError &e) {
        RaiseTranslated(e.Code(), e.Message());
    }
}

void TOracleSession::Rollback()
{
    IOracleDriverSession *server = Server();
    if (!server)
        throw EOracleError(3114, kNotConnected);
    try {
        server->Rollback();
    } catch (const TOracleDriverError &e) {
        throw EOracleError::WithMessage(e.Code(), e.Message());
    }
}

void TOracleSession::BreakExecution()
{
    // Held during Break as well, so the object cannot be destroyed under the call. ExecuteOnServer
    // does not hold this lock while a statement runs, which is what lets a break get through.
    std::lock_guard<std::mutex> guard(m_serverLock);
    if (m_server)
        m_server->Break();
}

QString TOracleSession::ServerUserName() const
{
    IOracleDriverSession *server = Server();
    return server ? server->UserName() : QString();
}

int TOracleSession::Sid() const
{
    IOracleDriverSession *server = Server();
    return server ? server->Sid() : 0;
}

TOracleDriverResult TOracleSession::ExecuteOnServer(const QString &sql, QList<TOracleDriverBind> &binds)
{
    IOracleDriverSession *server = Server();
    if (!server)
        throw EOracleError(3114, kNotConnected);
    try {
        return server->Execute(sql, binds);
    } catch (const TOracleDriverError &e) {
        // Does not return, so the function needs no result after the handler.
        RaiseTranslated(e.Code(), e.Message());
    }
}

void TOracleSession::RaiseTranslated(int code, const QString &message)
{
    if (IsConstraintViolation(code) && !m_messageTable.isEmpty() && !m_translating) {
        const QString translated = LookUpConstraintMessage(code, message);
        // The code is passed on unchanged, so callers that test for a number such as 2292 work
        // with either text.
        if (!translated.isEmpty())
            throw EOracleError::WithMessage(code, translated);
    }
    throw EOracleError::WithMessage(code, message);
}

QString TOracleSession::LookUpConstraintMessage(int code, const QString &message)
{
    const QString constraint = ViolatedConstraint(message);
    if (constraint.isEmpty() || !IsPlainTableName(m_messageTable))
        return QString();
    // Asked again, because the connection may have gone since the statement failed.
    IOracleDriverSession *server = Server();
    if (!server)
        return QString();

    QList<TOracleDriverBind> binds;
    binds.append({QStringLiteral("constraint_name"), TOracleDriverType::String, constraint});
    // Stays null for codes 1 and 2290. In SQL a comparison with null is not true, so then only
    // rows whose parent_child is null match; for 2291, rows with "C" and rows with null both do.
    QVariant side;
    if (code == 2291)
        side = QStringLiteral("C");
    else if (code == 2292)
        side = QStringLiteral("P");
    binds.append({QStringLiteral("parent_child"), TOracleDriverType::String, side});
    const QString sql = QStringLiteral("select error_message from %1\n"
                                       "where upper(constraint_name) = :constraint_name\n"
                                       "  and (parent_child is null or upper(parent_child) = :parent_child)")
                            .arg(m_messageTable);
    m_translating = true;
    QString text;
    try {
        // Goes straight to the driver and not through ExecuteOnServer, so a failed lookup is
        // caught here and cannot replace the error being reported.
        const TOracleDriverResult result = server->Execute(sql, binds);
        for (const QVariantList &row : result.Rows) {
            // Rows with a null or blank message are passed over. The query has no ordering, so
            // among several usable rows the first one delivered wins.
            if (!row.isEmpty() && !row[0].isNull() && !row[0].toString().trimmed().isEmpty()) {
                text = row[0].toString();
                break;
            }
        }
    } catch (const TOracleDriverError &) {
        // No message table (or not of this shape): the Oracle text stays.
    }
    m_translating = false;
    return text;
}
