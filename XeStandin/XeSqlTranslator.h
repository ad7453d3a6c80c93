// Turns parsed Oracle SQL into SQLite statements.
//
// Names are resolved as Oracle resolves them: a table or view of the
// current schema, then the server's views (XeDictionary); columns before
// PL/SQL variables, which become parameters like bind variables do. Every
// select item gets the column name Oracle would report (its alias, the
// column's name, or the expression's text upper-cased without blanks), and
// a kind, so that results carry Oracle's types. Oracle's semantics that
// SQLite lacks are spelled out: "||" and empty texts (xe_concat), "/"
// (xe_div), date arithmetic, implicit conversions between texts, numbers
// and dates, DECODE, NVL2, ROWNUM limits, NULLS LAST ordering, MINUS.
// Stored functions (standalone and in packages) become xe_call(...) back
// into PL/SQL; in a function-based index the deterministic xe_call_d.
#pragma once

#include "XeStandin/XeDictionary.h"
#include "XeStandin/XeSqlAst.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

namespace xe {

// What a PL/SQL block offers to the SQL it runs.
class XeVariables {
public:
    virtual ~XeVariables() = default;
    // A variable (parts = {name}) or record field ({record, field}).
    virtual bool Lookup(const QStringList &parts, QVariant &value, XeKind &kind) const = 0;
    // cursor%ATTRIBUTE ("SQL" for the implicit cursor).
    virtual bool CursorAttribute(const QString &cursor, const QString &attribute, QVariant &value) const = 0;
    // A call SQL cannot answer but PL/SQL can: an element or method of a
    // collection (v(i), v(i).field, v.EXISTS(i)), SQL%BULK_ROWCOUNT(i), a
    // function of the block. False when e is none of these. A failure that
    // must wait until the value is used (a missing element under a condition
    // that is false) comes back as *failedCode / failedText.
    virtual bool Evaluate(const sql::Expr &e, QVariant &value, XeKind &kind, int *failedCode, QString *failedText) const
    {
        Q_UNUSED(e) Q_UNUSED(value) Q_UNUSED(kind) Q_UNUSED(failedCode) Q_UNUSED(failedText)
        return false;
    }
    // "OWNER.PACKAGE" when the block runs inside a package: its SQL may call
    // the package's public functions without naming the package.
    virtual QString Package() const { return QString(); }
    // A CHAR(n) variable (parts as for Lookup): n, so that it compares
    // blank-padded with CHAR values and text literals; 0 for any other.
    virtual int CharLength(const QStringList &parts) const
    {
        Q_UNUSED(parts)
        return 0;
    }
};

// A stored PL/SQL function SQL can call (standalone or in a package).
struct XeStoredFunction {
    QString Key;                   // names it to the session when xe_call runs it
    XeKind Kind = XeKind::Unknown; // of the value it returns
    bool Deterministic = false;
};

// What the translator needs of its session.
class XeTranslatorHost {
public:
    virtual ~XeTranslatorHost() = default;
    virtual const XeCatalog &Catalog() = 0;
    virtual QString CurrentSchema() const = 0;
    // The stored function parts (as written) name, taking argc arguments.
    // False when they name none; Oracle's error when it may not be called
    // from SQL (invalid, OUT parameters, private, no EXECUTE right).
    virtual bool StoredFunction(const QStringList &parts, int argc, XeStoredFunction &out)
    {
        Q_UNUSED(parts) Q_UNUSED(argc) Q_UNUSED(out)
        return false;
    }
};

// The value a bind variable gives to SQLite (dates as texts, '' as NULL).
QVariant XeBindSqlValue(const XeBind &bind);

// One SQLite statement ready to run.
struct XeSqlText {
    QString Sql;
    QVariantList Params;
    QList<XeColumn> Columns; // queries: Oracle's names and types
    QList<XeKind> Kinds;
    QList<int> Scales; // TIMESTAMP and INTERVAL columns: their time scale (XeTime.h); may be shorter
    QList<const XeDictView *> Views; // to be filled before running
    bool ForUpdate = false;
    const XeTableDef *Target = nullptr; // DML: the table changed
    // DML ... RETURNING exprs INTO targets: one target per returned column
    // (Columns and Kinds describe the returned values).
    QList<sql::ExprP> ReturningInto;
    // RETURNING ... BULK COLLECT INTO: every changed row's values, appended
    // to the targets' lists (see XeServerSession::runDml).
    bool ReturningBulk = false;
    // Row queries (InsertRows, ...): the returned values as select items
    // over the changed table, with their parameters.
    QString ReturningItems;
    QVariantList ReturningParams;
};

class XeTranslator {
public:
    // source: the text the trees were parsed from (for derived column names).
    XeTranslator(XeTranslatorHost &host, const QString &source, QList<XeBind> *binds,
                 const XeVariables *variables = nullptr);

    XeSqlText Query(const sql::Select &q);
    XeSqlText Insert(const sql::Stmt &s);
    XeSqlText Update(const sql::Stmt &s);
    XeSqlText Delete(const sql::Stmt &s);
    // The rows a statement would change, as queries, for tables with
    // triggers (the change is then made row by row):
    // InsertRows: the values of each new row for columns (filled in);
    // UpdateRows: rowid, every column, then the new values of setColumns;
    // DeleteRows: rowid and every column.
    XeSqlText InsertRows(const sql::Stmt &s, QStringList &columns);
    XeSqlText UpdateRows(const sql::Stmt &s, QStringList &setColumns);
    XeSqlText DeleteRows(const sql::Stmt &s);
    // "SELECT expr": one value (PL/SQL expressions and conditions).
    XeSqlText Scalar(const sql::ExprP &e, bool condition = false);

    // For the DDL runner: an expression over the columns of a row of table,
    // referenced as rowAlias."COL" (NEW in triggers); no parameters allowed.
    QString RowExpression(const sql::ExprP &e, const XeTableDef &table, const QString &rowAlias, XeKind *kind = nullptr);
    // The SQLite text of a column default (Oracle text) converted to kind.
    QString DefaultExpression(const QString &defaultText, XeKind target);

    // The statement cache's hooks: these literal nodes become parameters
    // (their values only; see XeStatementCache), and which parameters each
    // filled (0-based).
    void SetValueLiterals(const QSet<const sql::Expr *> *nodes) { m_valueLiterals = nodes; }
    const QHash<const sql::Expr *, QList<int>> &LiteralParams() const { return m_literalParams; }
    // Row expressions of a function-based index: stored functions may be
    // called (deterministic ones only), which CHECK conditions may not.
    void AllowStoredFunctions(bool on) { m_storedInRow = on; }
    // The stored functions the translated text calls ("OWNER.NAME" or
    // "OWNER.PACKAGE.NAME").
    const QStringList &StoredCalls() const { return m_storedCalls; }

    // The SQL a Number or String literal translates to, and its kind.
    QString LiteralSql(const sql::ExprP &e, XeKind &kind);

    // Resolves a table name as a FROM clause would: the table, or null
    // (views and the server's views give null with *isView set).
    const XeTableDef *ResolveTable(const QStringList &name, bool *isView = nullptr);

private:
    struct Relation {
        QString Alias;
        QList<XeRelColumn> Columns;
        bool HasRowid = false;
        // Columns read from rows made first (a join under CONNECT BY, the
        // rows ROWNUM numbers): SQL's relation and the column names there.
        QString SqlAlias;
        QStringList SqlNames;
        QString RowidSql; // ... and where its rowid is then
    };
    struct Scope {
        QList<Relation> Relations;
        bool Barrier = false; // a view's query does not see the outer query
    };
    struct Out {
        QString Sql;
        XeKind Kind = XeKind::Unknown;
        int Char = 0; // a CHAR(n) value: n
        // A whole number that is always a 64-bit SQLite integer (a literal,
        // a NUMBER(p) column with p <= 18, a count or position); other
        // whole numbers may pass 64 bits and be kept as text.
        bool Narrow = false;
        int Scale = -1; // TIMESTAMP and INTERVAL values: the time scale of their type (XeTime.h)
        // A narrow whole number known to have at most this many digits (a
        // NUMBER(p) column, a literal, + - * of such); 0 when not known.
        int Digits = 0;
    };
    struct QueryOut {
        QString Sql;
        QList<XeRelColumn> Columns;
    };

    QueryOut query(const sql::Select &q, bool isolated = false);
    QueryOut block(const sql::Select &q, bool ownsOrder);
    QString fromItem(const sql::FromItem &f);
    QString tableRef(const sql::FromItem &f);
    // selectItems: the block's own items, for sorting its NUMBER output
    // columns by exact value; keyed false: a compound, whose sort keys must
    // be its columns as they stand.
    // True when an ORDER BY item names a column the output has twice.
    static bool ordersByRepeatedName(const QList<sql::OrderItem> &items, const QList<XeRelColumn> &columns);
    // How many of the columns have this name.
    static qsizetype namedTimes(const QList<XeRelColumn> &columns, const QString &name);
    QString orderBy(const QList<sql::OrderItem> &items, const QList<XeRelColumn> *outputOnly,
                    const QList<sql::SelectItem> *selectItems = nullptr, bool keyed = true);
    sql::ExprP outerJoins(const sql::Select &sel, const sql::ExprP &where, const QStringList &from, QString &fromSql);

    Out expr(const sql::ExprP &e);
    Out node(const sql::ExprP &e);
    Out grouping(const sql::Expr &e, const QString &name);
    QueryOut groupingSets(const sql::Select &sel, const sql::ExprP &where, const QString &from, const QString &limit,
                          bool ownsOrder);
    Out name(const sql::Expr &e);
    Out function(const sql::Expr &e);
    Out binary(const sql::Expr &e);
    bool timeArithmetic(const QString &op, Out a, Out b, Out &out);
    QString timeText(const Out &o);
    QString storeTime(const XeColumnDef &c, const QString &sql);
    Out compare(const QString &op, const sql::ExprP &a, const sql::ExprP &b);
    Out bind(const sql::Expr &e);
    QString param(const QVariant &value);
    QString convert(const Out &value, XeKind target);
    QString storeNumber(const XeColumnDef &c, const QString &sql, int digits = 0);
    QString derivedName(const sql::Expr &e) const;
    // sqlColumn: the column's own name in the SQL (PRIOR reads it from the parent row).
    bool findColumn(const QString &column, const QString &qualifier, Out &out, bool *ambiguous = nullptr,
                    QString *sqlColumn = nullptr);
    // The rows of the block's relations as one SQL query (with a row number
    // as "XE$RID"); the relations are then read from alias.
    QString rowsFirst(const QString &fromSql, const sql::ExprP &where, const QString &limit, const QString &alias,
                      QList<XeRelColumn> &columns);
    QList<XeRelColumn> starColumns(const QString &qualifier, QStringList &sqlItems);
    [[noreturn]] void invalidIdentifier(const QStringList &parts) const;
    const XeTableDef *dmlTarget(const QStringList &name);
    const XeTableDef *dmlBegin(const sql::Stmt &s);
    void pushDmlScope(const XeTableDef &t, const QString &alias);
    XeSqlText dmlText(const XeTableDef *t, const QString &sql) const;
    XeSqlText dmlReturning(const sql::Stmt &s, const XeTableDef *t, const QString &sql);
    QString columnValue(const XeColumnDef &c, const sql::ExprP &v);
    static QString charValue(const XeColumnDef &c, const QString &sql);
    static bool charLiteral(const sql::ExprP &e, int n, QString &sql);
    int charOf(const sql::ExprP &e);
    Out charCompare(const QString &op, const Out &a, const Out &b, const sql::ExprP &ea, const sql::ExprP &eb);
    static QString rowColumns(const XeTableDef &t, const QString &alias);

    // A stored function called from SQL: xe_call(key, kinds, in DML, args...).
    bool storedCall(const QStringList &parts, const QList<sql::ExprP> &args, Out &out);
    bool m_inDml = false;       // translating INSERT, UPDATE, DELETE: functions may change data
    bool m_storedInRow = false; // see AllowStoredFunctions
    QStringList m_storedCalls;
    const QSet<const sql::Expr *> *m_valueLiterals = nullptr;
    QHash<const sql::Expr *, QList<int>> m_literalParams;
    XeTranslatorHost &m_host;
    QString m_source;
    QList<XeBind> *m_binds;
    const XeVariables *m_vars;
    QVariantList m_params;
    QList<const XeDictView *> m_views;
    QList<Scope> m_scopes;
    QString m_rowAlias; // RowExpression: columns of the row
    const XeTableDef *m_rowTable = nullptr;
    int m_viewDepth = 0;
    bool m_rownumAsRowNumber = false;
    bool m_rangeChecked = false; // storeNumber gave a range test, which reads its value twice
    QSet<QString> m_advancedSequences; // sequences whose NEXTVAL this statement already takes
    // The statement's text (m_statementText from m_statementFrom, m_statementLength
    // characters; -1: to its end), read when a CURRVAL must know whether the
    // same statement takes NEXTVAL of that sequence.
    QString m_statementText;
    int m_statementFrom = 0;
    int m_statementLength = 0;
    bool statementTakesNextval(const QString &owner, const QString &sequence) const;
    QStringList *m_rowColumns = nullptr; // set while building a row query
    QList<std::pair<QString, sql::SelectP>> m_with; // WITH queries in reach, innermost last
    Out window(const sql::Expr &e);
    // where: the block's WHERE; the join conditions in it are taken out.
    QString connectBy(const sql::Select &sel, sql::ExprP &where);
    // While a CONNECT BY block is translated: its relation's alias, the SQL
    // LEVEL stands for, the paths of SYS_CONNECT_BY_PATH, and PRIOR's alias.
    QString m_connectAlias;
    QString m_connectLevel;
    // ... and of CONNECT_BY_ROOT (with their kinds); whether the block has
    // CONNECT_BY_ISLEAF and CONNECT_BY_ISCYCLE.
    QHash<const sql::Expr *, QString> m_connectPaths;
    QHash<const sql::Expr *, XeKind> m_connectKinds;
    // While a member of GROUP BY ROLLUP/CUBE/GROUPING SETS is translated:
    // the SQL of each grouping expression and whether its set holds it.
    struct Grouping {
        QStringList Sql;
        QList<bool> Grouped;
        int GroupId = 0; // how many sets before it group the same expressions
    };
    const Grouping *m_grouping = nullptr;
    // While the analytic items over grouping sets are translated: the values
    // each set computed for them, as the outer query reads them.
    QHash<const sql::Expr *, Out> m_setValues;
    int m_aggregateDepth = 0; // inside an aggregate's arguments
    bool m_connectFlags = false;
    int m_rowsFirstCount = 0; // names the relations of rowsFirst apart
    QString m_priorAlias;
    int m_priorScope = -1; // the scope whose columns PRIOR (of an expression) reads from the parent row
};

} // namespace xe
