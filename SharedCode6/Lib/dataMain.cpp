#include "SharedCode6/Lib/dataMain.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <cmath>

TdmMain *dmMain = nullptr;

namespace {
std::unique_ptr<TOracleSessionEx> MakeMainSession()
{
    auto session = std::make_unique<TOracleSessionEx>();
    session->SetDesignConnection(true);
    session->Preferences().TrimStringFields = false;
    session->SetRollbackOnDisconnect(true);
    session->SetOptimizerGoal(ogChoose);
    session->SetMessageTable(QStringLiteral("dict_messages"));
    session->SetStatementCache(true);
    session->SetStatementCacheSize(40);
    session->SetDebug(false);
    session->SetDebugChild(false);
    return session;
}

// The current local date-time counted in days since 30.12.1899, as the
// session seed has always been derived from it.
double NowInDays()
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime localNow(now.date(), now.time()); // local wall clock, no zone shift
    return double(epoch.msecsTo(localNow)) / 86400000.0;
}
} // namespace

TdmMain::TdmMain() : m_session(MakeMainSession()), ossnMain(m_session.get())
{
    m_session->AfterLogOn = [this](TOracleSession &sender) { ossnMainAfterLogOn(sender); };
    if (!dmMain)
        dmMain = this;
    DataModuleCreate();
}

TdmMain::~TdmMain()
{
    if (dmMain == this)
        dmMain = nullptr;
}

void TdmMain::DataModuleCreate()
{
    ossnMain->SetLogonUsername(QString());
    ossnMain->SetLogonPassword(QString());
    ossnMain->SetLogonDatabase(QString());
    ossnMain->SetConnected(false);
}

void TdmMain::ossnMainAfterLogOn(TOracleSession &sender)
{
    auto *session = dynamic_cast<TOracleSessionEx *>(&sender);
    if (!session || !session->Connected())
        return;

    session->ExecSQLWithResult(QStringLiteral("alter session set nls_sort=UKRAINIAN"));
    session->ExecSQLWithResult(QStringLiteral("alter session set nls_date_language=UKRAINIAN"));
    session->ExecSQLWithResult(QStringLiteral("alter session set NLS_TERRITORY = UKRAINE"));
    session->ExecSQLWithResult(QStringLiteral("alter session set nls_date_format='dd.mm.yyyy hh24:mi:ss'"));

    // Trace file named after the user and the minute of logon, and a
    // per-session seed for the server's random generator. Nice to have:
    // nothing of it may stop a logon.
    try {
        QRandomGenerator random(quint32(QDateTime::currentMSecsSinceEpoch()));
        const double bound = std::trunc(NowInDays() * 2147483647.0);
        // dbms_random takes a binary_integer: the seed stays below 2^31 - 1.
        const qint64 limit = qint64(std::min(bound, 2147483647.0));
        const qint64 seed = limit > 0 ? qint64(random.bounded(quint64(limit))) : 0;
        session->ExecSQLWithResult(
            QStringLiteral("begin\r"
                           "  execute immediate 'alter session set tracefile_identifier='||user||'_'||to_char(sysdate, "
                           "'yyyymmddhh24mi');\r"
                           "  dbms_random.initialize(:Seed);\r"
                           "end;"),
            {QVariant(int(seed))});
    } catch (...) {
    }

    if (session->SQLTrace() == stTrue)
        session->ExecSQLWithResult(
            QStringLiteral("alter session set events '10046 trace name context forever, level 12'"));
}
