// The item model over a dataset, also driven through a QTableView by keys.
#include "Platform/Vcl/DataSetModel.h"
#include "tests/support/TestText.h"

#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Two records whose fields each differ in one property the model must respect: write access,
// label, accepted characters or visibility. Log entries also carry the price, so a test can tell
// whether both edited cells went out in one write.
class TMemDataSet : public TDataSet {
public:
    TMemDataSet()
    {
        AddField(QStringLiteral("ID"), ftInteger)->SetReadOnly(true);
        AddField(QStringLiteral("NAME"), ftString, 20)->SetDisplayLabel(QStringLiteral("Назва"));
        AddField(QStringLiteral("PRICE"), ftFloat)->SetValidChars(QStringLiteral("0123456789.-"));
        // A hidden field still takes the fourth place in each record, but the model gives it no
        // column, which leaves three.
        AddField(QStringLiteral("HIDDEN"), ftString, 5)->SetVisible(false);
    }
    QStringList Log;

protected:
    void InternalOpen() override
    {
        AddLoadedRecord({1, QStringLiteral("one"), 1.5, QString()}, {});
        AddLoadedRecord({2, QStringLiteral("two"), 2.5, QString()}, {});
    }
    void ApplyRecord(char action, TRecord &record) override
    {
        Log << QStringLiteral("%1:%2:%3").arg(QLatin1Char(action)).arg(record.Values[1].toString()).arg(record.Values[2].toDouble());
    }
};

TEST(DataSetModel, ShowsVisibleFieldsOfTheRecords)
{
    TMemDataSet ds;
    TDataSetModel model(&ds);
    // The model may be attached to a closed dataset. It shows no rows until Open, then follows by
    // itself.
    EXPECT_EQ(model.rowCount(), 0);
    ds.Open();
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Назва"));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("two"));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("1.5"));
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable) << "read-only field";
    EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    ds.SetReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
}

TEST(DataSetModel, EditsGoThroughTheDatasetStates)
{
    TMemDataSet ds;
    ds.Open();
    TDataSetModel model(&ds);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Model rows count from 0 and RecNo from 1, so writing to row 1 moves the dataset to record 2
    // and starts an edit there. Nothing is written until submit, which posts both cells as one
    // record.
    EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("TWO")));
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_FALSE(changed.isEmpty());
    // The "e" is not among PRICE's valid characters, so the text is refused before any conversion,
    // although it would read as a number.
    EXPECT_FALSE(model.setData(model.index(1, 2), QStringLiteral("1e5"))) << "a character the field refuses";
    EXPECT_TRUE(model.setData(model.index(1, 2), QStringLiteral("3.5")));
    EXPECT_TRUE(ds.Log.isEmpty());
    EXPECT_TRUE(model.submit());
    EXPECT_EQ(ds.Log, QStringList{"U:TWO:3.5"});
    EXPECT_FALSE(model.setData(model.index(0, 2), QStringLiteral("abc.")));
    // Both dots are valid characters, so this one fails at the conversion to a number instead. The
    // cell keeps 1.5.
    EXPECT_FALSE(model.setData(model.index(0, 2), QStringLiteral(".."))) << "no number";
    EXPECT_FALSE(model.LastError().isEmpty());
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("1.5"));
    model.revert();
    EXPECT_EQ(ds.Log.size(), 1);
}

TEST(DataSetModel, RowsAreInsertedAndRemovedByTheDataset)
{
    TMemDataSet ds;
    ds.Open();
    TDataSetModel model(&ds);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Rows are not added by the model itself: it starts an insert in the dataset and reports the
    // row when the dataset does. Reverting cancels that insert, so the row goes away again.
    EXPECT_TRUE(model.insertRows(2, 1));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(model.rowCount(), 3);
    model.revert();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);

    // The model catches the EAbort and only returns false. LastError stays empty, so the user
    // interface has no message to show.
    ds.BeforeDelete = [](TDataSet &) { Abort(); };
    EXPECT_FALSE(model.removeRows(0, 1));
    EXPECT_TRUE(model.LastError().isEmpty()) << "a silent abort says nothing";
    EXPECT_EQ(model.rowCount(), 2);
    ds.BeforeDelete = nullptr;
    EXPECT_TRUE(model.removeRows(0, 1));
    EXPECT_EQ(ds.Log, QStringList{"D:one:1.5"});
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(DataSetModel, FollowsTheCurrentRecord)
{
    TMemDataSet ds;
    ds.Open();
    TDataSetModel model(&ds);
    QSignalSpy current(&model, &TDataSetModel::CurrentRowChanged);
    ds.Next();
    ASSERT_EQ(current.count(), 1);
    // The signal carries the model row, counted from 0, so record 2 arrives as 1.
    EXPECT_EQ(current.takeFirst().at(0).toInt(), 1);
    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(DataSetModel, ATableViewEditsByKeys)
{
    TMemDataSet ds;
    ds.Open();
    TDataSetModel model(&ds);
    QTableView view;
    view.setModel(&model);
    view.resize(400, 200);
    view.show();
    view.activateWindow();
    // Key events and focusWidget depend on an active window, so the test waits for it before
    // opening the editor.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setCurrentIndex(model.index(0, 1));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_F2);
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor, &view) << "F2 opens the cell's editor";
    // Selects the old text so that the typed text replaces it instead of being added to it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("first"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the delegate commits on a queued call
    EXPECT_EQ(ds.State(), dsBrowse) << "committing the editor submits the row";
    EXPECT_EQ(ds.Log, QStringList{"U:first:1.5"});
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("first"));
}

} // namespace
