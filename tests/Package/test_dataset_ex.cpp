// TOracleDataSetEx against a stand-in XE instance with the demo schema.
#include "Package/OracleDataSetEx.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"
#include "tests/support/XeTestInstance.h"

#include "tests/support/TestText.h"

#include <gtest/gtest.h>

namespace {

// Edits go through session and are checked through other. Since a second session sees committed
// rows only, each such check also proves that Post or Delete committed its change.
class DataSetExTest : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        for (TOracleSession *s : {&session, &other}) {
            s->SetLogonUsername(xe.User);
            s->SetLogonPassword(xe.Password);
            s->LogOn();
        }
    }
    // Returns the first column of the first row, or an invalid QVariant when there is no row.
    // Converted to a number that gives 0, so a missing row and a stored zero look alike.
    static QVariant Value(TOracleSession &s, const QString &sql)
    {
        TOracleQuery q(&s);
        q.SetSQL(sql);
        q.Execute();
        return q.Eof() ? QVariant() : q.Field(0);
    }
    // A city dataset whose insert goes through the schema's procedure.
    void CityThroughProcedure(TOracleDataSetEx &ds)
    {
        ds.SetSQL(QStringLiteral("select c.*, c.rowid from dict_city c order by city_id"));
        // The variables are matched to fields by name. CITY_ID is left empty for the procedure to
        // fill, and o_row_id has no field: it brings back the row id of the new record.
        ds.SetSQLInsert({QStringLiteral("begin"),
                         QStringLiteral("  dict_city_insert(:region_id, :city_name, :city_id, :o_row_id);"),
                         QStringLiteral("end;")});
        ds.Open();
        ds.Append();
        ds.FieldByName(QStringLiteral("REGION_ID"))->SetValue(2);
        ds.FieldByName(QStringLiteral("CITY_NAME"))->SetValue(QStringLiteral("Дрогобич"));
        ds.Post();
    }

    TOracleSession session;
    TOracleSession other;
};

TEST_F(DataSetExTest, InsertStatementGivesRowIdAndReturnsTheSequenceValue)
{
    TOracleDataSetEx ds(&session);
    // This has to be set before the helper is called, because the helper already posts the record.
    ds.SetReturnOutParamIntoField(true);
    CityThroughProcedure(ds);
    const qlonglong id = ds.FieldByName(QStringLiteral("CITY_ID"))->AsInteger();
    // The field was never given a value, so a number here can only have come from the procedure.
    EXPECT_GE(id, 100) << "the sequence value came back into the field";
    EXPECT_EQ(Value(other, QStringLiteral("select rowid from dict_city where city_name = 'Дрогобич'")).toString(),
              ds.RowId());
    EXPECT_EQ(Value(other, QStringLiteral("select city_id from dict_city where city_name = 'Дрогобич'")).toLongLong(), id);

    // The record can be changed and removed through its new row id.
    ds.Edit();
    ds.FieldByName(QStringLiteral("POPULATION"))->SetValue(75000);
    ds.Post();
    EXPECT_EQ(Value(other, QStringLiteral("select population from dict_city where city_id = %1").arg(id)).toInt(), 75000);
    ds.Delete();
    // Back to the three cities of the demo schema, so the delete hit the new row and no other.
    EXPECT_EQ(Value(other, QStringLiteral("select count(*) from dict_city")).toInt(), 3);
}

TEST_F(DataSetExTest, WithoutReturnOutParamTheFieldKeepsItsValue)
{
    TOracleDataSetEx ds(&session);
    CityThroughProcedure(ds);
    // The stored row does have an id; it is just not copied back into the field while the switch
    // is off.
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("CITY_ID"))->IsNull());
    EXPECT_FALSE(ds.RowId().isEmpty()) << "o_row_id is taken whatever the switch";
}

TEST_F(DataSetExTest, StatementsOfTenCharactersOrLessCountAsNone)
{
    // No ROWID: the library cannot modify it by itself.
    TOracleDataSetEx ds(&session);
    ds.SetSQL(QStringLiteral("select region_id, region_name from dict_region"));
    // This text is exactly ten characters long, the longest that still counts as no statement.
    // With no ROWID in the query either, the dataset has no way to insert.
    ds.SetSQLInsert({QStringLiteral("begin end;")});
    ds.Open();
    EXPECT_FALSE(ds.CanModify());
    EXPECT_THROW(ds.Append(), EDatabaseError);

    // Sixteen characters count as a statement, and the change takes effect on the dataset while it
    // is open.
    ds.SetSQLInsert({QStringLiteral("begin null; end;")});
    EXPECT_TRUE(ds.CanModify());
    ds.Append();
    ds.Cancel();

    // With ROWID a short statement leaves the library's own insert in use.
    TOracleDataSetEx own(&session);
    own.SetSQL(QStringLiteral("select t.*, t.rowid from dict_region t"));
    own.SetSQLInsert({QStringLiteral("begin end;")});
    own.Open();
    own.Append();
    own.FieldByName(QStringLiteral("REGION_ID"))->SetValue(7);
    own.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("Рівненська"));
    own.Post();
    // The text "begin end;" is not a valid block and could not have added a row, so the row must
    // come from the library's own insert.
    EXPECT_EQ(Value(other, QStringLiteral("select count(*) from dict_region where region_id = 7")).toInt(), 1);
}

TEST_F(DataSetExTest, UpdateAndDeleteStatementsSeeOldValues)
{
    TOracleDataSetEx ds(&session);
    ds.SetSQL(QStringLiteral("select region_id, region_name from dict_region order by region_id"));
    // A plain name stands for the value after editing and the old_ prefix for the value before it.
    // Changing the key from 9 to 30 thus becomes: set region_id = 30 where region_id = 9.
    ds.SetSQLUpdate({QStringLiteral("update dict_region set region_id = :region_id, region_name = :region_name"),
                     QStringLiteral(" where region_id = :old_region_id")});
    ds.SetSQLDelete({QStringLiteral("delete from dict_region where region_id = :old_region_id")});
    ds.SetLockingMode(lmNone);
    {
        TOracleQuery add(&other);
        add.SetSQL(QStringLiteral("insert into dict_region (region_id, region_name) values (9, 'Тестова')"));
        add.Execute();
        // Without the commit the dataset's session would not see row 9.
        other.Commit();
    }
    ds.Open();
    // Relies on the order by and on 9 being the highest region id.
    ds.Last();
    ds.Edit();
    ds.FieldByName(QStringLiteral("REGION_ID"))->SetValue(30);
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("Одеська область"));
    ds.Post();
    EXPECT_EQ(Value(other, QStringLiteral("select region_name from dict_region where region_id = 30")).toString(),
              QStringLiteral("Одеська область"));
    ds.Delete();
    // After the update the old value has to be 30. A delete still using 9 would match nothing and
    // leave row 30 behind.
    EXPECT_EQ(Value(other, QStringLiteral("select count(*) from dict_region where region_id in (9, 30)")).toInt(), 0);
}

TEST_F(DataSetExTest, LobVariableWithoutItsFieldStopsTheApply)
{
    TOracleDataSetEx ds(&session);
    ds.SetSQL(QStringLiteral("select t.*, t.rowid from dict_region t"));
    // The variable stands in an SQL comment, so the block itself stays valid and the missing field
    // is the only thing that can go wrong.
    const QString text = QStringLiteral("begin null; end; -- :note_text");
    ds.SetSQLInsert({text});
    // The query gets its text and its CLOB variable by hand before the dataset opens, because no
    // field named NOTE_TEXT exists to give the variable its type.
    ds.InsertQuery()->SetSQL(text);
    ds.InsertQuery()->DeclareVariable(QStringLiteral("note_text"), otCLOB);
    ds.Open();
    ds.Append();
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("x"));
    try {
        ds.Post();
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Can not find the LOB field 'note_text'"));
    }
}

TEST_F(DataSetExTest, AllowOperationsSilentlyRefusesTheOthers)
{
    TOracleDataSetEx ds(&session);
    ds.SetSQL(QStringLiteral("select t.*, t.rowid from dict_region t order by region_id"));
    ds.SetAllowOperations(opInsert | opUpdate);
    ds.Open();
    // EAbort is the VCL's silent exception: it stops the operation without an error message to the
    // user, but code that calls the method still has to expect it.
    EXPECT_THROW(ds.Delete(), EAbort);
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.Edit();
    ds.Cancel();
    // The new set replaces the old one on the open dataset, so editing, allowed a moment ago, is
    // now refused.
    ds.SetAllowOperations(opDelete);
    EXPECT_THROW(ds.Edit(), EAbort);
    EXPECT_THROW(ds.Append(), EAbort);
    // A refused Edit or Append must not leave the dataset halfway into an editing state.
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(DataSetExTest, NumericTypingRules)
{
    TOracleDataSetEx ds(&session);
    ds.SetSQL(QStringLiteral("select region_id, population, rowid from dict_city"));
    // The fields are added before Open to fix their types, so that one integer and one float field
    // are tested.
    ds.AddField(QStringLiteral("REGION_ID"), ftInteger);
    ds.AddField(QStringLiteral("POPULATION"), ftFloat);
    ds.Open();
    TField *integer = ds.FieldByName(QStringLiteral("REGION_ID"));
    TField *number = ds.FieldByName(QStringLiteral("POPULATION"));
    for (TField *f : {integer, number}) {
        EXPECT_FALSE(f->IsValidChar(u'+')) << f->FieldName().toStdString();
        EXPECT_TRUE(f->IsValidChar(u'-'));
        EXPECT_TRUE(f->IsValidChar(u'7'));
    }
    EXPECT_FALSE(number->IsValidChar(u'e'));
    EXPECT_FALSE(number->IsValidChar(u'E'));
    ds.Edit();
    // The default limits are eight nines in either direction, both included: 99999999 is accepted
    // and 100000000 is not. The float field is tried at the negative end.
    integer->SetValue(99999999);
    EXPECT_THROW(integer->SetValue(100000000), ERangeError);
    number->SetValue(-99999999.0);
    EXPECT_THROW(number->SetValue(-100000000.0), ERangeError);
    ds.Cancel();

    TOracleDataSetEx exp(&session);
    exp.SetSQL(QStringLiteral("select population, rowid from dict_city"));
    exp.SetDisallowExponentSymbol(false);
    exp.Open();
    EXPECT_TRUE(exp.FieldByName(QStringLiteral("POPULATION"))->IsValidChar(u'e'));

    TOracleDataSetEx limited(&session);
    limited.SetSQL(QStringLiteral("select region_id, rowid from dict_city"));
    limited.AddField(QStringLiteral("REGION_ID"), ftInteger)->SetMaxValue(5);
    limited.Open();
    EXPECT_EQ(limited.FieldByName(QStringLiteral("REGION_ID"))->MaxValue(), 5) << "a range of its own stays";
}

TEST_F(DataSetExTest, ModifiedFlagAndFilteredEvent)
{
    TOracleDataSetEx ds(&session);
    ds.SetSQL(QStringLiteral("select t.*, t.rowid from dict_region t"));
    // With cached updates Post keeps the change in memory, so the dataset remains modified until
    // the updates are cancelled or committed.
    ds.SetCachedUpdates(true);
    QList<bool> seen;
    int filtered = 0;
    ds.OnIsModifiedChange = [&](TDataSet &d) { seen << static_cast<TOracleDataSetEx &>(d).IsModified(); };
    ds.OnFilteredChanged = [&](TDataSet &) { ++filtered; };
    ds.Open();
    EXPECT_TRUE(seen.isEmpty());
    ds.Edit();
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("a"));
    ds.Post();
    EXPECT_EQ(seen, QList<bool>{true}) << "fires only when the value changes";
    ds.CancelUpdates();
    EXPECT_EQ(seen, (QList<bool>{true, false}));
    ds.Edit();
    ds.Cancel();
    ds.CommitUpdates();
    // Edit and Cancel followed by CommitUpdates add one more true and false, although no value was
    // changed in between.
    EXPECT_EQ(seen, (QList<bool>{true, false, true, false}));
    ds.SetFiltered(false);
    ds.SetFiltered(false);
    // Unlike the modified event, this one fires on every call, even when the value stays the same.
    EXPECT_EQ(filtered, 2);
}

TEST_F(DataSetExTest, StatementQueriesFollowSessionAndDebug)
{
    TOracleDataSetEx ds(&session);
    ds.SetDebug(true);
    // The five queries exist before the dataset is opened, and settings made on the dataset are
    // passed on to each of them.
    for (TOracleQuery *q : {ds.InsertQuery(), ds.UpdateQuery(), ds.DeleteQuery(), ds.LockQuery(), ds.RefreshQuery()}) {
        EXPECT_TRUE(q->Debug());
        EXPECT_EQ(q->Session(), &session);
    }
    // A query left on the old session would run its statement in a different transaction from the
    // rest of the dataset.
    ds.SetSession(&other);
    for (TOracleQuery *q : {ds.InsertQuery(), ds.UpdateQuery(), ds.DeleteQuery(), ds.LockQuery(), ds.RefreshQuery()})
        EXPECT_EQ(q->Session(), &other);
}

} // namespace
