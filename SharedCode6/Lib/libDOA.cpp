/*
 * Runs small checks against an Oracle instance and saves cached dataset changes. A save goes from
 * SaveDataSets to ApplyDataSets, which defers the suspected constraints, applies the changes,
 * switches the constraints back to immediate so that the database checks them, and then commits if
 * asked. ApplyDataSets lets errors through, after a rollback for Oracle ones, while SaveDataSets
 * turns them into a dialog and a false result, except for a silent abort.
 */
#include "SharedCode6/Lib/libDOA.h"

#include "Package/OracleMessageDOA.h"
#include "Package/OracleSessionEx.h"
#include "Package/cDictDataSet.h"
#include "SharedCode6/Lib/libDialogs.h"
#include "SharedCode6/Lib/libErrorDlg.h"
#include "Platform/Doa/OracleError.h"
#include "Platform/Doa/OracleQuery.h"

#include <memory>

namespace {
// Ten capital letters that name no account: the probe only wants to know how
// the instance refuses it.
const QString ProbeAccount = QStringLiteral("NOSUCHUSER");

} // namespace

bool OracleObjectExists(TOracleSession *session, const QString &objectName)
{
    if (!session || !session->Connected())
        return false;
    auto query = std::make_unique<TOracleQuery>(session);
    // The exists test makes the count 0 or 1 whatever the number of matches: a package and its
    // body share one name in user_objects and still give 1. A plain count would give 2 and fail
    // the comparison below.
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
        // Only code 1033 gives false. A refusal such as ORA-01017, invalid user name or password,
        // comes from an open instance and gives true.
        return !(GetOracleErrorCode(e, code) && code == 1033);
    }
    return true;
}

// --- saving datasets ------------------------------------------------------------

namespace {

TOracleSessionEx &DeferralSession(TOracleDataSetEx &dataSet)
{
    // A dataset without a session ends in the exception too, since casting a null pointer gives
    // null.
    auto *session = dynamic_cast<TOracleSessionEx *>(dataSet.Session());
    if (!session)
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    return *session;
}

QList<TOracleDataSet *> Plain(const QList<TOracleDataSetEx *> &dataSets)
{
    QList<TOracleDataSet *> out;
    for (TOracleDataSetEx *d : dataSets)
        out << d;
    return out;
}

} // namespace

void SetConstraintsDeferred(const QList<TOracleDataSetEx *> &dataSets, bool deferred)
{
    for (TOracleDataSetEx *dataSet : dataSets) {
        auto *dict = dynamic_cast<TDictDataSet *>(dataSet);
        // Datasets without deferrable items are passed over before DeferralSession is called, so
        // their session may be of another class.
        if (!dict || !dict->DictionaryInfo() || !dict->DictionaryInfo()->HasDeferrableItems())
            continue;
        const TDictionaryInfoComponent &info = *dict->DictionaryInfo();
        TSuspectedList items;
        for (const TSuspectedList *list : {&info.ApplySuspectedErrorsList(), &info.CheckSuspectedErrorsList()})
            for (int i = 0; i < list->Count(); ++i)
                if (list->Items(i)->Deferrable) {
                    auto clone = list->Items(i)->Clone();
                    items.Add(clone); // an equal item is switched once
                }
        TOracleSessionEx &session = DeferralSession(*dataSet);
        const QString sql = deferred ? QStringLiteral("begin set_constraint_deferred(:constraint_name); end;")
                                     : QStringLiteral("begin set_constraint_immediate(:constraint_name); end;");
        for (int i = 0; i < items.Count(); ++i)
            session.ExecSQLWithResult(sql, {items.Items(i)->ConstraintName});
    }
}

bool ApplyDataSets(const QList<TOracleDataSetEx *> &dataSets, bool commit)
{
    if (dataSets.isEmpty())
        return false;
    TOracleSession *session = dataSets.first()->Session();
    SetConstraintsDeferred(dataSets, true);
    try {
        // Two levels keep the order on failure: the inner handler first rolls back an Oracle
        // error, then the outer one defers the constraints again, and the original error goes on
        // to the caller.
        try {
            ApplySessionUpdates(Plain(dataSets), false);
            // Switching back to immediate is when the database checks what
            // was deferred (ORA-02291 / ORA-02292).
            SetConstraintsDeferred(dataSets, false);
            // A violated constraint raises in the switch above, so the commit is reached only when
            // the check has passed.
            if (commit)
                CommitSessionUpdates(Plain(dataSets));
        } catch (const Exception &e) {
            if (IsOracleErrorText(e.Message()) && session)
                session->Rollback();
            throw;
        }
    } catch (...) {
        // Deferred is the constraints' state between saves. When that
        // switch fails too, the first error is the one worth reporting.
        try {
            SetConstraintsDeferred(dataSets, true);
        } catch (...) {
        }
        throw;
    }
    SetConstraintsDeferred(dataSets, true);
    return true;
}

bool SaveDataSets(const QList<TOracleDataSetEx *> &dataSets, bool commit)
{
    try {
        return ApplyDataSets(dataSets, commit);
    } catch (const EAbort &) {
        // Caught ahead of the general handler, so that a silent abort shows no dialog.
        throw;
    } catch (const Exception &e) {
        // The list is not empty here, because ApplyDataSets returns false for an empty one without
        // raising. This rollback covers other errors as well, whereas ApplyDataSets rolls back
        // only for "ORA-" ones.
        if (TOracleSession *session = dataSets.first()->Session()) {
            try {
                session->Rollback();
            } catch (const Exception &) {
                // A session that cannot roll back has nothing left to keep.
            }
        }
        if (IsOracleErrorText(e.Message()))
            ShowErrorDialog(QStringLiteral("Помилка"), QStringLiteral("TVL-0002. Помилка збереження в базу даних."),
                            e.Message());
        else
            ShowMessageDialog(e.Message(), mtError, {mbOK});
        return false;
    }
}

bool HasAtMostOneRecord(TDataSet *dataSet)
{
    if (!dataSet || !dataSet->Active())
        return false;
    dataSet->DisableControls();
    // The handlers are taken out so that moving the cursor does not run them. Restore puts them
    // back and enables the controls again even if a move throws.
    const TDataSet::TDataSetNotifyEvent before = std::exchange(dataSet->BeforeScroll, nullptr);
    const TDataSet::TDataSetNotifyEvent after = std::exchange(dataSet->AfterScroll, nullptr);
    struct Restore {
        TDataSet *d;
        const TDataSet::TDataSetNotifyEvent &before, &after;
        ~Restore()
        {
            d->BeforeScroll = before;
            d->AfterScroll = after;
            d->EnableControls();
        }
    } restore{dataSet, before, after};
    dataSet->First();
    dataSet->Next();
    // After First and one Next, Eof is true for zero or one record and false for two or more.
    const bool atEnd = dataSet->Eof();
    dataSet->First();
    return atEnd;
}
