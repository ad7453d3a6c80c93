#include "XeStandin/XeSqlPlus.h"

#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinServices.h"
#include "XeStandin/XeFunctions.h"
#include "XeStandin/XeInstance.h"
#include "XeStandin/XeScript.h"
#include "XeStandin/XeServerSession.h"
#include "XeStandin/XeSqlLexer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <unistd.h>

namespace xe {

using sql::Tok;
using sql::Token;
using sql::Tokenize;

namespace {

// Shared by Finish() and DISCONNECT, so that both ways of leaving print the same text.
const char *const kBanner = "Oracle Database 10g Express Edition Release 10.2.0.1.0 - Production";

// One logon as typed. With OsAuth set, Connect() ignores the password and database and checks the
// owner of the instance's files instead.
struct Logon {
    QString User;
    QString Password;
    QString Database;
    bool SysDba = false;
    bool OsAuth = false;
};

// State of one SQL*Plus run: the logon, the session and the error settings. Nested scripts run on
// the same object, so a CONNECT or WHENEVER inside one stays in force after it returns to its
// caller.
class SqlPlus {
public:
    // The stream is held by reference, so it must outlive this object.
    explicit SqlPlus(QTextStream &out) : m_out(out) {}

    // Reads the whole file as UTF-8 and hands it to RunText(), whose result it passes on. It is
    // also the way "@", "@@" and START come back in here from inside a running script.
    int RunFile(const QString &path)
    {
        QFile f(Win::ResolvePath(path));
        if (!f.open(QIODevice::ReadOnly)) {
            m_out << "SP2-0310: unable to open file \"" << path << "\"\n";
            return 0;
        }
        return RunText(QString::fromUtf8(f.readAll()));
    }

    // Runs commands; returns -1 to go on, otherwise the exit code.
    int RunText(const QString &text)
    {
        for (const XeScriptCommand &c : SplitSqlPlusScript(text)) {
            // The first command that yields an exit code ends the text; the commands after it are
            // not run.
            const int code = run(c);
            if (code >= 0)
                return code;
        }
        return -1;
    }

    // Replaces the current logon. The old session is dropped before the new one is tried, so after
    // a failed CONNECT there is no connection to fall back on. Errors are printed here and
    // reported as false, not thrown.
    bool Connect(const Logon &l)
    {
        disconnect();
        const std::optional<XeInstance> inst = XeInstance::Registered();
        try {
            if (!inst)
                throw XeError(12560, QStringLiteral("TNS:protocol adapter error"));
            Logon use = l;
            // This branch opens no server session: m_connected becomes true while m_session stays
            // null. That lets "/ as sysdba" connect to an instance that is shut down and then run
            // STARTUP.
            if (l.OsAuth) {
                // "/ as sysdba": the owner of the instance's files is trusted, as the
                // ORA_DBA group is on Windows.
                if (inst->ServiceState() != Win::SERVICE_RUNNING)
                    throw XeError(12560, QStringLiteral("TNS:protocol adapter error"));
                if (QFileInfo(inst->Root()).ownerId() != ::getuid())
                    throw XeError(1031, QStringLiteral("insufficient privileges"));
                m_logon = use;
                m_connected = true;
                m_out << (inst->DbState() == XeDbState::Shutdown ? "Connected to an idle instance.\n" : "Connected.\n");
                return true;
            }
            // Open() reports a refused logon by throwing, so m_logon and m_connected are set only
            // once it has returned.
            m_session = XeServerSession::Open(*inst, use.User, use.Password, use.Database, use.SysDba);
            m_logon = use;
            m_connected = true;
            m_out << ((use.SysDba && inst->DbState() == XeDbState::Shutdown) ? "Connected to an idle instance.\n" : "Connected.\n");
            return true;
        } catch (const XeError &e) {
            m_connected = false;
            m_session.reset();
            m_out << "ERROR:\n" << e.Message() << "\n\n";
            m_failed = true;
            return false;
        }
    }

    bool Failed() const { return m_failed; }

    // Ends the transaction, then the connection. A logon without a session has no transaction to
    // end but still prints the closing line. disconnect() clears m_connected, so a second call
    // would print nothing.
    void Finish(bool commit)
    {
        if (m_session && m_session->Connected()) {
            try {
                if (commit)
                    m_session->Commit();
                else
                    m_session->Rollback();
            } catch (const XeError &) {
            }
        }
        if (m_connected)
            m_out << "Disconnected from " << kBanner << "\n";
        disconnect();
    }

private:
    // Clears the session and the connected flag but leaves m_logon alone. It prints nothing; the
    // callers that want the "Disconnected" line write it themselves, before m_connected is lost.
    void disconnect()
    {
        if (m_session)
            m_session->Disconnect();
        m_session.reset();
        m_connected = false;
    }

    // Takes a CONNECT argument apart from the outside in: first the "as ..." ending, then the
    // database, then user and password. For "u/p@db as sysdba" this leaves "u/p@db", then Database
    // "db", then User "u" and Password "p". Returns false when there is no slash or no user name.
    static bool parseLogon(QString spec, Logon &l)
    {
        spec = spec.trimmed();
        static const QRegularExpression asRe(QStringLiteral("\\s+as\\s+(sysdba|sysoper)\\s*$"), QRegularExpression::CaseInsensitiveOption);
        const auto m = asRe.match(spec);
        if (m.hasMatch()) {
            l.SysDba = true;
            spec = spec.left(m.capturedStart()).trimmed();
        }
        // The "as" ending is already cut off here, so a bare slash is all that is left of "/ as
        // sysdba". Without that ending the logon is refused.
        if (spec == QLatin1String("/")) {
            l.OsAuth = true;
            l.User = QStringLiteral("SYS");
            return l.SysDba;
        }
        // The last "@" separates the database, so a password may hold one when a database follows:
        // "u/a@b@db" gives Database "db" and Password "a@b".
        const int at = spec.lastIndexOf(u'@');
        if (at >= 0) {
            l.Database = spec.mid(at + 1);
            spec = spec.left(at);
        }
        // The first slash ends the user name; further slashes belong to the password.
        const int slash = spec.indexOf(u'/');
        if (slash < 0)
            return false;
        l.User = spec.left(slash).trimmed();
        l.Password = spec.mid(slash + 1).trimmed();
        // The size test keeps a password that is a single quote character from counting as both
        // the opening and the closing quote.
        if (l.Password.size() >= 2 && l.Password.startsWith(u'"') && l.Password.endsWith(u'"'))
            l.Password = l.Password.mid(1, l.Password.size() - 2);
        return !l.User.isEmpty();
    }

    std::optional<XeInstance> instance()
    {
        return XeInstance::Registered();
    }

    // Guards the commands that act on the instance itself. It prints the error and sets m_failed
    // on refusal, so callers just return.
    bool requireSysDba()
    {
        if (!m_connected) {
            m_out << "ORA-01031: insufficient privileges\n";
            m_failed = true;
            return false;
        }
        if (!m_logon.SysDba) {
            m_out << "ORA-01031: insufficient privileges\n";
            m_failed = true;
            return false;
        }
        return true;
    }

    // The session for SQL, made again after the instance was restarted.
    XeServerSession *session()
    {
        // runSql() tests m_connected before it calls this, so it does not meet the null.
        if (!m_connected)
            return nullptr;
        // An open session is reused only while its entry carries no kill code; otherwise it is
        // dropped and a new one is opened from the stored logon.
        if (m_session && m_session->Connected() && !(m_session->Entry() && m_session->Entry()->KilledCode()))
            return m_session.get();
        m_session.reset();
        const std::optional<XeInstance> inst = instance();
        if (!inst)
            throw XeError(12560, QStringLiteral("TNS:protocol adapter error"));
        // A "/" logon kept no password to open a session with, so SQL is refused here although
        // STARTUP and the like work.
        if (m_logon.OsAuth)
            throw XeError(1031, QStringLiteral("insufficient privileges (the XE stand-in runs SQL for \"/ as sysdba\" "
                                               "only after CONNECT with the SYS password)"));
        m_session = XeServerSession::Open(*inst, m_logon.User, m_logon.Password, m_logon.Database, m_logon.SysDba);
        // The output switch belongs to the session, so a reopened one must be told again what SET
        // SERVEROUTPUT asked for.
        if (m_serverOutput)
            m_session->SetOutputEnabled(true);
        return m_session.get();
    }

    // Prints an error and records its code for EXIT SQL.SQLCODE and WHENEVER. atLine is false for
    // STARTUP and SHUTDOWN, which have no statement text for a line number to refer to.
    void error(const XeError &e, bool atLine = true)
    {
        if (atLine)
            m_out << "ERROR at line 1:\n";
        m_out << e.Message() << "\n\n";
        m_failed = true;
        m_lastError = e.Code();
    }

    // Decides what follows a failed command: -1 to go on, or the exit code if WHENEVER SQLERROR
    // EXIT is in force. In that case it also ends the transaction and disconnects, so the caller
    // must return at once.
    int afterError()
    {
        if (m_exitOnError) {
            Finish(!m_rollbackOnExit);
            // A negative setting stands for SQL.SQLCODE. An exit code holds one byte, so ORA-00942
            // ends the run with 942 & 0xff = 174.
            return m_errorExitCode < 0 ? (m_lastError & 0xff) : m_errorExitCode;
        }
        return -1;
    }

    // Takes the instance up stage by stage: started, mounted, open. Each message is printed after
    // its stage succeeded, so when a later stage throws, the output shows how far it got.
    void startup(const QString &options)
    {
        if (!requireSysDba())
            return;
        const std::optional<XeInstance> inst = instance();
        if (!inst)
            return;
        const QString o = options.toUpper();
        const bool nomount = o.contains(QLatin1String("NOMOUNT"));
        // The word boundaries keep the MOUNT inside NOMOUNT from matching, since no boundary lies
        // between its O and M.
        const bool mountOnly = !nomount && QRegularExpression(QStringLiteral("\\bMOUNT\\b")).match(o).hasMatch();
        try {
            // FORCE shuts a running instance down first; with the instance already shut down there
            // is nothing to stop and it acts as a plain STARTUP.
            if (o.contains(QLatin1String("FORCE")) && inst->DbState() != XeDbState::Shutdown)
                inst->Shutdown();
            inst->StartNomount();
            m_out << "ORACLE instance started.\n\n"
                     "Total System Global Area  805306368 bytes\n"
                     "Fixed Size                  1289996 bytes\n"
                     "Variable Size             201327860 bytes\n"
                     "Database Buffers          599785472 bytes\n"
                     "Redo Buffers                2903040 bytes\n";
            if (nomount)
                return;
            inst->Mount();
            m_out << "Database mounted.\n";
            if (mountOnly)
                return;
            inst->Open();
            m_out << "Database opened.\n";
        } catch (const XeError &e) {
            error(e, false);
        }
    }

    void shutdown()
    {
        if (!requireSysDba())
            return;
        const std::optional<XeInstance> inst = instance();
        if (!inst)
            return;
        // Read before Shutdown(), because the messages below depend on the state the instance was
        // in beforehand.
        const XeDbState s = inst->DbState();
        try {
            inst->Shutdown();
        } catch (const XeError &e) {
            error(e, false);
            return;
        }
        if (s == XeDbState::Open)
            m_out << "Database closed.\nDatabase dismounted.\nORACLE instance shut down.\n";
        else if (s == XeDbState::Mounted)
            m_out << "ORA-01109: database not open\n\n\nDatabase dismounted.\nORACLE instance shut down.\n";
        else
            m_out << "ORA-01507: database not mounted\n\n\nORACLE instance shut down.\n";
        // The session belonged to the instance that just stopped. m_connected stays true, so
        // STARTUP still passes requireSysDba() and the next SQL makes session() open a new one.
        m_session.reset();
    }

    // ALTER DATABASE of the instance (SYSDBA).
    int alterDatabase(const QString &sql)
    {
        if (!requireSysDba())
            return afterError();
        const std::optional<XeInstance> inst = instance();
        QList<Token> toks;
        try {
            toks = Tokenize(sql);
        } catch (const XeError &e) {
            error(e);
            return afterError();
        }
        // ALTER DATABASE [name] MOUNT | OPEN | RENAME FILE 'a'[, 'b'] TO 'c'[, 'd']
        int i = 2;
        // Tokens 0 and 1 are ALTER and DATABASE. In "ALTER DATABASE xe OPEN" token 2 is a name
        // followed by another word, so i moves to 3; in "ALTER DATABASE OPEN" it stays at 2.
        // value() gives a default token past the end, so short statements need no length test.
        if (toks.value(i).Kind == Tok::Ident && !toks.value(i).IsWord("MOUNT") && !toks.value(i).IsWord("OPEN") &&
            !toks.value(i).IsWord("RENAME") && toks.value(i + 1).Kind == Tok::Ident)
            ++i;
        try {
            if (toks.value(i).IsWord("MOUNT")) {
                inst->Mount();
            } else if (toks.value(i).IsWord("OPEN")) {
                inst->Open();
            } else if (toks.value(i).IsWord("RENAME") && toks.value(i + 1).IsWord("FILE")) {
                int k = i + 2;
                // 'file', 'file', ... from token k on
                const auto fileNames = [&] {
                    QStringList names;
                    while (toks.value(k).Kind == Tok::String) {
                        names << toks[k].Text;
                        ++k;
                        if (!toks.value(k).IsOp(","))
                            break;
                        ++k;
                    }
                    return names;
                };
                const QStringList from = fileNames();
                if (!toks.value(k).IsWord("TO"))
                    throw XeError(905, QStringLiteral("missing keyword"));
                ++k;
                const QStringList to = fileNames();
                // Old and new names are paired by position, so the counts are compared before any
                // file is renamed: 'a', 'b' TO 'c' has 2 against 1 and raises ORA-01511.
                if (from.isEmpty() || from.size() != to.size())
                    throw XeError(1511, QStringLiteral("error in renaming log/data files\nORA-01525: error in renaming data files"));
                for (int n = 0; n < from.size(); ++n)
                    inst->RenameFile(from[n], to[n]);
            } else if (toks.value(i).IsWord("CLOSE")) {
                throw XeError(1093, QStringLiteral("ALTER DATABASE CLOSE only permitted with no sessions connected"));
            } else {
                throw XeError(3001, QStringLiteral("unimplemented feature: this ALTER DATABASE (the XE stand-in cannot run it)"));
            }
            m_out << "\nDatabase altered.\n\n";
        } catch (const XeError &e) {
            error(e);
            return afterError();
        }
        return -1;
    }

    // Prints a header, dashes as long as each column name, the rows and a row count. Cells are
    // joined by one blank and not padded, so values do not line up under their headers.
    void printRows(const XeResult &r)
    {
        if (r.Rows.isEmpty()) {
            m_out << "\nno rows selected\n\n";
            return;
        }
        QStringList header;
        QStringList dashes;
        for (const XeColumn &c : r.Columns) {
            header << c.Name;
            dashes << QString(c.Name.size(), u'-');
        }
        m_out << "\n" << header.join(u' ') << "\n" << dashes.join(u' ') << "\n";
        for (const QVariantList &row : r.Rows) {
            QStringList cells;
            for (int i = 0; i < row.size(); ++i) {
                const QVariant &v = row[i];
                const bool numeric = i < r.Columns.size() && (r.Columns[i].Type == XeType::Integer || r.Columns[i].Type == XeType::Float);
                // Nulls are tested first and print as an empty cell, before the value's type is
                // looked at.
                if (!v.isValid() || v.isNull())
                    cells << QString();
                else if (v.typeId() == QMetaType::QDateTime)
                    cells << FormatDate(v.toDateTime(), m_session ? m_session->NlsDateFormat() : QStringLiteral("DD-MON-RR"),
                                        QStringLiteral("AMERICAN"));
                else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || numeric)
                    cells << SqlPlusNumber(v);
                else if (v.typeId() == QMetaType::QByteArray)
                    cells << QString::fromLatin1(v.toByteArray().toHex().toUpper());
                else
                    cells << v.toString();
            }
            m_out << cells.join(u' ') << "\n";
        }
        m_out << "\n" << r.Rows.size() << (r.Rows.size() == 1 ? " row selected.\n\n" : " rows selected.\n\n");
    }

    // Prints the closing message for a statement that returned no rows. The wording comes from the
    // leading words of the statement's text, and the row count from the result.
    void feedback(const QString &sql, const XeResult &r, bool plsql)
    {
        if (plsql) {
            static const QRegularExpression create(QStringLiteral("^\\s*create\\b"), QRegularExpression::CaseInsensitiveOption);
            if (create.match(sql).hasMatch()) {
                // The alternative "package\s+body" stands before "\w+", otherwise a package body
                // would be reported as "Package created." "create or replace package body p" gives
                // "Package body created."
                static const QRegularExpression what(QStringLiteral("^\\s*create\\s+(or\\s+replace\\s+)?(package\\s+body|\\w+)"),
                                                     QRegularExpression::CaseInsensitiveOption);
                const auto m = what.match(sql);
                QString kind = m.captured(2).toLower();
                kind[0] = kind[0].toUpper();
                m_out << "\n" << kind << " created.\n\n";
            } else {
                m_out << "\nPL/SQL procedure successfully completed.\n\n";
            }
            return;
        }
        // Four words are enough to reach the object type in the longest form handled, "CREATE OR
        // REPLACE VIEW", where it is word 3.
        const QStringList words = LeadingBlankSeparatedWords(sql.trimmed(), 4);
        const QString first = words.value(0).toUpper();
        const qint64 n = r.RowsProcessed;
        const QString rows = n == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(n);
        if (first == QLatin1String("INSERT"))
            m_out << "\n" << rows << " created.\n\n";
        else if (first == QLatin1String("UPDATE"))
            m_out << "\n" << rows << " updated.\n\n";
        else if (first == QLatin1String("DELETE"))
            m_out << "\n" << rows << " deleted.\n\n";
        else if (first == QLatin1String("COMMIT"))
            m_out << "\nCommit complete.\n\n";
        else if (first == QLatin1String("ROLLBACK"))
            m_out << "\nRollback complete.\n\n";
        else if (first == QLatin1String("CREATE") || first == QLatin1String("ALTER") || first == QLatin1String("DROP")) {
            QString object = words.value(1).toLower();
            // Steps over the words between CREATE and the object type: "CREATE UNIQUE INDEX" has
            // it at word 2, "CREATE OR REPLACE VIEW" at word 3.
            if (object == QLatin1String("unique") || object == QLatin1String("or"))
                object = words.value(object == QLatin1String("or") ? 3 : 2).toLower();
            if (!object.isEmpty())
                object[0] = object[0].toUpper();
            const QString verb = first == QLatin1String("CREATE") ? QStringLiteral("created")
                                 : first == QLatin1String("ALTER") ? QStringLiteral("altered")
                                                                   : QStringLiteral("dropped");
            m_out << "\n" << object << " " << verb << ".\n\n";
        } else if (first == QLatin1String("GRANT"))
            m_out << "\nGrant succeeded.\n\n";
        else if (first == QLatin1String("COMMENT"))
            m_out << "\nComment created.\n\n";
        else
            m_out << "\nStatement processed.\n\n";
    }

    // "ALTER DATABASE ..." (any letter case, ASCII blanks between): read by
    // a plain scan, since every statement is asked.
    static bool isAlterDatabase(const QString &sql)
    {
        auto blank = [](QChar c) { return c == u' ' || (c.unicode() >= 9 && c.unicode() <= 13); };
        const QStringView v(sql);
        qsizetype i = 0;
        while (i < v.size() && blank(v[i]))
            ++i;
        if (!v.mid(i, 5).startsWith(QLatin1StringView("alter"), Qt::CaseInsensitive) || v.mid(i, 5).size() < 5)
            return false;
        i += 5;
        const qsizetype gap = i;
        while (i < v.size() && blank(v[i]))
            ++i;
        // i == gap means no blank followed ALTER, so "alterdatabase" is refused.
        if (i == gap || v.mid(i).size() < 8 || !v.mid(i, 8).startsWith(QLatin1StringView("database"), Qt::CaseInsensitive))
            return false;
        i += 8;
        // A word ends there (as "\\b" reads ASCII words).
        if (i >= v.size())
            return true;
        const char16_t next = v[i].unicode();
        // A further letter, digit or underscore makes it a longer word, as in "ALTER DATABASES"; a
        // semicolon or a blank ends it.
        return !(next == u'_' || (next >= u'0' && next <= u'9') || (next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z'));
    }

    // Runs one statement or block and prints its rows or feedback, then its output lines. Server
    // errors are caught here and turned into the result of afterError(). Without a connection it
    // returns -1 directly, so WHENEVER SQLERROR does not end the run for that.
    int runSql(const QString &sql, bool plsql)
    {
        if (!m_connected) {
            m_out << "SP2-0640: Not connected\n";
            m_failed = true;
            return -1;
        }
        // Must come before session(): a database that is not open yet, or a "/ as sysdba" logon,
        // has no session to run SQL in, yet must be able to mount and open.
        if (!plsql && isAlterDatabase(sql))
            return alterDatabase(sql);
        try {
            XeServerSession *s = session();
            QList<XeBind> binds;
            const XeResult r = s->Execute(sql, binds);
            if (r.IsQuery)
                printRows(r);
            else
                feedback(sql, r, plsql);
            // Lines written by the block are collected by the session during Execute(), so they
            // are fetched afterwards, until none is left.
            if (m_serverOutput) {
                QString line;
                while (s->TakeOutputLine(line))
                    m_out << line << "\n";
            }
        } catch (const XeError &e) {
            // ORA-24344 is success with compilation errors: the object was created, so a warning
            // replaces the error block. It still counts as a failure for WHENEVER SQLERROR.
            if (e.Code() == 24344) {
                m_out << "\nWarning: created with compilation errors.\n\n";
                m_failed = true;
                return afterError();
            }
            error(e);
            return afterError();
        }
        return -1;
    }

    // Sends a command to its handler and passes on the handler's -1 or exit code.
    int run(const XeScriptCommand &c)
    {
        switch (c.K) {
        case XeScriptCommand::Sql:
            m_last = c.Text;
            m_lastPlSql = false;
            return runSql(c.Text, false);
        case XeScriptCommand::PlSql:
            m_last = c.Text;
            m_lastPlSql = true;
            return runSql(c.Text, true);
        case XeScriptCommand::RunBuffer:
            // A "/" after a statement that already ended runs nothing.
            return -1;
        case XeScriptCommand::SqlPlus:
            return sqlPlus(c.Text);
        }
        return -1;
    }

    // Handles the commands SQL*Plus runs itself, told apart by their first word in any letter
    // case. Commands not recognised here are passed over silently and the script goes on.
    int sqlPlus(const QString &line)
    {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        const QString cmd = words.value(0).toUpper();
        // Cut from the line itself and not joined from words, so blanks inside it survive: "PROMPT
        // a  b" prints both blanks.
        const QString rest = line.mid(line.indexOf(words.value(0)) + words.value(0).size()).trimmed();
        if (cmd == QLatin1String("CONNECT") || cmd == QLatin1String("CONN")) {
            Logon l;
            if (!parseLogon(rest, l)) {
                m_out << "ERROR:\nORA-01017: invalid username/password; logon denied\n\n";
                m_failed = true;
                return afterError();
            }
            if (!Connect(l))
                return afterError();
            return -1;
        }
        if (cmd == QLatin1String("DISCONNECT") || cmd == QLatin1String("DISC")) {
            // The commit must precede disconnect(), which drops the session it runs in.
            if (m_session)
                m_session->Commit();
            m_out << "Disconnected from " << kBanner << "\n";
            disconnect();
            return -1;
        }
        if (cmd == QLatin1String("STARTUP")) {
            startup(rest);
            return m_failed ? afterError() : -1;
        }
        if (cmd == QLatin1String("SHUTDOWN")) {
            shutdown();
            return -1;
        }
        if (cmd == QLatin1String("EXIT") || cmd == QLatin1String("QUIT")) {
            const QString arg = words.value(1).toUpper();
            bool commit = true;
            int code = 0;
            // The options may come in any order, as in "EXIT FAILURE ROLLBACK". Without any, the
            // work is committed and the code is 0.
            for (const QString &w : words.mid(1)) {
                const QString u = w.toUpper();
                if (u == QLatin1String("ROLLBACK"))
                    commit = false;
                else if (u == QLatin1String("FAILURE"))
                    code = 1;
                else if (u == QLatin1String("WARNING"))
                    code = 2;
                else if (u == QLatin1String("SQL.SQLCODE"))
                    code = m_lastError & 0xff;
                else if (!u.isEmpty() && u[0].isDigit())
                    code = u.toInt() & 0xff;
            }
            Q_UNUSED(arg)
            Finish(commit);
            return code;
        }
        if (cmd == QLatin1String("SET")) {
            const QString opt = words.value(1).toUpper();
            if (opt == QLatin1String("SERVEROUTPUT") || opt == QLatin1String("SERVEROUT")) {
                // Only the word after the option counts, so "SET SERVEROUTPUT ON SIZE 100000"
                // turns it on; a word other than ON turns it off.
                m_serverOutput = words.value(2).toUpper() == QLatin1String("ON");
                if (m_session)
                    m_session->SetOutputEnabled(m_serverOutput);
            }
            return -1;
        }
        if (cmd == QLatin1String("PROMPT")) {
            m_out << rest << "\n";
            return -1;
        }
        if (cmd == QLatin1String("WHENEVER")) {
            if (words.value(1).toUpper() == QLatin1String("SQLERROR")) {
                if (words.value(2).toUpper() == QLatin1String("EXIT")) {
                    m_exitOnError = true;
                    const QString c = words.value(3).toUpper();
                    // -1 defers the choice to afterError(), which then uses the code of the error
                    // that occurred. Other words read as 0 through toInt(), so "EXIT ROLLBACK"
                    // ends with code 0.
                    m_errorExitCode = c == QLatin1String("SQL.SQLCODE") || c.isEmpty() ? -1
                                      : c == QLatin1String("FAILURE")                     ? 1
                                      : c == QLatin1String("SUCCESS")                     ? 0
                                                                                          : c.toInt();
                    // Searched in the whole line because ROLLBACK may stand right after EXIT or
                    // after the exit code.
                    m_rollbackOnExit = line.toUpper().contains(QLatin1String("ROLLBACK"));
                } else {
                    m_exitOnError = false;
                }
            }
            return -1;
        }
        // EXEC is shorthand for a block around one call. A final semicolon is removed first, since
        // the block adds its own: "EXEC p(1);" becomes "BEGIN p(1); END;".
        if (cmd == QLatin1String("EXEC") || cmd == QLatin1String("EXECUTE"))
            return runSql(QStringLiteral("BEGIN %1; END;").arg(rest.endsWith(u';') ? rest.chopped(1) : rest), true);
        if (cmd == QLatin1String("@") || cmd == QLatin1String("@@") || cmd == QLatin1String("START")) {
            QString file = cmd == QLatin1String("START") ? rest : line.trimmed().mid(cmd.size()).trimmed();
            // Keeps the text up to the first blank, so script parameters after the file name are
            // dropped.
            file = file.section(u' ', 0, 0);
            if (file.startsWith(u'"') && file.endsWith(u'"'))
                file = file.mid(1, file.size() - 2);
            // An EXIT inside the nested script yields a code from 0 up, which ends the calling
            // script as well; -1 lets the caller go on.
            const int code = RunFile(file);
            return code;
        }
        if (cmd == QLatin1String("HOST") || cmd == QLatin1String("!")) {
            m_out << "SP2-0738: Restricted command \"" << cmd << "\" not available\n";
            return -1;
        }
        // SPOOL, COLUMN, DEFINE, SHOW and the other settings have no effect here.
        return -1;
    }

    QTextStream &m_out;
    // Kept after the logon so that session() can open a new session without asking again.
    Logon m_logon;
    // Tells whether a logon is in force, not whether a session exists: m_session may be null after
    // "/ as sysdba" or after SHUTDOWN.
    bool m_connected = false;
    std::unique_ptr<XeServerSession> m_session;
    bool m_serverOutput = false;
    bool m_exitOnError = false;
    bool m_rollbackOnExit = false;
    // Used only while m_exitOnError is set; -1 means the low byte of m_lastError.
    int m_errorExitCode = -1;
    int m_lastError = 0;
    bool m_failed = false;
    QString m_last;
    bool m_lastPlSql = false;
};

} // namespace

// Arguments are read in order: options, then the logon, then "@script", after which reading stops.
// Returns the exit code of the run, 0 if no command set one.
int RunSqlPlus(const QStringList &arguments, QTextStream &out)
{
    bool silent = false;
    bool nolog = false;
    QString logonSpec;
    QString file;
    QStringList args = arguments;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // Both options are accepted, but only -S changes anything: it suppresses the banner.
        if (a.compare(QLatin1String("-S"), Qt::CaseInsensitive) == 0 || a.compare(QLatin1String("-L"), Qt::CaseInsensitive) == 0) {
            if (a.compare(QLatin1String("-S"), Qt::CaseInsensitive) == 0)
                silent = true;
            continue;
        }
        if (a.compare(QLatin1String("/nolog"), Qt::CaseInsensitive) == 0) {
            nolog = true;
            continue;
        }
        if (a.startsWith(u'@')) {
            file = a.mid(1);
            // Allows a blank between "@" and the file name, which then arrives as the next
            // argument.
            if (file.isEmpty() && !args.isEmpty())
                file = args.takeFirst();
            break; // the rest are the script's parameters
        }
        // After /nolog, further arguments before the "@" are ignored.
        if (!nolog && logonSpec.isEmpty()) {
            logonSpec = a;
            // "user/pw as sysdba" given as several words
            while (!args.isEmpty() && !args.first().startsWith(u'@'))
                logonSpec += QLatin1Char(' ') + args.takeFirst();
        }
    }
    if (!silent)
        out << "\nSQL*Plus: Release 10.2.0.1.0 - Production on "
            << QDateTime::currentDateTime().toString(QStringLiteral("ddd MMM d HH:mm:ss yyyy")) << "\n\n"
            << "Copyright (c) 1982, 2005, Oracle.  All rights reserved.\n\n";
    SqlPlus plus(out);
    if (!logonSpec.isEmpty()) {
        Logon l;
        QString spec = logonSpec;
        static const QRegularExpression asRe(QStringLiteral("\\s+as\\s+sysdba\\s*$"), QRegularExpression::CaseInsensitiveOption);
        const bool sysdba = asRe.match(spec).hasMatch();
        if (sysdba)
            spec = spec.left(asRe.match(spec).capturedStart());
        const int at = spec.lastIndexOf(u'@');
        if (at >= 0) {
            l.Database = spec.mid(at + 1);
            spec = spec.left(at);
        }
        // The first slash ends the user name, and section() from field 1 on keeps later slashes in
        // the password: "u/a/b" gives Password "a/b".
        l.User = spec.section(u'/', 0, 0);
        l.Password = spec.section(u'/', 1);
        l.SysDba = sysdba;
        l.OsAuth = spec == QLatin1String("/");
        plus.Connect(l);
    }
    int code = -1;
    if (!file.isEmpty()) {
        QString path = file;
        // The ending is added only if the name as given does not exist and the longer one does, so
        // "@setup" finds setup.sql. If neither exists, the error message shows the name as typed.
        if (!QFileInfo(Win::ResolvePath(path)).exists() && QFileInfo(Win::ResolvePath(path + QStringLiteral(".sql"))).exists())
            path += QStringLiteral(".sql");
        code = plus.RunFile(path);
    }
    // Still -1 here if there was no script or it finished without an exit code.
    if (code < 0) {
        // As SQL*Plus, read on from standard input (end of file ends the run).
        QFile in;
        // A terminal is not read, so an interactive start does not wait for input; a pipe or
        // redirected file is read to its end before its first command runs.
        if (::isatty(0) == 0 && in.open(0, QIODevice::ReadOnly))
            code = plus.RunText(QString::fromUtf8(in.readAll()));
    }
    // Reaching the end of the input counts as a plain EXIT: commit, disconnect, code 0. When a
    // command gave the code, EXIT or afterError() has already called Finish().
    if (code < 0) {
        plus.Finish(true);
        code = 0;
    }
    out.flush();
    return code;
}

} // namespace xe
