// Saving dictionary datasets with deferred constraints (libDOA) against a
// stand-in XE instance with the demo schema. Dialogs answer on standard
// error (no display).
#include "Package/OracleSessionEx.h"
#include "Package/cDictDataSet.h"
#include "Platform/Doa/OracleQuery.h"
#include "SharedCode6/Lib/libDOA.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"

#include <gtest/gtest.h>

namespace {

// Two sessions work on one schema. The datasets save through main, while other is a separate
// connection that sees only what main has committed. Posted edits stay in the datasets' caches
// until a test saves them, and switches collects the deferral calls in the order they were sent.
class SaveDataSetsTest : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        qputenv("NUV_NO_DISPLAY", "1");
        // Every deferral statement is seen through the debug hook.
        TOracleSessionEx::SetQueryDebugRoutine([this](TOracleQuery &q) {
            // Keeps the text before the first bracket, drops its first word and adds the bound
            // constraint name. A block starting "begin set_constraint_deferred(" is stored as
            // "set_constraint_deferred FK_DICT_CITY_REGION".
            if (q.SQL().contains(QLatin1String("set_constraint_")))
                switches << q.SQL().section(u'(', 0, 0).section(u' ', 1) + u' ' +
                                q.GetVariable(QStringLiteral("constraint_name")).toString();
        });
        main = std::make_unique<TOracleSessionEx>();
        main->SetDebug(true);
        // The cast gives both list elements the same pointer type, which the braced list needs.
        for (TOracleSession *s : {static_cast<TOracleSession *>(main.get()), &other}) {
            s->SetLogonUsername(xe.User);
            s->SetLogonPassword(xe.Password);
            s->LogOn();
        }
        cities = std::make_unique<TDictDataSet>(main.get());
        // The order by makes record numbers match the city ids of the demo rows. SetCity depends
        // on that when it addresses a city by record number.
        cities->SetSQL(QStringLiteral("select c.*, c.rowid from dict_city c order by city_id"));
        // With cached updates and no commit on post, Post changes only the local cache. Applying
        // and committing are left to the functions under test.
        cities->SetCachedUpdates(true);
        cities->SetCommitOnPost(false);
        regions = std::make_unique<TDictDataSet>(main.get());
        regions->SetSQL(QStringLiteral("select r.*, r.rowid from dict_region r order by region_id"));
        regions->SetCachedUpdates(true);
        regions->SetCommitOnPost(false);
        // Only cities lists the key from the start. Tests that need it on another dataset add it
        // there.
        AddSuspected(cities->DictionaryInfo()->ApplySuspectedErrorsList(), QStringLiteral("FK_DICT_CITY_REGION"));
    }
    void TearDown() override
    {
        // The datasets were created on main, so they must be destroyed before it.
        cities.reset();
        regions.reset();
        main.reset();
        TOracleSessionEx::SetQueryDebugRoutine({});
        qunsetenv("NUV_NO_DISPLAY");
        nuvtest::XeTest::TearDown();
    }
    // Only the name and the Deferrable flag vary between tests. An item with Deferrable off must
    // cause no switch statement.
    static void AddSuspected(TSuspectedList &list, const QString &name, bool deferrable = true)
    {
        auto item = std::make_unique<TSuspectedItem>();
        item->ItemType = sitDouble;
        item->ConstraintType = ctIU;
        item->ConstraintName = name;
        item->Deferrable = deferrable;
        list.Add(item);
    }
    // Returns one string per row with the cells joined by a bar, such as "3|3|Одеса", and an empty
    // list when there are no rows. The session matters: other shows committed data only, while
    // main also shows its own uncommitted changes.
    static QStringList Rows(TOracleSession &s, const QString &sql)
    {
        TOracleQuery q(&s);
        q.SetSQL(sql);
        q.Execute();
        QStringList out;
        for (; !q.Eof(); q.Next()) {
            QStringList cells;
            for (int i = 0; i < q.FieldCount(); ++i)
                cells << q.FieldAsString(i);
            out << cells.join(u'|');
        }
        return out;
    }
    QStringList Cities() { return Rows(other, QStringLiteral("select city_id, region_id, city_name from dict_city order by city_id")); }
    // Needs cities to be open. The record number counts from 1, and the change stays in the cache
    // after Post.
    void SetCity(int recNo, const char *field, const QVariant &value)
    {
        cities->SetRecNo(recNo);
        cities->Edit();
        cities->FieldByName(QLatin1String(field))->SetValue(value);
        cities->Post();
    }

    std::unique_ptr<TOracleSessionEx> main;
    TOracleSession other;
    std::unique_ptr<TDictDataSet> cities;
    std::unique_ptr<TDictDataSet> regions;
    QStringList switches;
};

TEST_F(SaveDataSetsTest, EditedAndInsertedRowsReachTheOtherSessionWithADeferredKey)
{
    cities->Open();
    regions->Open();
    // Cities first: the new region they point to is applied after them,
    // which only a deferred foreign key lets through.
    SetCity(1, "CITY_NAME", QStringLiteral("Київ-столиця"));
    SetCity(2, "REGION_ID", 4);
    cities->Append();
    cities->FieldByName(QStringLiteral("CITY_ID"))->SetValue(4);
    cities->FieldByName(QStringLiteral("REGION_ID"))->SetValue(4);
    cities->FieldByName(QStringLiteral("CITY_NAME"))->SetValue(QStringLiteral("Харків"));
    cities->Post();
    regions->Append();
    regions->FieldByName(QStringLiteral("REGION_ID"))->SetValue(4);
    regions->FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("Харківська"));
    regions->Post();
    // Taken while the edits exist only in the caches, so the later difference comes from the save.
    const QStringList before = Cities();

    ::testing::internal::CaptureStderr();
    // The list order is the order of applying: cities 2 and 4 point to region 4 before that region
    // is inserted.
    EXPECT_TRUE(SaveDataSets({cities.get(), regions.get()}, true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Cities(), (QStringList{"1|1|Київ-столиця", "2|4|Львів", "3|3|Одеса", "4|4|Харків"}));
    EXPECT_NE(Cities(), before);
    EXPECT_EQ(Rows(other, QStringLiteral("select region_name from dict_region where region_id = 4")),
              QStringList{"Харківська"});
    EXPECT_FALSE(cities->UpdatesPending());
    EXPECT_FALSE(regions->UpdatesPending());
    EXPECT_FALSE(cities->IsModified());
    // The key is deferred while rows are applied, made immediate so that a violation shows up,
    // then deferred again for the next save.
    EXPECT_EQ(switches, (QStringList{"set_constraint_deferred FK_DICT_CITY_REGION",
                                     "set_constraint_immediate FK_DICT_CITY_REGION",
                                     "set_constraint_deferred FK_DICT_CITY_REGION"}));

    // The session holds nothing afterwards: another session writes at once.
    TOracleQuery write(&other);
    // Setting the name to itself alters no data but still needs the row lock. The update would
    // wait if main held that lock, and the rollback releases it again.
    write.SetSQL(QStringLiteral("update dict_region set region_name = region_name where region_id = 1"));
    write.Execute();
    other.Rollback();
}

TEST_F(SaveDataSetsTest, AViolatingSaveRollsBackAndShowsTvl0002)
{
    cities->Open();
    regions->Open();
    regions->Append();
    regions->FieldByName(QStringLiteral("REGION_ID"))->SetValue(5);
    regions->FieldByName(QStringLiteral("REGION_NAME"))->SetValue(QStringLiteral("Нова"));
    regions->Post();
    SetCity(3, "REGION_ID", 9); // no such region
    const QStringList before = Cities();

    ::testing::internal::CaptureStderr();
    // The valid region goes first here, so one insert has already been applied when city 3 fails
    // on region 9. That gives the rollback something to undo.
    EXPECT_FALSE(SaveDataSets({regions.get(), cities.get()}, true));
    const QString err = QString::fromLocal8Bit(::testing::internal::GetCapturedStderr().c_str());
    EXPECT_TRUE(err.startsWith(QStringLiteral("Помилка: TVL-0002. Помилка збереження в базу даних.\nORA-02291: "))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("FK_DICT_CITY_REGION"))) << err.toStdString();
    EXPECT_EQ(Cities(), before);
    // Read through main on purpose. That session would see its own uncommitted insert, so a count
    // of 0 proves a rollback and not just a missing commit.
    EXPECT_EQ(Rows(*main, QStringLiteral("select count(*) from dict_region where region_id = 5")),
              QStringList{"0"})
        << "what the first dataset applied was rolled back too";
    EXPECT_TRUE(cities->UpdatesPending()) << "the changes stay for another try";
    // The key ends up deferred after a failed save as well.
    EXPECT_EQ(switches.last(), QStringLiteral("set_constraint_deferred FK_DICT_CITY_REGION"));
}

TEST_F(SaveDataSetsTest, ARemovedParentIsReportedAsAChildRecordFound)
{
    // Only regions is saved in this test, so the key has to be listed on that dataset for the
    // deferral to cover the delete.
    AddSuspected(regions->DictionaryInfo()->ApplySuspectedErrorsList(), QStringLiteral("FK_DICT_CITY_REGION"));
    regions->Open();
    regions->Locate(QStringLiteral("REGION_ID"), 2);
    regions->Delete(); // Львів still belongs to it
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveDataSets({regions.get()}, true));
    const QString err = QString::fromLocal8Bit(::testing::internal::GetCapturedStderr().c_str());
    // ORA-02292 is the parent side of the same key: a city still refers to the deleted region. The
    // previous test gets ORA-02291, where the parent is missing.
    EXPECT_TRUE(err.startsWith(QStringLiteral("Помилка: TVL-0002. Помилка збереження в базу даних.\nORA-02292: "))) << err.toStdString();
    EXPECT_EQ(Rows(other, QStringLiteral("select count(*) from dict_region")), QStringList{"3"});
}

TEST_F(SaveDataSetsTest, AConstraintInBothListsIsSwitchedOncePerSwitch)
{
    AddSuspected(cities->DictionaryInfo()->CheckSuspectedErrorsList(), QStringLiteral("FK_DICT_CITY_REGION"));
    // Not deferrable, so it must add no statement to the expected single switch.
    AddSuspected(cities->DictionaryInfo()->CheckSuspectedErrorsList(), QStringLiteral("PK_DICT_CITY"), false);
    SetConstraintsDeferred({cities.get()}, true);
    EXPECT_EQ(switches, QStringList{"set_constraint_deferred FK_DICT_CITY_REGION"});
    switches.clear();
    // Regions has no listed constraints and adds nothing, so the result is again one statement.
    SetConstraintsDeferred({cities.get(), regions.get()}, false);
    EXPECT_EQ(switches, QStringList{"set_constraint_immediate FK_DICT_CITY_REGION"});
    main->Rollback();
}

TEST_F(SaveDataSetsTest, NoDeferrableItemMeansNoDeferralStatement)
{
    // Removes the deferrable entry made in SetUp, which would otherwise still cause a switch.
    cities->DictionaryInfo()->ApplySuspectedErrorsList().Clear();
    AddSuspected(cities->DictionaryInfo()->ApplySuspectedErrorsList(), QStringLiteral("FK_DICT_CITY_REGION"), false);
    cities->Open();
    SetCity(1, "CITY_NAME", QStringLiteral("К"));
    EXPECT_TRUE(ApplyDataSets({cities.get()}, true));
    EXPECT_TRUE(switches.isEmpty());
    EXPECT_FALSE(ApplyDataSets({}, true)) << "no datasets: nothing to do";
}

TEST_F(SaveDataSetsTest, AnAbortPropagatesWithoutADialog)
{
    // The handler aborts while an update is being applied, after the key has been deferred.
    cities->OnApplyRecord = [](TDataSet &, char action, bool &, QString &) {
        if (action == 'U')
            Abort();
    };
    cities->Open();
    SetCity(1, "CITY_NAME", QStringLiteral("К"));
    ::testing::internal::CaptureStderr();
    // Other errors become a dialog and a false result. EAbort is the silent exception, so it must
    // reach the caller with nothing shown, and the key must still be put back to deferred.
    EXPECT_THROW(SaveDataSets({cities.get()}, true), EAbort);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(switches.last(), QStringLiteral("set_constraint_deferred FK_DICT_CITY_REGION"));
}

TEST_F(SaveDataSetsTest, AnErrorWithoutOracleTextIsShownAsItsMessage)
{
    // With no locking, Edit leaves the row free. A lock held by main would make the delete from
    // the other session wait.
    cities->SetLockingMode(lmNone);
    cities->Open();
    SetCity(1, "CITY_NAME", QStringLiteral("К"));
    {
        // The row goes away under the dataset: its update finds nothing.
        TOracleQuery q(&other);
        q.SetSQL(QStringLiteral("delete from dict_city where city_id = 1"));
        q.Execute();
        // Needed for main to find the row missing when it applies its update.
        other.Commit();
    }
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveDataSets({cities.get()}, true));
    const QString err = QString::fromLocal8Bit(::testing::internal::GetCapturedStderr().c_str());
    // The message carries no ORA text, so it follows the error prefix directly, without the
    // TVL-0002 heading.
    EXPECT_TRUE(err.startsWith(QStringLiteral("Помилка: Record not found or changed by another user"))) << err.toStdString();
}

TEST_F(SaveDataSetsTest, DeferralNeedsTheProgramsSessionClass)
{
    TDictDataSet plain(&other);
    AddSuspected(plain.DictionaryInfo()->ApplySuspectedErrorsList(), QStringLiteral("FK_DICT_CITY_REGION"));
    // The dataset is a dictionary one with a deferrable item, but its session is a plain
    // TOracleSession. The cast to the extended class is what fails.
    EXPECT_THROW(SetConstraintsDeferred({&plain}, true), EInvalidCast);
    // Not a dictionary dataset, so it is passed over before its session's class matters.
    TOracleDataSetEx notDict(&other);
    EXPECT_NO_THROW(SetConstraintsDeferred({&notDict}, true)) << "only dictionary datasets take part";
}

TEST_F(SaveDataSetsTest, HasAtMostOneRecord)
{
    TOracleDataSet ds(&other);
    EXPECT_FALSE(HasAtMostOneRecord(&ds)) << "a closed dataset";
    int scrolls = 0;
    ds.AfterScroll = [&](TDataSet &) { ++scrolls; };
    for (const auto &[sql, expected] : {std::pair{"select * from dict_region where 1 = 0", true},
                                        std::pair{"select * from dict_region where region_id = 2", true},
                                        std::pair{"select * from dict_region order by region_id", false}}) {
        ds.SetSQL(QLatin1String(sql));
        ds.Open();
        // Starts the check away from the first record: with three regions the dataset stands on
        // the third, so the function has to move back.
        ds.Last();
        // Drops the events counted during Open and Last, leaving only those raised by the function
        // itself.
        scrolls = 0;
        EXPECT_EQ(HasAtMostOneRecord(&ds), expected) << sql;
        EXPECT_EQ(scrolls, 0) << "no scroll event while it looks";
        // A limit instead of an exact 1, because the empty result has no first record to stand on.
        EXPECT_LE(ds.RecNo(), 1) << "back on the first record";
        // The handler must still be attached afterwards, however the function kept it quiet.
        EXPECT_TRUE(bool(ds.AfterScroll));
    }
}

} // namespace
