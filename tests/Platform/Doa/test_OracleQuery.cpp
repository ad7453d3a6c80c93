#include "Platform/Doa/OracleLob.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"
#include "tests/Platform/Doa/FakeServer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using doatest::DmlResult;
using doatest::FakeSession;
using doatest::QueryResult;

namespace {

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.LogOn();
        query = std::make_unique<TOracleQuery>(&session);
    }
    const doatest::SentCall &LastCall() const { return session.State->Calls.last(); }

    FakeSession session;
    std::unique_ptr<TOracleQuery> query;
};

TEST_F(QueryTest, BindsVariablesByNameWithoutRegardToCase)
{
    query->SetSQL(QStringLiteral("select * from t where a = :Id and b = :NAME and c = :id"));
    query->DeclareVariable(QStringLiteral(":ID"), otInteger);
    query->DeclareVariable(QStringLiteral("name"), otString);
    query->SetVariable(QStringLiteral("id"), 5);
    query->SetVariable(QStringLiteral(":Name"), QStringLiteral("x"));
    query->Execute();

    ASSERT_EQ(LastCall().Binds.size(), 2) << "each name is bound once";
    EXPECT_EQ(LastCall().Binds[0].Type, TOracleDriverType::Integer);
    EXPECT_EQ(LastCall().Binds[0].Value, QVariant(qlonglong(5)));
    EXPECT_EQ(LastCall().Binds[1].Value, QVariant(QStringLiteral("x")));
    EXPECT_EQ(query->VariableName(0), QStringLiteral(":ID"));
    EXPECT_EQ(query->VariableIndex(QStringLiteral(":NaMe")), 1);
}

TEST_F(QueryTest, AnUndeclaredBindVariableIsNotAllVariablesBound)
{
    query->SetSQL(QStringLiteral("update t set a = :a where b = :b"));
    query->DeclareVariable(QStringLiteral("a"), otInteger);
    try {
        query->Execute();
        FAIL() << "no error";
    } catch (const EOracleError &e) {
        EXPECT_EQ(e.ErrorCode(), 1008);
        EXPECT_EQ(e.Message(), QStringLiteral("ORA-01008: not all variables bound"));
    }
    EXPECT_TRUE(session.State->Calls.isEmpty());
}

TEST_F(QueryTest, DeclaredVariablesTheTextDoesNotNameAreNotSent)
{
    query->SetSQL(QStringLiteral("delete from t"));
    query->DeclareVariable(QStringLiteral("unused"), otString);
    query->Execute();
    EXPECT_TRUE(LastCall().Binds.isEmpty());
}

TEST_F(QueryTest, SubstitutionVariablesReplaceTheirTextBeforeSending)
{
    query->SetSQL(QStringLiteral("select a from t where b = :b :order_by"));
    query->DeclareVariable(QStringLiteral("order_by"), otSubst);
    query->DeclareVariable(QStringLiteral("b"), otInteger);
    query->SetVariable(QStringLiteral("order_by"), QStringLiteral(" ORDER BY a DESC NULLS LAST"));
    query->SetVariable(QStringLiteral("b"), 1);
    query->Execute();
    EXPECT_EQ(LastCall().Sql, QStringLiteral("select a from t where b = :b  ORDER BY a DESC NULLS LAST"));
    ASSERT_EQ(LastCall().Binds.size(), 1);
    EXPECT_EQ(LastCall().Binds[0].Name, QStringLiteral("b"));
}

struct ConversionCase {
    int Type;
    QVariant Given;
    TOracleDriverType SentType;
    QVariant Sent;
};

class VariableConversion : public QueryTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(VariableConversion, SendsTheDeclaredType)
{
    const ConversionCase &c = GetParam();
    query->SetSQL(QStringLiteral("insert into t values (:v)"));
    query->DeclareVariable(QStringLiteral("v"), c.Type);
    query->SetVariable(QStringLiteral("v"), c.Given);
    query->Execute();
    ASSERT_EQ(LastCall().Binds.size(), 1);
    EXPECT_EQ(LastCall().Binds[0].Type, c.SentType);
    EXPECT_EQ(LastCall().Binds[0].Value, c.Sent) << c.Given.toString().toStdString();
    EXPECT_EQ(LastCall().Binds[0].Value.isNull(), c.Sent.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Types, VariableConversion,
    ::testing::Values(
        ConversionCase{otInteger, QVariant(42), TOracleDriverType::Integer, QVariant(qlonglong(42))},
        ConversionCase{otInteger, QVariant(QStringLiteral(" 17 ")), TOracleDriverType::Integer, QVariant(qlonglong(17))},
        ConversionCase{otInteger, QVariant(2.6), TOracleDriverType::Integer, QVariant(qlonglong(3))},
        ConversionCase{otFloat, QVariant(QStringLiteral("1,5")), TOracleDriverType::Float, QVariant(1.5)},
        ConversionCase{otFloat, QVariant(3), TOracleDriverType::Float, QVariant(3.0)},
        ConversionCase{otString, QVariant(12), TOracleDriverType::String, QVariant(QStringLiteral("12"))},
        ConversionCase{otString, QVariant(QString()), TOracleDriverType::String, QVariant()},
        ConversionCase{otString, QVariant(QStringLiteral("")), TOracleDriverType::String, QVariant()},
        ConversionCase{otDate, QVariant(QStringLiteral("01.02.2024 10:11:12")), TOracleDriverType::Date,
                       QVariant(QDateTime(QDate(2024, 2, 1), QTime(10, 11, 12)))},
        ConversionCase{otDate, QVariant(QDate(2024, 2, 1)), TOracleDriverType::Date,
                       QVariant(QDateTime(QDate(2024, 2, 1), QTime(0, 0)))},
        ConversionCase{otInteger, QVariant(), TOracleDriverType::Integer, QVariant()}));

TEST_F(QueryTest, AValueThatIsNoNumberFailsAsOracleWould)
{
    query->SetSQL(QStringLiteral("insert into t values (:v)"));
    query->DeclareVariable(QStringLiteral("v"), otInteger);
    query->SetVariable(QStringLiteral("v"), QStringLiteral("abc"));
    try {
        query->Execute();
        FAIL() << "no error";
    } catch (const EOracleError &e) {
        EXPECT_EQ(e.ErrorCode(), 1722);
    }
}

TEST_F(QueryTest, BlocksWriteTheirOutVariablesBack)
{
    session.State->Handler = [](const QString &, QList<TOracleDriverBind> &binds) {
        for (TOracleDriverBind &b : binds) {
            if (b.Name.compare(QLatin1String("result"), Qt::CaseInsensitive) == 0)
                b.Value = qlonglong(1);
        }
        return DmlResult(0);
    };
    query->SetSQL(QStringLiteral("begin select count(1) into :RESULT from dual; end;"));
    query->DeclareVariable(QStringLiteral("result"), otString);
    query->Execute();
    EXPECT_EQ(query->GetVariable(QStringLiteral("result")), QVariant(QStringLiteral("1")))
        << "kept in the declared type";
}

TEST_F(QueryTest, RowsScrollBothWaysAndFieldsAreFoundByName)
{
    session.State->Handler = [](const QString &, QList<TOracleDriverBind> &) {
        return QueryResult({{QStringLiteral("ID"), TOracleDriverType::Integer},
                            {QStringLiteral("NAME"), TOracleDriverType::String},
                            {QStringLiteral("WHEN_DONE"), TOracleDriverType::Date}},
                           {{qlonglong(1), QStringLiteral("one  "), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))},
                            {qlonglong(2), QVariant(), QVariant()},
                            {qlonglong(3), QStringLiteral("three"), QVariant()}});
    };
    query->SetSQL(QStringLiteral("select id, name, when_done from t"));
    query->Execute();

    EXPECT_TRUE(query->IsQuery());
    EXPECT_EQ(query->RecordCount(), 3);
    EXPECT_EQ(query->RowsProcessed(), 3);
    EXPECT_EQ(query->FieldCount(), 3);
    EXPECT_EQ(query->FieldIndex(QStringLiteral("name")), 1);
    EXPECT_EQ(query->FieldIndex(QStringLiteral("missing")), -1);
    EXPECT_EQ(query->FieldType(2), otDate);
    EXPECT_FALSE(query->Eof());
    EXPECT_EQ(query->FieldAsInteger(QStringLiteral("Id")), 1);
    EXPECT_EQ(query->FieldAsString(QStringLiteral("NAME")), QStringLiteral("one")) << "trailing blanks trimmed";
    EXPECT_EQ(query->FieldAsString(2), QStringLiteral("02.01.2024 03:04:05"));
    query->Next();
    EXPECT_TRUE(query->FieldIsNull(QStringLiteral("name")));
    EXPECT_EQ(query->FieldAsString(1), QString());
    query->Next();
    query->Next();
    EXPECT_TRUE(query->Eof());
    EXPECT_THROW(query->Field(0), Exception);
    query->Prior();
    EXPECT_EQ(query->FieldAsInteger(0), 3);
    query->First();
    EXPECT_EQ(query->RowIndex(), 0);
    query->Last();
    EXPECT_EQ(query->FieldAsString(QStringLiteral("name")), QStringLiteral("three"));
    EXPECT_THROW(query->Field(QStringLiteral("nope")), Exception);

    query->Close();
    EXPECT_TRUE(query->Eof());
}

TEST_F(QueryTest, StringFieldsKeepTheirBlanksWhenTrimmingIsOff)
{
    session.Preferences().TrimStringFields = false;
    session.State->Handler = [](const QString &, QList<TOracleDriverBind> &) {
        return QueryResult({{QStringLiteral("S"), TOracleDriverType::String}}, {{QStringLiteral("a  ")}});
    };
    query->SetSQL(QStringLiteral("select s from t"));
    query->Execute();
    EXPECT_EQ(query->FieldAsString(0), QStringLiteral("a  "));
}

TEST_F(QueryTest, ANoRowQueryIsAtItsEnd)
{
    session.State->Handler = [](const QString &, QList<TOracleDriverBind> &) {
        return QueryResult({{QStringLiteral("A"), TOracleDriverType::String}}, {});
    };
    query->SetSQL(QStringLiteral("select a from t"));
    query->Execute();
    EXPECT_TRUE(query->Eof());
    EXPECT_EQ(query->RecordCount(), 0);
}

TEST_F(QueryTest, LocatorsSendTheirContentAndReceiveAssignments)
{
    session.State->Handler = [](const QString &sql, QList<TOracleDriverBind> &binds) {
        if (sql.startsWith(QLatin1String("begin"))) {
            for (TOracleDriverBind &b : binds)
                b.Value = QStringLiteral("текст звіту");
        }
        return DmlResult(1);
    };
    auto blob = TLOBLocator::CreateTemporary(&session, otBLOB);
    EXPECT_FALSE(blob->IsNull());
    EXPECT_EQ(blob->write(QByteArray("\x00\x01\x02", 3)), 3);
    query->SetSQL(QStringLiteral("update t set data = :blob_field where id = 1"));
    query->DeclareVariable(QStringLiteral("blob_field"), otBLOB);
    query->SetComplexVariable(QStringLiteral("blob_field"), blob.get());
    query->Execute();
    EXPECT_EQ(LastCall().Binds[0].Type, TOracleDriverType::Blob);
    EXPECT_EQ(LastCall().Binds[0].Value, QVariant(QByteArray("\x00\x01\x02", 3)));

    TLOBLocator clob(&session, otCLOB);
    EXPECT_TRUE(clob.IsNull());
    query->SetSQL(QStringLiteral("begin select dfm into :lob from rm_dfm; end;"));
    query->DeleteVariables();
    query->DeclareVariable(QStringLiteral("lob"), otCLOB);
    query->SetComplexVariable(QStringLiteral("lob"), &clob);
    query->Execute();
    EXPECT_TRUE(LastCall().Binds[0].Value.isNull()) << "a null locator binds NULL";
    EXPECT_EQ(clob.AsString(), QStringLiteral("текст звіту"));
    EXPECT_EQ(clob.readAll(), QStringLiteral("текст звіту").toUtf8());
}

TEST_F(QueryTest, LobColumnsAreReadThroughLocators)
{
    session.State->Handler = [](const QString &, QList<TOracleDriverBind> &) {
        return QueryResult({{QStringLiteral("ICON"), TOracleDriverType::Blob}, {QStringLiteral("DFM"), TOracleDriverType::Clob}},
                           {{QByteArray("PNG"), QStringLiteral("object Form")}, {QVariant(), QVariant()}});
    };
    query->SetSQL(QStringLiteral("select icon, dfm from rm_dfm"));
    query->Execute();
    EXPECT_EQ(query->LOBField(QStringLiteral("icon"))->AsBytes(), QByteArray("PNG"));
    EXPECT_EQ(query->LOBField(1)->AsString(), QStringLiteral("object Form"));
    query->Next();
    EXPECT_TRUE(query->LOBField(0)->IsNull());
}

TEST(LobLocator, IsARandomAccessStream)
{
    FakeSession session;
    session.LogOn();
    auto lob = TLOBLocator::CreateTemporary(&session, otBLOB);
    lob->write("hello world");
    EXPECT_EQ(lob->Size(), 11);
    lob->seek(6);
    lob->write("WORLD!");
    EXPECT_EQ(lob->AsBytes(), QByteArray("hello WORLD!"));
    lob->seek(0);
    EXPECT_EQ(lob->read(5), QByteArray("hello"));
    lob->Trim(5);
    EXPECT_EQ(lob->AsBytes(), QByteArray("hello"));
    lob->Clear();
    EXPECT_EQ(lob->Size(), 0);
    EXPECT_FALSE(lob->IsNull());
    EXPECT_EQ(lob->BindValue(), QVariant(QByteArray()));
}

TEST(LobLocator, NeedsAConnectedSessionForATemporaryLob)
{
    FakeSession session;
    try {
        TLOBLocator::CreateTemporary(&session, otCLOB);
        FAIL() << "no error";
    } catch (const EOracleError &e) {
        EXPECT_EQ(e.ErrorCode(), 3114);
    }
    EXPECT_THROW(TLOBLocator(&session, otString), Exception);
}

TEST_F(QueryTest, DebugHookRunsForDebuggedQueriesOnly)
{
    QStringList seen;
    TOracleQuery::SetDebugHook([&](TOracleQuery &q) { seen.append(q.SQL()); });
    query->SetSQL(QStringLiteral("select 1 from dual"));
    query->Execute();
    query->SetDebug(true);
    query->SetSQL(QStringLiteral("select 2 from dual"));
    query->Execute();
    TOracleQuery::SetDebugHook({});
    EXPECT_EQ(seen, QStringList({"select 2 from dual"}));
}

// Session ----------------------------------------------------------------------

TEST(Session, LogonErrorsArriveAsOracleErrors)
{
    FakeSession session;
    session.LogonError = 1017;
    try {
        session.LogOn();
        FAIL() << "no error";
    } catch (const EOracleError &e) {
        EXPECT_EQ(e.ErrorCode(), 1017);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("ORA-01017: ")));
    }
    EXPECT_FALSE(session.Connected());
}

TEST(Session, RunsAfterLogOnOnEveryLogon)
{
    FakeSession session;
    int calls = 0;
    session.AfterLogOn = [&](TOracleSession &s) {
        EXPECT_TRUE(s.Connected());
        ++calls;
    };
    session.SetConnected(true);
    session.SetConnected(true);
    EXPECT_EQ(calls, 1) << "already connected";
    session.SetConnected(false);
    session.LogOn();
    EXPECT_EQ(calls, 2);
}

TEST(Session, DisconnectRollsBackOrCommitsAsConfigured)
{
    FakeSession session;
    session.SetRollbackOnDisconnect(true);
    session.LogOn();
    session.LogOff();
    EXPECT_EQ(session.State->Rollbacks, 1);
    EXPECT_EQ(session.State->Commits, 0);
    EXPECT_FALSE(session.Connected());

    session.SetRollbackOnDisconnect(false);
    session.LogOn();
    session.LogOff();
    EXPECT_EQ(session.State->Commits, 1);
}

TEST(Session, CallsWithoutAConnectionFailWithNotConnected)
{
    FakeSession session;
    TOracleQuery query(&session);
    query.SetSQL(QStringLiteral("select 1 from dual"));
    for (const auto &call : std::initializer_list<std::function<void()>>{
             [&] { query.Execute(); }, [&] { session.Commit(); }, [&] { session.Rollback(); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const EOracleError &e) {
            EXPECT_EQ(e.ErrorCode(), 3114);
        }
    }
    session.BreakExecution(); // nothing running, nothing happens
}

TEST(Session, BreakFromAnotherThreadEndsTheRunningCall)
{
    FakeSession session;
    session.LogOn();
    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    bool broken = false;
    session.State->OnBreak = [&] {
        std::lock_guard<std::mutex> guard(lock);
        broken = true;
        changed.notify_all();
    };
    session.State->Handler = [&](const QString &, QList<TOracleDriverBind> &) -> TOracleDriverResult {
        std::unique_lock<std::mutex> guard(lock);
        running = true;
        changed.notify_all();
        changed.wait(guard, [&] { return broken; });
        throw TOracleDriverError(1013, QStringLiteral("user requested cancel of current operation"));
    };
    std::thread breaker([&] {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return running; });
        guard.unlock();
        session.BreakExecution();
    });
    TOracleQuery query(&session);
    query.SetSQL(QStringLiteral("begin long_running; end;"));
    try {
        query.Execute();
        ADD_FAILURE() << "no error";
    } catch (const EOracleError &e) {
        EXPECT_EQ(e.ErrorCode(), 1013);
    }
    breaker.join();
    EXPECT_EQ(session.State->Breaks, 1);
}

TEST(Session, MessageTableTurnsConstraintViolationsIntoTheProductsText)
{
    FakeSession session;
    session.SetMessageTable(QStringLiteral("dict_messages"));
    session.LogOn();
    session.State->Handler = [](const QString &sql, QList<TOracleDriverBind> &binds) -> TOracleDriverResult {
        if (sql.contains(QLatin1String("dict_messages"))) {
            EXPECT_EQ(binds[0].Value.toString(), QStringLiteral("FK_REPORT_DFM"));
            EXPECT_EQ(binds[1].Value.toString(), QStringLiteral("C"));
            return QueryResult({{QStringLiteral("ERROR_MESSAGE"), TOracleDriverType::String}},
                               {{QStringLiteral("Звіт посилається на неіснуючу форму")}});
        }
        if (sql.contains(QLatin1String("rm_report")))
            throw TOracleDriverError(2291, QStringLiteral("integrity constraint (OWNER.FK_REPORT_DFM) violated - parent key not found"));
        throw TOracleDriverError(2292, QStringLiteral("integrity constraint (OWNER.FK_OTHER) violated - child record found"));
    };
    TOracleQuery query(&session);
    query.SetSQL(QStringLiteral("insert into rm_report values (1)"));
    try {
        query.Execute();
        FAIL() << "no error";
    } catch (const EOracleError &e) {
        EXPECT_EQ(e.ErrorCode(), 2291);
        EXPECT_EQ(e.Message(), QStringLiteral("Звіт посилається на неіснуючу форму"));
    }
}

TEST(Session, WithoutAMessageTableRowTheOracleTextStays)
{
    FakeSession session;
    session.SetMessageTable(QStringLiteral("dict_messages"));
    session.LogOn();
    session.State->Handler = [](const QString &sql, QList<TOracleDriverBind> &) -> TOracleDriverResult {
        if (sql.contains(QLatin1String("dict_messages")))
            throw TOracleDriverError(942, QStringLiteral("table or view does not exist"));
        throw TOracleDriverError(1, QStringLiteral("unique constraint (OWNER.PK_T) violated"));
    };
    TOracleQuery query(&session);
    query.SetSQL(QStringLiteral("insert into t values (1)"));
    try {
        query.Execute();
        FAIL() << "no error";
    } catch (const EOracleError &e) {
        EXPECT_EQ(e.ErrorCode(), 1);
        EXPECT_EQ(e.Message(), QStringLiteral("ORA-00001: unique constraint (OWNER.PK_T) violated"));
    }
}

} // namespace
