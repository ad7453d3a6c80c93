// DataSetModel: a Qt item model over a dataset, so that a grid is a plain
// QTableView over the dataset's records.
//
// Rows are the dataset's visible records, columns its visible fields (the
// field's DisplayLabel as header). Edits go through the dataset's states:
// setData moves the dataset to the row, starts an edit, checks the typed
// text against the field's ValidChars and assigns it; the record is posted
// when the dataset moves to another record or on submit(). insertRows
// appends (or inserts before a row) a record in insert state, removeRows
// deletes records. A refusal by the dataset (a silent abort, a read-only
// dataset or field, a value out of range) answers false and leaves the
// records as they are; the last error's text is kept in LastError.
//
// The model follows the dataset through IDataSetObserver; the view follows
// the dataset's current record through CurrentRowChanged.
//
// Owned by Platform/Vcl.
#pragma once

#include "Platform/Vcl/DB.h"

#include <QAbstractTableModel>
#include <QList>

class TDataSetModel : public QAbstractTableModel, public IDataSetObserver {
    Q_OBJECT
public:
    explicit TDataSetModel(TDataSet *dataSet, QObject *parent = nullptr);
    ~TDataSetModel() override;

    TDataSet *DataSet() const { return m_dataSet; }
    // The field shown in a column (nullptr outside).
    TField *FieldOfColumn(int column) const;
    const QString &LastError() const { return m_lastError; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // Posts the record being edited.
    bool submit() override;
    // Cancels the edit or insert in progress.
    void revert() override;

    // Makes row the dataset's current record.
    bool MoveTo(int row);

signals:
    // The dataset's current record is at this row now (-1: none).
    void CurrentRowChanged(int row);

private:
    void DataSetChanged(TDataSet &dataSet) override;
    void RecordChanged(TDataSet &dataSet, int row) override;
    void RecordInserted(TDataSet &dataSet, int row) override;
    void RecordRemoved(TDataSet &dataSet, int row) override;
    void StateChanged(TDataSet &dataSet) override;
    void RebuildColumns();
    // Runs a change of the dataset; false (error kept) when it refused.
    template <typename F>
    bool Try(F &&change);

    TDataSet *m_dataSet;
    QList<TField *> m_columns;
    QString m_lastError;
    int m_lastRow = -1;
};
