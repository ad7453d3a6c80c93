// OracleDataSetEx: the program's dataset over an Oracle query.
//
// TOracleDataSetEx adds to TOracleDataSet:
//   - statements of its own for writing a record (SQLInsert, SQLUpdate,
//     SQLDelete, SQLLock, SQLRefresh; SQLCheck is kept, never run). A
//     statement of more than 10 characters replaces the library's own for
//     its action; its variables are declared from the fields of the same
//     names (OLD_X: the type of field X, holding X's value as read; rowid
//     and DOA__ROWID: the record's row id; others: strings), LOB variables
//     travel in temporary LOBs. After the call o_row_id, then DOA__ROWID,
//     give the record its new row id, and with ReturnOutParamIntoField the
//     variables an insert or update changed go back into their fields.
//   - AllowOperations: starting a kind of change that is not allowed is a
//     silent abort (EAbort);
//   - IsModified with OnIsModifiedChange: changes not yet committed or
//     cancelled;
//   - the typing rules of numeric fields: no "+"; integer and float fields
//     without a range get -99999999..99999999; with DisallowExponentSymbol
//     float fields refuse "E" and "e";
//   - OnFilteredChanged after every assignment of Filtered.
//
// Owner: the component package (Package/).
#pragma once

#include "Platform/Doa/OracleDataSet.h"

#include <QStringList>
#include <memory>

enum TOracleOperation { opInsert = 1, opUpdate = 2, opDelete = 4 };
using TOracleOperations = int;

class TOracleDataSetEx : public TOracleDataSet {
public:
    explicit TOracleDataSetEx(TOracleSession *session = nullptr);
    ~TOracleDataSetEx() override;

    const QStringList &SQLInsert() const { return m_sqlInsert; }
    void SetSQLInsert(const QStringList &lines) { m_sqlInsert = lines; }
    const QStringList &SQLUpdate() const { return m_sqlUpdate; }
    void SetSQLUpdate(const QStringList &lines) { m_sqlUpdate = lines; }
    const QStringList &SQLDelete() const { return m_sqlDelete; }
    void SetSQLDelete(const QStringList &lines) { m_sqlDelete = lines; }
    const QStringList &SQLLock() const { return m_sqlLock; }
    void SetSQLLock(const QStringList &lines) { m_sqlLock = lines; }
    const QStringList &SQLRefresh() const { return m_sqlRefresh; }
    void SetSQLRefresh(const QStringList &lines) { m_sqlRefresh = lines; }
    const QStringList &SQLCheck() const { return m_sqlCheck; }
    void SetSQLCheck(const QStringList &lines) { m_sqlCheck = lines; }

    // The queries that run the statements above (owned by the dataset,
    // always on its session and with its Debug flag).
    TOracleQuery *InsertQuery() const { return m_queries[0].get(); }
    TOracleQuery *UpdateQuery() const { return m_queries[1].get(); }
    TOracleQuery *DeleteQuery() const { return m_queries[2].get(); }
    TOracleQuery *LockQuery() const { return m_queries[3].get(); }
    TOracleQuery *RefreshQuery() const { return m_queries[4].get(); }

    TOracleOperations AllowOperations() const { return m_allowOperations; }
    void SetAllowOperations(TOracleOperations value) { m_allowOperations = value; }
    bool ReturnOutParamIntoField() const { return m_returnOutParamIntoField; }
    void SetReturnOutParamIntoField(bool value) { m_returnOutParamIntoField = value; }
    bool DisallowExponentSymbol() const { return m_disallowExponentSymbol; }
    void SetDisallowExponentSymbol(bool value) { m_disallowExponentSymbol = value; }

    bool IsModified() const { return m_isModified; }
    TDataSetNotifyEvent OnIsModifiedChange;
    TDataSetNotifyEvent OnFilteredChanged;

    void SetSession(TOracleSession *session) override;
    void SetDebug(bool value) override;
    bool CanModify() const override;
    void SetFiltered(bool value) override;
    void CancelUpdates() override;
    void CommitUpdates() override;

protected:
    void InternalOpen() override;
    void ApplyRecord(char action, TRecord &record) override;
    void DoBeforeInsert() override;
    void DoBeforeEdit() override;
    void DoBeforeDelete() override;
    void DoAfterPost() override;
    void DoAfterDelete() override;
    void DoAfterInsert() override;
    void DoAfterEdit() override;
    void DoAfterOpen() override;
    void DoAfterClose() override;

    void SetIsModified(bool value);
    // Applies the typing rules to the fields (after they are defined).
    void SetUpFields();

private:
    const QStringList &StatementFor(char action) const;
    TOracleQuery *QueryFor(char action) const;
    void RunOwnStatement(char action, TRecord &record, TOracleQuery &query, const QString &text);

    QStringList m_sqlInsert, m_sqlUpdate, m_sqlDelete, m_sqlLock, m_sqlRefresh, m_sqlCheck;
    std::unique_ptr<TOracleQuery> m_queries[5];
    TOracleOperations m_allowOperations = opInsert | opUpdate | opDelete;
    bool m_returnOutParamIntoField = false;
    bool m_disallowExponentSymbol = true;
    bool m_isModified = false;
};
