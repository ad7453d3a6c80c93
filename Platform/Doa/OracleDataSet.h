// TOracleDataSet: a dataset over one query of an Oracle session.
//
// Open runs the SQL with the declared variables (a detail dataset first
// copies its master's fields into the variables of the same names) and
// keeps every row in memory. Without fields of the program's own, the
// fields come from the query's columns: NUMBER(p,0) an integer field (a
// large integer above 9 digits), other NUMBER a float field, VARCHAR2(n) a
// string field of size n (sizes and precision are read from the updating
// table's columns in the data dictionary; a column of no table gets 4000),
// DATE a date-time field, CLOB a memo field, BLOB a BLOB field. A column
// named ROWID is no field: it is the record's row id.
//
// Writing a record: the OnApplyRecord event first; then the library's own
// statement on the updating table (UpdatingTable, or the first table
// after FROM in the SQL):
//     insert into T (changed columns) values (:DOA_n ...) returning rowid into :DOA__ROWID
//     update T set changed columns = :DOA_n where rowid = :DOA__ROWID
//     delete from T where rowid = :DOA__ROWID
//     select columns from T where rowid = :DOA__ROWID for update nowait   (lock)
//     select columns from T where rowid = :DOA__ROWID                     (refresh)
// Only fields that are columns of the table take part; values always go
// through bind variables (LOB fields through temporary LOB locators) and
// the table and column names must be plain SQL names (letters, digits,
// "_", "$", "#", at most 30, starting with a letter; the table may carry
// its owner), anything else is refused before a statement is built. An
// update or delete that finds no row raises EDatabaseError ("Record not
// found or changed by another user").
//
// CommitOnPost (default true): without cached updates, every post and
// delete is committed at once. With cached updates nothing is written until
// ApplyUpdates; ApplySessionUpdates sends the changes of several datasets
// in the session's transaction and, when asked, commits and forgets them.
//
// LockingMode: lmLockImmediate locks the record (for update nowait: ORA-00054
// when another session holds it) when an edit starts; lmCheckImmediate also
// checks that it still holds the values read (else EDatabaseError "Record
// changed by another user"); lmNone does neither.
//
// Debug and Optimize go into every query the dataset runs (the session's
// query-debug hook sees them as for any query).
//
// Owned by Platform/Doa. Package/OracleDataSetEx derives from it.
#pragma once

#include "Platform/Doa/OracleQuery.h"
#include "Platform/Vcl/DB.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

class TOracleSession;

enum TLockingMode { lmNone, lmCheckImmediate, lmLockImmediate };

// A plain SQL identifier (see above); "OWNER.NAME" when dotted is allowed.
bool IsValidSqlName(const QString &name, bool dotted = false);
// The first table named after the top-level FROM of a query ("" when
// there is none or it is no plain name).
QString FindUpdatingTable(const QString &sql);

class TOracleDataSet : public TDataSet {
public:
    // The variable type of a field (otString, otInteger, ...).
    static int OracleTypeOfField(const TField &field);

    explicit TOracleDataSet(TOracleSession *session = nullptr);
    ~TOracleDataSet() override;

    TOracleSession *Session() const { return m_session; }
    virtual void SetSession(TOracleSession *session);

    QString SQL() const { return m_query.SQL(); }
    // Closes the dataset.
    void SetSQL(const QString &sql);
    void AddSQL(const QString &line);
    void ClearSQL();

    // Variables of the query (see TOracleQuery).
    void DeclareVariable(const QString &name, int type) { m_query.DeclareVariable(name, type); }
    void DeleteVariables() { m_query.DeleteVariables(); }
    int VariableCount() const { return m_query.VariableCount(); }
    QString VariableName(int index) const { return m_query.VariableName(index); }
    int VariableIndex(const QString &name) const { return m_query.VariableIndex(name); }
    void SetVariable(const QString &name, const QVariant &value) { m_query.SetVariable(name, value); }
    QVariant GetVariable(const QString &name) const { return m_query.GetVariable(name); }

    // Empty: the first table after FROM.
    const QString &UpdatingTable() const { return m_updatingTable; }
    void SetUpdatingTable(const QString &value);
    QString EffectiveUpdatingTable() const;

    bool CommitOnPost() const { return m_commitOnPost; }
    void SetCommitOnPost(bool value) { m_commitOnPost = value; }
    TLockingMode LockingMode() const { return m_lockingMode; }
    void SetLockingMode(TLockingMode value) { m_lockingMode = value; }
    bool Debug() const { return m_debug; }
    virtual void SetDebug(bool value);
    bool Optimize() const { return m_optimize; }
    void SetOptimize(bool value) { m_optimize = value; }

    // The query's text has a ROWID column.
    bool HasRowIdColumn() const { return m_rowIdColumn >= 0; }
    bool CanModify() const override;

    // Re-reads the current record from the database ('R').
    void RefreshRecord();
    // Locks the current record ('L' of the library's own statements).
    void Lock();

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void InternalEdit(TRecord &record) override;
    void ApplyRecord(char action, TRecord &record) override;
    void AfterRecordApplied() override;

    // Writes the record with the library's own statement for the action.
    void ApplyOwnStatement(char action, TRecord &record);
    // A query on the dataset's session with its Debug and Optimize.
    std::unique_ptr<TOracleQuery> NewQuery() const;

private:
    struct TTableColumn {
        QString Name;
        QString DataType;
        int Length = 0;
        int Precision = -1;
        int Scale = -1;
    };
    const QList<TTableColumn> &TableColumns();
    const TTableColumn *FindTableColumn(const QString &name);
    QString CheckedTable();
    void DefineFields();
    void ReadRow(TRecord &record, const TOracleQuery &query, bool original);

    TOracleSession *m_session = nullptr;
    TOracleQuery m_query;
    QString m_updatingTable;
    bool m_commitOnPost = true;
    TLockingMode m_lockingMode = lmCheckImmediate;
    bool m_debug = false;
    bool m_optimize = true;

    int m_rowIdColumn = -1;
    QList<int> m_fieldColumns; // query column of each field, -1 for none
    bool m_columnsRead = false;
    QString m_columnsTable;
    QList<TTableColumn> m_tableColumns;
};

// Sends the cached changes of the datasets (all on the session of the
// first) in that session's transaction; with commit, commits and then
// forgets the changes (CommitUpdates). Errors propagate; nothing is rolled
// back here.
void ApplySessionUpdates(const QList<TOracleDataSet *> &dataSets, bool commit);
// Commits the session of the first dataset and forgets the datasets'
// cached changes.
void CommitSessionUpdates(const QList<TOracleDataSet *> &dataSets);
