/*
 * Runs one SQL statement or PL/SQL block with named variables on a session and holds the whole
 * result in memory for stepping through. Variables must be declared before they are set or
 * executed. Execute puts the substitution texts into the statement, converts and binds the other
 * variables, sends it, and then stores what a block assigned. The field methods read the row at
 * m_row and convert its cells with the same helpers that prepare the binds. Changing the text or
 * the session closes the result, while the variables stay declared with their values.
 */
#include "Platform/Doa/OracleQuery.h"

#include "Platform/Doa/OracleLob.h"
#include "Platform/Doa/OracleSession.h"

#include <QSet>
#include <cmath>

namespace {

// One hook serves all queries. The local static is built on first use, so a hook can also be set
// while other modules are still being initialised.
TOracleQuery::DebugHook &Hook()
{
    static TOracleQuery::DebugHook hook;
    return hook;
}

// Lets callers name a variable with or without its colon: ":id" and " id " both become "id". The
// stored names never carry the prefix, so every lookup goes through here first.
QString PlainName(const QString &name)
{
    QString plain = name.trimmed();
    if (plain.startsWith(u':'))
        plain.remove(0, 1);
    return plain;
}

const QString kDateFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");

// Booleans count as numbers, so true converted for an integer variable becomes 1.
bool IsNumberType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// A whole number below 1e15 is printed through an integer, so 42.0 gives "42". Other values get up
// to 15 significant digits, which hides binary rounding: 0.1 + 0.2 gives "0.3".
QString NumberText(double d)
{
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(qlonglong(d));
    return QString::number(d, 'g', 15);
}

// The text form shared by string, CLOB and substitution variables and by FieldAsString. NULL
// becomes an empty string, and dates use a fixed day-first format whatever the user's locale.
QString ValueText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(kDateFormat);
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Double:
    case QMetaType::Float:
        return NumberText(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

// A format has to match the whole text, so the list is tried until one fits: "2024-03-05" fails
// the day-first patterns and those with a time, and the last one reads it as midnight of that day.
QDateTime ParseDate(const QString &text, bool *ok)
{
    static const QStringList formats = {kDateFormat,
                                        QStringLiteral("dd.MM.yyyy hh:mm"),
                                        QStringLiteral("dd.MM.yyyy"),
                                        QStringLiteral("yyyy-MM-dd hh:mm:ss"),
                                        QStringLiteral("yyyy-MM-ddThh:mm:ss"),
                                        QStringLiteral("yyyy-MM-dd")};
    const QString t = text.trimmed();
    for (const QString &format : formats) {
        const QDateTime dt = QDateTime::fromString(t, format);
        if (dt.isValid()) {
            *ok = true;
            return dt;
        }
    }
    *ok = false;
    return QDateTime();
}

// The value as the declared type wants it; strict: a value that cannot be
// converted raises the error Oracle gives for it.
QVariant Convert(const QVariant &value, int type, bool strict)
{
    if (value.isNull())
        return QVariant();
    switch (type) {
    case otInteger: {
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        if (IsNumberType(value))
            return qlonglong(std::llround(value.toDouble()));
        if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
            const QString t = value.toString().trimmed();
            // Blank text counts as NULL, not as an invalid number.
            if (t.isEmpty())
                return QVariant();
            bool ok = false;
            const qlonglong i = t.toLongLong(&ok);
            if (ok)
                return i;
            // Text that is no plain integer is tried as a decimal number, with a comma accepted as
            // the decimal separator: "12,5" is read as 12.5 and rounds to 13.
            const double d = QString(t).replace(u',', u'.').toDouble(&ok);
            if (ok)
                return qlonglong(std::llround(d));
        }
        // Binds and the typed field readers convert strictly and get the error. Values written
        // back by a block convert leniently and pass through unchanged when they do not fit.
        if (strict)
            throw EOracleError(1722, QStringLiteral("invalid number"));
        return value;
    }
    case otFloat: {
        if (IsNumberType(value))
            return value.toDouble();
        if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
            const QString t = value.toString().trimmed();
            if (t.isEmpty())
                return QVariant();
            bool ok = false;
            const double d = QString(t).replace(u',', u'.').toDouble(&ok);
            if (ok)
                return d;
        }
        if (strict)
            throw EOracleError(1722, QStringLiteral("invalid number"));
        return value;
    }
    case otDate: {
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime();
        // A date without a time becomes the first moment of that day.
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().startOfDay();
        if (value.typeId() == QMetaType::QString) {
            if (value.toString().trimmed().isEmpty())
                return QVariant();
            bool ok = false;
            const QDateTime dt = ParseDate(value.toString(), &ok);
            if (ok)
                return dt;
        }
        if (strict)
            throw EOracleError(1861, QStringLiteral("literal does not match format string"));
        return value;
    }
    case otBLOB:
        if (value.typeId() == QMetaType::QByteArray)
            return value.toByteArray();
        // Anything but a byte array goes into a BLOB as the UTF-8 bytes of its text.
        return value.toString().toUtf8();
    case otCLOB:
    case otString:
    case otSubst:
    default:
        return ValueText(value);
    }
}

TOracleDriverType ToDriverType(int type)
{
    switch (type) {
    case otInteger: return TOracleDriverType::Integer;
    case otFloat: return TOracleDriverType::Float;
    case otDate: return TOracleDriverType::Date;
    case otCLOB: return TOracleDriverType::Clob;
    case otBLOB: return TOracleDriverType::Blob;
    default: return TOracleDriverType::String;
    }
}

int FromDriverType(TOracleDriverType type)
{
    switch (type) {
    case TOracleDriverType::Integer: return otInteger;
    case TOracleDriverType::Float: return otFloat;
    case TOracleDriverType::Date: return otDate;
    case TOracleDriverType::Clob: return otCLOB;
    case TOracleDriverType::Blob: return otBLOB;
    case TOracleDriverType::String: break;
    }
    return otString;
}

} // namespace

TOracleQuery::TOracleQuery(TOracleSession *session) : m_session(session) {}

TOracleQuery::~TOracleQuery() = default;

// Rows and LOB locators in hand came from the old session, so a real change drops them. Setting
// the same session again keeps the open result.
void TOracleQuery::SetSession(TOracleSession *session)
{
    if (session != m_session)
        Close();
    m_session = session;
}

void TOracleQuery::SetSQL(const QString &sql)
{
    Close();
    m_sql = sql;
}

void TOracleQuery::AddSQL(const QString &line)
{
    Close();
    // The separator goes in only between lines, so the first line added to an empty query starts
    // the text.
    if (!m_sql.isEmpty())
        m_sql += QStringLiteral("\r\n");
    m_sql += line;
}

void TOracleQuery::ClearSQL() { SetSQL(QString()); }

// --- variables ---------------------------------------------------------

TOracleQuery::Variable *TOracleQuery::FindVariable(const QString &name)
{
    const QString plain = PlainName(name);
    for (auto &var : m_variables) {
        if (var->Name.compare(plain, Qt::CaseInsensitive) == 0)
            return var.get();
    }
    return nullptr;
}

const TOracleQuery::Variable *TOracleQuery::FindVariable(const QString &name) const
{
    return const_cast<TOracleQuery *>(this)->FindVariable(name);
}

// Turns an undeclared name into error 1036, where FindVariable just answers null.
TOracleQuery::Variable &TOracleQuery::RequireVariable(const QString &name)
{
    Variable *var = FindVariable(name);
    if (!var)
        throw EOracleError(1036, QStringLiteral("illegal variable name/number"));
    return *var;
}

const TOracleQuery::Variable &TOracleQuery::RequireVariable(const QString &name) const
{
    return const_cast<TOracleQuery *>(this)->RequireVariable(name);
}

TOracleQuery::Variable &TOracleQuery::VariableAt(int index)
{
    if (index < 0 || index >= int(m_variables.size()))
        throw EOracleError(1036, QStringLiteral("illegal variable name/number"));
    return *m_variables[size_t(index)];
}

const TOracleQuery::Variable &TOracleQuery::VariableAt(int index) const
{
    return const_cast<TOracleQuery *>(this)->VariableAt(index);
}

// Declaring an existing name again keeps its index and first spelling but clears its value and
// locator, even when the type is the same. Values therefore have to be set after the declaration.
void TOracleQuery::DeclareVariable(const QString &name, int type)
{
    const QString plain = PlainName(name);
    if (plain.isEmpty())
        throw EOracleError(1036, QStringLiteral("illegal variable name/number"));
    if (!IsValidOracleType(type))
        throw Exception(QStringLiteral("Unknown variable type %1 for variable %2").arg(type).arg(plain));
    Variable *var = FindVariable(plain);
    if (!var) {
        m_variables.push_back(std::make_unique<Variable>());
        var = m_variables.back().get();
        var->Name = plain;
    }
    var->Type = type;
    var->Value = QVariant();
    var->Locator = nullptr;
    var->OwnLocator.reset();
}

// A name that is not declared is ignored. Removing a variable moves the later ones down by one
// index.
void TOracleQuery::DeleteVariable(const QString &name)
{
    const QString plain = PlainName(name);
    for (auto it = m_variables.begin(); it != m_variables.end(); ++it) {
        if ((*it)->Name.compare(plain, Qt::CaseInsensitive) == 0) {
            m_variables.erase(it);
            return;
        }
    }
}

void TOracleQuery::DeleteVariables() { m_variables.clear(); }

int TOracleQuery::VariableCount() const { return int(m_variables.size()); }

// The colon is put back here; the lookups by name accept the result as it is.
QString TOracleQuery::VariableName(int index) const { return u':' + VariableAt(index).Name; }

int TOracleQuery::VariableType(int index) const { return VariableAt(index).Type; }

int TOracleQuery::VariableIndex(const QString &name) const
{
    const QString plain = PlainName(name);
    for (size_t i = 0; i < m_variables.size(); ++i) {
        if (m_variables[i]->Name.compare(plain, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// A LOB variable with a locator passes the value into that locator, so whoever holds it sees the
// new content. Without one the value stays in the variable. VariableValue makes the same choice
// when reading, and the two must agree.
void TOracleQuery::StoreValue(Variable &var, const QVariant &value)
{
    if (var.Type == otCLOB || var.Type == otBLOB) {
        if (var.Locator) {
            var.Locator->AssignValue(value);
            return;
        }
    }
    var.Value = value;
}

QVariant TOracleQuery::VariableValue(const Variable &var) const
{
    if ((var.Type == otCLOB || var.Type == otBLOB) && var.Locator)
        return var.Locator->BindValue();
    return var.Value;
}

void TOracleQuery::SetVariable(const QString &name, const QVariant &value) { StoreValue(RequireVariable(name), value); }

void TOracleQuery::SetVariable(int index, const QVariant &value) { StoreValue(VariableAt(index), value); }

QVariant TOracleQuery::GetVariable(const QString &name) const { return VariableValue(RequireVariable(name)); }

QVariant TOracleQuery::GetVariable(int index) const { return VariableValue(VariableAt(index)); }

// The given locator is only borrowed and must outlive its use by this query. A locator the query
// had made itself for the variable is destroyed, so pointers obtained earlier from
// GetComplexVariable end here.
void TOracleQuery::SetComplexVariable(const QString &name, TLOBLocator *locator)
{
    Variable &var = RequireVariable(name);
    if (var.Type != otCLOB && var.Type != otBLOB)
        throw Exception(QStringLiteral("Variable %1 is not a LOB variable").arg(var.Name));
    var.Locator = locator;
    var.OwnLocator.reset();
    var.Value = QVariant();
}

// Null until SetComplexVariable supplies a locator or an executed block assigns the LOB.
TLOBLocator *TOracleQuery::GetComplexVariable(const QString &name) const { return RequireVariable(name).Locator; }

// --- execution ---------------------------------------------------------

bool TOracleQuery::IsDebugged() const { return m_debug || (m_session && m_session->ForcesQueryDebug()); }

void TOracleQuery::SetDebugHook(DebugHook hook) { Hook() = std::move(hook); }

const TOracleQuery::DebugHook &TOracleQuery::GetDebugHook() { return Hook(); }

// Destroys the locators handed out by LOBField, so callers must not keep them past this point.
// Variables, the executed text and the count of processed rows are left alone.
void TOracleQuery::Close()
{
    m_active = false;
    m_isQuery = false;
    m_columns.clear();
    m_rows.clear();
    m_row = 0;
    m_lobFields.clear();
}

void TOracleQuery::Execute()
{
    if (!m_session)
        throw Exception(QStringLiteral("The query has no session"));
    Close();
    m_rowsProcessed = 0;

    // The hook runs before substitution and binding, so it sees the query as the caller set it up,
    // and it also sees calls that fail afterwards.
    if (IsDebugged() && Hook())
        Hook()(*this);

    // Substitution variables first: their text becomes part of the
    // statement (replaced from the end so the positions stay valid).
    QString text = m_sql;
    QList<TOracleVariableRef> refs = FindVariableRefs(text);
    {
        bool substituted = false;
        for (auto it = refs.crbegin(); it != refs.crend(); ++it) {
            const Variable *var = FindVariable(it->Name);
            if (var && var->Type == otSubst) {
                text.replace(it->Position, it->Length, ValueText(var->Value));
                substituted = true;
            }
        }
        // The inserted text shifts positions and may bring variables of its own: replacing :src by
        // "emp where id = :id" adds :id to the binds. There is only one round of substitution, so
        // a substitution variable named inside inserted text ends in error 1008 below.
        if (substituted)
            refs = FindVariableRefs(text);
    }

    QList<TOracleDriverBind> binds;
    QList<Variable *> bound;
    // Source that defines a stored unit goes out without binds: in a trigger, :new and :old belong
    // to the trigger and are no variables of this query.
    if (!IsPlSqlUnitDefinition(text)) {
        QSet<QString> seen;
        for (const TOracleVariableRef &ref : refs) {
            // A name used several times is bound once, whatever its case: :id and :ID share one
            // entry.
            const QString key = ref.Name.toUpper();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            Variable *var = FindVariable(ref.Name);
            // A variable must be declared to be bound, but it need not have a value: a declared
            // one that was never set goes out as NULL.
            if (!var || var->Type == otSubst)
                throw EOracleError(1008, QStringLiteral("not all variables bound"));
            // Strict conversion stops a bad value before the statement reaches the server: "abc"
            // in an integer variable raises 1722 here.
            QVariant value = Convert(VariableValue(*var), var->Type, true);
            // Oracle keeps no empty strings: '' is NULL.
            if (var->Type == otString && value.toString().isEmpty())
                value = QVariant();
            // The two lists grow together, so an index in binds names the same variable in bound.
            // The loop after the call relies on this.
            binds.append({var->Name, ToDriverType(var->Type), value});
            bound.append(var);
        }
    }

    // Stored before the call, so the final text is available even when the server refuses the
    // statement.
    m_executedSql = text;
    // The call may overwrite the values in binds, so a copy is kept to find out which ones
    // changed.
    QList<TOracleDriverBind> sent = binds;
    const TOracleDriverResult result = m_session->ExecuteOnServer(text, binds);

    // What a block assigned goes back into its variables.
    for (int i = 0; i < binds.size() && i < bound.size(); ++i) {
        const QVariant &after = binds[i].Value;
        // Unchanged values are skipped, so the variable keeps what the caller put in: a float
        // variable set to the text "1,5" is sent as 1.5 but still holds the text afterwards.
        if (after == sent[i].Value && after.isNull() == sent[i].Value.isNull())
            continue;
        Variable *var = bound[i];
        // Lenient, because the statement has already run and an error now would hide its result.
        const QVariant value = Convert(after, var->Type, false);
        // A block can fill a LOB variable for which the caller gave no locator. The query then
        // makes and owns one, so that GetComplexVariable has something to return.
        if ((var->Type == otCLOB || var->Type == otBLOB) && !var->Locator) {
            var->OwnLocator = std::make_unique<TLOBLocator>(m_session, var->Type);
            var->Locator = var->OwnLocator.get();
        }
        StoreValue(*var, value);
    }

    m_rowsProcessed = result.RowsProcessed;
    m_isQuery = result.IsQuery;
    // Only a query fills rows and becomes active. After other statements the result stays empty,
    // as Close left it, and only the row count tells what happened.
    if (result.IsQuery) {
        for (const TOracleDriverColumn &column : result.Columns)
            m_columns.append({column.Name, FromDriverType(column.Type)});
        m_rows = result.Rows;
        // Cuts spaces at the end of string columns only; CLOB text, leading spaces and other white
        // space stay. "AB  " becomes "AB", and a value of nothing but spaces becomes an empty
        // string.
        if (m_session->Preferences().TrimStringFields) {
            for (QVariantList &row : m_rows) {
                for (int c = 0; c < row.size() && c < m_columns.size(); ++c) {
                    if (m_columns[c].Type == otString && row[c].typeId() == QMetaType::QString) {
                        QString s = row[c].toString();
                        int end = s.size();
                        while (end > 0 && s[end - 1] == u' ')
                            --end;
                        if (end != s.size())
                            row[c] = s.left(end);
                    }
                }
            }
        }
        m_active = true;
    }
    m_row = 0;
}

// --- rows --------------------------------------------------------------

bool TOracleQuery::Eof() const { return m_row >= m_rows.size(); }

// Also true while standing on the first row, not just before it.
bool TOracleQuery::Bof() const { return m_row <= 0; }

void TOracleQuery::First() { m_row = 0; }

// Can step one place past the last row, where Eof holds: with 3 rows the position runs from 0 to
// 3. Prior returns from there to the last row.
void TOracleQuery::Next()
{
    if (m_row < m_rows.size())
        ++m_row;
}

void TOracleQuery::Prior()
{
    if (m_row > 0)
        --m_row;
}

// With no rows the position stays 0, which Eof reports as the end.
void TOracleQuery::Last() { m_row = m_rows.isEmpty() ? 0 : int(m_rows.size()) - 1; }

int TOracleQuery::RecordCount() const { return int(m_rows.size()); }

int TOracleQuery::RowIndex() const { return Eof() ? -1 : m_row; }

int TOracleQuery::FieldCount() const { return int(m_columns.size()); }

QString TOracleQuery::FieldName(int index) const
{
    if (index < 0 || index >= m_columns.size())
        throw Exception(QStringLiteral("Field index %1 out of range").arg(index));
    return m_columns[index].Name;
}

// When two columns share a name, the first one is found; the other can be read only by index.
int TOracleQuery::FieldIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int TOracleQuery::RequireField(const QString &name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw Exception(QStringLiteral("Field \"%1\" does not exist").arg(name));
    return index;
}

int TOracleQuery::FieldType(int index) const
{
    if (index < 0 || index >= m_columns.size())
        throw Exception(QStringLiteral("Field index %1 out of range").arg(index));
    return m_columns[index].Type;
}

// The common way to a value for all field readers, which checks the column first and then the row.
// It returns a reference, so a row with fewer values than columns needs the static null to refer
// to.
const QVariant &TOracleQuery::Cell(int index) const
{
    if (index < 0 || index >= m_columns.size())
        throw Exception(QStringLiteral("Field index %1 out of range").arg(index));
    if (Eof())
        throw Exception(QStringLiteral("No current row"));
    const QVariantList &row = m_rows[m_row];
    static const QVariant null;
    return index < row.size() ? row[index] : null;
}

QVariant TOracleQuery::Field(int index) const { return Cell(index); }
QVariant TOracleQuery::Field(const QString &name) const { return Cell(RequireField(name)); }
bool TOracleQuery::FieldIsNull(int index) const { return Cell(index).isNull(); }
bool TOracleQuery::FieldIsNull(const QString &name) const { return FieldIsNull(RequireField(name)); }
// NULL reads as an empty string here; FieldIsNull tells the two apart.
QString TOracleQuery::FieldAsString(int index) const { return ValueText(Cell(index)); }
QString TOracleQuery::FieldAsString(const QString &name) const { return FieldAsString(RequireField(name)); }

// NULL reads as 0, just like a stored zero, so callers who care must ask FieldIsNull. Fractions
// are rounded, and text that is no number raises 1722.
qlonglong TOracleQuery::FieldAsInteger(int index) const
{
    const QVariant v = Convert(Cell(index), otInteger, true);
    return v.isNull() ? 0 : v.toLongLong();
}

qlonglong TOracleQuery::FieldAsInteger(const QString &name) const { return FieldAsInteger(RequireField(name)); }

double TOracleQuery::FieldAsFloat(int index) const
{
    const QVariant v = Convert(Cell(index), otFloat, true);
    return v.isNull() ? 0.0 : v.toDouble();
}

double TOracleQuery::FieldAsFloat(const QString &name) const { return FieldAsFloat(RequireField(name)); }

// NULL gives an invalid QDateTime, while text in none of the known formats raises 1861.
QDateTime TOracleQuery::FieldAsDate(int index) const
{
    const QVariant v = Convert(Cell(index), otDate, true);
    return v.isNull() ? QDateTime() : v.toDateTime();
}

QDateTime TOracleQuery::FieldAsDate(const QString &name) const { return FieldAsDate(RequireField(name)); }

TLOBLocator *TOracleQuery::LOBField(int index) const
{
    const QVariant &value = Cell(index);
    const int type = m_columns[index].Type;
    if (type != otCLOB && type != otBLOB)
        throw Exception(QStringLiteral("Field \"%1\" is not a LOB field").arg(m_columns[index].Name));
    // Each row and column gets one locator, made on first request and kept until Close. Asking
    // again returns the same object with its current position and any changes. Writing into it
    // does not alter the row, so Field still gives the value that was read.
    auto &slot = m_lobFields[{m_row, index}];
    if (!slot) {
        slot = std::make_unique<TLOBLocator>(m_session, type);
        slot->AssignValue(value);
    }
    return slot.get();
}

TLOBLocator *TOracleQuery::LOBField(const QString &name) const { return LOBField(RequireField(name)); }
