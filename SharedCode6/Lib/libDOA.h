// libDOA: Oracle helpers of the program: whether an object exists in the
// connected schema and whether the local instance is open.
//
// Owner: the data access work (SharedCode6/Lib).
#pragma once

#include <QString>

class TOracleSession;

// Whether the connected schema owns an object of that name (compared in
// upper case). False for a missing or disconnected session, without a call
// to the server. Oracle errors propagate.
bool OracleObjectExists(TOracleSession *session, const QString &objectName);

// False only when the local default instance answers that it is starting up
// or shutting down (ORA-01033); a refused logon means it is open.
bool IsDatabaseOpen();
