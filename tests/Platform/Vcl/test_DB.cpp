// The dataset base over records of a test subclass that writes into a log.
#include "Platform/Vcl/DB.h"

#include "tests/support/TestText.h"

#include <gtest/gtest.h>

namespace {

// Rows come from Source; every applied record is logged as "I:name".
class TMemDataSet : public TDataSet {
public:
    TMemDataSet()
    {
        // The order fixes the value positions: ID is 0, NAME is 1, PRICE is 2. The Source rows and
        // the Values[1] read in ApplyRecord both depend on it. The fields exist before any Open,
        // so a test can set flags and limits on them first.
        AddField(QStringLiteral("ID"), ftInteger);
        AddField(QStringLiteral("NAME"), ftString, 20);
        AddField(QStringLiteral("PRICE"), ftFloat);
    }
    QList<QVariantList> Source{{1, QStringLiteral("one"), 1.5}, {2, QStringLiteral("two"), 2.5},
                               {3, QStringLiteral("three"), 3.5}};
    QStringList Log;
    QString FailOn; // a name whose apply fails

protected:
    void InternalOpen() override
    {
        // Row ids come from the ID value, so the row with ID 3 loads as "R3". Source is read at
        // open time, which lets a test change it beforehand.
        for (const QVariantList &row : Source)
            AddLoadedRecord(row, QStringLiteral("R%1").arg(row[0].toInt()));
    }
    void ApplyRecord(char action, TRecord &record) override
    {
        // The event goes first. When it reports the record as applied, nothing is logged here and
        // the row id it supplied is left alone.
        if (ApplyRecordByEvent(action, record))
            return;
        const QString name = record.Values[1].toString();
        // The refusal comes before the log entry, so a record that fails leaves no trace in Log
        // and a later successful try is the only one seen.
        if (name == FailOn)
            throw EDatabaseError(QStringLiteral("refused ") + name);
        Log << QStringLiteral("%1:%2").arg(QLatin1Char(action)).arg(name);
        // Updates and deletes keep the row id they already have; an inserted record has none of
        // its own until the write supplies it.
        if (action == 'I')
            record.RowId = QStringLiteral("NEW");
    }
};

// Walks the records the dataset currently shows and collects NAME in order. The walk moves the
// cursor, so the place is bookmarked first and restored afterwards; callers go on editing the
// record they were on.
QStringList Names(TDataSet &ds)
{
    QStringList out;
    const TBookmark here = ds.GetBookmark();
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(QStringLiteral("NAME"))->AsString();
    // GotoBookmark throws for a record that is gone, so the bookmark is checked before the jump.
    if (!here.isEmpty() && ds.BookmarkValid(here))
        ds.GotoBookmark(here);
    return out;
}

TEST(DataSet, OpensNavigatesAndLocates)
{
    TMemDataSet ds;
    EXPECT_EQ(ds.State(), dsInactive);
    ds.Open();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("one"));
    ds.Next();
    ds.Next();
    // Two steps from record 1 reach record 3, and standing on the last record is not yet Eof. Only
    // the next step, which finds nothing, sets it, and RecNo stays 3. Prior then goes to record 2.
    // Last, in contrast, sets Eof at once.
    EXPECT_FALSE(ds.Eof());
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 3);
    ds.Prior();
    EXPECT_EQ(ds.RecNo(), 2);
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
    EXPECT_EQ(ds.RowId(), QStringLiteral("R3"));

    // Matching is case sensitive unless loCaseInsensitive is given: "TWO" finds "two" here, while
    // the same call without the option fails and leaves the cursor on record 2.
    EXPECT_TRUE(ds.Locate(QStringLiteral("NAME"), QStringLiteral("TWO"), loCaseInsensitive));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_FALSE(ds.Locate(QStringLiteral("NAME"), QStringLiteral("TWO")));
    EXPECT_EQ(ds.RecNo(), 2) << "a failed locate stays";
    // Several field names are separated by semicolons, and the list holds their values in the same
    // order. All must match: ID 3 and PRICE 3.5 are both in the third row.
    EXPECT_TRUE(ds.Locate(QStringLiteral("ID;PRICE"), QVariantList{3, 3.5}));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_TRUE(ds.Locate(QStringLiteral("NAME"), QStringLiteral("th"), loPartialKey));
    EXPECT_THROW(ds.FieldByName(QStringLiteral("MISSING")), EDatabaseError);

    ds.Close();
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.FieldCount(), 3) << "fields of the program stay over close";
}

TEST(DataSet, BookmarksOrderByPositionAndMissingOnesLast)
{
    TMemDataSet ds;
    ds.Open();
    const TBookmark first = ds.GetBookmark();
    ds.Last();
    const TBookmark last = ds.GetBookmark();
    EXPECT_LT(ds.CompareBookmarks(first, last), 0);
    EXPECT_GT(ds.CompareBookmarks(last, first), 0);
    EXPECT_EQ(ds.CompareBookmarks(last, last), 0);
    // Two empty bookmarks compare equal, and an empty one sorts after a real one, whichever side
    // it stands on.
    EXPECT_EQ(ds.CompareBookmarks({}, {}), 0);
    EXPECT_GT(ds.CompareBookmarks({}, first), 0);
    EXPECT_LT(ds.CompareBookmarks(first, {}), 0);
    ds.GotoBookmark(first);
    EXPECT_EQ(ds.RecNo(), 1);
    // Without cached updates the deleted record is really gone, so its bookmark turns invalid and
    // going to it throws instead of landing on a neighbour.
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(first));
    EXPECT_THROW(ds.GotoBookmark(first), EDatabaseError);
}

TEST(DataSet, EventsRunInOrderAroundEachChange)
{
    TMemDataSet ds;
    QStringList events;
    // Builds a handler that adds its own name to the shared list. The name is captured by value
    // because the handler outlives this call; the list is captured by reference so that all
    // handlers write into one sequence.
    const auto log = [&](const char *name) { return [&events, name](TDataSet &) { events << QLatin1String(name); }; };
    ds.BeforeInsert = log("BeforeInsert");
    // Runs between BeforeInsert and AfterInsert, with the new record already current and open for
    // changes. The 9 set here is therefore visible as soon as Append returns.
    ds.OnNewRecord = [&](TDataSet &d) {
        events << QStringLiteral("OnNewRecord");
        d.FieldByName(QStringLiteral("ID"))->SetValue(9);
    };
    ds.AfterInsert = log("AfterInsert");
    ds.BeforePost = log("BeforePost");
    ds.AfterPost = log("AfterPost");
    ds.BeforeEdit = log("BeforeEdit");
    ds.AfterEdit = log("AfterEdit");
    ds.BeforeCancel = log("BeforeCancel");
    ds.AfterCancel = log("AfterCancel");
    ds.BeforeDelete = log("BeforeDelete");
    ds.AfterDelete = log("AfterDelete");
    ds.Open();

    ds.Append();
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID"))->AsInteger(), 9);
    ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("nine"));
    ds.Post();
    // Append puts the record after the three loaded ones, so it is number 4. Its row id is the one
    // ApplyRecord assigned during Post.
    EXPECT_EQ(ds.RecNo(), 4);
    EXPECT_EQ(ds.RowId(), QStringLiteral("NEW"));
    // An edit that is cancelled fires its four events but writes nothing, which is why Log holds
    // only the insert and the delete.
    ds.Edit();
    ds.Cancel();
    ds.Delete();
    EXPECT_EQ(events, (QStringList{"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforePost", "AfterPost",
                                   "BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeDelete",
                                   "AfterDelete"}));
    EXPECT_EQ(ds.Log, (QStringList{"I:nine", "D:nine"})) << "without cached updates each change is applied at once";
}

TEST(DataSet, AbortInBeforeEventStopsTheChange)
{
    TMemDataSet ds;
    // Abort throws EAbort. Raised in a Before event, it reaches the caller before anything has
    // changed, so the count, the state, the position and the log are all as they were after Open.
    ds.BeforeDelete = [](TDataSet &) { Abort(); };
    ds.BeforeInsert = [](TDataSet &) { Abort(); };
    ds.Open();
    EXPECT_THROW(ds.Delete(), EAbort);
    EXPECT_THROW(ds.Append(), EAbort);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_TRUE(ds.Log.isEmpty());
}

TEST(DataSet, CancelUndoesEditAndInsert)
{
    TMemDataSet ds;
    ds.Open();
    ds.Next();
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("changed"));
    // During an edit the field holds the new value while OldValue still gives the one from before
    // the edit.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME"))->OldValue().toString(), QStringLiteral("two"));
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("two"));
    // The new record takes position 2 and pushes "two" to 3. Cancel removes it again, which
    // differs from cancelling an edit, where the record stays and only its values go back.
    ds.Insert();
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.RecNo(), 2) << "insert goes before the current record";
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(Names(ds), (QStringList{"one", "two", "three"}));
    EXPECT_THROW(ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("x")), EDatabaseError)
        << "values change only in edit or insert state";
}

TEST(DataSet, FailedPostStaysInEditState)
{
    TMemDataSet ds;
    ds.Open();
    ds.FailOn = QStringLiteral("bad");
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("bad"));
    // ApplyRecord throws inside Post. The dataset must stay in dsEdit with the values kept, so
    // that the same record can be corrected and posted again without another Edit.
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_EQ(ds.State(), dsEdit);
    ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("good"));
    ds.Post();
    EXPECT_EQ(ds.Log, QStringList{"U:good"});
}

TEST(DataSet, RequiredAndReadOnlyFields)
{
    TMemDataSet ds;
    ds.FieldByName(QStringLiteral("NAME"))->SetRequired(true);
    ds.FieldByName(QStringLiteral("ID"))->SetReadOnly(true);
    ds.Open();
    ds.Append();
    // A read-only field refuses a value even in a new record. A required field is checked later,
    // at Post, since it has to be empty for a while after Append.
    EXPECT_THROW(ds.FieldByName(QStringLiteral("ID"))->SetValue(5), EDatabaseError);
    EXPECT_THROW(ds.Post(), EDatabaseError);
    // The refused Post left the record in insert state, so the missing value can still be filled
    // in.
    ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("x"));
    ds.Post();
    ds.SetReadOnly(true);
    EXPECT_THROW(ds.Edit(), EDatabaseError);
    EXPECT_THROW(ds.Delete(), EDatabaseError);
}

TEST(DataSet, CachedUpdatesApplyInOrderCommitAndCancel)
{
    TMemDataSet ds;
    ds.SetCachedUpdates(true);
    ds.Open();
    // The last record is changed before the first is deleted, so the order of the changes differs
    // from the order of the rows. The log below shows that ApplyUpdates follows the former:
    // "U:THREE" comes before "D:one".
    ds.Last();
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("THREE"));
    ds.Post();
    ds.First();
    ds.Delete();
    ds.Append();
    ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("four"));
    ds.Post();
    EXPECT_TRUE(ds.Log.isEmpty()) << "nothing is written before the apply";
    EXPECT_TRUE(ds.UpdatesPending());
    EXPECT_EQ(ds.UpdateStatus(), usInserted);

    ds.ApplyUpdates();
    EXPECT_EQ(ds.Log, (QStringList{"U:THREE", "D:one", "I:four"}));
    EXPECT_TRUE(ds.UpdatesPending()) << "the changes stay until they are committed";
    // Applying does not mark the changes as done; only CommitUpdates does. The same three records
    // are sent again, giving 3 + 3 = 6 entries.
    ds.ApplyUpdates();
    EXPECT_EQ(ds.Log.size(), 6) << "a second apply (after a rolled back transaction) sends them again";

    ds.CommitUpdates();
    EXPECT_FALSE(ds.UpdatesPending());
    EXPECT_EQ(Names(ds), (QStringList{"two", "THREE", "four"}));

    // Names put the cursor back on "four", so that is the record edited here.
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("changed"));
    ds.Post();
    ds.First();
    ds.Delete();
    ds.Append();
    ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("five"));
    ds.Post();
    // Goes back to the state of the last commit, not to the one first loaded: the edit of "four",
    // the deletion of "two" and the added "five" are undone, while "THREE" and "four" stay.
    ds.CancelUpdates();
    EXPECT_FALSE(ds.UpdatesPending());
    EXPECT_EQ(Names(ds), (QStringList{"two", "THREE", "four"}));
}

TEST(DataSet, FailedApplyKeepsEveryChangePending)
{
    TMemDataSet ds;
    ds.SetCachedUpdates(true);
    ds.Open();
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("bad"));
    ds.Post();
    ds.FailOn = QStringLiteral("bad");
    // With cached updates Post does not call ApplyRecord, so the refusal appears only here. The
    // record keeps its usModified status and can be sent again.
    EXPECT_THROW(ds.ApplyUpdates(), EDatabaseError);
    EXPECT_TRUE(ds.UpdatesPending());
    EXPECT_EQ(ds.UpdateStatus(), usModified);
}

TEST(DataSet, OnApplyRecordTakesOverTheWrite)
{
    TMemDataSet ds;
    QString seen;
    ds.OnApplyRecord = [&](TDataSet &d, char action, bool &applied, QString &rowId) {
        seen = QStringLiteral("%1:%2").arg(QLatin1Char(action)).arg(d.FieldByName(QStringLiteral("NAME"))->AsString());
        // Only inserts are reported as applied. For a delete the flag stays false, so ApplyRecord
        // goes on and writes the record itself.
        applied = action == 'I';
        rowId = QStringLiteral("BYEVENT");
    };
    ds.Open();
    ds.Append();
    ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("ev"));
    ds.Post();
    EXPECT_EQ(seen, QStringLiteral("I:ev"));
    EXPECT_EQ(ds.RowId(), QStringLiteral("BYEVENT"));
    EXPECT_TRUE(ds.Log.isEmpty());
    ds.Delete();
    EXPECT_EQ(seen, QStringLiteral("D:ev"));
    EXPECT_EQ(ds.Log, QStringList{"D:ev"}) << "not applied by the event: the dataset writes it";
}

TEST(DataSet, FilterHidesRecordsAndIsReapplied)
{
    TMemDataSet ds;
    // Returning true keeps a record. Of the prices 1.5, 2.5 and 3.5 the last two pass, so "one" is
    // hidden; it is not lost, as switching the filter off brings the count back to 3.
    ds.OnFilterRecord = [](TDataSet &d) { return d.FieldByName(QStringLiteral("PRICE"))->AsFloat() > 2; };
    ds.Open();
    ds.SetFiltered(true);
    EXPECT_EQ(Names(ds), (QStringList{"two", "three"}));
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 3);
}

// Expected has three meanings: an invalid variant for a refusal, a valid but null one for an input
// that clears the field, and otherwise the converted value.
struct TConversionCase {
    TFieldType Type;
    QVariant Input;
    QVariant Expected; // invalid: the assignment is refused
};

TEST(Field, ConvertsOrRefusesValues)
{
    // Blanks around a number are ignored but trailing letters are refused, 2.6 rounds to 3, and
    // both comma and dot work as the decimal sign. A day that does not exist, such as 31 February,
    // is refused, and ftDate sets the time to midnight.
    const TConversionCase cases[] = {
        {ftInteger, QStringLiteral(" 42 "), qlonglong(42)},
        {ftInteger, QStringLiteral("4x"), QVariant()},
        {ftInteger, 2.6, qlonglong(3)},
        {ftInteger, QString(), QVariant::fromValue(nullptr)},
        {ftFloat, QStringLiteral("1,25"), 1.25},
        {ftFloat, QStringLiteral("1.5"), 1.5},
        {ftFloat, QStringLiteral("abc"), QVariant()},
        {ftString, 12, QStringLiteral("12")},
        {ftDateTime, QStringLiteral("21.12.2026 10:11:12"), QDateTime(QDate(2026, 12, 21), QTime(10, 11, 12))},
        {ftDateTime, QStringLiteral("31.02.2026"), QVariant()},
        {ftDate, QDateTime(QDate(2026, 1, 2), QTime(3, 4)), QDateTime(QDate(2026, 1, 2), QTime(0, 0))},
        {ftBlob, QStringLiteral("ab"), QByteArray("ab")},
    };
    for (const TConversionCase &c : cases) {
        TMemDataSet ds;
        TField field(&ds, QStringLiteral("F"), c.Type);
        SCOPED_TRACE(c.Input.toString().toStdString());
        // An invalid QVariant also counts as null, so this test must come first; otherwise each
        // refusal would be checked as a null result.
        if (!c.Expected.isValid()) {
            EXPECT_THROW(field.Convert(c.Input), EDatabaseError);
        } else if (c.Expected.isNull()) {
            EXPECT_TRUE(field.Convert(c.Input).isNull());
        } else {
            EXPECT_EQ(field.Convert(c.Input), c.Expected);
        }
    }
}

TEST(Field, RangeIsCheckedWhenSet)
{
    TMemDataSet ds;
    TField *id = ds.FieldByName(QStringLiteral("ID"));
    id->SetMinValue(-10);
    id->SetMaxValue(10);
    ds.Open();
    ds.Edit();
    // The limits are inclusive: 10 is accepted and 11 throws. The refused value never reaches the
    // record, so the field still reads 10.
    id->SetValue(10);
    EXPECT_THROW(id->SetValue(11), ERangeError);
    EXPECT_EQ(id->AsInteger(), 10);
    EXPECT_TRUE(id->IsValidChar(u'5'));
    EXPECT_FALSE(id->IsValidChar(u'a'));
}

TEST(DataSet, CalculatedFieldsFollowTheRecord)
{
    TMemDataSet ds;
    ds.AddField(QStringLiteral("DOUBLE_PRICE"), ftFloat, 0, fkCalculated);
    // The handler may set the calculated field although the dataset is not in edit state. The
    // first record gives 1.5 * 2 = 3.0 right after Open.
    ds.OnCalcFields = [](TDataSet &d) {
        d.FieldByName(QStringLiteral("DOUBLE_PRICE"))->SetValue(d.FieldByName(QStringLiteral("PRICE"))->AsFloat() * 2);
    };
    ds.Open();
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("DOUBLE_PRICE"))->AsFloat(), 3.0);
    ds.Edit();
    ds.FieldByName(QStringLiteral("PRICE"))->SetValue(10.0);
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("DOUBLE_PRICE"))->AsFloat(), 20.0);
    // With automatic calculation off, a new PRICE of 1.0 leaves the old result of 20.0 standing
    // until Post runs the handler and gives 2.0.
    ds.SetAutoCalcFields(false);
    ds.FieldByName(QStringLiteral("PRICE"))->SetValue(1.0);
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("DOUBLE_PRICE"))->AsFloat(), 20.0);
    ds.Post();
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("DOUBLE_PRICE"))->AsFloat(), 2.0) << "a post recalculates";
}

// Counts whole-dataset notices apart from all the finer ones. The finer ones share one counter, so
// a single comparison shows that none of them arrived.
struct TCountingObserver : IDataSetObserver {
    int Changed = 0, Records = 0;
    void DataSetChanged(TDataSet &) override { ++Changed; }
    void RecordChanged(TDataSet &, int) override { ++Records; }
    void RecordInserted(TDataSet &, int) override { ++Records; }
    void RecordRemoved(TDataSet &, int) override { ++Records; }
    void StateChanged(TDataSet &) override { ++Records; }
};

TEST(DataSet, DisabledControlsHearOneChangeAtTheEnd)
{
    TMemDataSet ds;
    TCountingObserver o;
    ds.AddObserver(&o);
    ds.Open();
    EXPECT_EQ(o.Changed, 1);
    // Open may already have sent finer notices, so their number is remembered and compared instead
    // of expecting zero.
    const int records = o.Records;
    ds.DisableControls();
    // The calls nest: two disables need two enables. The first enable changes nothing, and the
    // second sends one DataSetChanged that stands for the move, the edit and the post together.
    ds.DisableControls();
    ds.Next();
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("x"));
    ds.Post();
    ds.EnableControls();
    EXPECT_EQ(o.Changed, 1);
    ds.EnableControls();
    EXPECT_EQ(o.Changed, 2);
    EXPECT_EQ(o.Records, records) << "nothing reached the observer while controls were disabled";
    // Locals are destroyed in reverse order, so the observer dies before the dataset. Removing it
    // keeps the dataset from holding a pointer to a dead object.
    ds.RemoveObserver(&o);
}

TEST(DataSet, DetailFollowsTheMaster)
{
    TMemDataSet master;
    class TDetail : public TMemDataSet {
    protected:
        // Loads only the rows whose ID equals that of the master's current record. It runs again
        // when the master moves, which is how the detail changes from "one" to "two" without being
        // reopened by the test.
        void InternalOpen() override
        {
            const TField *id = Master()->FindField(QStringLiteral("ID"));
            // A missing field gives key 0, which no row in Source has, so the detail is then
            // empty.
            const int key = id ? int(id->AsInteger()) : 0;
            for (const QVariantList &row : Source)
                if (row[0].toInt() == key)
                    AddLoadedRecord(row, {});
        }
    } detail;
    detail.SetMaster(&master, QStringLiteral("ID"));
    master.Open();
    detail.Open();
    EXPECT_EQ(Names(detail), QStringList{"one"});
    master.Next();
    EXPECT_EQ(Names(detail), QStringList{"two"});
    master.Last();
    EXPECT_EQ(Names(detail), QStringList{"three"});
}

} // namespace
