// The server's own views: DUAL, the V$ views, the USER_/ALL_/DBA_ views
// and the few others the program and patch scripts read.
//
// Each view is a temporary table of the session's connection, filled just
// before a statement that names it runs: the V$ views from the instance
// (live sessions, parameters, the control file's files), the dictionary
// views from the dictionary tables in SYSTEM.DBF, as the session's user
// sees them. V$X and V_$X (also as SYS.V_$X) are the same view.
#pragma once

#include "XeStandin/XeCatalog.h"

#include <QList>
#include <QString>

namespace xe {

class XeServerSession;

struct XeRelColumn {
    QString Name;
    XeKind Kind = XeKind::String;
    int CharLength = 0; // CHAR(n): n, its values blank-padded to n
    // A whole-number column whose values are always 64-bit SQLite integers
    // (NUMBER(p) with p <= 18): SQLite's own order is exact for it.
    bool Narrow = false;
    int Scale = -1;     // TIMESTAMP and INTERVAL: the time scale of the type (XeTime.h)
    int Digits = 0;     // narrow: at most this many digits (NUMBER(p): p), else 0
};

struct XeDictView {
    QString Name; // canonical: V$SESSION, USER_TABLES, DUAL, ...
    QList<XeRelColumn> Columns;
};

namespace XeDictionary {

// The view called name (upper-case, without owner), or null.
const XeDictView *Find(const QString &name);
// Whether name (upper-case, without owner) is one of the server's views.
bool IsServerView(const QString &name);
// Its temporary table, quoted for SQLite.
QString TempTable(const XeDictView &view);
// Creates (once per connection) and fills the view's table.
void Materialize(XeServerSession &session, const XeDictView &view);

} // namespace XeDictionary

} // namespace xe
