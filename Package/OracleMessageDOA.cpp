/*
 * Decides whether an exception stands for an Oracle error and gets its number, taking the number
 * from the exception object where the class has one and parsing the message text otherwise.
 */
#include "Package/OracleMessageDOA.h"

#include "Platform/Doa/OracleError.h"
#include "Platform/Vcl/DB.h"

bool IsOracleDatabaseError(const std::exception &e)
{
    const Exception *ex = nullptr;
    if (auto *db = dynamic_cast<const EDatabaseError *>(&e))
        ex = db;
    else if (auto *ora = dynamic_cast<const EOracleError *>(&e))
        ex = ora;
    return ex && ex->Message().contains(QLatin1String("ORA-"));
}

bool GetOracleErrorCode(const std::exception &e, int &code)
{
    code = 0;
    if (auto *ex = dynamic_cast<const TOracleErrorEx *>(&e)) {
        code = ex->ErrorCode;
        return true;
    }
    if (auto *ora = dynamic_cast<const EOracleError *>(&e)) {
        code = ora->ErrorCode();
        return true;
    }
    if (!IsOracleDatabaseError(e))
        return false;
    // The cast holds because the test above succeeds only for two classes that derive from
    // Exception.
    const QString &message = static_cast<const Exception &>(e).Message();
    const QString digits = message.mid(message.indexOf(QLatin1String("ORA-")) + 4, 5);
    // mid returns fewer characters when the message ends early, so the length is tested as well as
    // the digits: "ORA-12" fails here.
    bool ok = digits.size() == 5;
    for (QChar c : digits)
        ok = ok && c.isDigit();
    if (!ok)
        return false;
    code = digits.toInt();
    return true;
}

bool IsOracleErrorText(const QString &message)
{
    return message.startsWith(QLatin1String("ORA-"));
}
