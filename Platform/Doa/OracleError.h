// The error of the Oracle access layer.
//
// Every failure that Oracle (here: the XE stand-in) answers, and the few the
// client itself detects the way Oracle's client does (a bind variable left
// unbound, a call on a session that is not connected), reach the program as
// EOracleError with the Oracle error number. The message reads as Oracle
// prints it, "ORA-nnnnn: text" (five digits), unless the session's message
// table turned a constraint violation into the product's own text; the code
// stays the Oracle number either way.
//
// Owned by Platform/Doa.
#pragma once

#include "Platform/Vcl/SysUtils.h"

class EOracleError : public Exception {
public:
    // Message "ORA-%05d: text".
    EOracleError(int errorCode, const QString &text);

    // An error whose message is given whole (a translated constraint
    // violation, or a message the server already formatted).
    static EOracleError WithMessage(int errorCode, const QString &message);

    int ErrorCode() const { return m_errorCode; }

private:
    struct Whole {};
    EOracleError(Whole, int errorCode, const QString &message);

    int m_errorCode;
};

// "ORA-%05d: text".
QString OracleErrorText(int errorCode, const QString &text);
