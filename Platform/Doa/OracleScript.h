// TOracleScript: runs a script text command by command on one session, the
// way SQL*Plus reads a script.
//
// Splitting (SplitScript):
// - A SQL statement ends with ";" outside quotes and comments (the rest of
//   the line starts the next command), with a line holding only "/", or at
//   the end of the text. The ";" is not sent.
// - A PL/SQL block (DECLARE or BEGIN first, or CREATE [OR REPLACE]
//   PROCEDURE/FUNCTION/PACKAGE/TRIGGER/TYPE/LIBRARY/JAVA) goes on over its
//   semicolons and ends with a line holding only "/", or at the end of the
//   text.
// - A "/" line after a command that already ended runs nothing (SQL*Plus
//   would run the last statement again; scripts that end a statement with
//   both ";" and "/" mean it once).
// - Blank lines between commands are skipped; blank lines inside a command
//   belong to it. Comments between commands ("--", "/* */", REM lines) are
//   echoed into the output and not sent.
// - A line holding only "." ends a SQL statement or PL/SQL block without
//   running it (SQL*Plus keeps it in its buffer); a "/" line right after it
//   runs it.
// - SQL*Plus commands are one line (a line ending in "-" goes on with the
//   next); a ";" at their end is dropped:
//     PROMPT text      writes text to the output;
//     REM[ARK] text    a comment;
//     DEFINE n = v / UNDEFINE n   substitution values for "&n" and "&&n";
//     SET DEFINE ON|OFF, SET SCAN ON|OFF   switch "&" substitution;
//     SET SERVEROUT[PUT] ON|OFF     enables DBMS_OUTPUT on the session; while
//                                   on, the lines a command put there are
//                                   written after it (before its feedback);
//     VAR[IABLE] n type             declares a bind variable of the script
//                                   (NUMBER -> otFloat, VARCHAR2/CHAR ->
//                                   otString, DATE, CLOB, BLOB);
//     EXEC[UTE] call                runs "begin call; end;";
//     EXIT, QUIT                    end the script (nothing is committed);
//   accepted and ignored: the other SET options, SPOOL, SHOW, COLUMN,
//   TTITLE, BTITLE, CLEAR, BREAK, COMPUTE, PAUSE, TIMING, WHENEVER,
//   DESCRIBE, PRINT, ACCEPT. Refused with an error (the script goes on):
//   CONNECT, DISCONNECT, HOST, "!", "@", "@@", START, STARTUP, SHUTDOWN,
//   RECOVER, ARCHIVE, EDIT, GET, SAVE, RUN.
//   "SET TRANSACTION", "SET ROLE" and "SET CONSTRAINT(S)" are SQL.
//
// Running (Execute): nothing is committed unless AutoCommit is set; after a
// failing command the script goes on (unless ExitOnError is set, or the
// call was broken with ORA-01013). Substitution: with ScanVariables, "&n"
// and "&&n" are replaced by DEFINEd values before a command is run
// (undefined names stay as written). Bind variables declared on the script
// (DeclareVariable, VARIABLE) are bound into every command that names them;
// a command naming an undeclared one fails with ORA-01008. What blocks
// assign to them can be read with GetVariable after the run.
//
// Output, as SQL*Plus prints it (lines joined with "\r\n"): each command as
// written, then its feedback ("1 row created.", "2 rows updated.",
// "Table created.", "PL/SQL procedure successfully completed.", "Commit
// complete.", query rows under their column headings (at most ColumnWidth
// characters a column) followed by "n rows selected." from 6 rows on or
// "no rows selected", ...) or the error ("ORA-nnnnn: ..."), then a blank
// line. The output options choose what is written.
//
// Events: OnError runs after each failing command, when its error is
// already in the output (LastErrorCode/LastErrorMessage describe it);
// AfterCommand runs after every command that was run. A subclass may also
// override DoError/DoAfterCommand.
//
// Owned by Platform/Doa.
#pragma once

#include "Platform/Doa/OracleError.h"
#include "Platform/Doa/OracleTypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class TOracleSession;
class TOracleQuery;
class TLOBLocator;

// One command of a script.
struct TScriptCommand {
    enum Kind {
        Sql,     // a SQL statement
        PlSql,   // a PL/SQL block or unit definition
        SqlPlus, // a SQL*Plus command (Text is the whole command line)
        Comment, // comment lines between commands
    };
    Kind CommandKind = Sql;
    // What is sent (Sql: without the ";"; PlSql: up to and with the last
    // "end;"); for SqlPlus and Comment the command as written.
    QString Text;
    // The command as written in the script (echoed into the output).
    QString Source;
    // 1-based line of the script where the command starts.
    int Line = 1;
};

// Splits a script as described above.
QList<TScriptCommand> SplitScript(const QString &script);

class TOracleScript {
public:
    explicit TOracleScript(TOracleSession *session = nullptr);
    virtual ~TOracleScript();
    TOracleScript(const TOracleScript &) = delete;
    TOracleScript &operator=(const TOracleScript &) = delete;

    TOracleSession *Session() const { return m_session; }
    void SetSession(TOracleSession *session);

    // The script, as lines (an entry may itself hold line breaks); Text()
    // joins them with "\r\n".
    QStringList &Lines() { return m_lines; }
    const QStringList &Lines() const { return m_lines; }
    QString Text() const;
    void SetText(const QString &text);

    // Options (defaults as listed).
    bool AutoCommit = false;
    bool ExitOnError = false;
    bool OutputSQL = true;       // echo SQL and PL/SQL commands
    bool OutputCommands = true;  // echo SQL*Plus commands and comments
    bool OutputData = true;      // rows of queries
    bool OutputFeedback = true;  // "1 row updated." and the like
    bool OutputErrors = true;    // "ORA-..." of failing commands
    bool ScanVariables = true;   // "&name" substitution
    int ColumnWidth = 40;

    // Runs the whole script. True when no command failed.
    bool Execute();
    // Interrupts the running command through the session.
    void Break();

    // Output of the runs since the last ClearOutput.
    QString Output() const;
    const QStringList &OutputLines() const { return m_output; }
    void ClearOutput() { m_output.clear(); }

    // The command being run (or run last), counts and the last error.
    const TScriptCommand &CurrentCommand() const { return m_current; }
    int CommandCount() const { return m_commandCount; }
    int ErrorCount() const { return m_errorCount; }
    int LastErrorCode() const { return m_lastErrorCode; }
    const QString &LastErrorMessage() const { return m_lastErrorMessage; }
    // Rows processed by the last command run.
    qint64 RowsProcessed() const { return m_rowsProcessed; }

    // Bind variables of the script (as for TOracleQuery).
    void DeclareVariable(const QString &name, int type);
    void DeleteVariable(const QString &name);
    void DeleteVariables();
    int VariableCount() const;
    void SetVariable(const QString &name, const QVariant &value);
    QVariant GetVariable(const QString &name) const;
    void SetComplexVariable(const QString &name, TLOBLocator *locator);

    // Substitution values ("DEFINE name = value"), names without regard to
    // case.
    void Define(const QString &name, const QString &value);
    void Undefine(const QString &name);

    std::function<void(TOracleScript &)> OnError;
    std::function<void(TOracleScript &)> AfterCommand;

protected:
    virtual void DoError();
    virtual void DoAfterCommand();

private:
    enum class Outcome { Done, Failed, Stop };
    Outcome RunCommand(const TScriptCommand &command);
    Outcome RunStatement(const TScriptCommand &command, const QString &text);
    Outcome RunSqlPlus(const TScriptCommand &command);
    Outcome Fail(int code, const QString &message, bool withServerOutput = false);
    QString Substitute(const QString &text) const;
    void Write(const QString &text);
    void WriteRows();
    void WriteFeedback(const TScriptCommand &command, const QString &text);
    void WriteServerOutput();
    void SetServerOutput(bool on);

    TOracleSession *m_session = nullptr;
    QStringList m_lines;
    QStringList m_output;
    std::unique_ptr<TOracleQuery> m_query; // holds the script's variables
    QHash<QString, QString> m_defines;     // upper-cased names
    bool m_defineOn = true;
    bool m_serverOutput = false; // SET SERVEROUTPUT ON: DBMS_OUTPUT lines follow each command

    TScriptCommand m_current;
    int m_commandCount = 0;
    int m_errorCount = 0;
    int m_lastErrorCode = 0;
    QString m_lastErrorMessage;
    qint64 m_rowsProcessed = 0;
};
