// The access layer against a real stand-in XE instance of its own.
#include "Platform/Doa/OracleLob.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleScript.h"
#include "Platform/Doa/OracleSession.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a session that holds the credentials but is not logged on. Tests can therefore
// set session options, such as the rollback switch or the message table, before they call LogOn
// themselves.
class Standin : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        // The base must finish first because xe.User and xe.Password are read right below. A fatal
        // failure in a called function ends only that function, so the macro is needed to end this
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        session.SetLogonUsername(xe.User);
        session.SetLogonPassword(xe.Password);
    }

    // Turns one logon attempt into a number: 0 for success, otherwise the ORA code. It uses its
    // own session, so the fixture's session stays as it was. Exceptions other than EOracleError
    // pass through to the test.
    int LogonError(const QString &user, const QString &password, const QString &database = QString())
    {
        TOracleSession probe;
        probe.SetLogonUsername(user);
        probe.SetLogonPassword(password);
        probe.SetLogonDatabase(database);
        try {
            probe.LogOn();
        } catch (const EOracleError &e) {
            // The text must carry the same code as ErrorCode, padded with zeros to five digits:
            // 1017 has to give the prefix "ORA-01017: ".
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("ORA-%1: ").arg(e.ErrorCode(), 5, 10, QLatin1Char('0'))))
                << e.Message().toStdString();
            return e.ErrorCode();
        }
        EXPECT_TRUE(probe.Connected());
        return 0;
    }

    // Runs one statement on the fixture's session, which must be logged on. Errors are left to the
    // caller, which errorOf in the message table test relies on, and no commit is made here.
    void Run(const QString &sql)
    {
        TOracleQuery query(&session);
        query.SetSQL(sql);
        query.Execute();
    }

    TOracleSession session;
};

TEST_F(Standin, LogonAnswersWithOracleCodes)
{
    EXPECT_EQ(LogonError(xe.User, xe.Password), 0);
    EXPECT_EQ(LogonError(xe.User.toLower(), xe.Password), 0) << "user names are not case-sensitive";
    EXPECT_EQ(LogonError(xe.User, QStringLiteral("wrong")), 1017);
    // An unknown user gets the same code as a wrong password, so the caller cannot tell from 1017
    // which of the two was wrong.
    EXPECT_EQ(LogonError(QStringLiteral("NOBODY"), QStringLiteral("NOBODY")), 1017);
    EXPECT_EQ(LogonError(xe.User, xe.Password, QStringLiteral("NOSUCHDB")), 12154);

    // The listener goes down while the instance keeps running, which separates the two routes: a
    // logon that names the database gets 12541, and one without a name still succeeds.
    EXPECT_EQ(nuvtest::RunXeTool(xe, QStringLiteral("lsnrctl"), {QStringLiteral("stop")}).ExitCode, 0);
    EXPECT_EQ(LogonError(xe.User, xe.Password, xe.Sid), 12541);
    EXPECT_EQ(LogonError(xe.User, xe.Password), 0) << "the local instance needs no listener";

    // This has to come last. With the service stopped the local route fails too, so none of the
    // successful logons above could be repeated after it.
    EXPECT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    EXPECT_EQ(LogonError(xe.User, xe.Password), 12560);
}

class SlowStart : public Standin {
protected:
    // A start delay of 60000 ms gives the logon ample time to arrive while the instance is still
    // starting.
    nuvtest::XeInstanceOptions Options() const override { return {.StartDelayMs = 60000}; }
};

TEST_F(SlowStart, LogonWhileStartingIsInitialisationInProgress)
{
    // The restart happens inside the test so that the logon follows it directly. The start command
    // must report success before the database is open, or there would be no 1033 to observe. A
    // failed stop or start makes the check meaningless, hence the ASSERTs.
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
    EXPECT_EQ(LogonError(xe.User, xe.Password), 1033);
}

TEST_F(Standin, ScriptWithAFailingMiddleStatementRunsTheOthers)
{
    session.LogOn();
    // In Oracle a create table commits by itself. That is why the second session at the end can
    // query doa_t and finds it empty rather than missing.
    Run(QStringLiteral("create table doa_t (id number, name varchar2(40))"));

    TOracleScript script(&session);
    QStringList errors;
    // Output is copied at the moment of the failure, so the copy shows what the script had written
    // by then and not what the last statement adds.
    script.OnError = [&](TOracleScript &s) { errors.append(s.Output()); };
    script.SetText(QStringLiteral("insert into doa_t (id, name) values (1, 'one');\n"
                                  "insert into doa_missing (id) values (2);\n"
                                  "update doa_t set name = 'uno' where id = 1;\n"));
    // One failed statement is enough for a false result, even though the script went on to the
    // update.
    EXPECT_FALSE(script.Execute());

    ASSERT_EQ(errors.size(), 1);
    // The feedback of the first insert is already in the copy, which shows that output builds up
    // in statement order.
    EXPECT_TRUE(errors[0].contains(QStringLiteral("1 row created.")));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("ORA-00942: table or view does not exist"))) << errors[0].toStdString();
    EXPECT_TRUE(script.Output().contains(QStringLiteral("1 row updated.")));

    TOracleQuery query(&session);
    query.SetSQL(QStringLiteral("select name from doa_t"));
    query.Execute();
    ASSERT_EQ(query.RecordCount(), 1);
    // The query shares the script's session and so sees its uncommitted row. The name "uno" proves
    // that the update after the failed insert really ran.
    EXPECT_EQ(query.FieldAsString(0), QStringLiteral("uno"));

    // Nothing was committed by the script: another session sees no row.
    TOracleSession other;
    other.SetLogonUsername(xe.User);
    other.SetLogonPassword(xe.Password);
    other.LogOn();
    TOracleQuery otherQuery(&other);
    otherQuery.SetSQL(QStringLiteral("select count(*) from doa_t"));
    otherQuery.Execute();
    EXPECT_EQ(otherQuery.FieldAsInteger(0), 0);
}

TEST_F(Standin, VariablesOfEachTypeRoundTrip)
{
    session.LogOn();
    Run(QStringLiteral("create table doa_v (i number(10), f number, s varchar2(100), d date)"));
    // An Oracle DATE stores whole seconds, so the value has no milliseconds and can be compared
    // exactly after the round trip.
    const QDateTime when(QDate(2024, 3, 15), QTime(13, 45, 7));

    TOracleQuery insert(&session);
    // The spelling of the names differs on purpose: the text has :i and :F, the declarations "I"
    // and "f". Variables have to match without regard to case.
    insert.SetSQL(QStringLiteral("insert into doa_v (i, f, s, d) values (:i, :F, :s, :d)"));
    insert.DeclareVariable(QStringLiteral("I"), otInteger);
    insert.DeclareVariable(QStringLiteral("f"), otFloat);
    insert.DeclareVariable(QStringLiteral("s"), otString);
    insert.DeclareVariable(QStringLiteral("d"), otDate);
    insert.SetVariable(QStringLiteral("i"), 42);
    insert.SetVariable(QStringLiteral("f"), 2.5);
    // Quotes and Cyrillic letters inside the value show that it reaches the server unchanged, both
    // when stored here and when compared in the where clause below.
    insert.SetVariable(QStringLiteral("s"), QStringLiteral("Звіт 'один'"));
    insert.SetVariable(QStringLiteral("d"), when);
    insert.Execute();
    EXPECT_EQ(insert.RowsProcessed(), 1);

    TOracleQuery select(&session);
    select.SetSQL(QStringLiteral("select i, f, s, d from doa_v where s = :s"));
    select.DeclareVariable(QStringLiteral("s"), otString);
    select.SetVariable(QStringLiteral("s"), QStringLiteral("Звіт 'один'"));
    select.Execute();
    // Execute already stands on the first row, so the fields are read without a call to Next.
    ASSERT_FALSE(select.Eof());
    EXPECT_EQ(select.FieldAsInteger(QStringLiteral("I")), 42);
    EXPECT_DOUBLE_EQ(select.FieldAsFloat(QStringLiteral("f")), 2.5);
    EXPECT_EQ(select.FieldAsString(QStringLiteral("s")), QStringLiteral("Звіт 'один'"));
    EXPECT_EQ(select.FieldAsDate(QStringLiteral("d")), when);

    // A PL/SQL block gives its result back through an out variable.
    TOracleQuery block(&session);
    block.SetSQL(QStringLiteral("begin\n  select count(1)\n  into   :n\n  from   doa_v\n  where  i = :i;\nend;"));
    // The variable n is declared but never set, because the block fills it. It can be read only
    // after Execute, and it gives 1 for the single row with i = 42.
    block.DeclareVariable(QStringLiteral("n"), otInteger);
    block.DeclareVariable(QStringLiteral("i"), otInteger);
    block.SetVariable(QStringLiteral("i"), 42);
    block.Execute();
    EXPECT_EQ(block.GetVariable(QStringLiteral("n")).toLongLong(), 1);

    // Substitution replaces text before the statement is sent.
    TOracleQuery ordered(&session);
    ordered.SetSQL(QStringLiteral("select s from doa_v :order_by"));
    // A bind variable can stand only for a value, not for a clause, so an ORDER BY needs otSubst.
    // The statement becomes "select s from doa_v  ORDER BY s".
    ordered.DeclareVariable(QStringLiteral("order_by"), otSubst);
    ordered.SetVariable(QStringLiteral("order_by"), QStringLiteral(" ORDER BY s"));
    ordered.Execute();
    EXPECT_EQ(ordered.RecordCount(), 1);
}

TEST_F(Standin, LobsTravelThroughLocators)
{
    session.LogOn();
    Run(QStringLiteral("create table doa_l (id number, c clob, b blob)"));
    const QString text = QStringLiteral("object frmReport: TfrmReport\r\n  Caption = 'Звіт'\r\nend");
    QByteArray bytes;
    // The loop runs through all 256 byte values eleven times and then 184 bytes further. A path
    // that stopped at a zero byte or converted characters would not return the same data.
    for (int i = 0; i < 3000; ++i)
        bytes.append(char(i % 256));

    // Temporary LOBs belong to a session, so they can be created only after LogOn.
    auto clob = TLOBLocator::CreateTemporary(&session, otCLOB);
    auto blob = TLOBLocator::CreateTemporary(&session, otBLOB);
    // The CLOB is written as UTF-8 bytes, and AsString below must give back the same text with its
    // line breaks and Cyrillic letters.
    clob->write(text.toUtf8());
    blob->write(bytes);
    TOracleQuery insert(&session);
    insert.SetSQL(QStringLiteral("insert into doa_l (id, c, b) values (1, :c, :b)"));
    insert.DeclareVariable(QStringLiteral("c"), otCLOB);
    insert.DeclareVariable(QStringLiteral("b"), otBLOB);
    // The query receives a bare pointer while clob and blob keep the ownership, and both stay
    // alive beyond Execute.
    insert.SetComplexVariable(QStringLiteral("c"), clob.get());
    insert.SetComplexVariable(QStringLiteral("b"), blob.get());
    insert.Execute();

    // An empty temporary LOB is stored empty, not as NULL.
    auto empty = TLOBLocator::CreateTemporary(&session, otBLOB);
    TOracleQuery update(&session);
    // The block has lone carriage returns as line breaks and must still run as it stands.
    update.SetSQL(QStringLiteral("begin\r  update doa_l\r  set    b = :blob_field\r  where  id = 1;\rend;"));
    update.DeclareVariable(QStringLiteral("blob_field"), otBLOB);
    update.SetComplexVariable(QStringLiteral("blob_field"), empty.get());
    update.Execute();

    TOracleQuery select(&session);
    select.SetSQL(QStringLiteral("select c, b from doa_l where id = 1"));
    select.Execute();
    ASSERT_FALSE(select.Eof());
    EXPECT_EQ(select.FieldType(0), otCLOB);
    EXPECT_EQ(select.LOBField(QStringLiteral("c"))->AsString(), text);
    // The size alone would not settle it, so the test asks separately whether the field is NULL.
    EXPECT_FALSE(select.LOBField(QStringLiteral("b"))->IsNull());
    EXPECT_EQ(select.LOBField(QStringLiteral("b"))->Size(), 0);

    TOracleQuery again(&session);
    again.SetSQL(QStringLiteral("update doa_l set b = :b where id = 1"));
    again.DeclareVariable(QStringLiteral("b"), otBLOB);
    // The same temporary BLOB is bound a second time, so the earlier insert must have left its
    // content intact.
    again.SetComplexVariable(QStringLiteral("b"), blob.get());
    again.Execute();
    // Running the query again fetches a fresh result for the same SQL. Columns count from zero, so
    // LOBField(1) is b.
    select.Execute();
    EXPECT_EQ(select.LOBField(1)->AsBytes(), bytes);
}

TEST_F(Standin, RowsScrollAndCountWhatWasProcessed)
{
    session.LogOn();
    Run(QStringLiteral("create table doa_r (id number)"));
    TOracleQuery insert(&session);
    insert.SetSQL(QStringLiteral("insert into doa_r (id) values (:id)"));
    insert.DeclareVariable(QStringLiteral("id"), otInteger);
    // The variable is declared once and only its value changes between the runs.
    for (int i = 1; i <= 5; ++i) {
        insert.SetVariable(QStringLiteral("id"), i);
        insert.Execute();
    }

    TOracleQuery update(&session);
    // Of the ids 1 to 5 only 3, 4 and 5 are above 2. They become 13, 14 and 15, which gives the
    // count of 3 and the list checked below.
    update.SetSQL(QStringLiteral("update doa_r set id = id + 10 where id > 2"));
    update.Execute();
    EXPECT_EQ(update.RowsProcessed(), 3);

    TOracleQuery select(&session);
    select.SetSQL(QStringLiteral("select id from doa_r order by id"));
    select.Execute();
    EXPECT_EQ(select.RecordCount(), 5);
    QList<qlonglong> ids;
    for (; !select.Eof(); select.Next())
        ids.append(select.FieldAsInteger(QStringLiteral("ID")));
    EXPECT_EQ(ids, QList<qlonglong>({1, 2, 13, 14, 15}));
    // The loop ended past the last row, so one step back lands on 15 and not on 14.
    select.Prior();
    EXPECT_EQ(select.FieldAsInteger(0), 15);
    select.First();
    EXPECT_EQ(select.FieldAsInteger(0), 1);

    // The table itself survives because its creation was committed implicitly, so the repeated
    // select finds no rows instead of failing.
    session.Rollback();
    select.Execute();
    EXPECT_TRUE(select.Eof()) << "the inserts were rolled back";
}

TEST_F(Standin, DisconnectRollsBackWhenAsked)
{
    session.SetRollbackOnDisconnect(true);
    session.LogOn();
    Run(QStringLiteral("create table doa_d (id number)"));
    Run(QStringLiteral("insert into doa_d (id) values (1)"));
    // The commit divides the two rows: 1 is permanent, while 2 is still pending when LogOff is
    // called and has to vanish.
    session.Commit();
    Run(QStringLiteral("insert into doa_d (id) values (2)"));
    session.LogOff();
    EXPECT_FALSE(session.Connected());

    // The same session object logs on again with the credentials it already holds.
    session.LogOn();
    TOracleQuery select(&session);
    select.SetSQL(QStringLiteral("select count(*) from doa_d"));
    select.Execute();
    EXPECT_EQ(select.FieldAsInteger(0), 1);
}

TEST_F(Standin, MessageTableGivesTheProductsTextForConstraintViolations)
{
    session.SetMessageTable(QStringLiteral("dict_messages"));
    session.LogOn();
    // Gives the code and text of a failed statement, or 0 and an empty text when it succeeds, so
    // both can be compared in one step.
    auto errorOf = [&](const QString &sql) -> std::pair<int, QString> {
        try {
            Run(sql);
        } catch (const EOracleError &e) {
            return {e.ErrorCode(), e.Message()};
        }
        return {0, QString()};
    };

    // The menu does not exist, so the foreign key fails. The table's text replaces the whole
    // message, ORA prefix included, while the code stays 2291.
    EXPECT_EQ(errorOf(QStringLiteral("insert into rm_folder (folder_id, menu_id) values ('F1', 'NOMENU')")),
              std::make_pair(2291, QStringLiteral("Папку можна додати лише до існуючого меню")));

    Run(QStringLiteral("insert into rm_menu (menu_id, menu_name) values ('M1', 'Меню')"));
    // F1 is still free because the first insert failed. This folder then makes the delete of its
    // menu fail with 2292.
    Run(QStringLiteral("insert into rm_folder (folder_id, menu_id) values ('F1', 'M1')"));
    EXPECT_EQ(errorOf(QStringLiteral("delete from rm_menu where menu_id = 'M1'")),
              std::make_pair(2292, QStringLiteral("Меню містить папки: спочатку видаліть їх")));

    // M1 already exists. This violation keeps Oracle's own text even with the message table set.
    const auto plain = errorOf(QStringLiteral("insert into rm_menu (menu_id) values ('M1')"));
    EXPECT_EQ(plain.first, 1);
    EXPECT_TRUE(plain.second.startsWith(QStringLiteral("ORA-00001: unique constraint"))) << plain.second.toStdString();

    // Clearing the table name works on the open session. The same kind of violation as the first
    // one now brings Oracle's text; F2 is a new id, so the missing menu is the cause.
    session.SetMessageTable(QString());
    const auto untranslated = errorOf(QStringLiteral("insert into rm_folder (folder_id, menu_id) values ('F2', 'NOMENU')"));
    EXPECT_EQ(untranslated.first, 2291);
    EXPECT_TRUE(untranslated.second.startsWith(QStringLiteral("ORA-02291: "))) << untranslated.second.toStdString();
}

} // namespace
