// MERGE of the stand-in: done as an UPDATE of the target rows the source
// matches, then an INSERT of the source rows that match none, in the one
// call (so a failure undoes both). The columns of the ON condition cannot be
// set (ORA-38104, as Oracle), which makes the two steps see the same match;
// a target row matched by several source rows fails with ORA-30926.
// Owned by the XE stand-in (XeStandin/).
#pragma once

#include "XeStandin/XeSession.h"
#include "XeStandin/XeSqlAst.h"

namespace xe {

class XeServerSession;
class XeVariables;

XeResult RunMerge(XeServerSession &s, const sql::Stmt &merge, const QString &source, QList<XeBind> *binds,
                  const XeVariables *vars);

} // namespace xe
