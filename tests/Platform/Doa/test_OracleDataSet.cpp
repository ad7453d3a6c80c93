// TOracleDataSet against a stand-in XE instance with the demo schema.
#include "Platform/Doa/OracleDataSet.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"
#include "tests/support/XeTestInstance.h"

#include "tests/support/TestText.h"

#include <gtest/gtest.h>

namespace {

class OracleDataSetTest : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        Connect(session);
        Connect(other);
    }
    void Connect(TOracleSession &s)
    {
        s.SetLogonUsername(xe.User);
        s.SetLogonPassword(xe.Password);
        s.LogOn();
    }
    // One value from a query on a session.
    static QVariant Value(TOracleSession &s, const QString &sql)
    {
        TOracleQuery q(&s);
        q.SetSQL(sql);
        q.Execute();
        // No row gives an invalid QVariant, which reads as 0 or as empty text, so a missing row
        // shows up in the caller's comparison and not as an error here.
        return q.Eof() ? QVariant() : q.Field(0);
    }
    static QStringList Column(TOracleSession &s, const QString &sql)
    {
        TOracleQuery q(&s);
        q.SetSQL(sql);
        q.Execute();
        QStringList out;
        // Rows come in the order the statement gives them, so callers that compare whole lists
        // need an order by.
        for (; !q.Eof(); q.Next())
            out << q.FieldAsString(0);
        return out;
    }

    TOracleSession session;
    TOracleSession other;
};

TEST_F(OracleDataSetTest, FieldsComeFromTheColumns)
{
    TOracleDataSet ds(&session);
    ds.SetSQL(QStringLiteral("select c.*, c.rowid from dict_city c order by city_id"));
    ds.Open();
    // Six columns are selected: the five of dict_city and the rowid, which is kept apart and read
    // with RowId.
    ASSERT_EQ(ds.FieldCount(), 5) << "ROWID is no field";
    // NUMBER(10) reaches 9999999999, past the 2147483647 of a 32-bit integer, hence the large
    // type. NUMBER(5) below fits and becomes ftInteger, while NUMBER without a precision can hold
    // fractions and becomes ftFloat.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("CITY_ID"))->DataType(), ftLargeint) << "NUMBER(10)";
    EXPECT_EQ(ds.FieldByName(QStringLiteral("CITY_NAME"))->DataType(), ftString);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("CITY_NAME"))->Size(), 100);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("POPULATION"))->DataType(), ftFloat) << "NUMBER";
    EXPECT_EQ(ds.FieldByName(QStringLiteral("FOUNDED"))->DataType(), ftDateTime);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_FALSE(ds.RowId().isEmpty());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("CITY_NAME"))->AsString(), QStringLiteral("Київ"));
    // No updating table has been set, so the name is taken from the from clause and put in upper
    // case.
    EXPECT_EQ(ds.EffectiveUpdatingTable(), QStringLiteral("DICT_CITY"));

    TOracleDataSet lobs(&session);
    lobs.SetSQL(QStringLiteral("select dfm_id, dfm, report_icon, report_type, rowid from rm_dfm"));
    lobs.Open();
    EXPECT_EQ(lobs.FieldByName(QStringLiteral("DFM"))->DataType(), ftMemo);
    EXPECT_EQ(lobs.FieldByName(QStringLiteral("REPORT_ICON"))->DataType(), ftBlob);
    EXPECT_EQ(lobs.FieldByName(QStringLiteral("REPORT_TYPE"))->DataType(), ftInteger) << "NUMBER(5)";
    EXPECT_EQ(lobs.FieldByName(QStringLiteral("DFM_ID"))->Size(), 12);
}

TEST_F(OracleDataSetTest, VariablesAndMasterDetail)
{
    TOracleDataSet regions(&session);
    regions.SetSQL(QStringLiteral("select region_id, region_name, rowid from dict_region order by region_id"));
    TOracleDataSet cities(&session);
    cities.SetSQL(QStringLiteral("select city_name, rowid from dict_city where region_id = :region_id"));
    cities.DeclareVariable(QStringLiteral("region_id"), otInteger);
    // The master's REGION_ID field feeds the variable :region_id, the names being matched without
    // regard to case; the test itself never sets a value.
    cities.SetMaster(&regions, QStringLiteral("REGION_ID"));
    regions.Open();
    cities.Open();
    EXPECT_EQ(cities.FieldByName(QStringLiteral("CITY_NAME"))->AsString(), QStringLiteral("Київ"));
    // Moving the master is enough to rerun the detail query: nothing is called on cities between
    // the two checks, yet its record changes from Київ to Львів.
    regions.Next();
    EXPECT_EQ(cities.RecordCount(), 1);
    EXPECT_EQ(cities.FieldByName(QStringLiteral("CITY_NAME"))->AsString(), QStringLiteral("Львів"));
}

TEST_F(OracleDataSetTest, PostWithCommitOnPostWritesAtOnce)
{
    TOracleDataSet ds(&session);
    ds.SetSQL(QStringLiteral("select t.*, t.rowid from dict_region t order by region_id"));
    ds.Open();
    ds.Edit();
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("Київська область"));
    ds.Post();
    // Nothing here calls Commit, so seeing the new name from the other session proves that Post
    // commits under the default settings.
    EXPECT_EQ(Value(other, QStringLiteral("select region_name from dict_region where region_id = 1")).toString(),
              QStringLiteral("Київська область"));

    ds.Append();
    ds.FieldByName(QStringLiteral("REGION_ID"))->SetValue(4);
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("Харківська"));
    ds.Post();
    EXPECT_FALSE(ds.RowId().isEmpty()) << "the insert returns the new row's row id";
    const QString newRowId = ds.RowId();
    EXPECT_EQ(Value(other, QStringLiteral("select rowid from dict_region where region_id = 4")).toString(), newRowId);
    // The edit follows the insert without reopening the data set, so the update and the delete
    // after it depend on the row id that the insert returned.
    ds.Edit();
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("Харківська область"));
    ds.Post();
    ds.Delete();
    // Three regions at the start, one added and one deleted; the count from the other session
    // shows that Delete commits as well.
    EXPECT_EQ(Value(other, QStringLiteral("select count(*) from dict_region")).toInt(), 3);
}

TEST_F(OracleDataSetTest, CachedUpdatesShowInAnotherSessionOnlyAfterTheCommit)
{
    TOracleDataSet ds(&session);
    ds.SetSQL(QStringLiteral("select t.*, t.rowid from dict_region t order by region_id"));
    ds.SetCachedUpdates(true);
    ds.Open();
    ds.Edit();
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("Змінена"));
    // With cached updates Post keeps the change in the data set and sends nothing, so the list
    // read below still has the three old names.
    ds.Post();
    ds.Append();
    ds.FieldByName(QStringLiteral("REGION_ID"))->SetValue(5);
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("Нова"));
    ds.Post();
    const QStringList before = Column(other, QStringLiteral("select region_name from dict_region order by region_id"));
    EXPECT_EQ(before, (QStringList{"Київська", "Львівська", "Одеська"}));

    // False means apply without committing. The statements run inside the transaction of session,
    // which therefore sees four regions while other still sees three.
    ApplySessionUpdates({&ds}, false);
    EXPECT_EQ(Column(session, QStringLiteral("select region_name from dict_region order by region_id")),
              (QStringList{"Змінена", "Львівська", "Одеська", "Нова"}));
    EXPECT_EQ(Column(other, QStringLiteral("select region_name from dict_region order by region_id")), before)
        << "applied, not committed";
    // Applied changes stay pending until they are committed. Dropping them at this point would
    // lose them if the transaction were rolled back.
    EXPECT_TRUE(ds.UpdatesPending());

    // Ends the transaction and clears the pending state in one step, in that way completing what
    // ApplySessionUpdates was told to leave open.
    CommitSessionUpdates({&ds});
    EXPECT_FALSE(ds.UpdatesPending());
    EXPECT_EQ(Column(other, QStringLiteral("select region_name from dict_region order by region_id")),
              (QStringList{"Змінена", "Львівська", "Одеська", "Нова"}));
}

TEST_F(OracleDataSetTest, RolledBackApplyCanBeSentAgain)
{
    TOracleDataSet ds(&session);
    ds.SetSQL(QStringLiteral("select t.*, t.rowid from dict_region t"));
    ds.SetCachedUpdates(true);
    ds.Open();
    ds.Append();
    ds.FieldByName(QStringLiteral("REGION_ID"))->SetValue(6);
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("Волинська"));
    ds.Post();
    ApplySessionUpdates({&ds}, false);
    // Undoes the insert in the database but not in the data set, whose record is still pending.
    // The second apply sends it again and, given true, commits it; a count of 1 shows that it
    // arrived once.
    session.Rollback();
    ApplySessionUpdates({&ds}, true);
    EXPECT_EQ(Value(other, QStringLiteral("select count(*) from dict_region where region_id = 6")).toInt(), 1);
}

TEST_F(OracleDataSetTest, LockedRecordRefusesAnEditAtOnce)
{
    TOracleDataSet mine(&session);
    mine.SetSQL(QStringLiteral("select t.*, t.rowid from dict_region t order by region_id"));
    // This mode asks for the lock in Edit itself, so a conflict shows before any field is changed
    // and not at Post.
    mine.SetLockingMode(lmLockImmediate);
    mine.Open();
    TOracleQuery holder(&other);
    // Sets the column to its own value: the data stays the same, but the statement takes a lock
    // that lasts until other ends its transaction.
    holder.SetSQL(QStringLiteral("update dict_region set region_name = region_name where region_id = 2"));
    holder.Execute();
    try {
        mine.Edit();
        FAIL() << "the edit should fail while another session holds the row";
    } catch (const EOracleError &e) {
        // 54 is ORA-00054, which Oracle raises when a lock is requested without waiting. A request
        // that waited would hang this test, since the holder lets go further down.
        EXPECT_EQ(e.ErrorCode(), 54);
    }
    // A refused edit must leave the data set browsing, so that the same object can try again once
    // the lock is gone.
    EXPECT_EQ(mine.State(), dsBrowse);
    other.Rollback();
    mine.Edit();
    EXPECT_EQ(mine.State(), dsEdit);
    mine.Cancel();
    // Cancel ends the edit, but a row lock belongs to the transaction and is released by the
    // rollback.
    session.Rollback();
}

TEST_F(OracleDataSetTest, CheckImmediateNoticesAChangedRecord)
{
    TOracleDataSet ds(&session);
    ds.SetSQL(QStringLiteral("select t.*, t.rowid from dict_region t order by region_id"));
    // No locking mode is set, so this is the default behaviour: Edit checks the record against the
    // database and refuses one that has changed since it was read.
    ds.Open();
    TOracleQuery change(&other);
    change.SetSQL(QStringLiteral("update dict_region set region_name = 'Інша' where region_id = 1"));
    change.Execute();
    // The commit makes the new name visible to session and frees the row; without it Edit would
    // meet a lock instead of a changed record.
    other.Commit();
    EXPECT_THROW(ds.Edit(), EDatabaseError);
    // Ends the transaction in which the refused Edit ran, along with any lock it took.
    session.Rollback();
    // Rereads the current record alone. The copy then matches the database again, which is what
    // lets the next Edit through.
    ds.RefreshRecord();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("REGION_NAME"))->AsString(), QStringLiteral("Інша"));
    ds.Edit();
    ds.Cancel();
    session.Rollback();
}

TEST_F(OracleDataSetTest, OwnStatementsUseOnlyPlainNames)
{
    EXPECT_TRUE(IsValidSqlName(QStringLiteral("DICT_CITY")));
    // Passing true allows an owner before the name; the same text is refused without it on the
    // next line.
    EXPECT_TRUE(IsValidSqlName(QStringLiteral("demo.dict_city"), true));
    EXPECT_FALSE(IsValidSqlName(QStringLiteral("demo.dict_city")));
    EXPECT_FALSE(IsValidSqlName(QStringLiteral("t; drop table x")));
    EXPECT_FALSE(IsValidSqlName(QStringLiteral("\"Quoted\"")));
    // 31 characters, one more than the 30 allowed here.
    EXPECT_FALSE(IsValidSqlName(QStringLiteral("A234567890123456789012345678901")));
    // A from inside parentheses, a string literal or a comment must not be taken for the
    // statement's own. Here the inner one names dual, and the outer one gives DEMO.DICT_CITY.
    EXPECT_EQ(FindUpdatingTable(QStringLiteral("select (select 1 from dual) x, t.* from demo.dict_city t where 1=1")),
              QStringLiteral("DEMO.DICT_CITY"));
    EXPECT_EQ(FindUpdatingTable(QStringLiteral("select 'from x' a from /* from y */ dict_region")),
              QStringLiteral("DICT_REGION"));
    // The outer from is followed by a subquery and not by a table, so there is no name to return.
    EXPECT_EQ(FindUpdatingTable(QStringLiteral("select * from (select * from dual)")), QString());

    TOracleDataSet ds(&session);
    ds.SetSQL(QStringLiteral("select t.*, t.rowid from dict_region t"));
    ds.SetUpdatingTable(QStringLiteral("dict_region; delete from dict_city"));
    // Without locking, Edit goes through despite the bad table name, and the refusal comes from
    // Post, where the name would enter a statement.
    ds.SetLockingMode(lmNone);
    ds.Open();
    ds.Edit();
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("x"));
    EXPECT_THROW(ds.Post(), EDatabaseError);
    ds.Cancel();
    // All three cities are still there, so the delete hidden in the table name was not run.
    EXPECT_EQ(Value(session, QStringLiteral("select count(*) from dict_city")).toInt(), 3);

    // A text value with quotes goes through a bind variable.
    ds.SetUpdatingTable(QString());
    ds.Open();
    ds.Edit();
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("O'Brien'); delete from dict_city; --"));
    ds.Post();
    // Pasted into the SQL, the quote would end the literal and the rest would be read as
    // statements. The column must hold the whole text as plain data.
    EXPECT_EQ(Value(other, QStringLiteral("select region_name from dict_region where region_id = 1")).toString(),
              QStringLiteral("O'Brien'); delete from dict_city; --"));
}

TEST_F(OracleDataSetTest, LobFieldsTravelThroughTemporaryLobs)
{
    TOracleDataSet ds(&session);
    ds.SetSQL(QStringLiteral("select dfm_id, title, dfm, report_icon, rowid from rm_dfm"));
    ds.Open();
    ds.Append();
    ds.FieldByName(QStringLiteral("DFM_ID"))->SetValue(QStringLiteral("LOB1"));
    ds.FieldByName(QStringLiteral("DFM"))->SetValue(QStringLiteral("object Form: TForm end"));
    // The length is given because the first byte is zero; without it QByteArray would stop there
    // and be empty.
    ds.FieldByName(QStringLiteral("REPORT_ICON"))->SetValue(QByteArray("\x00\x01\x02", 3));
    ds.Post();
    // Reading back through the other session shows that the LOB contents were committed with the
    // row and do not come from the first data set's own copy.
    TOracleDataSet back(&other);
    back.SetSQL(QStringLiteral("select dfm, report_icon, rowid from rm_dfm where dfm_id = 'LOB1'"));
    back.Open();
    ASSERT_EQ(back.RecordCount(), 1);
    EXPECT_EQ(back.FieldByName(QStringLiteral("DFM"))->AsString(), QStringLiteral("object Form: TForm end"));
    EXPECT_EQ(back.FieldByName(QStringLiteral("REPORT_ICON"))->AsBytes(), QByteArray("\x00\x01\x02", 3));
}

TEST_F(OracleDataSetTest, DebugShowsEveryStatementToTheHook)
{
    QStringList seen;
    // The hook is shared by all queries of the program, so the present one is kept and put back;
    // the one set here captures the local list seen.
    const TOracleQuery::DebugHook saved = TOracleQuery::GetDebugHook();
    // Keeps the first word of the statement in lower case, so an update of any length is recorded
    // as 'update'.
    TOracleQuery::SetDebugHook([&](TOracleQuery &q) { seen << q.SQL().section(u' ', 0, 0).toLower(); });
    TOracleDataSet ds(&session);
    ds.SetSQL(QStringLiteral("select t.*, t.rowid from dict_region t"));
    // Keeps Edit from sending a locking or checking statement, which would add entries to the list
    // compared at the end.
    ds.SetLockingMode(lmNone);
    ds.Open();
    ds.Edit();
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("x"));
    ds.Post();
    EXPECT_TRUE(seen.isEmpty()) << "not debugged";
    ds.SetDebug(true);
    // Gives the 'select' of the expected list; the Post that follows gives the 'update'. The
    // earlier Open and Post ran before debugging was switched on and left nothing.
    ds.Refresh();
    ds.Edit();
    ds.FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("y"));
    ds.Post();
    TOracleQuery::SetDebugHook(saved);
    EXPECT_EQ(seen, (QStringList{"select", "update"}));
}

TEST_F(OracleDataSetTest, StandinReturnsIntoBindVariables)
{
    TOracleQuery q(&session);
    q.SetSQL(QStringLiteral("insert into dict_region (region_id, region_name) values (dict_seq.nextval, :n) "
                            "returning region_id, rowid into :id, :rid"));
    q.DeclareVariable(QStringLiteral("n"), otString);
    // This variable and rid are declared but given no value: the returning clause fills them when
    // the insert runs.
    q.DeclareVariable(QStringLiteral("id"), otInteger);
    q.DeclareVariable(QStringLiteral("rid"), otString);
    q.SetVariable(QStringLiteral("n"), QStringLiteral("Полтавська"));
    q.Execute();
    // The exact number holds as long as this insert is the first to draw from dict_seq; the
    // procedure call further down expects 101.
    EXPECT_EQ(q.GetVariable(QStringLiteral("id")).toLongLong(), 100);
    // Looks the row up by the returned row id, through the session that inserted it, so the check
    // does not depend on a commit.
    EXPECT_EQ(Value(session, QStringLiteral("select region_name from dict_region where rowid = '") +
                                 q.GetVariable(QStringLiteral("rid")).toString() + QStringLiteral("'"))
                  .toString(),
              QStringLiteral("Полтавська"));

    TOracleQuery many(&session);
    // There is no where clause, so the update touches every region and returns several ids for a
    // single variable. Oracle reports that as ORA-01422.
    many.SetSQL(QStringLiteral("update dict_region set region_name = region_name returning region_id into :id"));
    many.DeclareVariable(QStringLiteral("id"), otInteger);
    try {
        many.Execute();
        FAIL() << "several rows cannot return into one variable";
    } catch (const EOracleError &e) {
        EXPECT_EQ(e.ErrorCode(), 1422);
    }

    TOracleQuery proc(&session);
    proc.SetSQL(QStringLiteral("begin dict_city_insert(:region_id, :name, :city_id, :o_row_id); end;"));
    proc.DeclareVariable(QStringLiteral("region_id"), otInteger);
    proc.DeclareVariable(QStringLiteral("name"), otString);
    // city_id and o_row_id are left without values and read after the call, since the procedure
    // hands its results back through them; region_id and name are its input.
    proc.DeclareVariable(QStringLiteral("city_id"), otInteger);
    proc.DeclareVariable(QStringLiteral("o_row_id"), otString);
    proc.SetVariable(QStringLiteral("region_id"), 1);
    proc.SetVariable(QStringLiteral("name"), QStringLiteral("Біла Церква"));
    proc.Execute();
    EXPECT_EQ(proc.GetVariable(QStringLiteral("city_id")).toLongLong(), 101);
    EXPECT_FALSE(proc.GetVariable(QStringLiteral("o_row_id")).toString().isEmpty());
}

} // namespace
