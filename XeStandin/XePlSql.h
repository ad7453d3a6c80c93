// The stand-in's PL/SQL: anonymous blocks and stored procedures, functions
// and packages, interpreted statement by statement.
//
// What runs: blocks with declarations (variables, constants, %TYPE and
// %ROWTYPE, cursors with parameters, exceptions with EXCEPTION_INIT, local
// procedures and functions with forward declarations, TYPE ... IS RECORD,
// TABLE OF ... [INDEX BY], VARRAY and SUBTYPE), SQL statements (SELECT ...
// [BULK COLLECT] INTO, DML with RETURNING ... [BULK COLLECT] INTO variables
// (FORALL gathering the rows of every iteration), COMMIT,
// ROLLBACK, SAVEPOINT, ...) with the block's variables as binds, assignments
// to variables, record fields, collection elements and host variables
// (:name), IF/ELSIF/ELSE, CASE, LOOP/WHILE/FOR (numeric ranges, cursors,
// queries), FORALL (ranges, INDICES OF, VALUES OF) with SQL%BULK_ROWCOUNT
// and SAVE EXCEPTIONS (SQL%BULK_EXCEPTIONS, then ORA-24381), whole records
// in INSERT ... VALUES r and UPDATE ... SET ROW = r,
// EXIT/CONTINUE [WHEN], OPEN/FETCH [BULK COLLECT ... LIMIT]/CLOSE,
// cursor variables (SYS_REFCURSOR, REF CURSOR [RETURN ...]) opened FOR a
// query or FOR a dynamic text USING binds, assigned, passed as parameters and
// returned by functions, sharing the cursor they point to (ORA-01001 when
// they point nowhere, ORA-06504 for a row that does not fit),
// SQL%ROWCOUNT and the cursor attributes, EXECUTE IMMEDIATE (INTO, BULK
// COLLECT INTO, USING), SQLERRM of a code, CHAR(n) variables blank-padded,
// calls of stored and local units with positional and named arguments (IN,
// OUT, IN OUT, defaults; records and collections passed whole), RAISE,
// RAISE_APPLICATION_ERROR, exception handlers with SQLCODE/SQLERRM, and the
// built-in packages DBMS_OUTPUT, DBMS_RANDOM (seeding), DBMS_LOB (temporary
// LOBs, APPEND, WRITEAPPEND, WRITE, TRIM; GETLENGTH, SUBSTR, INSTR through
// SQL), DBMS_UTILITY.COMPILE_SCHEMA, DBMS_STATS gathering, DBMS_LOCK.SLEEP
// and DBMS_APPLICATION_INFO. Expressions are evaluated by the SQL engine;
// what only PL/SQL knows (elements and methods of collections, the block's
// functions) it asks back through XeVariables::Evaluate. AND and OR over
// such calls are decided left to right, as PL/SQL does.
// Collections are values: nested tables and varrays are null until
// constructed (ORA-06531), subscripts are checked (ORA-06532, ORA-06533),
// a missing element is NO_DATA_FOUND. Nested tables of scalars answer
// MEMBER OF, SUBMULTISET OF, IS [NOT] A SET, IS [NOT] EMPTY and CARDINALITY
// and make new ones with MULTISET UNION / INTERSECT / EXCEPT [ALL |
// DISTINCT] and SET(); TABLE() of a collection needs SQL collection types
// and is refused with ORA-03001. Collections may hold collections and
// records, records may hold records and collections: v(i)(j), v(i).f(j),
// r.a.b and their methods (v(i).EXTEND, r.f.COUNT) read and write through
// every level; copies are values all the way down.
// Trigger bodies run here too (XeTrigger), with NEW and OLD as records.
// Anything else (object types, cursor variables inside records or
// collections, GOTO, RETURNING of dynamic SQL, ...) is refused with
// ORA-06550 / PLS-00999 naming it, before the block runs.
// PRAGMA AUTONOMOUS_TRANSACTION in a procedure, function (standalone,
// packaged, local), trigger or top-level block gives it a transaction of
// its own (XeAutonomous); elsewhere PLS-00710. As in Oracle 10g, FORALL may not name fields
// of an element (PLS-00436) and a block's functions are not callable from
// its SQL (PLS-00231).
//
// Stored functions SQL calls (xe_call, see XeFunctions) run here through
// CallSqlFunction: a function called from a query may not change data
// (ORA-14551), none called from SQL may commit, roll back or run DDL
// (ORA-14552; XeServerSession keeps that count), and an error leaving one
// carries Oracle's ORA-06512 lines of the stored units it passed.
//
// Like Oracle, a block is checked before it runs: a call of a unit that does
// not exist, or a static SQL statement on a table that does not exist, fails
// the whole block with ORA-06550 and nothing of it runs.
#pragma once

#include "XeStandin/XeCatalog.h"
#include "XeStandin/XeSession.h"
#include "XeStandin/XeSqlAst.h"
#include "XeStandin/XeSqlTranslator.h"

#include <QHash>
#include <QString>
#include <memory>

namespace xe {

class XeServerSession;

namespace plsql {

// An anonymous block or the definition of a stored unit.
bool IsPlSqlText(const QString &text);

struct Unit;
struct Frame;

class Engine {
public:
    explicit Engine(XeServerSession &session);
    ~Engine();

    // Runs an anonymous block, or compiles and stores a unit definition.
    XeResult RunText(const QString &text, QList<XeBind> *binds);
    // CALL name(args): a procedure call outside a block.
    XeResult RunCall(const sql::ExprP &call, const QString &source, QList<XeBind> *binds);

    // A stored function SQL calls by parts (see XeTranslatorHost::StoredFunction).
    bool SqlFunction(const QStringList &parts, int argc, XeStoredFunction &out);
    // Runs it for one row of SQL: arguments in SQLite's form with their
    // kinds. An error leaving it carries the ORA-06512 lines of the units
    // it passed through.
    QVariant CallSqlFunction(const QString &key, const QList<XeKind> &kinds, const QVariantList &args);

    // Runs a trigger for one row (NEW and OLD; a BEFORE row trigger may
    // change newRow) or for the statement (both null). event: INSERT,
    // UPDATE or DELETE. Errors carry ORA-04088 naming the trigger.
    void FireTrigger(const XeTriggerDef &trigger, const XeTableDef &table, const QString &event,
                     QHash<QString, QVariant> *newRow, const QHash<QString, QVariant> *oldRow);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace plsql
} // namespace xe
