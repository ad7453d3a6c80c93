// DB: the dataset base of the data windows and data objects.
//
// A TDataSet holds its records in memory (a subclass loads them in
// InternalOpen) and offers what the program's data code expects of a
// dataset: typed fields, the four states (inactive, browse, edit, insert),
// navigation with bookmarks, insert/edit/post/cancel/delete with the
// before- and after-events of each, cached updates, a record filter,
// master/detail links and calculated fields.
//
// Writing a record goes through ApplyRecord (action 'I', 'U', 'D'), which a
// subclass implements (TOracleDataSet sends SQL); the OnApplyRecord event
// gets the first try. Without cached updates Post and Delete apply at
// once; with cached updates the changes stay in memory, in the order they
// were made, until ApplyUpdates sends them, CommitUpdates forgets them (the
// records become unmodified) or CancelUpdates undoes them. ApplyUpdates
// keeps the changes pending, so that after a failed transaction (rolled
// back) they can be sent again.
//
// Field values are QVariant: null for NULL, QString (string, memo),
// qlonglong (integer, large integer), double (float), QDateTime (date,
// date-time), QByteArray (BLOB). Assigning converts to the field's type;
// a value that does not convert raises EDatabaseError, a number outside
// the field's MinValue..MaxValue (when either is set) raises ERangeError.
// ValidChars is what a text editor lets the user type into the field.
//
// Observers (the item model over a dataset, TDataSetModel) hear about
// changes; while controls are disabled nothing is sent and one full
// refresh follows EnableControls.
//
// Owned by Platform/Vcl.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};
class ERangeError : public Exception {
public:
    using Exception::Exception;
};

enum TFieldType { ftUnknown, ftString, ftInteger, ftLargeint, ftFloat, ftDate, ftDateTime, ftMemo, ftBlob };
enum TFieldKind { fkData, fkCalculated };
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;

// A record position that survives navigation; empty: no bookmark.
using TBookmark = QByteArray;

class TDataSet;

class TField {
public:
    TField(TDataSet *dataSet, const QString &fieldName, TFieldType type, int size = 0,
           TFieldKind kind = fkData);
    virtual ~TField();
    TField(const TField &) = delete;
    TField &operator=(const TField &) = delete;

    TDataSet *DataSet() const { return m_dataSet; }
    const QString &FieldName() const { return m_fieldName; }
    TFieldType DataType() const { return m_type; }
    TFieldKind FieldKind() const { return m_kind; }
    // Index among the dataset's fields.
    int Index() const;

    int Size() const { return m_size; }
    void SetSize(int value) { m_size = value; }
    bool Required() const { return m_required; }
    void SetRequired(bool value) { m_required = value; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool value) { m_visible = value; }
    int Tag() const { return m_tag; }
    void SetTag(int value) { m_tag = value; }
    // The column title; the field name when empty.
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &value) { m_displayLabel = value; }

    bool IsNumeric() const { return m_type == ftInteger || m_type == ftLargeint || m_type == ftFloat; }
    bool IsBlob() const { return m_type == ftMemo || m_type == ftBlob; }

    // Characters a text editor accepts for the field; empty: any.
    const QString &ValidChars() const { return m_validChars; }
    void SetValidChars(const QString &value) { m_validChars = value; }
    bool IsValidChar(QChar c) const { return m_validChars.isEmpty() || m_validChars.contains(c); }
    // Range of a numeric field; both 0: no range.
    double MinValue() const { return m_minValue; }
    void SetMinValue(double value) { m_minValue = value; }
    double MaxValue() const { return m_maxValue; }
    void SetMaxValue(double value) { m_maxValue = value; }

    // The value of the current record (of the record being edited or
    // inserted while the dataset is in edit or insert state).
    QVariant Value() const;
    // Raises EDatabaseError unless the dataset is in edit or insert state
    // (calculated fields: also while the dataset calculates them), or the
    // field is read-only.
    void SetValue(const QVariant &value);
    // The value the record had before this edit (also before the cached,
    // not yet committed changes): null for an inserted record.
    QVariant OldValue() const;
    bool IsNull() const { return Value().isNull(); }
    void Clear() { SetValue(QVariant()); }

    QString AsString() const;
    void SetAsString(const QString &value);
    qlonglong AsInteger() const;
    void SetAsInteger(qlonglong value) { SetValue(value); }
    double AsFloat() const;
    void SetAsFloat(double value) { SetValue(value); }
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime &value) { SetValue(value); }
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray &value) { SetValue(value); }

    // The value converted to this field's type (raises as SetValue does).
    QVariant Convert(const QVariant &value) const;

private:
    friend class TDataSet;
    TDataSet *m_dataSet;
    QString m_fieldName;
    TFieldType m_type;
    int m_size;
    TFieldKind m_kind;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_visible = true;
    int m_tag = 0;
    QString m_displayLabel;
    QString m_validChars;
    double m_minValue = 0;
    double m_maxValue = 0;
};

// What the item model (or any other view) learns about a dataset.
class IDataSetObserver {
public:
    virtual ~IDataSetObserver() = default;
    // Opened, closed, refreshed, filtered, or controls enabled again:
    // everything may have changed.
    virtual void DataSetChanged(TDataSet &dataSet) = 0;
    // The record at that visible row changed its values.
    virtual void RecordChanged(TDataSet &dataSet, int row) = 0;
    // A record was added at (or removed from) that visible row.
    virtual void RecordInserted(TDataSet &dataSet, int row) = 0;
    virtual void RecordRemoved(TDataSet &dataSet, int row) = 0;
    // State or current record changed.
    virtual void StateChanged(TDataSet &dataSet) = 0;
};

class TDataSet {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet &)>;
    // Answers whether the current record passes the filter.
    using TFilterRecordEvent = std::function<bool(TDataSet &)>;
    // action 'I', 'U', 'D' (also 'L' lock and 'R' refresh where the
    // subclass asks); set applied when the event wrote the record, and
    // newRowId when it knows the record's new row id.
    using TApplyRecordEvent = std::function<void(TDataSet &, char action, bool &applied, QString &newRowId)>;

    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet &) = delete;
    TDataSet &operator=(const TDataSet &) = delete;

    const QString &Name() const { return m_name; }
    void SetName(const QString &value) { m_name = value; }

    // --- fields ---------------------------------------------------------
    // Fields created by the program before opening are kept; without any,
    // the subclass defines them from its data on open (and drops them on
    // close).
    TField *AddField(const QString &fieldName, TFieldType type, int size = 0, TFieldKind kind = fkData);
    // Takes ownership; the field must belong to this dataset.
    void AttachField(std::unique_ptr<TField> field);
    void RemoveField(TField *field);
    int FieldCount() const { return int(m_fields.size()); }
    TField *Fields(int index) const;
    // Without regard to case; nullptr when there is none.
    TField *FindField(const QString &fieldName) const;
    // Raises EDatabaseError "Field 'X' not found".
    TField *FieldByName(const QString &fieldName) const;
    // Whether the fields came from the program (kept over close).
    bool HasPersistentFields() const { return m_persistentFields; }

    // --- open and close -------------------------------------------------
    void Open();
    void Close();
    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool value) { value ? Open() : Close(); }
    TDataSetState State() const { return m_state; }
    // Re-reads the data (pending changes are lost) and keeps the position
    // where it can.
    virtual void Refresh();

    // --- navigation (over the records that pass the filter) --------------
    void First();
    void Next();
    void Prior();
    void Last();
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;
    // 1-based number of the current record, 0 without one.
    int RecNo() const;
    void SetRecNo(int value);
    // fieldNames separated by ";"; values one per field (a single field
    // may take its value directly). Moves to the first record that matches
    // and answers true; otherwise stays and answers false.
    bool Locate(const QString &fieldNames, const QVariant &values, TLocateOptions options = 0);

    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark &bookmark);
    bool BookmarkValid(const TBookmark &bookmark) const;
    // Negative, 0 or positive (see the override in TOracleDataSetEx).
    virtual int CompareBookmarks(const TBookmark &a, const TBookmark &b) const;

    // --- changes --------------------------------------------------------
    void Edit();
    // A new record before the current one; Append: after the last.
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Post when editing or inserting.
    void CheckBrowseMode();

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }
    // Whether records may be changed at all.
    virtual bool CanModify() const;

    // --- cached updates -------------------------------------------------
    bool CachedUpdates() const { return m_cachedUpdates; }
    void SetCachedUpdates(bool value);
    bool UpdatesPending() const;
    TUpdateStatus UpdateStatus() const;
    // Sends the pending changes through ApplyRecord in the order they were
    // made; they stay pending.
    virtual void ApplyUpdates();
    // The pending changes are done: records become unmodified.
    virtual void CommitUpdates();
    // Undoes every pending change.
    virtual void CancelUpdates();

    // --- filter ---------------------------------------------------------
    bool Filtered() const { return m_filtered; }
    virtual void SetFiltered(bool value);
    TFilterRecordEvent OnFilterRecord;

    // --- controls, master/detail, calculated fields -----------------------
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }
    void AddObserver(IDataSetObserver *observer);
    void RemoveObserver(IDataSetObserver *observer);

    // The detail follows the master's current record: whenever the master
    // scrolls, opens or refreshes, MasterChanged runs (the base re-opens
    // this dataset). masterFields separated by ";".
    void SetMaster(TDataSet *master, const QString &masterFields);
    TDataSet *Master() const { return m_master; }
    const QString &MasterFields() const { return m_masterFields; }
    // Query-by-example: the subclass may offer it; the base never is.
    virtual bool QBEMode() const { return false; }

    bool AutoCalcFields() const { return m_autoCalcFields; }
    void SetAutoCalcFields(bool value) { m_autoCalcFields = value; }
    TDataSetNotifyEvent OnCalcFields;

    // --- events ---------------------------------------------------------
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord;
    TApplyRecordEvent OnApplyRecord;

    // --- for subclasses and views -----------------------------------------
    // The row id of the current record (empty for one not yet written).
    QString RowId() const;
    // The value of a field at a visible row (0-based), for views.
    QVariant ValueAt(int row, int fieldIndex) const;
    TUpdateStatus UpdateStatusAt(int row) const;
    // 0-based visible row of the current record, -1 without one.
    int CurrentRow() const;

protected:
    // One record in memory.
    struct TRecord {
        quint64 Id = 0;           // bookmark
        QVariantList Values;      // one per field
        QVariantList Original;    // as last read or committed
        QString RowId;
        TUpdateStatus Status = usUnmodified;
        quint64 ChangeOrder = 0;  // when the pending change was made
    };

    // Defines fields (when there are none) and loads the records through
    // AddLoadedRecord. Called by Open, Refresh and MasterChanged.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() {}
    // Before a record goes into edit state (after BeforeEdit): a subclass
    // may lock it or check it is unchanged; raising keeps browse state.
    virtual void InternalEdit(TRecord &record) { (void)record; }
    // Writes one record: 'I', 'U' or 'D'. On return from an insert or
    // update the record may have been changed (a new row id, returned
    // values). Raises on failure.
    virtual void ApplyRecord(char action, TRecord &record);
    // Runs OnApplyRecord; answers whether it applied the record.
    bool ApplyRecordByEvent(char action, TRecord &record);
    // After a record was posted without cached updates.
    virtual void AfterRecordApplied() {}
    virtual void MasterChanged();

    // Overridable steps around the events (each calls its event).
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoAfterOpen();
    virtual void DoAfterClose();
    virtual void DoAfterCancel();

    // For InternalOpen.
    TRecord &AddLoadedRecord(const QVariantList &values, const QString &rowId);
    void ClearFields();
    // The record being edited or the current one (nullptr without one).
    TRecord *CurrentRecord();
    const TRecord *CurrentRecord() const;
    TRecord *RecordById(quint64 id);
    const TRecord *RecordById(quint64 id) const;
    // Position of a record among all records, -1 when missing.
    int RecordIndex(quint64 id) const;
    // Records with pending changes in the order they were made (deleted
    // records included).
    QList<TRecord *> PendingRecords();
    void SetRecordRowId(TRecord &record, const QString &rowId) { record.RowId = rowId; }
    // Writes a value into the record being edited, without the read-only
    // and state checks (returned values, calculated fields).
    void StoreFieldValue(TField *field, const QVariant &value);
    QVariant RecordValue(const TRecord &record, const TField *field) const;
    // Tells the observers that everything may have changed.
    void NotifyDataSetChanged();

private:
    friend class TField;
    void CheckActive() const;
    void CheckBrowseState(const char *operation) const;
    void Rebuild(bool keepPosition);
    void Scroll(int visibleIndex);
    void SetPosition(int visibleIndex);
    void SetState(TDataSetState state);
    void CalculateFields(TRecord &record);
    void LoadFromSubclass();
    bool PassesFilter(int recordIndex);
    bool HoldNotification();
    void FireStateChanged();
    void FireRecordChanged(int row);
    void FireRecordInserted(int row);
    void FireRecordRemoved(int row);
    void FollowMaster();
    void Reload(bool keepPosition);
    int VisibleIndexOfRecord(int recordIndex) const;
    static void Fire(const TDataSetNotifyEvent &event, TDataSet &self);

    QString m_name;
    std::vector<std::unique_ptr<TField>> m_fields;
    bool m_persistentFields = false;
    TDataSetState m_state = dsInactive;
    bool m_readOnly = false;
    bool m_cachedUpdates = false;
    bool m_filtered = false;
    bool m_autoCalcFields = true;
    bool m_calculating = false;

    std::vector<std::unique_ptr<TRecord>> m_records; // all, in order
    std::vector<std::unique_ptr<TRecord>> m_deleted; // deleted, not yet committed
    QList<int> m_visible;                            // indexes into m_records
    int m_pos = -1;                                  // index into m_visible
    bool m_eof = true;
    bool m_bof = true;
    quint64 m_nextId = 1;
    quint64 m_nextChange = 1;

    // Edit or insert in progress.
    std::unique_ptr<TRecord> m_editBuffer;
    // While a filter or the calculated fields look at a record, it counts
    // as the current one.
    TRecord *m_lookAt = nullptr;

    int m_disableCount = 0;
    bool m_changedWhileDisabled = false;
    QList<IDataSetObserver *> m_observers;

    TDataSet *m_master = nullptr;
    QString m_masterFields;
    QList<TDataSet *> m_details;
};
