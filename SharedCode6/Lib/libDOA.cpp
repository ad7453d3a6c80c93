#include "SharedCode6/Lib/libDOA.h"

#include "Package/OracleSessionEx.h"
#include "Platform/Doa/OracleError.h"
#include "Platform/Doa/OracleQuery.h"

#include <memory>

namespace {
// Ten capital letters that name no account: the probe only wants to know how
// the instance refuses it.
const QString ProbeAccount = QStringLiteral("NOSUCHUSER");

// The Oracle error number of an access-layer error, or of a message holding
// "ORA-nnnnn"; false (code 0) for anything else.
bool OracleErrorCodeOf(const Exception &error, int &code)
{
    code = 0;
    if (const auto *oracle = dynamic_cast<const EOracleError *>(&error)) {
        code = oracle->ErrorCode();
        return true;
    }
    const QString &message = error.Message();
    const int at = message.indexOf(QStringLiteral("ORA-"));
    if (at < 0)
        return false;
    code = message.mid(at + 4, 5).toInt();
    return true;
}
} // namespace

bool OracleObjectExists(TOracleSession *session, const QString &objectName)
{
    if (!session || !session->Connected())
        return false;
    auto query = std::make_unique<TOracleQuery>(session);
    query->SetSQL(QStringLiteral("begin\n"
                                 "  select count(1)\n"
                                 "  into   :V_IS_ORACLE_OBJECT_EXISTS\n"
                                 "  from   dual\n"
                                 "  where  exists (select 1\n"
                                 "           from   user_objects uo\n"
                                 "           where  uo.object_name = upper(:ORACLE_OBJECT_NAME));\n"
                                 "end;"));
    query->DeclareVariable(QStringLiteral("V_IS_ORACLE_OBJECT_EXISTS"), otInteger);
    query->DeclareVariable(QStringLiteral("ORACLE_OBJECT_NAME"), otString);
    query->SetVariable(QStringLiteral("ORACLE_OBJECT_NAME"), objectName);
    query->Execute();
    const QVariant found = query->GetVariable(QStringLiteral("V_IS_ORACLE_OBJECT_EXISTS"));
    return !found.isNull() && found.toLongLong() == 1;
}

bool IsDatabaseOpen()
{
    auto probe = std::make_unique<TOracleSessionEx>();
    probe->SetLogonUsername(ProbeAccount);
    probe->SetLogonPassword(ProbeAccount);
    probe->SetLogonDatabase(QString());
    try {
        probe->LogOn();
    } catch (const Exception &e) {
        int code = 0;
        return !(OracleErrorCodeOf(e, code) && code == 1033);
    }
    return true;
}
