// OracleMessageDOA: recognising Oracle errors and taking their code out.
//
// An Oracle error reaches the program as EOracleError (the access layer's,
// with the number), as a database error whose message holds an "ORA-"
// text, or as the program's own TOracleErrorEx. EOracleError counts as a
// database error here, as it descends from one in the access library the
// program was written against.
//
// Owner: the component package (Package/).
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QString>
#include <exception>

class TOracleErrorEx : public Exception {
public:
    TOracleErrorEx(const QString &message, int errorCode) : Exception(message), ErrorCode(errorCode) {}
    // The Oracle error number (1033 for ORA-01033).
    qint32 ErrorCode;
};

// A database error (EDatabaseError or EOracleError) whose message contains
// "ORA-".
bool IsOracleDatabaseError(const std::exception &e);

// code is cleared first. A TOracleErrorEx gives its ErrorCode, an
// EOracleError its code, a database error with "ORA-" the number written by
// the five characters after the first "ORA-" (so "ORA-01033: ..." gives
// 1033). Answers false otherwise, and also when those five characters are
// not a number (code stays 0).
bool GetOracleErrorCode(const std::exception &e, int &code);

// The text's first four characters are "ORA-".
bool IsOracleErrorText(const QString &message);
