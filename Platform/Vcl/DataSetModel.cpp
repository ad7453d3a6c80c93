/*
 * Shows a dataset's records as table rows and passes the view's edits back to it. Rows are counted
 * from 0 and record numbers from 1, so every move converts between the two. Changes to the dataset
 * run through Try, which turns its exceptions into false plus a stored message. In the other
 * direction, the dataset's notifications rebuild the columns, announce changed rows and report the
 * current one. No values are cached here: data reads them from the dataset on each call.
 */
#include "Platform/Vcl/DataSetModel.h"

TDataSetModel::TDataSetModel(TDataSet *dataSet, QObject *parent) : QAbstractTableModel(parent), m_dataSet(dataSet)
{
    RebuildColumns();
    m_dataSet->AddObserver(this);
}

TDataSetModel::~TDataSetModel()
{
    // The dataset must outlive the model, since it is still called here.
    m_dataSet->RemoveObserver(this);
}

// Columns skip hidden fields, so a column number is not a field index. With fields 0, 1 and 2 and
// field 1 hidden, column 1 shows field 2; data therefore asks for values by field->Index().
void TDataSetModel::RebuildColumns()
{
    m_columns.clear();
    for (int i = 0; i < m_dataSet->FieldCount(); ++i)
        if (m_dataSet->Fields(i)->Visible())
            m_columns << m_dataSet->Fields(i);
}

TField *TDataSetModel::FieldOfColumn(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column] : nullptr;
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_dataSet->RecordCount();
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    TField *field = FieldOfColumn(index.column());
    if (!field || index.row() < 0 || index.row() >= rowCount())
        return {};
    const QVariant value = m_dataSet->ValueAt(index.row(), field->Index());
    switch (role) {
    case Qt::DisplayRole:
        if (value.isNull())
            return QString();
        switch (field->DataType()) {
        case ftFloat:
            // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3. The
            // edit role below still hands out the full value.
            return QString::number(value.toDouble(), 'g', 15);
        case ftDate:
            return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy"));
        case ftDateTime:
            return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        case ftBlob:
            return QStringLiteral("(BLOB)");
        default:
            return value;
        }
    case Qt::EditRole:
        return value;
    case Qt::TextAlignmentRole:
        return field->IsNumeric() ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
        return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    TField *field = FieldOfColumn(section);
    return field ? QVariant(field->DisplayLabel()) : QVariant();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    TField *field = FieldOfColumn(index.column());
    // setData relies on this same test, so a cell that is not offered for editing cannot be
    // written by a direct call either.
    if (field && !field->ReadOnly() && field->FieldKind() == fkData && !field->IsBlob() && m_dataSet->CanModify())
        f |= Qt::ItemIsEditable;
    return f;
}

template <typename F>
bool TDataSetModel::Try(F &&change)
{
    // EAbort is caught first so that a silent refusal leaves no message behind. Exceptions of
    // other types than these two pass through to the caller.
    try {
        change();
        m_lastError.clear();
        return true;
    } catch (const EAbort &) {
        // Refused on purpose: nothing to say.
        m_lastError.clear();
        return false;
    } catch (const Exception &e) {
        m_lastError = e.Message();
        return false;
    }
}

bool TDataSetModel::MoveTo(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    // Staying on the current record skips SetRecNo, so an edit in progress there goes on.
    if (m_dataSet->RecNo() == row + 1)
        return true;
    return Try([&] { m_dataSet->SetRecNo(row + 1); });
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TField *field = FieldOfColumn(index.column());
    if (role != Qt::EditRole || !field || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // Typed text is checked before the dataset is moved or put into edit, so a bad character
    // changes nothing but the error text.
    if (value.typeId() == QMetaType::QString) {
        for (QChar c : value.toString())
            if (!field->IsValidChar(c)) {
                m_lastError = QStringLiteral("'%1' is not a valid character for field '%2'").arg(c).arg(field->FieldName());
                return false;
            }
    }
    if (!MoveTo(index.row()))
        return false;
    return Try([&] {
        m_dataSet->Edit();
        if (value.typeId() == QMetaType::QString)
            field->SetAsString(value.toString());
        else
            field->SetValue(value);
    });
}

bool TDataSetModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count != 1 || row < 0 || row > rowCount())
        return false;
    return Try([&] {
        // With 5 records, row 5 appends, while row 2 goes to record number 3 and inserts there.
        if (row == rowCount()) {
            m_dataSet->Append();
        } else {
            m_dataSet->SetRecNo(row + 1);
            m_dataSet->Insert();
        }
    });
}

bool TDataSetModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count < 1 || row < 0 || row + count > rowCount())
        return false;
    // The row stays the same because the following records move up: removing 3 rows at row 4
    // deletes at row 4 three times.
    for (int i = 0; i < count; ++i)
        if (!MoveTo(row) || !Try([&] { m_dataSet->Delete(); }))
            return false;
    return true;
}

bool TDataSetModel::submit()
{
    // With no edit or insert open there is nothing to post, which counts as success.
    if (m_dataSet->State() != dsEdit && m_dataSet->State() != dsInsert)
        return true;
    return Try([&] { m_dataSet->Post(); });
}

void TDataSetModel::revert()
{
    m_dataSet->Cancel();
}

// --- following the dataset ------------------------------------------------------

void TDataSetModel::DataSetChanged(TDataSet &)
{
    beginResetModel();
    RebuildColumns();
    endResetModel();
    StateChanged(*m_dataSet);
}

void TDataSetModel::RecordChanged(TDataSet &, int row)
{
    if (row >= 0 && row < rowCount() && !m_columns.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

// The dataset has already added or dropped the record when it says so; the
// view learns it at once.
void TDataSetModel::RecordInserted(TDataSet &, int row)
{
    beginInsertRows(QModelIndex(), row, row);
    endInsertRows();
}

void TDataSetModel::RecordRemoved(TDataSet &, int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    endRemoveRows();
}

void TDataSetModel::StateChanged(TDataSet &)
{
    const int row = m_dataSet->CurrentRow();
    // The signal is sent only when the row differs from the last one reported, but the current row
    // is repainted on each state change.
    if (row != m_lastRow) {
        m_lastRow = row;
        emit CurrentRowChanged(row);
    }
    if (row >= 0)
        RecordChanged(*m_dataSet, row);
}
