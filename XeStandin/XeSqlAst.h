// The parsed form of the SQL and PL/SQL the stand-in runs.
//
// The parser (XeSqlParser) builds these trees; the translator (XeSqlTranslator)
// turns SQL trees into SQLite statements, the DDL runner (XeDdl) and the
// PL/SQL interpreter (XePlSql) walk the rest. Names are kept as Oracle sees
// them: unquoted names upper-cased, quoted ones as written.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace xe::sql {

struct Expr;
struct Select;
struct WindowSpec;
struct Stmt;
using ExprP = std::shared_ptr<Expr>;
using SelectP = std::shared_ptr<Select>;
using StmtP = std::shared_ptr<Stmt>;

struct Expr {
    enum Kind {
        Null,
        Number,     // Text: the literal
        String,     // Text: the value
        Bind,       // Text: name without the colon
        Name,       // Parts: a, t.a, s.t.a, seq.NEXTVAL, rec.field
        Star,       // Parts: qualifier (may be empty)
        Func,       // Parts: function name parts; Args; Distinct; StarArg (count(*)); ArgNames for PL/SQL calls
        Unary,      // Text: "-", "+", "PRIOR", "CONNECT_BY_ROOT"; A
        Binary,     // Text: "+", "-", "*", "/", "||"; A, B
        Compare,    // Text: "=", "<>", "<", ">", "<=", ">="; A, B
        And,        // A, B
        Or,         // A, B
        Not,        // A
        Like,       // A LIKE B [ESCAPE C]; Negated
        IsNull,     // A; Negated
        Between,    // A BETWEEN B AND C; Negated
        InList,     // A IN (Args); Negated
        InQuery,    // A IN (Query); Negated; Args holds a row value's items when A is null
        Exists,     // Query
        Case,       // A: operand of a simple CASE (or null); Args: when, then, when, then...; B: else
        Subquery,   // Query
        CursorAttr, // Parts: cursor name ("SQL" for the implicit one); Text: ROWCOUNT, FOUND, NOTFOUND, ISOPEN
        XmlAggText, // xmlagg(xmlelement(name, A)).extract('//text()').getStringVal(): the text of every A, joined
        Boolean,    // PL/SQL TRUE / FALSE: Text "TRUE" or "FALSE"
        RowValue,   // (a, b, ...) on the left of IN or of a comparison: Args
        DateLiteral, // DATE 'yyyy-mm-dd' / TIMESTAMP '...': Text
        IntervalLiteral // INTERVAL '...' field [TO field]: Parts {"YM"} with Text the months, or {"DS"} with Text the seconds
    };

    Kind K = Null;
    QString Text;
    QStringList Parts;
    QList<ExprP> Args;
    QStringList ArgNames; // "" for a positional argument
    QStringList Member;   // PL/SQL: fields after an element, v(i).field; "" for a further subscript, v(i)(j)
    QList<QList<ExprP>> MemberArgs; // PL/SQL: for each Member entry, the arguments of a "" entry
    ExprP A, B, C;
    SelectP Query;
    std::shared_ptr<WindowSpec> Over; // an analytic function's OVER (...)
    bool Negated = false;
    bool Distinct = false;
    bool StarArg = false;
    bool OuterJoin = false; // a column followed by (+)
    int Pos = 0;            // source span in the statement text
    int End = 0;
    int Line = 1;
    int Col = 1;
};

struct SelectItem {
    ExprP E; // null for a star item
    bool Star = false;
    QString StarQualifier; // t in t.* (empty for *)
    QString Alias;         // "" when none
    bool AliasQuoted = false;
    int Pos = 0;
    int End = 0;
};

struct FromItem;
using FromItemP = std::shared_ptr<FromItem>;

struct FromItem {
    enum Kind { Table, Subquery, Join } K = Table;
    QStringList Name; // [schema.]name
    SelectP Query;
    QString Alias;
    // Join: Left JOIN Right ON On / USING (Using)
    FromItemP Left, Right;
    QString JoinType; // "INNER", "LEFT", "RIGHT", "FULL", "CROSS"
    ExprP On;
    QStringList Using;
    int Pos = 0;
};

struct OrderItem {
    ExprP E;
    bool Desc = false;
    int Nulls = 0; // 0 default, 1 first, 2 last
};

// OVER (PARTITION BY ... ORDER BY ... frame) of an analytic function.
struct WindowSpec {
    QList<ExprP> PartitionBy;
    QList<OrderItem> OrderBy;
    QString Frame; // "ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW" and the like, or ""
};

struct Select {
    // WITH name AS (query), ...: the named queries this query may read.
    QList<std::pair<QString, SelectP>> With;
    bool Distinct = false;
    QList<SelectItem> Items;
    QList<ExprP> Into; // PL/SQL: select ... into targets
    bool BulkInto = false; // PL/SQL: select ... bulk collect into collections
    QList<FromItemP> From;
    ExprP Where;
    QList<ExprP> GroupBy;
    // GROUP BY with ROLLUP, CUBE or GROUPING SETS: the grouping sets it
    // stands for (GroupBy then holds each of their expressions once);
    // empty for a plain GROUP BY.
    QList<QList<ExprP>> GroupingSets;
    ExprP Having;
    // A parenthesised query block used as the first member of a compound.
    SelectP Inner;
    // Further members: "UNION", "UNION ALL", "MINUS", "INTERSECT".
    QList<std::pair<QString, SelectP>> Compound;
    QList<OrderItem> OrderBy;
    bool ForUpdate = false;
    bool NoWait = false; // FOR UPDATE NOWAIT: a held lock fails at once
    bool ConnectBy = false;
    ExprP StartWith;    // START WITH condition (null: every row starts a tree)
    ExprP ConnectByCond; // CONNECT BY condition (PRIOR is a Unary "PRIOR")
    bool NoCycle = false;
    bool OrderSiblings = false; // ORDER SIBLINGS BY: OrderBy orders the children of each row
    int Pos = 0;
    int End = 0;
};

// A column of CREATE TABLE / ALTER TABLE ADD / MODIFY.
struct TypeSpec {
    QString Name; // VARCHAR2, NUMBER, DATE, CLOB, BLOB, CHAR, RAW, ...
    int Length = -1;
    int Precision = -1;
    int Scale = -1;
    bool Given() const { return !Name.isEmpty(); }
};

struct ConstraintSpec {
    QString Name;       // "" when unnamed
    QString Type;       // "P", "U", "R", "C", "NOTNULL", "NULL"
    QStringList Columns;
    QStringList RefTable; // [schema.]table
    QStringList RefColumns;
    QString DeleteRule; // "NO ACTION", "CASCADE", "SET NULL"
    ExprP Check;
    QString CheckText;
    bool Deferrable = false;
    bool InitiallyDeferred = false;
    bool Disabled = false;
    QString IndexTablespace;
};

struct ColumnSpec {
    QString Name;
    TypeSpec Type;
    ExprP Default;
    QString DefaultText;
    bool HasDefault = false;
    QList<ConstraintSpec> Constraints; // inline ones
    QString LobTablespace;
};

struct Stmt {
    enum Kind {
        Query,          // Select
        Insert,         // Table (+Alias), Columns, Values / Select
        Update,         // Table, Alias, Sets, Where
        Delete,         // Table, Alias, Where
        CreateTable,
        CreateIndex,
        CreateSequence,
        CreateView,
        CreateUser,
        CreateRole,
        CreatePlSql,    // procedure / function / package / package body / trigger / type (PlSqlText)
        Drop,           // ObjectType, Name
        AlterTable,
        AlterIndex,
        AlterSequence,
        AlterUser,
        AlterSession,
        AlterSystem,
        AlterDatabase,
        Truncate,
        Comment,
        Grant,
        Revoke,
        Commit,
        Rollback,
        Savepoint,
        SetConstraint,
        SetTransaction,
        SetRole,
        Analyze,
        Purge,
        LockTable,
        Call,           // CALL proc(args): Call
        Merge,
        CreateSynonym,  // CREATE [OR REPLACE] [PUBLIC] SYNONYM Name FOR ObjectName (ObjectType: SYNONYM or PUBLIC SYNONYM)
    };

    Kind K = Query;
    QString Text; // the statement's source text
    SelectP Sel;

    // DML
    QStringList Table;
    QString Alias;
    QStringList Columns;
    QList<QList<ExprP>> Values; // one row for INSERT ... VALUES
    // UPDATE: each set is (columns, value) with one column and an expression,
    // or several columns and a subquery expression.
    QList<std::pair<QStringList, ExprP>> Sets;
    ExprP Where;
    QList<ExprP> ReturningExprs;
    QList<ExprP> ReturningInto;
    bool ReturningBulk = false; // RETURNING ... BULK COLLECT INTO (PL/SQL)

    // DDL
    QStringList Name;        // object name [schema.]name
    QString ObjectType;      // DROP / COMMENT / PURGE / CREATE PL/SQL: TABLE, INDEX, VIEW, SEQUENCE, PROCEDURE, PACKAGE, PACKAGE BODY, ...
    bool OrReplace = false;
    bool Cascade = false;    // DROP TABLE ... CASCADE CONSTRAINTS
    bool Unique = false;     // CREATE UNIQUE INDEX
    bool Temporary = false;  // GLOBAL TEMPORARY
    bool OnCommitPreserve = false;
    QList<ColumnSpec> ColumnSpecs;
    QList<ConstraintSpec> ConstraintSpecs;
    QString Tablespace;
    QList<std::pair<QString, QString>> LobStorage; // column, tablespace
    QStringList IndexColumns; // CREATE INDEX columns (simple names; "" for an expression)
    QList<bool> IndexDesc;
    QList<ExprP> IndexExprs;  // CREATE INDEX: per item, its expression (null for a plain column)
    SelectP AsSelect;         // CREATE TABLE AS SELECT / CREATE VIEW AS
    QString ViewText;         // the query text of a view
    QStringList ViewColumns;
    QString PlSqlText;        // CREATE [OR REPLACE] unit: the whole text

    // ALTER TABLE: one action with its operands.
    QString Action; // ADD, MODIFY, DROP COLUMN, DROP CONSTRAINT, DROP PRIMARY KEY, RENAME COLUMN, RENAME TO,
                    // RENAME CONSTRAINT, ENABLE CONSTRAINT, DISABLE CONSTRAINT, MOVE, MOVE LOB, NONE
    QStringList ActionNames; // columns / constraint names / new name
    QString NewName;
    bool Validate = true;

    // Sequences
    qint64 StartWith = 1;
    qint64 IncrementBy = 1;
    qint64 MinValue = 1;
    qint64 MaxValue = 0; // 0: none
    bool HasStart = false;
    bool Cycle = false;
    bool NoCycle = false; // ALTER SEQUENCE ... NOCYCLE
    int CacheSize = 20;   // 0: NOCACHE; ALTER SEQUENCE: -1 unchanged

    // Users, roles, grants, comments, sessions
    QString Password;
    QStringList Privileges; // GRANT/REVOKE: privileges or roles
    QStringList Grantees;
    QStringList ObjectName; // GRANT ... ON object
    QString CommentText;
    QString Parameter;      // ALTER SESSION / SYSTEM SET name
    QString Value;
    QString Option;         // various: DEFERRED/IMMEDIATE, KILL SESSION 'sid,serial', ALTER DATABASE clause
    QStringList Names;      // SET CONSTRAINT names (ALL: empty list with Option)
    bool All = false;

    // SAVEPOINT / ROLLBACK TO
    QString SavepointName;

    // CALL
    ExprP CallExpr;

    // MERGE INTO Table Alias USING MergeSource ON (MergeOn)
    //   WHEN MATCHED THEN UPDATE SET Sets [WHERE MergeUpdateWhere] [DELETE WHERE MergeDeleteWhere]
    //   WHEN NOT MATCHED THEN INSERT (Columns) VALUES (Values[0]) [WHERE MergeInsertWhere]
    FromItemP MergeSource;
    ExprP MergeOn;
    ExprP MergeUpdateWhere;
    ExprP MergeDeleteWhere;
    ExprP MergeInsertWhere;
    bool MergeInsert = false;
};

} // namespace xe::sql
