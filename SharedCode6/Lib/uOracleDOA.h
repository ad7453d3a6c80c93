// uOracleDOA: free-standing query helpers over the Oracle access layer: a
// single-row value query, a query opener and the variable type chosen for a
// value, with the three errors of the single-row query.
//
// Owner: the data access work (SharedCode6/Lib). The engine, the backup and
// the preferences call these.
#pragma once

#include "Platform/Doa/OracleQuery.h"
#include "Platform/Vcl/SysUtils.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>

class TOracleSession;

class ECantOpenOraQuery : public Exception {
public:
    using Exception::Exception;
};
class ESQLReturnsNoRows : public Exception {
public:
    using Exception::Exception;
};
class ESQLReturnsMoreThanOneRow : public Exception {
public:
    using Exception::Exception;
};

// The variable type used for a value: 3 for integers of one, two and four
// bytes (signed or unsigned), 4 for single and double floats, 12 for a date
// or date-time, 5 (string) for everything else. No value is ever given type
// 1 (substitution): a value is always bound, never pasted into the SQL.
int VariantToOracleType(const QVariant &value);

// Creates a scrollable query on session with sql as its text, declares the
// variables (names i with values i; none when the first name is empty),
// executes it and hands it over open on its first row. Oracle errors
// propagate; the query is freed first.
std::unique_ptr<TOracleQuery> OraQueryOpen(const QString &sql, const QStringList &variableNames,
                                           const QVariantList &values, TOracleSession *session);

// Runs a query that must return exactly one row and answers the named
// column (one field name) or a QVariantList with one element per field name.
// Raises ESQLReturnsNoRows / ESQLReturnsMoreThanOneRow; Oracle errors
// propagate.
QVariant OraQueryGetValue(const QString &sql, const QStringList &fieldNames, const QStringList &variableNames,
                          const QVariantList &values, TOracleSession *session);
