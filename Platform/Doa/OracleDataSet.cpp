/*
 * Loads a query's rows into records and writes changed records back to one table. InternalOpen
 * runs the query, maps fields to its columns, copies the rows and closes it, so later work needs
 * only the records. ApplyRecord falls back on ApplyOwnStatement when ApplyRecordByEvent answers
 * false; that method builds, binds and runs one statement per record, finding existing rows by row
 * id. The table is the one set explicitly or the one found in the SQL, and its column list, cached
 * between calls, decides which fields take part.
 */
#include "Platform/Doa/OracleDataSet.h"

#include "Platform/Doa/OracleLob.h"
#include "Platform/Doa/OracleSession.h"

#include <QRegularExpression>

bool IsValidSqlName(const QString &name, bool dotted)
{
    // A part is a letter followed by up to 29 more characters, 30 in all. Table and column names
    // go into the statement text, where bind variables cannot stand, so they are tested with this
    // first.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$#]{0,29}$"));
    const QStringList parts = name.split(QLatin1Char('.'));
    // With dotted set, "SCOTT.EMP" passes and "A.B.C" does not; without it no dot is accepted. An
    // empty part, as in "A.", fails the pattern below.
    if (parts.size() > (dotted ? 2 : 1))
        return false;
    for (const QString &p : parts)
        if (!plain.match(p).hasMatch())
            return false;
    return true;
}

// Scans the text once, skipping quoted text and comments, and takes the name after the first FROM
// outside parentheses. In "select (select max(x) from b) m from a t" the first FROM stands at
// depth 1 and is passed over, so the answer is "A".
QString FindUpdatingTable(const QString &sql)
{
    const QString s = sql;
    const int n = int(s.size());
    int depth = 0;
    const auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; };
    for (int i = 0; i < n;) {
        const QChar c = s[i];
        // A doubled quote needs no case of its own: 'it''s' is read as two quoted texts side by
        // side. Without a closing quote the scan ends.
        if (c == u'\'' || c == u'"') {
            const int end = int(s.indexOf(c, i + 1));
            i = end < 0 ? n : end + 1;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            const int end = int(s.indexOf(u'\n', i));
            i = end < 0 ? n : end + 1;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const int end = int(s.indexOf(QLatin1String("*/"), i + 2));
            i = end < 0 ? n : end + 2;
        } else if (c == u'(') {
            ++depth;
            ++i;
        } else if (c == u')') {
            --depth;
            ++i;
        } else if (isWord(c)) {
            // The whole word is taken before it is compared, so a column called FROM_DATE is not
            // mistaken for FROM.
            int j = i;
            while (j < n && isWord(s[j]))
                ++j;
            const QString word = s.mid(i, j - i);
            if (depth == 0 && word.compare(QLatin1String("FROM"), Qt::CaseInsensitive) == 0) {
                int k = j;
                // Blanks and comments may stand between FROM and the name.
                for (;;) {
                    while (k < n && s[k].isSpace())
                        ++k;
                    if (s.mid(k, 2) == QLatin1String("--")) {
                        const int end = int(s.indexOf(u'\n', k));
                        k = end < 0 ? n : end + 1;
                    } else if (s.mid(k, 2) == QLatin1String("/*")) {
                        const int end = int(s.indexOf(QLatin1String("*/"), k + 2));
                        k = end < 0 ? n : end + 2;
                    } else {
                        break;
                    }
                }
                int e = k;
                // The name ends at the first other character, so "from emp e, dept d" gives EMP,
                // the first table of a join.
                while (e < n && (isWord(s[e]) || s[e] == u'.'))
                    ++e;
                const QString name = s.mid(k, e - k);
                // A quoted name, or the empty one found before the "(" of an inline view, is not
                // valid and gives an empty answer; the scan does not go on to a later FROM.
                return IsValidSqlName(name, true) ? name.toUpper() : QString();
            }
            i = j;
        } else {
            ++i;
        }
    }
    return {};
}

namespace {

bool SameValue(const QVariant &a, const QVariant &b)
{
    // Nulls are settled before the comparison, so a null differs from zero and from an empty text
    // and equals only another null.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

const QString RowIdVariable = QStringLiteral("DOA__ROWID");

} // namespace

TOracleDataSet::TOracleDataSet(TOracleSession *session) : m_session(session), m_query(session)
{
    m_query.SetScrollable(true);
}

TOracleDataSet::~TOracleDataSet() = default;

void TOracleDataSet::SetSession(TOracleSession *session)
{
    // Closing comes first, while the query still has its old session.
    Close();
    m_session = session;
    m_query.SetSession(session);
}

void TOracleDataSet::SetSQL(const QString &sql)
{
    Close();
    m_query.SetSQL(sql);
    // The new text may select from another table, so the cached columns are given up.
    m_columnsRead = false;
}

void TOracleDataSet::AddSQL(const QString &line)
{
    Close();
    m_query.AddSQL(line);
    m_columnsRead = false;
}

void TOracleDataSet::ClearSQL()
{
    Close();
    m_query.ClearSQL();
    m_columnsRead = false;
}

void TOracleDataSet::SetUpdatingTable(const QString &value)
{
    m_updatingTable = value;
    m_columnsRead = false;
}

QString TOracleDataSet::EffectiveUpdatingTable() const
{
    // Without an explicit table the SQL is scanned anew on each call. An explicit name is returned
    // unchecked; CheckedTable and TableColumns test it.
    return m_updatingTable.isEmpty() ? FindUpdatingTable(m_query.SQL()) : m_updatingTable;
}

void TOracleDataSet::SetDebug(bool value)
{
    m_debug = value;
    m_query.SetDebug(value);
}

std::unique_ptr<TOracleQuery> TOracleDataSet::NewQuery() const
{
    // The caller owns the query. It carries the dataset's settings and name, as the main query
    // does after InternalOpen.
    auto q = std::make_unique<TOracleQuery>(m_session);
    q->SetDebug(m_debug);
    q->SetOptimize(m_optimize);
    q->SetOwnerName(Name());
    return q;
}

bool TOracleDataSet::CanModify() const
{
    // Updates, deletes, locks and refreshes find their row by its row id, so a result without that
    // column can only be read.
    return TDataSet::CanModify() && HasRowIdColumn();
}

int TOracleDataSet::OracleTypeOfField(const TField &field)
{
    // The two LOB types make ApplyOwnStatement send the value through a temporary LOB; types not
    // listed are bound as strings.
    switch (field.DataType()) {
    case ftInteger:
    case ftLargeint:
        return otInteger;
    case ftFloat:
        return otFloat;
    case ftDate:
    case ftDateTime:
        return otDate;
    case ftMemo:
        return otCLOB;
    case ftBlob:
        return otBLOB;
    default:
        return otString;
    }
}

// --- the updating table's columns ---------------------------------------------

QString TOracleDataSet::CheckedTable()
{
    // Statements take their table name from here. Unlike TableColumns, which answers an empty
    // list, this raises for a missing or invalid name.
    const QString table = EffectiveUpdatingTable();
    if (table.isEmpty())
        throw EDatabaseError(QStringLiteral("The dataset has no updating table"));
    if (!IsValidSqlName(table, true))
        throw EDatabaseError(QStringLiteral("Invalid updating table name: %1").arg(table));
    return table.toUpper();
}

const QList<TOracleDataSet::TTableColumn> &TOracleDataSet::TableColumns()
{
    // Oracle's dictionary views hold unquoted names in upper case and the queries below compare
    // exactly, so the name is converted first.
    const QString table = EffectiveUpdatingTable().toUpper();
    if (m_columnsRead && m_columnsTable == table)
        return m_tableColumns;
    m_tableColumns.clear();
    m_columnsRead = true;
    m_columnsTable = table;
    if (table.isEmpty() || !IsValidSqlName(table, true) || !m_session || !m_session->Connected())
        return m_tableColumns;
    const QStringList parts = table.split(QLatin1Char('.'));
    auto q = NewQuery();
    // A name with an owner is looked up among all tables the user can see, a plain name only among
    // the user's own. A plain name that is a synonym therefore finds no columns.
    if (parts.size() == 2) {
        q->SetSQL(QStringLiteral("select column_name, data_type, data_length, data_precision, data_scale "
                                 "from all_tab_columns where owner = :owner and table_name = :table_name "
                                 "order by column_id"));
        q->DeclareVariable(QStringLiteral("owner"), otString);
        q->SetVariable(QStringLiteral("owner"), parts[0]);
    } else {
        q->SetSQL(QStringLiteral("select column_name, data_type, data_length, data_precision, data_scale "
                                 "from user_tab_columns where table_name = :table_name order by column_id"));
    }
    q->DeclareVariable(QStringLiteral("table_name"), otString);
    q->SetVariable(QStringLiteral("table_name"), parts.last());
    q->Execute();
    for (; !q->Eof(); q->Next()) {
        TTableColumn c;
        c.Name = q->FieldAsString(0);
        c.DataType = q->FieldAsString(1);
        c.Length = int(q->FieldAsInteger(2));
        // -1 stands for null, as for a column declared NUMBER without a precision; DefineFields
        // tests for it.
        c.Precision = q->FieldIsNull(3) ? -1 : int(q->FieldAsInteger(3));
        c.Scale = q->FieldIsNull(4) ? -1 : int(q->FieldAsInteger(4));
        m_tableColumns.append(c);
    }
    return m_tableColumns;
}

const TOracleDataSet::TTableColumn *TOracleDataSet::FindTableColumn(const QString &name)
{
    // The pointer leads into the cached list, so it must not be kept beyond the next time the
    // columns are read.
    for (const TTableColumn &c : TableColumns())
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// --- open -------------------------------------------------------------------

void TOracleDataSet::DefineFields()
{
    for (int i = 0; i < m_query.FieldCount(); ++i) {
        // The row id is kept in the record itself and gets no field.
        if (i == m_rowIdColumn)
            continue;
        const QString name = m_query.FieldName(i);
        const TTableColumn *col = FindTableColumn(name);
        TFieldType type = ftString;
        int size = 0;
        switch (m_query.FieldType(i)) {
        case otInteger:
            // Nine digits fit a 32-bit integer and ten may not: NUMBER(9) gives ftInteger,
            // NUMBER(10) ftLargeint. An unknown precision also gives ftLargeint, while a result
            // column that matches no table column stays ftInteger.
            type = col && col->Precision > 9 ? ftLargeint : ftInteger;
            if (col && col->Precision < 0)
                type = ftLargeint;
            break;
        case otFloat:
            type = ftFloat;
            break;
        case otDate:
            type = ftDateTime;
            break;
        case otCLOB:
            type = ftMemo;
            break;
        case otBLOB:
            type = ftBlob;
            break;
        default:
            type = ftString;
            // A result column without a match in the table, such as an expression under its own
            // alias, gets 4000.
            size = col && col->Length > 0 ? col->Length : 4000;
            break;
        }
        if (FindField(name))
            continue; // a second column of the same name is not reachable by name
        AddField(name, type, size);
    }
}

void TOracleDataSet::ReadRow(TRecord &record, const TOracleQuery &query, bool original)
{
    // Field and column numbers can differ: in "select rowid, a, b" field 0 is read from column 1.
    // Fields without a column are skipped.
    for (int f = 0; f < FieldCount() && f < m_fieldColumns.size(); ++f) {
        const int c = m_fieldColumns[f];
        if (c < 0)
            continue;
        record.Values[f] = Fields(f)->Convert(query.Field(c));
    }
    // This copy is what an update compares with to find the changed fields, and what
    // lmCheckImmediate compares the locked row with.
    if (original)
        record.Original = record.Values;
}

void TOracleDataSet::InternalOpen()
{
    if (!m_session)
        throw EDatabaseError(QStringLiteral("The dataset has no session"));
    // A detail reads the rows of its master's current record.
    if (TDataSet *master = Master()) {
        for (const QString &name : MasterFields().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString n = name.trimmed();
            if (m_query.VariableIndex(n) < 0)
                continue;
            // With the master closed or the field missing the variable becomes null, so a
            // condition such as "id = :id" finds no rows.
            TField *mf = master->Active() ? master->FindField(n) : nullptr;
            m_query.SetVariable(n, mf ? mf->Value() : QVariant());
        }
    }
    m_query.SetDebug(m_debug);
    m_query.SetOptimize(m_optimize);
    m_query.SetOwnerName(Name());
    m_query.Execute();
    if (!m_query.IsQuery())
        throw EDatabaseError(QStringLiteral("The SQL of a dataset must be a query"));

    // The column must be known before DefineFields runs, as that leaves it out, and before the
    // rows are loaded with their row ids.
    m_rowIdColumn = m_query.FieldIndex(QStringLiteral("ROWID"));
    if (!HasPersistentFields())
        DefineFields();
    m_fieldColumns.clear();
    for (int f = 0; f < FieldCount(); ++f) {
        TField *field = Fields(f);
        // Fields that are not data fields get -1 and are not read from the query. A data field
        // must have its column, which matters for persistent fields, since they are not derived
        // from this result.
        const int c = field->FieldKind() == fkData ? m_query.FieldIndex(field->FieldName()) : -1;
        if (c < 0 && field->FieldKind() == fkData)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field->FieldName()));
        m_fieldColumns.append(c);
    }
    // The whole result is read into memory here, which is why the query can be closed right after
    // the loop.
    for (m_query.First(); !m_query.Eof(); m_query.Next()) {
        TRecord &r = AddLoadedRecord({}, m_rowIdColumn >= 0 ? m_query.FieldAsString(m_rowIdColumn) : QString());
        ReadRow(r, m_query, true);
    }
    m_query.Close();
}

void TOracleDataSet::InternalClose()
{
    m_query.Close();
    m_rowIdColumn = -1;
    m_fieldColumns.clear();
}

// --- writing ----------------------------------------------------------------

void TOracleDataSet::ApplyRecord(char action, TRecord &record)
{
    if (ApplyRecordByEvent(action, record))
        return;
    ApplyOwnStatement(action, record);
}

void TOracleDataSet::InternalEdit(TRecord &record)
{
    // Nothing is locked when locking is off, when the record has no row id yet, or when no table
    // is known.
    if (m_lockingMode == lmNone || record.RowId.isEmpty() || EffectiveUpdatingTable().isEmpty())
        return;
    ApplyRecord('L', record);
}

void TOracleDataSet::Lock()
{
    CheckBrowseMode();
    // An explicit lock ignores lmNone, but it still needs a row id, and ApplyOwnStatement raises
    // without one.
    if (TRecord *r = CurrentRecord())
        ApplyRecord('L', *r);
}

void TOracleDataSet::RefreshRecord()
{
    CheckBrowseMode();
    if (TRecord *r = CurrentRecord()) {
        // The refresh replaces the current and the original values alike, so afterwards the
        // record's table fields count as unchanged.
        ApplyRecord('R', *r);
        NotifyDataSetChanged();
    }
}

void TOracleDataSet::AfterRecordApplied()
{
    // A commit ends the transaction of the whole session, including work done on it by other
    // datasets.
    if (m_commitOnPost && m_session)
        m_session->Commit();
}

void TOracleDataSet::ApplyOwnStatement(char action, TRecord &record)
{
    const QString table = CheckedTable();
    if (TableColumns().isEmpty())
        throw EDatabaseError(QStringLiteral("Table %1 not found").arg(table));
    // Only an insert can do without a row id, as it receives one from the database.
    if (action != 'I' && record.RowId.isEmpty())
        throw EDatabaseError(QStringLiteral("The record has no row id (the dataset's query must select ROWID)"));

    // The fields that are columns of the table.
    QList<int> fields;
    for (int f = 0; f < FieldCount(); ++f) {
        const TField *field = Fields(f);
        // Fields are matched to columns by name. Calculated fields and columns joined in from
        // other tables drop out here, so they are neither written nor refreshed.
        if (field->FieldKind() != fkData || !FindTableColumn(field->FieldName()))
            continue;
        if (!IsValidSqlName(field->FieldName()))
            throw EDatabaseError(QStringLiteral("Invalid column name: %1").arg(field->FieldName()));
        fields.append(f);
    }
    // Both helpers answer null for a field beyond the end of the record's list.
    const auto value = [&](int f) { return f < record.Values.size() ? record.Values[f] : QVariant(); };
    const auto original = [&](int f) { return f < record.Original.size() ? record.Original[f] : QVariant(); };

    QList<int> bound;
    QString sql;
    QStringList columnList;
    for (int f : fields)
        columnList << Fields(f)->FieldName().toUpper();
    switch (action) {
    case 'I': {
        // Null fields are left out, so the database can fill those columns with their defaults.
        for (int f : fields)
            if (!value(f).isNull())
                bound.append(f);
        // An insert needs at least one column, so when all fields are null the first one is bound
        // as null.
        if (bound.isEmpty())
            bound = fields.mid(0, 1);
        if (bound.isEmpty())
            throw EDatabaseError(QStringLiteral("The dataset has no field of table %1").arg(table));
        QStringList cols, vars;
        for (int i = 0; i < bound.size(); ++i) {
            cols << Fields(bound[i])->FieldName().toUpper();
            vars << QStringLiteral(":DOA_%1").arg(i + 1);
        }
        // With ENAME and SAL filled in table EMP this gives "insert into EMP (ENAME, SAL) values
        // (:DOA_1, :DOA_2) returning rowid into :DOA__ROWID".
        sql = QStringLiteral("insert into %1 (%2) values (%3) returning rowid into :%4")
                  .arg(table, cols.join(QStringLiteral(", ")), vars.join(QStringLiteral(", ")), RowIdVariable);
        break;
    }
    case 'U': {
        // Only changed fields are written, so another user's change to a different column of the
        // row is not overwritten. If SAL alone differs, the statement is "update EMP set SAL =
        // :DOA_1 where rowid = :DOA__ROWID".
        for (int f : fields)
            if (!SameValue(value(f), original(f)))
                bound.append(f);
        // Without a change no statement runs, so a row deleted in the meantime is not noticed
        // here.
        if (bound.isEmpty())
            return;
        QStringList sets;
        // Chained arg calls would replace a place marker inside the first value, but a name that
        // passed IsValidSqlName holds no percent sign.
        for (int i = 0; i < bound.size(); ++i)
            sets << QStringLiteral("%1 = :DOA_%2").arg(Fields(bound[i])->FieldName().toUpper()).arg(i + 1);
        sql = QStringLiteral("update %1 set %2 where rowid = :%3").arg(table, sets.join(QStringLiteral(", ")), RowIdVariable);
        break;
    }
    case 'D':
        sql = QStringLiteral("delete from %1 where rowid = :%2").arg(table, RowIdVariable);
        break;
    case 'L':
    case 'R':
        if (fields.isEmpty())
            return;
        // The columns stand in the order of fields, on which reading the result by position
        // relies. With "nowait" a row locked by another session raises an error at once instead of
        // waiting.
        sql = QStringLiteral("select %1 from %2 where rowid = :%3%4")
                  .arg(columnList.join(QStringLiteral(", ")), table, RowIdVariable,
                       action == 'L' ? QStringLiteral(" for update nowait") : QString());
        break;
    default:
        throw EDatabaseError(QStringLiteral("Unknown apply action '%1'").arg(QLatin1Char(action)));
    }

    auto q = NewQuery();
    q->SetSQL(sql);
    q->DeclareVariable(RowIdVariable, otString);
    // For an insert the variable is only an output, filled by the returning clause.
    if (action != 'I')
        q->SetVariable(RowIdVariable, record.RowId);
    // The query is given plain pointers to the locators, so this list must keep them alive until
    // Execute is done.
    std::vector<std::unique_ptr<TLOBLocator>> lobs;
    for (int i = 0; i < bound.size(); ++i) {
        const TField *field = Fields(bound[i]);
        // The names are built from the same positions in bound as in the statement text; both
        // places must number alike.
        const QString var = QStringLiteral("DOA_%1").arg(i + 1);
        const int type = OracleTypeOfField(*field);
        q->DeclareVariable(var, type);
        if (type == otCLOB || type == otBLOB) {
            auto lob = TLOBLocator::CreateTemporary(m_session, type);
            const QVariant v = value(bound[i]);
            if (v.isNull())
                lob->SetNull();
            else if (type == otCLOB)
                lob->SetAsString(v.toString());
            else
                lob->SetAsBytes(v.toByteArray());
            q->SetComplexVariable(var, lob.get());
            lobs.push_back(std::move(lob));
        } else {
            q->SetVariable(var, value(bound[i]));
        }
    }
    q->Execute();

    switch (action) {
    case 'I':
        // With the new row id the same record can be updated, deleted or locked later without
        // being loaded again.
        record.RowId = q->GetVariable(RowIdVariable).toString();
        break;
    case 'U':
    case 'D':
        // An update or delete that matches no row is no error to Oracle, so the count must be
        // tested to notice that the row is gone.
        if (q->RowsProcessed() == 0)
            throw EDatabaseError(QStringLiteral("Record not found or changed by another user"));
        break;
    case 'L':
    case 'R': {
        if (q->Eof())
            throw EDatabaseError(QStringLiteral("Record not found or changed by another user"));
        for (int i = 0; i < fields.size(); ++i) {
            const int f = fields[i];
            // Convert brings the value into the form ReadRow stored, so that the comparison below
            // sees like with like.
            const QVariant now = Fields(f)->Convert(q->Field(i));
            if (action == 'L') {
                // The row is locked by now, so it cannot change between this test and the later
                // write. Other locking modes take the lock without comparing.
                if (m_lockingMode == lmCheckImmediate && !SameValue(now, original(f)))
                    throw EDatabaseError(QStringLiteral("Record changed by another user"));
            } else {
                // Setting both lists keeps a refreshed value from looking like a change made by
                // the user.
                record.Values[f] = now;
                record.Original[f] = now;
            }
        }
        break;
    }
    default:
        break;
    }
}

// --- several datasets in one transaction --------------------------------------

void ApplySessionUpdates(const QList<TOracleDataSet *> &dataSets, bool commit)
{
    if (dataSets.isEmpty())
        return;
    // The datasets are applied in the order of the list; null and closed ones are passed over. If
    // one raises, the rest are not applied and the commit below is not reached.
    for (TOracleDataSet *d : dataSets)
        if (d && d->Active())
            d->ApplyUpdates();
    if (commit)
        CommitSessionUpdates(dataSets);
}

void CommitSessionUpdates(const QList<TOracleDataSet *> &dataSets)
{
    if (dataSets.isEmpty())
        return;
    // The session of the first dataset is committed on behalf of all, so the datasets must share
    // one session. This comes before the loop: if the commit raises, no dataset is told that its
    // changes are final.
    if (TOracleSession *s = dataSets.first()->Session())
        s->Commit();
    for (TOracleDataSet *d : dataSets)
        if (d)
            d->CommitUpdates();
}
