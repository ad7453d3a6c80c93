// The stand-in's PL/SQL: anonymous blocks and stored procedures, functions
// and packages, interpreted statement by statement.
//
// What runs: blocks with declarations (variables, constants, %TYPE and
// %ROWTYPE, cursors with parameters, exceptions with EXCEPTION_INIT), SQL
// statements (SELECT ... INTO, DML, COMMIT, ROLLBACK, SAVEPOINT, ...) with
// the block's variables as binds, assignments to variables, record fields
// and host variables (:name), IF/ELSIF/ELSE, CASE, LOOP/WHILE/FOR (numeric
// ranges, cursors, queries), EXIT/CONTINUE [WHEN], OPEN/FETCH/CLOSE,
// SQL%ROWCOUNT and the cursor attributes, EXECUTE IMMEDIATE (INTO, USING),
// calls of stored units with positional and named arguments (IN, OUT, IN
// OUT, defaults), RAISE, RAISE_APPLICATION_ERROR, exception handlers with
// SQLCODE/SQLERRM, and the built-in packages DBMS_OUTPUT, DBMS_RANDOM
// (seeding), DBMS_UTILITY.COMPILE_SCHEMA, DBMS_STATS gathering, DBMS_LOCK.SLEEP
// and DBMS_APPLICATION_INFO. Expressions are evaluated by the SQL engine.
// Anything else (collections, local subprograms, triggers, object types,
// BULK COLLECT, FORALL, GOTO, autonomous transactions, ...) is refused with
// ORA-06550 / PLS-00999 naming it, before the block runs.
//
// Like Oracle, a block is checked before it runs: a call of a unit that does
// not exist, or a static SQL statement on a table that does not exist, fails
// the whole block with ORA-06550 and nothing of it runs.
#pragma once

#include "XeStandin/XeSession.h"
#include "XeStandin/XeSqlAst.h"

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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace plsql
} // namespace xe
