/*
 * Implements typed fields and an in-memory dataset that loads rows through a subclass, moves over
 * them, and writes changes back at once or as cached updates. Records live in m_records, m_visible
 * lists the indexes of those that pass the filter, and m_pos points into m_visible, so inserting
 * or erasing a record means shifting the later indexes. Field reads and writes go through
 * CurrentRecord, which picks a looked-at record, the edit buffer or the row at m_pos. A change
 * runs from Edit or Insert through SetValue to Post or Cancel, with observers told along the way.
 */
#include "Platform/Vcl/DB.h"

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. From 1e15
// upwards the 'g' format switches to an exponent, such as 1e+15.
QString FormatNumber(double v)
{
    return QString::number(v, 'g', 15);
}

// Tries each format in turn, and a format has to match the whole trimmed text. "05.03.2024 14:30"
// fails the first, which wants seconds, and matches the second. A text with only a date gets
// midnight as its time.
QDateTime ParseDateTime(const QString &text, bool &ok)
{
    const QString t = text.trimmed();
    static const char *const formats[] = {"dd.MM.yyyy hh:mm:ss", "dd.MM.yyyy hh:mm", "dd.MM.yyyy",
                                          "yyyy-MM-dd hh:mm:ss", "yyyy-MM-ddThh:mm:ss", "yyyy-MM-dd"};
    for (const char *f : formats) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(f));
        if (d.isValid()) {
            ok = true;
            return d;
        }
    }
    ok = false;
    return {};
}

// Two nulls count as equal, and a null never equals a value, so an empty field is not mistaken for
// 0 or an empty text.
bool SameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

} // namespace

// --- TField -----------------------------------------------------------------

TField::TField(TDataSet *dataSet, const QString &fieldName, TFieldType type, int size, TFieldKind kind)
    : m_dataSet(dataSet), m_fieldName(fieldName), m_type(type), m_size(size), m_kind(kind)
{
    switch (type) {
    case ftInteger:
    case ftLargeint:
        m_validChars = QStringLiteral("+-0123456789");
        break;
    case ftFloat:
        // Both the point and the comma are listed because Convert accepts either as the decimal
        // separator.
        m_validChars = QStringLiteral("+-0123456789.,Ee");
        break;
    default:
        break;
    }
}

TField::~TField() = default;

// Found by a linear search, and repeated for each value read through RecordValue. The result is
// also the position of the field's value inside a record, and -1 means the dataset does not hold
// this field.
int TField::Index() const
{
    for (int i = 0; i < m_dataSet->FieldCount(); ++i)
        if (m_dataSet->Fields(i) == this)
            return i;
    return -1;
}

// The result follows CurrentRecord, so inside a filter, calculation or apply handler the same call
// reads the record being handled rather than the one at the cursor. Without a record the result is
// a null variant.
QVariant TField::Value() const
{
    const TDataSet::TRecord *r = m_dataSet->CurrentRecord();
    return r ? m_dataSet->RecordValue(*r, this) : QVariant();
}

void TField::SetValue(const QVariant &value)
{
    // While OnCalcFields runs, a calculated field may be written in browse state and even when
    // read-only. A data field gets no such exemption and still needs edit or insert mode.
    const bool calculating = m_dataSet->m_calculating && m_kind == fkCalculated;
    if (!calculating) {
        if (m_dataSet->m_state != dsEdit && m_dataSet->m_state != dsInsert)
            throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
        if (m_readOnly)
            throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(m_fieldName));
    }
    // Convert runs before anything is stored, so a value that cannot be converted throws and
    // leaves the record as it was.
    m_dataSet->StoreFieldValue(this, Convert(value));
}

// Reads the values kept from the last load, write or commit, not those being edited. A record
// marked as inserted has no earlier values and gives null.
QVariant TField::OldValue() const
{
    const TDataSet::TRecord *r = m_dataSet->CurrentRecord();
    if (!r || r->Status == usInserted)
        return {};
    const int i = Index();
    return i < r->Original.size() ? r->Original[i] : QVariant();
}

// Brings a value to the type this field stores, so that stored values can be compared and
// formatted without looking at where they came from. Null stays null, and blank text becomes null
// for numbers and dates; other text that cannot be parsed throws.
QVariant TField::Convert(const QVariant &value) const
{
    if (value.isNull() || !value.isValid())
        return {};
    const auto invalid = [&](const char *what) {
        return EDatabaseError(QStringLiteral("'%1' is not a valid %2").arg(value.toString(), QLatin1String(what)));
    };
    const auto checkRange = [&](double v) {
        // Both limits at zero mean that no range is set. With limits 1 and 10 the value 10 passes
        // and 12 throws ERangeError.
        if ((m_minValue != 0 || m_maxValue != 0) && (v < m_minValue || v > m_maxValue))
            throw ERangeError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                  .arg(FormatNumber(v), m_fieldName, FormatNumber(m_minValue),
                                       FormatNumber(m_maxValue)));
    };
    switch (m_type) {
    case ftString:
    case ftMemo:
        if (value.typeId() == QMetaType::QByteArray)
            return QString::fromUtf8(value.toByteArray());
        // Uses the same 15-digit form as AsString on a float field, so a number copied into a text
        // field reads the same there.
        if (value.typeId() == QMetaType::Double)
            return FormatNumber(value.toDouble());
        return value.toString();
    case ftInteger:
    case ftLargeint: {
        qlonglong n = 0;
        bool ok = false;
        if (value.typeId() == QMetaType::QString) {
            const QString t = value.toString().trimmed();
            if (t.isEmpty())
                return {};
            n = t.toLongLong(&ok);
            if (!ok)
                throw invalid("integer value");
        } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            const double d = value.toDouble();
            // The limit sits just below the largest 64-bit integer, about 9.22e18, because
            // rounding a larger double would overflow. NaN and infinity are refused for the same
            // reason.
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
                throw invalid("integer value");
            n = qRound64(d);
        } else {
            n = value.toLongLong(&ok);
            if (!ok)
                throw invalid("integer value");
        }
        checkRange(double(n));
        return n;
    }
    case ftFloat: {
        double d = 0;
        bool ok = false;
        if (value.typeId() == QMetaType::QString) {
            QString t = value.toString().trimmed();
            if (t.isEmpty())
                return {};
            // "3,5" is read as 3.5. Thousands separators are not supported: "1.234,5" turns into
            // "1.234.5" and is refused as invalid.
            t.replace(QLatin1Char(','), QLatin1Char('.'));
            d = t.toDouble(&ok);
        } else {
            d = value.toDouble(&ok);
        }
        if (!ok || !std::isfinite(d))
            throw invalid("floating point value");
        checkRange(d);
        return d;
    }
    case ftDate:
    case ftDateTime: {
        QDateTime d;
        if (value.typeId() == QMetaType::QDateTime) {
            d = value.toDateTime();
        } else if (value.typeId() == QMetaType::QDate) {
            d = value.toDate().startOfDay();
        } else {
            const QString t = value.toString();
            if (t.trimmed().isEmpty())
                return {};
            bool ok = false;
            d = ParseDateTime(t, ok);
            if (!ok)
                throw invalid("date and time");
        }
        if (!d.isValid())
            throw invalid("date and time");
        // The time is cut to the start of the day, so two values from the same day compare equal,
        // for example in Locate.
        if (m_type == ftDate)
            d = d.date().startOfDay();
        return d;
    }
    case ftBlob:
        // Text goes in as UTF-8 because AsString and AsBytes treat blob content and text that way,
        // so a text survives the round trip.
        if (value.typeId() == QMetaType::QString)
            return value.toString().toUtf8();
        return value.toByteArray();
    case ftUnknown:
        break;
    }
    return value;
}

QString TField::AsString() const
{
    const QVariant v = Value();
    if (v.isNull())
        return {};
    // The date formats written here are among those ParseDateTime accepts, so the text can be
    // handed back to SetAsString.
    switch (m_type) {
    case ftFloat:
        return FormatNumber(v.toDouble());
    case ftDate:
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy"));
    case ftDateTime:
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case ftBlob:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

void TField::SetAsString(const QString &value)
{
    // Text from an editor: empty text is NULL for every kind but strings.
    if (value.isEmpty() && m_type != ftString && m_type != ftMemo)
        SetValue(QVariant());
    else
        SetValue(value);
}

// Null reads as 0, so a caller that must tell the two apart has to look at Value. Content that is
// not an integer, such as the text "abc", throws.
qlonglong TField::AsInteger() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    // Fractions are rounded, not cut off: 2.7 gives 3.
    if (m_type == ftFloat)
        return qRound64(v.toDouble());
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok)
        throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
    return n;
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw EDatabaseError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
    return d;
}

QDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    if (v.isNull())
        return {};
    return Convert(v).toDateTime();
}

// Text is encoded as UTF-8, and a null value gives an empty array.
QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    return v.toByteArray();
}

// --- TDataSet: fields -------------------------------------------------------

TDataSet::TDataSet() = default;

// Unlinks both directions: the master forgets this detail, and the details lose their master
// pointer, so neither side is left pointing at a destroyed dataset.
TDataSet::~TDataSet()
{
    if (m_master)
        m_master->m_details.removeAll(this);
    for (TDataSet *d : std::as_const(m_details))
        d->m_master = nullptr;
}

// The returned pointer stays owned by the dataset and is valid until the field is removed or the
// fields are cleared.
TField *TDataSet::AddField(const QString &fieldName, TFieldType type, int size, TFieldKind kind)
{
    auto field = std::make_unique<TField>(this, fieldName, type, size, kind);
    TField *f = field.get();
    AttachField(std::move(field));
    return f;
}

void TDataSet::AttachField(std::unique_ptr<TField> field)
{
    // Records store their values by field position, so changing the field list under loaded
    // records would shift values to the wrong fields.
    if (Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (!field || field->m_dataSet != this)
        throw EDatabaseError(QStringLiteral("Field belongs to another dataset"));
    // FindField ignores case, so "Id" and "ID" count as duplicates.
    if (FindField(field->FieldName()))
        throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(field->FieldName()));
    m_fields.push_back(std::move(field));
}

// Erasing the entry destroys the field, and pointers to it become invalid. A field that is not in
// the list is ignored.
void TDataSet::RemoveField(TField *field)
{
    if (Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    std::erase_if(m_fields, [&](const std::unique_ptr<TField> &f) { return f.get() == field; });
}

TField *TDataSet::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(QStringLiteral("Field index out of range"));
    return m_fields[size_t(index)].get();
}

TField *TDataSet::FindField(const QString &fieldName) const
{
    for (const auto &f : m_fields)
        if (f->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &fieldName) const
{
    TField *f = FindField(fieldName);
    if (!f)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(fieldName));
    return f;
}

void TDataSet::ClearFields()
{
    m_fields.clear();
}

// --- open and close ---------------------------------------------------------

void TDataSet::Fire(const TDataSetNotifyEvent &event, TDataSet &self)
{
    if (event)
        event(self);
}

// Opening an open dataset does nothing. If loading throws, the state has not changed yet, so the
// dataset stays closed and the caller gets the exception.
void TDataSet::Open()
{
    if (Active())
        return;
    Fire(BeforeOpen, *this);
    // Remembers whether the fields were defined before opening. Such fields survive Close, while
    // fields that appeared during loading are removed again by Close or by a failed load.
    m_persistentFields = !m_fields.empty();
    try {
        LoadFromSubclass();
    } catch (...) {
        m_records.clear();
        if (!m_persistentFields)
            ClearFields();
        throw;
    }
    // The state changes before Rebuild, so a filter handler already works with an open dataset.
    // Rebuild then places the cursor on the first visible row before AfterOpen and AfterScroll
    // fire.
    SetState(dsBrowse);
    Rebuild(false);
    DoAfterOpen();
    Fire(AfterScroll, *this);
    NotifyDataSetChanged();
    FollowMaster();
}

// Shared by Open and Reload. Pending deletions and an unfinished edit are dropped along with the
// old records, so cached changes not yet written are lost here.
void TDataSet::LoadFromSubclass()
{
    m_records.clear();
    m_deleted.clear();
    m_editBuffer.reset();
    InternalOpen();
    // Calculated values are filled in only after the whole load, since their handler reads the
    // finished data fields.
    for (auto &r : m_records)
        CalculateFields(*r);
}

// An unfinished edit is discarded, not posted. InternalClose runs while the records still exist,
// and the fields go last because the records depend on their order.
void TDataSet::Close()
{
    if (!Active())
        return;
    Fire(BeforeClose, *this);
    m_editBuffer.reset();
    InternalClose();
    m_records.clear();
    m_deleted.clear();
    m_visible.clear();
    m_pos = -1;
    m_eof = m_bof = true;
    if (!m_persistentFields)
        ClearFields();
    SetState(dsInactive);
    DoAfterClose();
    NotifyDataSetChanged();
    // Details that are open reload now, when this master no longer has a current record.
    FollowMaster();
}

void TDataSet::Reload(bool keepPosition)
{
    // The row number has to be read before loading replaces the records.
    const int recNo = RecNo();
    SetState(dsBrowse);
    LoadFromSubclass();
    Rebuild(false);
    // The position is restored by row number, not by record id, as loaded records get new ids. If
    // the cursor was on row 5 and only 3 rows came back, min(5, 3) - 1 gives index 2, the last
    // row.
    if (keepPosition && recNo > 0 && !m_visible.isEmpty())
        SetPosition(std::min(recNo, int(m_visible.size())) - 1);
    NotifyDataSetChanged();
    FollowMaster();
}

void TDataSet::Refresh()
{
    CheckActive();
    // Posts an open edit first, since the reload would otherwise throw it away.
    CheckBrowseMode();
    Reload(true);
}

// Takes the values in field order. Missing ones are filled with nulls, and each value present is
// converted to its field's type, so a bad one throws here instead of at its first use.
TDataSet::TRecord &TDataSet::AddLoadedRecord(const QVariantList &values, const QString &rowId)
{
    auto r = std::make_unique<TRecord>();
    r->Id = m_nextId++;
    r->Values = values;
    while (r->Values.size() < FieldCount())
        r->Values.append(QVariant());
    for (int i = 0; i < FieldCount(); ++i)
        if (r->Values[i].isValid() && !r->Values[i].isNull())
            r->Values[i] = m_fields[size_t(i)]->Convert(r->Values[i]);
    // The copy is made before calculated fields are worked out, so Original holds only what was
    // loaded. That is why restoring from it is followed by CalculateFields in CancelUpdates.
    r->Original = r->Values;
    r->RowId = rowId;
    m_records.push_back(std::move(r));
    return *m_records.back();
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Observers are told only about a real change, so setting the current state again is silent.
void TDataSet::SetState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    FireStateChanged();
}

// --- records and positions --------------------------------------------------

bool TDataSet::PassesFilter(int recordIndex)
{
    if (!m_filtered || !OnFilterRecord)
        return true;
    // Makes the candidate record the current one, so the handler can test it through the ordinary
    // fields. The guard below clears the pointer even if the handler throws; otherwise field reads
    // would stay stuck on this record.
    m_lookAt = m_records[size_t(recordIndex)].get();
    struct Reset {
        TRecord *&p;
        ~Reset() { p = nullptr; }
    } reset{m_lookAt};
    return OnFilterRecord(*this);
}

// Recreates m_visible from scratch, running the filter once for each record. With keepPosition the
// cursor looks for its former record by id, because indexes may mean other records afterwards.
void TDataSet::Rebuild(bool keepPosition)
{
    quint64 current = 0;
    if (keepPosition && m_pos >= 0 && m_pos < m_visible.size())
        current = m_records[size_t(m_visible[m_pos])]->Id;
    m_visible.clear();
    for (int i = 0; i < int(m_records.size()); ++i)
        if (PassesFilter(i))
            m_visible.append(i);
    // The fallback is the first row, or -1 when nothing is visible. It also applies when the
    // former record no longer passes the filter.
    int pos = m_visible.isEmpty() ? -1 : 0;
    if (current)
        for (int v = 0; v < m_visible.size(); ++v)
            if (m_records[size_t(m_visible[v])]->Id == current)
                pos = v;
    m_pos = pos;
    m_bof = true;
    m_eof = m_visible.isEmpty();
}

int TDataSet::VisibleIndexOfRecord(int recordIndex) const
{
    return int(m_visible.indexOf(recordIndex));
}

// Clears both end flags, so First and Last must set theirs after moving. The index is not checked
// here.
void TDataSet::SetPosition(int visibleIndex)
{
    m_pos = visibleIndex;
    m_bof = m_eof = false;
}

void TDataSet::Scroll(int visibleIndex)
{
    // A pending edit is posted before the move. If Post throws, the cursor stays on the record
    // being edited.
    CheckBrowseMode();
    Fire(BeforeScroll, *this);
    SetPosition(visibleIndex);
    Fire(AfterScroll, *this);
    FireStateChanged();
    FollowMaster();
}

// The order matters: a record being filtered, calculated or applied hides the edit buffer, and the
// buffer hides the stored row. Field reads during an edit therefore see the unsaved values. The
// result is null when there is no row.
TDataSet::TRecord *TDataSet::CurrentRecord()
{
    if (m_lookAt)
        return m_lookAt;
    if (m_editBuffer)
        return m_editBuffer.get();
    if (m_pos < 0 || m_pos >= m_visible.size())
        return nullptr;
    return m_records[size_t(m_visible[m_pos])].get();
}

const TDataSet::TRecord *TDataSet::CurrentRecord() const
{
    return const_cast<TDataSet *>(this)->CurrentRecord();
}

TDataSet::TRecord *TDataSet::RecordById(quint64 id)
{
    for (auto &r : m_records)
        if (r->Id == id)
            return r.get();
    // Deleted records are searched as well, since they stay in m_deleted until the cached updates
    // are committed or cancelled.
    for (auto &r : m_deleted)
        if (r->Id == id)
            return r.get();
    return nullptr;
}

const TDataSet::TRecord *TDataSet::RecordById(quint64 id) const
{
    return const_cast<TDataSet *>(this)->RecordById(id);
}

int TDataSet::RecordIndex(quint64 id) const
{
    for (int i = 0; i < int(m_records.size()); ++i)
        if (m_records[size_t(i)]->Id == id)
            return i;
    return -1;
}

QVariant TDataSet::RecordValue(const TRecord &record, const TField *field) const
{
    const int i = field->Index();
    return i >= 0 && i < record.Values.size() ? record.Values[i] : QVariant();
}

void TDataSet::StoreFieldValue(TField *field, const QVariant &value)
{
    TRecord *r = CurrentRecord();
    if (!r)
        throw EDatabaseError(QStringLiteral("No current record"));
    const int i = field->Index();
    while (r->Values.size() < FieldCount())
        r->Values.append(QVariant());
    r->Values[i] = value;
    // Writes made by OnCalcFields stop here. Going on would start the calculation again from
    // within itself and notify observers for each calculated field.
    if (m_calculating)
        return;
    // Only a data field changed in the edit buffer triggers recalculation, so calculated fields
    // follow the user's input before Post.
    if (field->FieldKind() == fkData && m_autoCalcFields && m_editBuffer && r == m_editBuffer.get())
        CalculateFields(*r);
    FireRecordChanged(CurrentRow());
}

void TDataSet::CalculateFields(TRecord &record)
{
    if (!OnCalcFields)
        return;
    // Skips the handler when no field is calculated, which saves a call per record during loading.
    bool any = false;
    for (const auto &f : m_fields)
        any = any || f->FieldKind() == fkCalculated;
    if (!any)
        return;
    // The previous looked-at record is restored, not cleared, because a calculation can begin
    // while another record is being looked at. The guard does this on exceptions too, and ends the
    // calculating mode.
    TRecord *saved = m_lookAt;
    m_lookAt = &record;
    m_calculating = true;
    struct Reset {
        TDataSet &d;
        TRecord *saved;
        ~Reset()
        {
            d.m_calculating = false;
            d.m_lookAt = saved;
        }
    } reset{*this, saved};
    OnCalcFields(*this);
}

QString TDataSet::RowId() const
{
    const TRecord *r = CurrentRecord();
    return r ? r->RowId : QString();
}

int TDataSet::CurrentRow() const
{
    return m_pos >= 0 && m_pos < m_visible.size() ? m_pos : -1;
}

// Reads any visible row without moving the cursor. Row and field numbers outside the range give
// null instead of an exception.
QVariant TDataSet::ValueAt(int row, int fieldIndex) const
{
    if (row < 0 || row >= m_visible.size() || fieldIndex < 0 || fieldIndex >= FieldCount())
        return {};
    // The row being edited shows its unsaved values from the buffer; the other rows show the
    // stored ones.
    const TRecord *r = (row == m_pos && m_editBuffer) ? m_editBuffer.get() : m_records[size_t(m_visible[row])].get();
    return fieldIndex < r->Values.size() ? r->Values[fieldIndex] : QVariant();
}

TUpdateStatus TDataSet::UpdateStatusAt(int row) const
{
    if (row < 0 || row >= m_visible.size())
        return usUnmodified;
    return m_records[size_t(m_visible[row])]->Status;
}

// --- navigation -------------------------------------------------------------

int TDataSet::RecordCount() const
{
    return Active() ? int(m_visible.size()) : 0;
}

// Counts from 1; with no current row, -1 + 1 gives 0.
int TDataSet::RecNo() const
{
    return CurrentRow() + 1;
}

void TDataSet::SetRecNo(int value)
{
    CheckActive();
    if (value >= 1 && value <= RecordCount())
        Scroll(value - 1);
}

void TDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    if (!m_visible.isEmpty())
        Scroll(0);
    // Set after Scroll, which has just cleared both flags. On an empty dataset both flags end up
    // true.
    m_bof = true;
    m_eof = m_visible.isEmpty();
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    if (!m_visible.isEmpty())
        Scroll(int(m_visible.size()) - 1);
    m_eof = true;
    m_bof = m_visible.isEmpty();
}

void TDataSet::Next()
{
    CheckActive();
    CheckBrowseMode();
    if (m_pos + 1 < m_visible.size()) {
        Scroll(m_pos + 1);
    } else {
        // On the last row the cursor stays where it is and only the flag is set, so a loop that
        // runs until the end still handles that row.
        m_eof = true;
    }
}

void TDataSet::Prior()
{
    CheckActive();
    CheckBrowseMode();
    if (m_pos > 0) {
        Scroll(m_pos - 1);
    } else {
        m_bof = true;
    }
}

// Returns the signed number of rows really moved. From the first of 3 rows with both flags clear,
// a distance of 5 moves twice, the third step only sets the end flag, and the result is 2.
int TDataSet::MoveBy(int distance)
{
    int moved = 0;
    while (distance > 0 && !Eof()) {
        const int before = m_pos;
        Next();
        if (m_pos != before)
            ++moved;
        --distance;
    }
    while (distance < 0 && !Bof()) {
        const int before = m_pos;
        Prior();
        if (m_pos != before)
            --moved;
        ++distance;
    }
    return moved;
}

// Searches the visible rows from the first one, not from the cursor, and moves to the first match.
// Without a match the cursor stays, though an open edit has been posted by then.
bool TDataSet::Locate(const QString &fieldNames, const QVariant &values, TLocateOptions options)
{
    CheckActive();
    CheckBrowseMode();
    const QStringList names = fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QList<TField *> fields;
    for (const QString &n : names)
        fields.append(FieldByName(n.trimmed()));
    QVariantList wanted;
    // For a single field the value may come bare or as a list of one; several fields need a list
    // with one value for each.
    if (fields.size() == 1)
        wanted.append(values.typeId() == QMetaType::QVariantList && values.toList().size() == 1 ? values.toList()[0]
                                                                                                 : values);
    else
        wanted = values.toList();
    if (wanted.size() != fields.size())
        throw EDatabaseError(QStringLiteral("Locate: %1 values for %2 fields").arg(wanted.size()).arg(fields.size()));

    const auto matches = [&](const TRecord &r) {
        for (int i = 0; i < fields.size(); ++i) {
            const QVariant have = RecordValue(r, fields[i]);
            const QVariant want = wanted[i];
            // Null matches only null. This is settled first, so a null never reaches the text
            // comparison, where it would look like an empty string.
            if (have.isNull() || want.isNull() || !want.isValid()) {
                if (!(have.isNull() && (want.isNull() || !want.isValid())))
                    return false;
                continue;
            }
            const bool text = fields[i]->DataType() == ftString || fields[i]->DataType() == ftMemo;
            // loPartialKey compares as text for all field types: on an integer field, 12 finds
            // 125.
            if (text || (options & loPartialKey)) {
                const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
                const QString h = have.toString();
                const QString w = want.toString();
                if ((options & loPartialKey) ? !h.startsWith(w, cs) : h.compare(w, cs) != 0)
                    return false;
            } else {
                QVariant w;
                try {
                    // The wanted value takes the field's own type first, so the text "7" finds the
                    // integer 7. A value that cannot be converted simply matches nothing.
                    w = fields[i]->Convert(want);
                } catch (const Exception &) {
                    return false;
                }
                if (!SameValue(have, w))
                    return false;
            }
        }
        return true;
    };
    for (int v = 0; v < m_visible.size(); ++v)
        if (matches(*m_records[size_t(m_visible[v])])) {
            Scroll(v);
            return true;
        }
    return false;
}

// A bookmark is the record's id as decimal text. It holds through sorting out rows by filter,
// inserts and deletions of other records, but records loaded anew get new ids.
TBookmark TDataSet::GetBookmark() const
{
    const int row = CurrentRow();
    if (row < 0)
        return {};
    return QByteArray::number(m_records[size_t(m_visible[row])]->Id);
}

bool TDataSet::BookmarkValid(const TBookmark &bookmark) const
{
    if (bookmark.isEmpty())
        return false;
    const quint64 id = bookmark.toULongLong();
    for (int v = 0; v < m_visible.size(); ++v)
        if (m_records[size_t(m_visible[v])]->Id == id)
            return true;
    return false;
}

void TDataSet::GotoBookmark(const TBookmark &bookmark)
{
    CheckActive();
    const quint64 id = bookmark.toULongLong();
    for (int v = 0; v < m_visible.size(); ++v)
        if (m_records[size_t(m_visible[v])]->Id == id) {
            Scroll(v);
            return;
        }
    throw EDatabaseError(QStringLiteral("Record not found"));
}

// Compares positions in m_records, so rows hidden by the filter still have an order. An empty
// bookmark sorts after a filled one, and an id no longer in m_records has index -1 and sorts
// first.
int TDataSet::CompareBookmarks(const TBookmark &a, const TBookmark &b) const
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? 1 : -1);
    const quint64 ia = a.toULongLong();
    const quint64 ib = b.toULongLong();
    if (ia == ib)
        return 0;
    const int pa = RecordIndex(ia);
    const int pb = RecordIndex(ib);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

// --- changes ----------------------------------------------------------------

bool TDataSet::CanModify() const
{
    return !m_readOnly;
}

void TDataSet::CheckBrowseState(const char *operation) const
{
    CheckActive();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot %1 a read-only dataset").arg(QLatin1String(operation)));
}

// Ends an open edit by posting it, so it can throw and can write to the data store. Callers run it
// before anything that moves the cursor or replaces records.
void TDataSet::CheckBrowseMode()
{
    CheckActive();
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
}

void TDataSet::Edit()
{
    CheckActive();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    // There is no row to edit, so editing an empty dataset starts a new record.
    if (m_visible.isEmpty()) {
        Insert();
        return;
    }
    CheckBrowseState("modify");
    DoBeforeEdit();
    TRecord &current = *m_records[size_t(m_visible[m_pos])];
    // Runs before the copy is taken, so whatever it changes in the record also reaches the edit
    // buffer.
    InternalEdit(current);
    m_editBuffer = std::make_unique<TRecord>(current);
    SetState(dsEdit);
    DoAfterEdit();
}

void TDataSet::Insert()
{
    CheckActive();
    CheckBrowseMode();
    CheckBrowseState("insert into");
    DoBeforeInsert();
    // With visible indexes [1, 3] and the cursor on the second, the new record goes to index 3.
    // The old entry 3 shifts to 4 and the list becomes [1, 3, 4], the cursor staying on the new
    // row.
    const int at = m_pos >= 0 && m_pos < m_visible.size() ? m_visible[m_pos] : int(m_records.size());
    auto r = std::make_unique<TRecord>();
    r->Id = m_nextId++;
    for (int i = 0; i < FieldCount(); ++i)
        r->Values.append(QVariant());
    r->Original = r->Values;
    r->Status = usInserted;
    m_editBuffer = std::make_unique<TRecord>(*r);
    m_records.insert(m_records.begin() + at, std::move(r));
    // The new record sits where the current one was (at the end of the
    // visible rows when there was none).
    for (int &v : m_visible)
        if (v >= at)
            ++v;
    const int row = m_pos >= 0 && m_pos < m_visible.size() ? m_pos : int(m_visible.size());
    m_visible.insert(row, at);
    SetPosition(row);
    SetState(dsInsert);
    FireRecordInserted(row);
    // Fired once the state is dsInsert and the buffer exists, so the handler can assign default
    // values to fields.
    Fire(OnNewRecord, *this);
    DoAfterInsert();
}

void TDataSet::Append()
{
    CheckActive();
    CheckBrowseMode();
    const int saved = m_pos;
    // Without a current row, Insert places the record at the end. If it fails before reaching
    // insert state, the old position is put back.
    m_pos = -1;
    try {
        Insert();
    } catch (...) {
        if (m_state != dsInsert)
            m_pos = saved;
        throw;
    }
}

void TDataSet::Post()
{
    CheckActive();
    if (m_state != dsEdit && m_state != dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    // Runs before the required check, so a handler can still fill in missing values. An exception
    // from either leaves the edit open with its buffer intact.
    DoBeforePost();
    for (const auto &f : m_fields)
        if (f->FieldKind() == fkData && f->Required() && f->IsNull())
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->FieldName()));

    TRecord &target = *m_records[size_t(m_visible[m_pos])];
    const bool inserting = m_state == dsInsert;
    // Cached mode only marks the record. A record edited again keeps its first status and
    // ChangeOrder, so an inserted one stays an insert however often it is changed, and Original
    // still holds the values from before the first change.
    if (m_cachedUpdates) {
        target.Values = m_editBuffer->Values;
        if (inserting) {
            target.Status = usInserted;
            target.ChangeOrder = m_nextChange++;
        } else if (target.Status == usUnmodified) {
            target.Status = usModified;
            target.ChangeOrder = m_nextChange++;
        }
    } else {
        // Works on a copy, so if writing fails, neither the stored record nor the edit buffer has
        // changed. Values and row id are taken back from the copy because the write step may set
        // them.
        TRecord work = *m_editBuffer;
        work.RowId = target.RowId;
        ApplyRecord(inserting ? 'I' : 'U', work);
        target.Values = work.Values;
        target.RowId = work.RowId;
        target.Original = work.Values;
        target.Status = usUnmodified;
    }
    m_editBuffer.reset();
    CalculateFields(target);
    SetState(dsBrowse);
    if (!m_cachedUpdates)
        AfterRecordApplied();
    DoAfterPost();
    FireRecordChanged(m_pos);
}

void TDataSet::Cancel()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    Fire(BeforeCancel, *this);
    const bool inserting = m_state == dsInsert;
    m_editBuffer.reset();
    // An unposted new record already has a place in the list, so it is removed and later indexes
    // move down by one. If it was the last row, the cursor steps back to the row before it.
    if (inserting) {
        const int row = m_pos;
        const int at = m_visible[row];
        m_records.erase(m_records.begin() + at);
        m_visible.removeAt(row);
        for (int &v : m_visible)
            if (v > at)
                --v;
        m_pos = std::min(row, int(m_visible.size()) - 1);
        m_eof = m_bof = m_visible.isEmpty();
        SetState(dsBrowse);
        FireRecordRemoved(row);
    } else {
        SetState(dsBrowse);
        FireRecordChanged(m_pos);
    }
    DoAfterCancel();
}

// Deleting a record that is still being inserted just cancels it. Otherwise an open edit is
// discarded first, since its changes would go with the record.
void TDataSet::Delete()
{
    CheckActive();
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_visible.isEmpty())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    CheckBrowseState("delete from");
    Cancel();
    DoBeforeDelete();
    const int row = m_pos;
    const int at = m_visible[row];
    TRecord &r = *m_records[size_t(at)];
    if (m_cachedUpdates) {
        // A record that was only inserted in the cache was never written, so it vanishes without a
        // trace. Others get their original values back and wait in m_deleted for ApplyUpdates.
        if (r.Status != usInserted) {
            r.Values = r.Original;
            r.Status = usDeleted;
            r.ChangeOrder = m_nextChange++;
            m_deleted.push_back(std::move(m_records[size_t(at)]));
        }
    } else {
        // Writes the deletion before touching the lists, so a failure leaves the row in place.
        ApplyRecord('D', r);
    }
    m_records.erase(m_records.begin() + at);
    m_visible.removeAt(row);
    for (int &v : m_visible)
        if (v > at)
            --v;
    m_pos = std::min(row, int(m_visible.size()) - 1);
    m_eof = m_bof = m_visible.isEmpty();
    FireRecordRemoved(row);
    if (!m_cachedUpdates)
        AfterRecordApplied();
    DoAfterDelete();
    Fire(AfterScroll, *this);
    FollowMaster();
}

// The action is 'I' for insert, 'U' for update or 'D' for delete. A write that nobody confirms is
// an error, so a change cannot be lost silently.
void TDataSet::ApplyRecord(char action, TRecord &record)
{
    if (!ApplyRecordByEvent(action, record))
        throw EDatabaseError(QStringLiteral("The dataset cannot write its records"));
}

bool TDataSet::ApplyRecordByEvent(char action, TRecord &record)
{
    if (!OnApplyRecord)
        return false;
    // The event sees the record through the fields.
    TRecord *saved = m_lookAt;
    m_lookAt = &record;
    struct Reset {
        TDataSet &d;
        TRecord *saved;
        ~Reset() { d.m_lookAt = saved; }
    } reset{*this, saved};
    // Starts as false, so the handler must confirm the write itself. A row id it returns is kept
    // only when the write is confirmed and the id is not empty.
    bool applied = false;
    QString rowId;
    OnApplyRecord(*this, action, applied, rowId);
    if (applied && !rowId.isEmpty())
        record.RowId = rowId;
    return applied;
}

// --- cached updates ---------------------------------------------------------

void TDataSet::SetCachedUpdates(bool value)
{
    if (value == m_cachedUpdates)
        return;
    // Switching back to immediate writing is refused while changes wait, because they would no
    // longer have a mode that writes them.
    if (!value && Active() && UpdatesPending())
        throw EDatabaseError(QStringLiteral("Cached updates are pending"));
    m_cachedUpdates = value;
}

bool TDataSet::UpdatesPending() const
{
    if (!m_deleted.empty())
        return true;
    for (const auto &r : m_records)
        if (r->Status != usUnmodified)
            return true;
    return false;
}

TUpdateStatus TDataSet::UpdateStatus() const
{
    const TRecord *r = CurrentRecord();
    return r ? r->Status : usUnmodified;
}

QList<TDataSet::TRecord *> TDataSet::PendingRecords()
{
    QList<TRecord *> list;
    for (auto &r : m_records)
        if (r->Status != usUnmodified)
            list.append(r.get());
    for (auto &r : m_deleted)
        list.append(r.get());
    // Replays changes in the order they were made, which matters when one record depends on
    // another. Editing A, inserting B, editing A again and deleting C gives A, B, C, as the second
    // edit keeps A's number.
    std::stable_sort(list.begin(), list.end(),
                     [](const TRecord *a, const TRecord *b) { return a->ChangeOrder < b->ChangeOrder; });
    return list;
}

// Writes the pending records but leaves them marked as pending; CommitUpdates clears the marks. If
// one write throws, the loop stops and the whole set is still pending, so the caller can roll back
// and try again.
void TDataSet::ApplyUpdates()
{
    CheckActive();
    CheckBrowseMode();
    for (TRecord *r : PendingRecords()) {
        const char action = r->Status == usInserted ? 'I' : (r->Status == usDeleted ? 'D' : 'U');
        ApplyRecord(action, *r);
        if (action != 'D')
            CalculateFields(*r);
    }
    NotifyDataSetChanged();
}

// Makes the current values the new originals and forgets the deletions. It writes nothing itself,
// so it belongs after a successful ApplyUpdates.
void TDataSet::CommitUpdates()
{
    if (!Active())
        return;
    CheckBrowseMode();
    for (auto &r : m_records) {
        r->Status = usUnmodified;
        r->Original = r->Values;
        r->ChangeOrder = 0;
    }
    m_deleted.clear();
}

void TDataSet::CancelUpdates()
{
    if (!Active())
        return;
    Cancel();
    std::erase_if(m_records, [](const std::unique_ptr<TRecord> &r) { return r->Status == usInserted; });
    for (auto &r : m_records)
        if (r->Status == usModified) {
            r->Values = r->Original;
            r->Status = usUnmodified;
            r->ChangeOrder = 0;
            CalculateFields(*r);
        }
    // Deleted records go back where their load order puts them.
    for (auto &d : m_deleted) {
        d->Status = usUnmodified;
        d->ChangeOrder = 0;
        // Looks for the first record with a higher id. With ids 1, 2 and 4 present, record 3 goes
        // in before 4; with no higher id it goes to the end.
        auto at = std::find_if(m_records.begin(), m_records.end(),
                               [&](const std::unique_ptr<TRecord> &r) { return r->Id > d->Id; });
        m_records.insert(at, std::move(d));
    }
    m_deleted.clear();
    Rebuild(true);
    NotifyDataSetChanged();
}

// --- filter, controls, master/detail ------------------------------------------

void TDataSet::SetFiltered(bool value)
{
    // On a closed dataset only the flag is stored, and the next Open applies it when it builds the
    // visible rows.
    m_filtered = value;
    if (Active()) {
        CheckBrowseMode();
        Rebuild(true);
        NotifyDataSetChanged();
    }
}

// Calls nest, and each one needs its own EnableControls before observers are notified again.
void TDataSet::DisableControls()
{
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    // A surplus call is ignored, so the count cannot go below zero.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_changedWhileDisabled) {
        m_changedWhileDisabled = false;
        NotifyDataSetChanged();
    }
}

void TDataSet::AddObserver(IDataSetObserver *observer)
{
    // Null is ignored and an observer is kept only once, so it does not get the same event twice.
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void TDataSet::RemoveObserver(IDataSetObserver *observer)
{
    m_observers.removeAll(observer);
}

// While controls are disabled, observers hear nothing; they get one
// DataSetChanged when the controls are enabled again.
bool TDataSet::HoldNotification()
{
    if (!ControlsDisabled())
        return false;
    m_changedWhileDisabled = true;
    return true;
}

void TDataSet::NotifyDataSetChanged()
{
    if (HoldNotification())
        return;
    for (IDataSetObserver *o : std::as_const(m_observers))
        o->DataSetChanged(*this);
}

void TDataSet::FireStateChanged()
{
    if (HoldNotification())
        return;
    for (IDataSetObserver *o : std::as_const(m_observers))
        o->StateChanged(*this);
}

void TDataSet::FireRecordChanged(int row)
{
    if (HoldNotification())
        return;
    for (IDataSetObserver *o : std::as_const(m_observers))
        o->RecordChanged(*this, row);
}

void TDataSet::FireRecordInserted(int row)
{
    if (HoldNotification())
        return;
    for (IDataSetObserver *o : std::as_const(m_observers))
        o->RecordInserted(*this, row);
}

void TDataSet::FireRecordRemoved(int row)
{
    if (HoldNotification())
        return;
    for (IDataSetObserver *o : std::as_const(m_observers))
        o->RecordRemoved(*this, row);
}

// Replaces an earlier master, and a null master detaches the dataset. Nothing is reloaded here;
// the detail follows at the master's next move, open or close.
void TDataSet::SetMaster(TDataSet *master, const QString &masterFields)
{
    if (master == this)
        throw EDatabaseError(QStringLiteral("A dataset cannot be its own master"));
    if (m_master)
        m_master->m_details.removeAll(this);
    m_master = master;
    m_masterFields = masterFields;
    if (m_master)
        m_master->m_details.append(this);
}

void TDataSet::FollowMaster()
{
    // Loops over a copy, since reloading a detail can run handlers that attach or detach datasets
    // and so change m_details.
    for (TDataSet *d : QList<TDataSet *>(m_details))
        d->MasterChanged();
}

void TDataSet::MasterChanged()
{
    if (!Active())
        return;
    // An unfinished edit in the detail is dropped, not posted, as its record belongs to the old
    // master row. The reload starts at the first row and passes on to this dataset's own details.
    m_editBuffer.reset();
    Reload(false);
}

// --- overridable steps --------------------------------------------------------

void TDataSet::DoBeforeInsert() { Fire(BeforeInsert, *this); }
// An override has to call the base version to keep the matching event, as these bodies are where
// it is fired.
void TDataSet::DoAfterInsert() { Fire(AfterInsert, *this); }
void TDataSet::DoBeforeEdit() { Fire(BeforeEdit, *this); }
void TDataSet::DoAfterEdit() { Fire(AfterEdit, *this); }
void TDataSet::DoBeforeDelete() { Fire(BeforeDelete, *this); }
void TDataSet::DoAfterDelete() { Fire(AfterDelete, *this); }
void TDataSet::DoBeforePost() { Fire(BeforePost, *this); }
void TDataSet::DoAfterPost() { Fire(AfterPost, *this); }
void TDataSet::DoAfterOpen() { Fire(AfterOpen, *this); }
void TDataSet::DoAfterClose() { Fire(AfterClose, *this); }
void TDataSet::DoAfterCancel() { Fire(AfterCancel, *this); }
