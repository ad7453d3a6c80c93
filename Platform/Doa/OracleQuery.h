// TOracleQuery: one SQL statement or PL/SQL block with its variables and,
// for a query, its rows.
//
// Variables are declared by name (with or without the leading colon; names
// are compared without regard to case) and a type code of OracleTypes.h.
// Values are QVariant: a null QVariant is NULL; otherwise qlonglong
// (otInteger), double (otFloat), QString (otString, otSubst), QDateTime
// (otDate). A value of another kind is converted to the declared type when
// the statement is bound (a text that is no number fails with ORA-01722, a
// text that is no date with ORA-01861). CLOB and BLOB variables take a
// TLOBLocator (SetComplexVariable); its content is sent, and what a PL/SQL
// block assigns to the variable is written back into it.
//
// Execute: the text of every otSubst variable replaces its ":name" first
// (textual replacement: only for texts the program builds itself, never
// for outside input). Then every bind variable the text names must be
// declared, else ORA-01008 "not all variables bound" as Oracle answers;
// declared variables the text does not name are not sent. The definition
// of a stored PL/SQL unit (CREATE ... PROCEDURE/TRIGGER/...) is sent
// without binds: its colons belong to its code. After a PL/SQL block the
// variables hold what the block assigned to them.
//
// Rows: all rows of a query are fetched by Execute and can be walked in
// both directions (First/Next/Prior/Last); Eof is true when there is no
// current row (no rows, or Next past the last one). Fields are found by
// index or by name without regard to case.
//
// When a query is executed while its Debug flag is set, or its session
// ForcesQueryDebug(), the process-wide debug hook (if any) is called first.
//
// Owned by Platform/Doa.
#pragma once

#include "Platform/Doa/OracleError.h"
#include "Platform/Doa/OracleTypes.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>

class TOracleSession;
class TLOBLocator;

class TOracleQuery {
public:
    explicit TOracleQuery(TOracleSession *session = nullptr);
    virtual ~TOracleQuery();
    TOracleQuery(const TOracleQuery &) = delete;
    TOracleQuery &operator=(const TOracleQuery &) = delete;

    TOracleSession *Session() const { return m_session; }
    void SetSession(TOracleSession *session);

    // The statement. Changing it closes the query; variables stay.
    const QString &SQL() const { return m_sql; }
    void SetSQL(const QString &sql);
    // Appends a line (joined with "\r\n" to what is there).
    void AddSQL(const QString &line);
    void ClearSQL();

    // Names for the debug window: the query's own and its owner's.
    const QString &Name() const { return m_name; }
    void SetName(const QString &value) { m_name = value; }
    const QString &OwnerName() const { return m_ownerName; }
    void SetOwnerName(const QString &value) { m_ownerName = value; }

    bool Debug() const { return m_debug; }
    void SetDebug(bool value) { m_debug = value; }
    // Rows can always be walked both ways; the flag is kept for callers.
    bool Scrollable() const { return m_scrollable; }
    void SetScrollable(bool value) { m_scrollable = value; }
    bool Optimize() const { return m_optimize; }
    void SetOptimize(bool value) { m_optimize = value; }

    // Variables. Declaring an existing name again changes its type and
    // clears its value. Unknown names raise EOracleError 1036 ("illegal
    // variable name/number") from the accessors.
    void DeclareVariable(const QString &name, int type);
    void DeleteVariable(const QString &name);
    void DeleteVariables();
    int VariableCount() const;
    // ":NAME" as declared (with the colon).
    QString VariableName(int index) const;
    int VariableType(int index) const;
    // -1 when there is none.
    int VariableIndex(const QString &name) const;
    void SetVariable(const QString &name, const QVariant &value);
    void SetVariable(int index, const QVariant &value);
    // CLOB/BLOB variables: the content of the locator (QString/QByteArray),
    // null without a locator.
    QVariant GetVariable(const QString &name) const;
    QVariant GetVariable(int index) const;
    // The locator is not owned; it must outlive the execution.
    void SetComplexVariable(const QString &name, TLOBLocator *locator);
    // The variable's locator; when a block assigned a LOB variable that had
    // none, the query made one of its own (owned by the query).
    TLOBLocator *GetComplexVariable(const QString &name) const;

    // Runs the statement (see above). Raises EOracleError.
    void Execute();
    // Drops the rows; the statement and variables stay.
    void Close();
    // Executed and holding a query's rows.
    bool Active() const { return m_active; }
    // Rows fetched for a query, rows affected for DML (for a block, by its
    // last DML statement), 0 otherwise.
    qint64 RowsProcessed() const { return m_rowsProcessed; }
    // The text last sent to the server (substitutions made).
    const QString &ExecutedSQL() const { return m_executedSql; }
    bool IsQuery() const { return m_isQuery; }

    // Rows.
    bool Eof() const;
    bool Bof() const;
    void First();
    void Next();
    void Prior();
    void Last();
    int RecordCount() const;
    // 0-based index of the current row, -1 when there is none.
    int RowIndex() const;

    // Fields of the current row. An unknown name raises Exception
    // "Field \"X\" does not exist"; reading without a current row raises
    // Exception "No current row".
    int FieldCount() const;
    QString FieldName(int index) const;
    // -1 when there is none.
    int FieldIndex(const QString &name) const;
    int FieldType(int index) const;
    QVariant Field(int index) const;
    QVariant Field(const QString &name) const;
    bool FieldIsNull(int index) const;
    bool FieldIsNull(const QString &name) const;
    QString FieldAsString(int index) const;
    QString FieldAsString(const QString &name) const;
    qlonglong FieldAsInteger(int index) const;
    qlonglong FieldAsInteger(const QString &name) const;
    double FieldAsFloat(int index) const;
    double FieldAsFloat(const QString &name) const;
    QDateTime FieldAsDate(int index) const;
    QDateTime FieldAsDate(const QString &name) const;
    // A CLOB/BLOB column of the current row as a locator owned by the query
    // (valid until the query is closed or executed again).
    TLOBLocator *LOBField(int index) const;
    TLOBLocator *LOBField(const QString &name) const;

    // Process-wide hook called before a debugged query executes.
    using DebugHook = std::function<void(TOracleQuery &)>;
    static void SetDebugHook(DebugHook hook);
    static const DebugHook &GetDebugHook();

private:
    struct Variable {
        QString Name; // as declared, without the colon
        int Type = otString;
        QVariant Value;
        TLOBLocator *Locator = nullptr;
        std::unique_ptr<TLOBLocator> OwnLocator;
    };
    struct Column {
        QString Name;
        int Type = otString;
    };

    Variable *FindVariable(const QString &name);
    const Variable *FindVariable(const QString &name) const;
    Variable &RequireVariable(const QString &name);
    const Variable &RequireVariable(const QString &name) const;
    Variable &VariableAt(int index);
    const Variable &VariableAt(int index) const;
    void StoreValue(Variable &var, const QVariant &value);
    QVariant VariableValue(const Variable &var) const;
    const QVariant &Cell(int index) const;
    int RequireField(const QString &name) const;
    bool IsDebugged() const;

    TOracleSession *m_session = nullptr;
    QString m_sql;
    QString m_name;
    QString m_ownerName;
    bool m_debug = false;
    bool m_scrollable = false;
    bool m_optimize = true;
    std::vector<std::unique_ptr<Variable>> m_variables;

    bool m_active = false;
    bool m_isQuery = false;
    qint64 m_rowsProcessed = 0;
    QString m_executedSql;
    QList<Column> m_columns;
    QList<QVariantList> m_rows;
    int m_row = -1;
    mutable std::map<std::pair<int, int>, std::unique_ptr<TLOBLocator>> m_lobFields;
};
