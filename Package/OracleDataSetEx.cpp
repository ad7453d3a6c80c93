/*
 * Applies changed records through statements the data set carries itself, one per action letter,
 * and leaves the record to the base class where no usable statement is set. ApplyRecord offers the
 * record to the event first, then picks the statement and its query; RunOwnStatement binds the
 * fields, executes, and writes row id, out parameters or refreshed columns back into the record.
 * Around this, the state hooks refuse disallowed operations and keep one modified flag, and
 * opening adjusts the input limits of numeric fields.
 */
#include "Package/OracleDataSetEx.h"

#include "Platform/Doa/OracleLob.h"

namespace {

// A statement of this length or less counts as none.
constexpr int kMinStatementLength = 10;

// The line breaks count towards the length limit: two lines of four characters give 4 + 2 + 4 = 10
// and still count as no statement.
QString StatementText(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

bool HasStatement(const QStringList &lines)
{
    return StatementText(lines).size() > kMinStatementLength;
}

// A null equals only another null, so a change between null and an empty or zero value is seen as
// a change.
bool SameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

constexpr double kDefaultRange = 99999999;

} // namespace

TOracleDataSetEx::TOracleDataSetEx(TOracleSession *session) : TOracleDataSet(session)
{
    for (auto &q : m_queries)
        q = std::make_unique<TOracleQuery>(session);
}

TOracleDataSetEx::~TOracleDataSetEx() = default;

// The queries hold their own session reference, so they have to follow the data set to the new
// session.
void TOracleDataSetEx::SetSession(TOracleSession *session)
{
    TOracleDataSet::SetSession(session);
    for (auto &q : m_queries)
        q->SetSession(session);
}

void TOracleDataSetEx::SetDebug(bool value)
{
    TOracleDataSet::SetDebug(value);
    for (auto &q : m_queries)
        q->SetDebug(value);
}

// Any letter other than I, U, D and L means refresh; QueryFor must map the letters the same way,
// or a statement would run in another action's query.
const QStringList &TOracleDataSetEx::StatementFor(char action) const
{
    switch (action) {
    case 'I':
        return m_sqlInsert;
    case 'U':
        return m_sqlUpdate;
    case 'D':
        return m_sqlDelete;
    case 'L':
        return m_sqlLock;
    default:
        return m_sqlRefresh;
    }
}

TOracleQuery *TOracleDataSetEx::QueryFor(char action) const
{
    switch (action) {
    case 'I':
        return InsertQuery();
    case 'U':
        return UpdateQuery();
    case 'D':
        return DeleteQuery();
    case 'L':
        return LockQuery();
    default:
        return RefreshQuery();
    }
}

bool TOracleDataSetEx::CanModify() const
{
    if (TOracleDataSet::CanModify())
        return true;
    if (!Active() || ReadOnly())
        return false;
    // A lock or refresh statement alone does not make the data set modifiable.
    if (!HasStatement(m_sqlInsert) && !HasStatement(m_sqlDelete) && !HasStatement(m_sqlUpdate))
        return false;
    const TDataSet *master = Master();
    // A detail needs a current master record to belong to, so an open master without rows, or one
    // in query mode, blocks changes.
    return !master || (master->Active() && !master->IsEmpty() && !master->QBEMode());
}

// --- applying a record --------------------------------------------------------

void TOracleDataSetEx::ApplyRecord(char action, TRecord &record)
{
    if (ApplyRecordByEvent(action, record))
        return;
    const QString text = StatementText(StatementFor(action));
    if (text.size() <= kMinStatementLength) {
        ApplyOwnStatement(action, record);
        return;
    }
    RunOwnStatement(action, record, *QueryFor(action), text);
}

void TOracleDataSetEx::RunOwnStatement(char action, TRecord &record, TOracleQuery &query, const QString &text)
{
    // A field beyond the end of the record's values reads as null instead of indexing outside the
    // list.
    const auto fieldValue = [&](const TField *f) {
        const int i = f->Index();
        return i < record.Values.size() ? record.Values[i] : QVariant();
    };
    const auto fieldNamed = [&](const QString &variable) {
        QString name = variable;
        if (name.startsWith(u':'))
            name.remove(0, 1);
        return FindField(name);
    };

    // Variables are declared again only when the text changed; for further records with the same
    // statement the declarations stay and just the values are bound anew.
    if (query.SQL() != text) {
        query.SetSQL(text);
        query.DeleteVariables();
        for (const QString &name : FindVariables(text)) {
            // A name that matches no field is declared as a string. OLD_PRICE without a field of
            // that name takes the type of PRICE.
            int type = otString;
            if (const TField *f = FindField(name))
                type = OracleTypeOfField(*f);
            else if (name.startsWith(QLatin1String("OLD_")))
                if (const TField *f = FindField(name.mid(4)))
                    type = OracleTypeOfField(*f);
            query.DeclareVariable(name, type);
        }
    }
    query.SetSession(Session());
    query.SetDebug(Debug());

    for (const QString &rowIdName : {QStringLiteral("rowid"), QStringLiteral("DOA__ROWID")})
        if (query.VariableIndex(rowIdName) >= 0)
            query.SetVariable(rowIdName, record.RowId);

    // Owns the temporary LOBs while the query refers to them by plain pointer, so it has to
    // outlive the execution.
    std::vector<std::unique_ptr<TLOBLocator>> lobs;
    const bool writes = action == 'I' || action == 'U';
    for (int i = 0; i < query.VariableCount(); ++i) {
        const QString name = query.VariableName(i).mid(1);
        const int type = query.VariableType(i);
        const bool lob = type == otCLOB || type == otBLOB;
        const TField *field = fieldNamed(name);
        if (!lob) {
            if (field) {
                query.SetVariable(i, fieldValue(field));
            } else if (name.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive)) {
                // The value the record had when it was read.
                if (const TField *f = FindField(name.mid(4))) {
                    const int fi = f->Index();
                    // An edited record with PRICE changed from 10 to 12 binds 12 to PRICE and 10
                    // to OLD_PRICE. An inserted record has no earlier value and binds null.
                    query.SetVariable(i, record.Status == usInserted || fi >= record.Original.size()
                                             ? QVariant()
                                             : record.Original[fi]);
                }
            }
            continue;
        }
        // Delete, lock and refresh send no LOB contents, so their LOB variables get no locator
        // here.
        if (!writes)
            continue;
        // A plain variable without a field is passed over, but a LOB variable has no other source
        // for its contents, so the apply stops before anything is executed.
        if (!field)
            throw Exception(QStringLiteral("Can not find the LOB field '") + name + QStringLiteral("'"));
        auto locator = TLOBLocator::CreateTemporary(Session(), type);
        const QVariant v = fieldValue(field);
        // Null is set explicitly, which keeps it distinct from an empty LOB.
        if (v.isNull())
            locator->SetNull();
        else if (type == otCLOB)
            locator->SetAsString(v.toString());
        else
            locator->SetAsBytes(v.toByteArray());
        query.SetComplexVariable(name, locator.get());
        lobs.push_back(std::move(locator));
    }

    query.SetOptimize(Optimize());
    try {
        query.Execute();
    } catch (...) {
        // The locators are destroyed as the exception leaves this function, while the query is
        // reused for later records; it must not keep pointers to them.
        for (int i = 0; i < query.VariableCount(); ++i)
            if (query.VariableType(i) == otCLOB || query.VariableType(i) == otBLOB)
                query.SetComplexVariable(query.VariableName(i).mid(1), nullptr);
        throw;
    }

    // A statement that leaves the row id variable empty keeps the old one.
    for (const QString &rowIdName : {QStringLiteral("o_row_id"), QStringLiteral("DOA__ROWID")})
        if (query.VariableIndex(rowIdName) >= 0) {
            const QString rowId = query.GetVariable(rowIdName).toString();
            if (!rowId.isEmpty())
                record.RowId = rowId;
        }

    // Lets values set by the statement, such as a key filled in by a returning clause, reach the
    // record without a refresh.
    if (writes && m_returnOutParamIntoField) {
        for (int i = 0; i < query.VariableCount(); ++i) {
            const int type = query.VariableType(i);
            if (type == otCLOB || type == otBLOB)
                continue;
            const TField *field = fieldNamed(query.VariableName(i));
            if (!field)
                continue;
            // Converted to the field's type before comparing, so a mere difference in
            // representation is not taken for a new value.
            const QVariant now = field->Convert(query.GetVariable(i));
            if (!SameValue(now, fieldValue(field)))
                record.Values[field->Index()] = now;
        }
    }
    // Only the current row of the result is read; without a row the record keeps its values.
    if (action == 'R' && query.IsQuery() && !query.Eof()) {
        for (int c = 0; c < query.FieldCount(); ++c)
            if (const TField *field = FindField(query.FieldName(c))) {
                record.Values[field->Index()] = field->Convert(query.Field(c));
                // The refreshed value also becomes the original one, so a later OLD_ variable
                // binds what the database returned now.
                record.Original[field->Index()] = record.Values[field->Index()];
            }
    }
    // The temporary LOBs go with this call.
    for (int i = 0; i < query.VariableCount(); ++i)
        if (query.VariableType(i) == otCLOB || query.VariableType(i) == otBLOB)
            query.SetComplexVariable(query.VariableName(i).mid(1), nullptr);
}

// --- states, flags and fields ---------------------------------------------------

void TOracleDataSetEx::SetIsModified(bool value)
{
    // The event reports changes of the flag, not calls: two posts in a row raise it once.
    if (m_isModified == value)
        return;
    m_isModified = value;
    if (OnIsModifiedChange)
        OnIsModifiedChange(*this);
}

void TOracleDataSetEx::DoBeforeInsert()
{
    // Abort raises the silent exception, so the base hook is not reached and the insert does not
    // start.
    if (!(m_allowOperations & opInsert))
        Abort();
    TOracleDataSet::DoBeforeInsert();
}

void TOracleDataSetEx::DoBeforeEdit()
{
    if (!(m_allowOperations & opUpdate))
        Abort();
    TOracleDataSet::DoBeforeEdit();
}

void TOracleDataSetEx::DoBeforeDelete()
{
    if (!(m_allowOperations & opDelete))
        Abort();
    TOracleDataSet::DoBeforeDelete();
}

void TOracleDataSetEx::DoAfterPost()
{
    // The flag is raised before the base hook runs, so code called from there already sees the
    // data set as modified.
    SetIsModified(true);
    TOracleDataSet::DoAfterPost();
}

void TOracleDataSetEx::DoAfterDelete()
{
    SetIsModified(true);
    TOracleDataSet::DoAfterDelete();
}

void TOracleDataSetEx::DoAfterInsert()
{
    SetIsModified(true);
    TOracleDataSet::DoAfterInsert();
}

void TOracleDataSetEx::DoAfterEdit()
{
    // Entering the edit state is enough to count as modified, even before a field value changes.
    SetIsModified(true);
    TOracleDataSet::DoAfterEdit();
}

void TOracleDataSetEx::DoAfterOpen()
{
    // Freshly read data counts as unmodified, whatever the flag said before the reopening.
    SetIsModified(false);
    TOracleDataSet::DoAfterOpen();
}

void TOracleDataSetEx::DoAfterClose()
{
    SetIsModified(false);
    TOracleDataSet::DoAfterClose();
}

void TOracleDataSetEx::CancelUpdates()
{
    // The flag is cleared after the base call, so it keeps its value when cancelling throws.
    // CommitUpdates follows the same order.
    TOracleDataSet::CancelUpdates();
    SetIsModified(false);
}

void TOracleDataSetEx::CommitUpdates()
{
    TOracleDataSet::CommitUpdates();
    SetIsModified(false);
}

// Unlike the modified event, this one is raised on each call, also when the value stays the same.
void TOracleDataSetEx::SetFiltered(bool value)
{
    TOracleDataSet::SetFiltered(value);
    if (OnFilteredChanged)
        OnFilteredChanged(*this);
}

void TOracleDataSetEx::InternalOpen()
{
    // The field setup reads the field list, so it has to follow the base class's opening.
    TOracleDataSet::InternalOpen();
    SetUpFields();
}

void TOracleDataSetEx::SetUpFields()
{
    for (int i = 0; i < FieldCount(); ++i) {
        TField *f = Fields(i);
        if (!f->IsNumeric())
            continue;
        // The plus sign goes for numeric fields in general, the exponent letters only for float
        // fields and only when the option asks for it; the other permitted characters stay.
        QString chars = f->ValidChars();
        chars.remove(u'+');
        if (f->DataType() == ftFloat && m_disallowExponentSymbol) {
            chars.remove(u'E');
            chars.remove(u'e');
        }
        f->SetValidChars(chars);
        // A large integer keeps its full range.
        if ((f->DataType() == ftInteger || f->DataType() == ftFloat) && f->MinValue() == 0 && f->MaxValue() == 0) {
            // Two zero bounds are taken as no range given, and the field gets -99999999 to
            // 99999999. A field with bounds 0 and 100 keeps them.
            f->SetMinValue(-kDefaultRange);
            f->SetMaxValue(kDefaultRange);
        }
    }
}
