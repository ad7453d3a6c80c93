// Types and text helpers of the Oracle access layer.
//
// The variable type codes are those of the access library the program was
// written against (the program stores and shows them as numbers, so they are
// kept). The SQL text helpers find bind and substitution variables the way
// Oracle's client does: text in single quotes (also q'[...]' quoting), in
// double quotes (quoted identifiers) and in comments ("--" to the end of the
// line, "/* ... */") is skipped, and ":=" is an assignment, not a variable.
//
// Owned by Platform/Doa.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Variable and field type codes.
enum TOracleType : int {
    otSubst = 1,     // substitution: the value's text replaces ":name" in the SQL before sending
    otInteger = 3,   // qlonglong
    otFloat = 4,     // double
    otString = 5,    // QString
    otDate = 12,     // QDateTime
    otCLOB = 112,    // a TLOBLocator holding characters
    otBLOB = 113,    // a TLOBLocator holding bytes
};

// True for the type codes above.
bool IsValidOracleType(int type);
// "otString", "otInteger", ... for messages.
QString OracleTypeName(int type);

// Session options that only change what is sent after logon (or nothing
// in the stand-in); kept so callers can set them as they did.
enum TSQLTraceOption { stDefault, stTrue, stFalse };
enum TOptimizerGoal { ogUnchanged, ogChoose, ogFirstRows, ogAllRows, ogRule };
enum TConnectAs { caNormal, caSYSDBA };

// One occurrence of ":name" in a text. Position is the index of the colon;
// Length covers the colon and the name; Name is as written (no colon).
struct TOracleVariableRef {
    int Position = 0;
    int Length = 0;
    QString Name;
};

// Every occurrence of a variable in the text, in text order. A name starts
// with a letter and goes on with letters, digits, "_", "$" and "#"; a
// colon followed by a digit is a positional variable (":1"). "::" is no
// variable at all (both colons are skipped).
QList<TOracleVariableRef> FindVariableRefs(const QString &sql);

// The bind variables of a text as the library lists them: names without
// the colon, upper-cased, in order of first occurrence, each once unless
// includeDuplicates.
QStringList FindVariables(const QString &sql, bool includeDuplicates = false);

// The text with comments and blanks at the start removed (comments, quoted
// text and line breaks inside are kept).
QString SkipLeadingCommentsAndBlanks(const QString &sql);

// The first words of a statement, upper-cased, comments skipped (at most
// count words; a word is a run of letters, digits, "_", "$", "#").
QStringList LeadingWords(const QString &sql, int count);

// An anonymous block (DECLARE or BEGIN first) or the definition of a stored
// PL/SQL unit (CREATE [OR REPLACE] PROCEDURE, FUNCTION, PACKAGE, TRIGGER,
// TYPE, LIBRARY, JAVA).
bool IsPlSqlText(const QString &sql);
// Only the definition of a stored unit: its ":new"/":old" and other colons
// belong to the unit's code and are no bind variables of the statement.
bool IsPlSqlUnitDefinition(const QString &sql);
