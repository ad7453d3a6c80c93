// libDOA: Oracle helpers of the program: whether an object exists in the
// connected schema, whether the local instance is open, and saving the
// cached changes of datasets with their suspected constraints deferred.
//
// Owner: the data access work (SharedCode6/Lib).
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QList>
#include <QString>

class TOracleSession;
class TOracleDataSetEx;
class TDataSet;

// A dataset's session is not the program's session class.
class EInvalidCast : public Exception {
public:
    using Exception::Exception;
};

// Whether the connected schema owns an object of that name (compared in
// upper case). False for a missing or disconnected session, without a call
// to the server. Oracle errors propagate.
bool OracleObjectExists(TOracleSession *session, const QString &objectName);

// False only when the local default instance answers that it is starting up
// or shutting down (ORA-01033); a refused logon means it is open.
bool IsDatabaseOpen();

// Switches the deferrable suspected constraints of every TDictDataSet among
// dataSets (apply list first, then check list, each constraint once) to
// deferred or immediate checking through its session, which must be a
// TOracleSessionEx (else EInvalidCast). Errors propagate.
void SetConstraintsDeferred(const QList<TOracleDataSetEx *> &dataSets, bool deferred);

// Applies the cached changes of the datasets (all on the first one's
// session) with the suspected constraints deferred, checks them by
// switching to immediate, and with commit commits and forgets the changes.
// An error whose message begins with "ORA-" rolls the session back first;
// every error propagates. The constraints are deferred again in any case.
// False (and nothing done) for no datasets.
bool ApplyDataSets(const QList<TOracleDataSetEx *> &dataSets, bool commit);

// ApplyDataSets that reports instead of raising: after an error the session
// is rolled back and the user sees "TVL-0002. Помилка збереження в базу
// даних." with the Oracle text as details (an "ORA-" error) or the message
// itself; the answer is false. A silent abort (EAbort) propagates.
bool SaveDataSets(const QList<TOracleDataSetEx *> &dataSets, bool commit);

// The dataset is open and has no more than one record. Looks without
// controls and scroll events; ends on the first record.
bool HasAtMostOneRecord(TDataSet *dataSet);
