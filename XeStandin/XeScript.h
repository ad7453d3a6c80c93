// Splitting a script the way SQL*Plus reads it, for the stand-in's own tools
// (schema files of "xe-standin create" and the "sqlplus.exe" personality).
//
// A SQL statement ends with ";" outside quotes and comments, with a line
// holding only "/", or at a blank line (which keeps it unrun in the buffer,
// as SQL*Plus does; a following "/" runs it). A PL/SQL block (DECLARE,
// BEGIN, CREATE [OR REPLACE] PROCEDURE/FUNCTION/PACKAGE/TRIGGER/TYPE) ends
// with a line holding only "/", or at the end of the text. A line holding
// only "." ends either without running it (a "/" right after runs it).
// SQL*Plus commands (CONNECT, STARTUP, SET, EXIT, PROMPT, ...) are one line,
// continued by a trailing "-". Comment lines between commands are dropped.
#pragma once

#include <QList>
#include <QString>

namespace xe {

struct XeScriptCommand {
    enum Kind {
        Sql,      // a SQL statement (without its ";")
        PlSql,    // a PL/SQL block or unit definition
        SqlPlus,  // a SQL*Plus command line
        RunBuffer // "/": run the statement left in the buffer
    };
    Kind K = Sql;
    QString Text;
    int Line = 1; // 1-based line where it starts
};

QList<XeScriptCommand> SplitSqlPlusScript(const QString &text);
// The first count words of text, as splitting it at runs of ASCII blanks
// gives them (without building the whole list).
QStringList LeadingBlankSeparatedWords(const QString &text, int count);

// True for the first word of a SQL*Plus command (CONNECT, SET, EXIT, ...).
bool IsSqlPlusCommand(const QString &line);

} // namespace xe
