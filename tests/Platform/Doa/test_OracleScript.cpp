#include "Platform/Doa/OracleScript.h"
#include "Platform/Doa/OracleSession.h"
#include "tests/Platform/Doa/FakeServer.h"

#include <gtest/gtest.h>

using doatest::DmlResult;
using doatest::FakeSession;
using doatest::QueryResult;

namespace {

// Splitting ----------------------------------------------------------------

struct SplitCase {
    const char *Name;
    const char *Script;
    // Kind letter (S sql, P plsql, + sqlplus, C comment) then ":" and the text.
    QStringList Expected;
};

QString Describe(const TScriptCommand &c)
{
    static const char kinds[] = {'S', 'P', '+', 'C'};
    return QString(QLatin1Char(kinds[c.CommandKind])) + u':' + c.Text;
}

class SplitScriptTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitScriptTable, SplitsAsSqlPlusReadsAScript)
{
    const SplitCase &c = GetParam();
    QStringList got;
    for (const TScriptCommand &command : SplitScript(QString::fromUtf8(c.Script)))
        got.append(Describe(command));
    EXPECT_EQ(got, c.Expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SplitScriptTable,
    ::testing::Values(
        SplitCase{"semicolons end statements",
                  "insert into t values (1);\nupdate t set a = 2;\r\ndelete from t;",
                  {"S:insert into t values (1)", "S:update t set a = 2", "S:delete from t"}},
        SplitCase{"semicolons in quotes and comments",
                  "insert into t values ('a;b', \"c;d\") -- e;f\n/* g;\n h; */ ;\nselect q'[;]' from dual;",
                  {"S:insert into t values ('a;b', \"c;d\") -- e;f\n/* g;\n h; */", "S:select q'[;]' from dual"}},
        SplitCase{"two statements on one line", "select 1 from dual; select 2 from dual;",
                  {"S:select 1 from dual", "S:select 2 from dual"}},
        SplitCase{"plsql block ends at the slash line",
                  "begin\n  a;\n  b;\nend;\n/\nselect 1 from dual;",
                  {"P:begin\n  a;\n  b;\nend;", "S:select 1 from dual"}},
        SplitCase{"slash line with blanks, CR LF",
                  "declare\r\n  x number;\r\nbegin\r\n  null;\r\nend;\r\n  /  \r\ncommit;",
                  {"P:declare\r\n  x number;\r\nbegin\r\n  null;\r\nend;", "S:commit"}},
        SplitCase{"unit definition goes on over semicolons",
                  "create or replace procedure p is\nbegin\n  null;\nend;\n/\n",
                  {"P:create or replace procedure p is\nbegin\n  null;\nend;"}},
        SplitCase{"slash after a terminated statement runs nothing",
                  "create table t (a number);\n/\n/\ndrop table t;",
                  {"S:create table t (a number)", "S:drop table t"}},
        SplitCase{"slash ends a statement without semicolon", "select *\nfrom dual\n/\n",
                  {"S:select *\nfrom dual"}},
        SplitCase{"trailing command without terminator", "update t set a = 1;\n\ndelete from t\n",
                  {"S:update t set a = 1", "S:delete from t"}},
        SplitCase{"trailing block without slash", "begin\r\n  update t set a = 1;\r\nend;",
                  {"P:begin\r\n  update t set a = 1;\r\nend;"}},
        SplitCase{"blank lines inside a statement stay", "select a\n\nfrom t;", {"S:select a\n\nfrom t"}},
        SplitCase{"comments between commands",
                  "/****/\r\n/* Upd1\\a.sql */\r\n/****/\r\n-- note\r\nselect 1 from dual;",
                  {"C:/****/\r\n/* Upd1\\a.sql */\r\n/****/\r\n-- note", "S:select 1 from dual"}},
        SplitCase{"slash inside a block comment is no terminator",
                  "begin\n  null;\n/*\n/\n*/\nend;\n/",
                  {"P:begin\n  null;\n/*\n/\n*/\nend;"}},
        SplitCase{"sqlplus commands are one line",
                  "set define off\nprompt Creating t;\nrem a remark; here\ncreate table t (a number);\nexec p(1);\nspool off",
                  {"+:set define off", "+:prompt Creating t;", "+:rem a remark; here",
                   "S:create table t (a number)", "+:exec p(1);", "+:spool off"}},
        SplitCase{"SET TRANSACTION is SQL", "set transaction read only;\nset constraints all deferred;",
                  {"S:set transaction read only", "S:set constraints all deferred"}},
        SplitCase{"sqlplus continuation line", "prompt one -\ntwo\nselect 1 from dual;",
                  {"+:prompt one -\ntwo", "S:select 1 from dual"}},
        SplitCase{"continuation without a blank before the hyphen", "exec p(1,-\n2);\nprompt ----\nnext",
                  {"+:exec p(1,-\n2);", "+:prompt ----\nnext"}},
        SplitCase{"a dot line ends a block without running it",
                  "begin\n  a;\nend;\n.\nselect 1 from dual;", {"S:select 1 from dual"}},
        SplitCase{"a slash after the dot line runs the block",
                  "begin\n  a;\nend;\n.\n\n/\nupdate t\nset a = 1\n.\n/\n", {"P:begin\n  a;\nend;", "S:update t\nset a = 1"}},
        SplitCase{"byte order mark before the first command", "\xEF\xBB\xBF" "delete from t;", {"S:delete from t"}},
        SplitCase{"empty and blank script", " \n\n \t", {}}));

TEST(SplitScript, NumbersTheStartingLines)
{
    const QList<TScriptCommand> commands =
        SplitScript(QStringLiteral("-- head\n\nselect 1\nfrom dual;\n\nbegin\n  null;\nend;\n/\n"));
    ASSERT_EQ(commands.size(), 3);
    EXPECT_EQ(commands[0].Line, 1);
    EXPECT_EQ(commands[1].Line, 3);
    EXPECT_EQ(commands[2].Line, 6);
    EXPECT_EQ(commands[1].Source, QStringLiteral("select 1\nfrom dual;"));
}

// Running --------------------------------------------------------------------

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.SetLogonUsername(QStringLiteral("owner"));
        session.LogOn();
        script = std::make_unique<TOracleScript>(&session);
    }

    QStringList SentSql() const
    {
        QStringList sql;
        for (const auto &call : session.State->Calls)
            sql.append(call.Sql);
        return sql;
    }

    FakeSession session;
    std::unique_ptr<TOracleScript> script;
};

TEST_F(ScriptRun, GoesOnAfterAFailingCommandAndReportsItOnce)
{
    session.State->Handler = [](const QString &sql, QList<TOracleDriverBind> &) -> TOracleDriverResult {
        if (sql.contains(QLatin1String("missing")))
            throw TOracleDriverError(942, QStringLiteral("table or view does not exist"));
        if (sql.startsWith(QLatin1String("update")))
            return DmlResult(2);
        return DmlResult(1);
    };
    QStringList errorOutputs;
    script->OnError = [&](TOracleScript &s) { errorOutputs.append(s.Output()); };
    script->SetText(QStringLiteral("insert into t values (1);\ninsert into missing values (2);\nupdate t set a = 3;"));

    EXPECT_FALSE(script->Execute());

    EXPECT_EQ(SentSql(), QStringList({"insert into t values (1)", "insert into missing values (2)", "update t set a = 3"}));
    EXPECT_EQ(script->ErrorCount(), 1);
    EXPECT_EQ(script->LastErrorCode(), 942);
    ASSERT_EQ(errorOutputs.size(), 1);
    EXPECT_EQ(errorOutputs[0], QStringLiteral("insert into t values (1);\r\n1 row created.\r\n\r\n"
                                              "insert into missing values (2);\r\n"
                                              "ORA-00942: table or view does not exist\r\n"));
    EXPECT_TRUE(script->Output().endsWith(QStringLiteral("update t set a = 3;\r\n2 rows updated.\r\n")));
    EXPECT_EQ(session.State->Commits, 0) << "the runner commits nothing by itself";
}

TEST_F(ScriptRun, SecondFailureReportsTheOutputOfBoth)
{
    session.State->Handler = [](const QString &sql, QList<TOracleDriverBind> &) -> TOracleDriverResult {
        if (sql.contains(QLatin1String("bad")))
            throw TOracleDriverError(904, QStringLiteral("\"BAD\": invalid identifier"));
        return DmlResult(0);
    };
    QStringList errorOutputs;
    script->OnError = [&](TOracleScript &s) { errorOutputs.append(s.Output()); };
    script->SetText(QStringLiteral("update t set bad = 1;\ndelete from t;\nupdate t set bad = 2;"));

    script->Execute();

    ASSERT_EQ(errorOutputs.size(), 2);
    EXPECT_TRUE(errorOutputs[1].startsWith(errorOutputs[0]));
    EXPECT_TRUE(errorOutputs[1].contains(QStringLiteral("0 rows deleted.")));
    EXPECT_EQ(errorOutputs[1].count(QStringLiteral("ORA-00904")), 2);
}

struct FeedbackCase {
    const char *Statement;
    qint64 Rows;
    const char *Feedback;
};

class ScriptFeedback : public ScriptRun, public ::testing::WithParamInterface<FeedbackCase> {};

TEST_P(ScriptFeedback, PrintsWhatSqlPlusPrints)
{
    const FeedbackCase &c = GetParam();
    const qint64 rows = c.Rows;
    session.State->Handler = [rows](const QString &, QList<TOracleDriverBind> &) { return DmlResult(rows); };
    script->SetText(QString::fromUtf8(c.Statement));
    ASSERT_TRUE(script->Execute());
    const QStringList lines = script->OutputLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], QString::fromUtf8(c.Feedback)) << c.Statement;
}

INSTANTIATE_TEST_SUITE_P(
    Statements, ScriptFeedback,
    ::testing::Values(FeedbackCase{"insert into t values (1);", 1, "1 row created."},
                      FeedbackCase{"insert into t select * from u;", 3, "3 rows created."},
                      FeedbackCase{"update t set a = 1;", 1, "1 row updated."},
                      FeedbackCase{"update t set a = 1;", 0, "0 rows updated."},
                      FeedbackCase{"delete from t;", 2, "2 rows deleted."},
                      FeedbackCase{"create table t (a number);", 0, "Table created."},
                      FeedbackCase{"create unique index i on t (a);", 0, "Index created."},
                      FeedbackCase{"alter table t add b number;", 0, "Table altered."},
                      FeedbackCase{"drop public synonym s;", 0, "Synonym dropped."},
                      FeedbackCase{"create or replace view v as select 1 a from dual;", 0, "View created."},
                      FeedbackCase{"create or replace package body p is end;\n/", 0, "Package body created."},
                      FeedbackCase{"create or replace trigger tr before insert on t begin null; end;\n/", 0,
                                   "Trigger created."},
                      FeedbackCase{"begin null; end;\n/", 0, "PL/SQL procedure successfully completed."},
                      FeedbackCase{"exec p(1)", 0, "PL/SQL procedure successfully completed."},
                      FeedbackCase{"commit;", 0, "Commit complete."},
                      FeedbackCase{"rollback;", 0, "Rollback complete."},
                      FeedbackCase{"grant select on t to r;", 0, "Grant succeeded."},
                      FeedbackCase{"truncate table t;", 0, "Table truncated."},
                      FeedbackCase{"alter session set nls_sort=UKRAINIAN;", 0, "Session altered."},
                      FeedbackCase{"comment on table t is 'x';", 0, "Comment created."}));

TEST_F(ScriptRun, ExecWrapsTheCallInABlock)
{
    script->SetText(QStringLiteral("exec pck_admin.change_global_preferences('A', 'B');"));
    ASSERT_TRUE(script->Execute());
    EXPECT_EQ(SentSql(), QStringList({"begin pck_admin.change_global_preferences('A', 'B'); end;"}));
}

TEST_F(ScriptRun, ListsQueryRowsUnderTheirHeadings)
{
    session.State->Handler = [](const QString &, QList<TOracleDriverBind> &) {
        return QueryResult({{QStringLiteral("ID"), TOracleDriverType::Integer}, {QStringLiteral("NAME"), TOracleDriverType::String}},
                           {{qlonglong(1), QStringLiteral("one")}, {qlonglong(22), QVariant()}});
    };
    script->SetText(QStringLiteral("select id, name from t;"));
    ASSERT_TRUE(script->Execute());
    EXPECT_EQ(script->OutputLines(),
              QStringList({"select id, name from t;", "", "ID NAME", "-- ----", " 1 one", "22", ""}));
    EXPECT_EQ(script->RowsProcessed(), 2);
}

TEST_F(ScriptRun, CutsWideColumnsAndCountsManyRows)
{
    session.State->Handler = [](const QString &, QList<TOracleDriverBind> &) {
        QList<QVariantList> rows;
        for (int i = 0; i < 6; ++i)
            rows.append({QString(50, u'x')});
        return QueryResult({{QStringLiteral("TEXT"), TOracleDriverType::String}}, rows);
    };
    script->ColumnWidth = 40;
    script->SetText(QStringLiteral("select text from t"));
    ASSERT_TRUE(script->Execute());
    const QStringList lines = script->OutputLines();
    EXPECT_EQ(lines[3], QString(40, u'-'));
    EXPECT_EQ(lines[4], QString(40, u'x'));
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("6 rows selected."));
}

TEST_F(ScriptRun, SaysSoWhenNoRowsAreSelected)
{
    session.State->Handler = [](const QString &, QList<TOracleDriverBind> &) {
        return QueryResult({{QStringLiteral("A"), TOracleDriverType::String}}, {});
    };
    script->SetText(QStringLiteral("select a from t where 1 = 0;"));
    ASSERT_TRUE(script->Execute());
    EXPECT_EQ(script->OutputLines(), QStringList({"select a from t where 1 = 0;", "no rows selected", ""}));
}

TEST_F(ScriptRun, BindsDeclaredVariablesIntoTheCommandsThatNameThem)
{
    session.State->Handler = [](const QString &sql, QList<TOracleDriverBind> &binds) {
        if (sql.contains(QLatin1String(":program_key"), Qt::CaseInsensitive)) {
            for (TOracleDriverBind &b : binds) {
                if (b.Name.compare(QLatin1String("rows_done"), Qt::CaseInsensitive) == 0)
                    b.Value = qlonglong(1);
            }
        }
        return DmlResult(1);
    };
    script->DeclareVariable(QStringLiteral("version"), otString);
    script->DeclareVariable(QStringLiteral("program_key"), otString);
    script->DeclareVariable(QStringLiteral("rows_done"), otInteger);
    script->SetVariable(QStringLiteral("version"), QStringLiteral("1.0.0.3"));
    script->SetVariable(QStringLiteral("program_key"), QStringLiteral("PROGRAM_VERSION_DEMO"));
    script->SetText(QStringLiteral("select 1 from dual;\n"
                                   "begin\r\n  update dict_setting set setting_value = :version\r\n"
                                   "   where setting_id = :PROGRAM_KEY;\r\n  :rows_done := sql%rowcount;\r\nend;"));

    ASSERT_TRUE(script->Execute());

    const auto &calls = session.State->Calls;
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].Binds.isEmpty());
    ASSERT_EQ(calls[1].Binds.size(), 3);
    EXPECT_EQ(calls[1].Binds[0].Value.toString(), QStringLiteral("1.0.0.3"));
    EXPECT_EQ(calls[1].Binds[1].Value.toString(), QStringLiteral("PROGRAM_VERSION_DEMO"));
    EXPECT_EQ(script->GetVariable(QStringLiteral("ROWS_DONE")).toLongLong(), 1);
}

TEST_F(ScriptRun, AnUndeclaredBindVariableFailsThatCommandOnly)
{
    script->SetText(QStringLiteral("update t set a = :nothing;\ndelete from t;"));
    EXPECT_FALSE(script->Execute());
    EXPECT_EQ(script->LastErrorCode(), 1008);
    EXPECT_TRUE(script->Output().contains(QStringLiteral("ORA-01008: not all variables bound")));
    EXPECT_EQ(SentSql(), QStringList({"delete from t"}));
}

TEST_F(ScriptRun, TriggerBodiesKeepTheirColons)
{
    script->SetText(QStringLiteral("create or replace trigger trg before insert on t for each row\n"
                                   "begin\n  :new.id := 1;\nend;\n/"));
    ASSERT_TRUE(script->Execute());
    ASSERT_EQ(session.State->Calls.size(), 1);
    EXPECT_TRUE(session.State->Calls[0].Binds.isEmpty());
}

TEST_F(ScriptRun, SqlPlusCommands)
{
    script->SetText(QStringLiteral("set feedback on\n"
                                   "define tbl = rm_dfm\n"
                                   "prompt Cleaning &tbl\n"
                                   "delete from &tbl. where 1 = 0;\n"
                                   "set define off\n"
                                   "insert into t values ('A&tbl');\n"
                                   "connect sys/pw\n"
                                   "exit\n"
                                   "drop table t;"));
    QStringList errors;
    script->OnError = [&](TOracleScript &s) { errors.append(s.LastErrorMessage()); };

    EXPECT_FALSE(script->Execute());

    EXPECT_EQ(SentSql(), QStringList({"delete from rm_dfm where 1 = 0", "insert into t values ('A&tbl')"}));
    EXPECT_TRUE(script->OutputLines().contains(QStringLiteral("Cleaning rm_dfm")));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("CONNECT")));
}

TEST_F(ScriptRun, OutputOptionsChooseWhatIsWritten)
{
    session.State->Handler = [](const QString &sql, QList<TOracleDriverBind> &) -> TOracleDriverResult {
        if (sql.contains(QLatin1String("bad")))
            throw TOracleDriverError(942, QStringLiteral("table or view does not exist"));
        return DmlResult(1);
    };
    script->OutputSQL = false;
    script->OutputFeedback = false;
    script->SetText(QStringLiteral("insert into t values (1);\ninsert into bad values (1);"));
    script->Execute();
    EXPECT_EQ(script->Output(), QStringLiteral("\r\nORA-00942: table or view does not exist\r\n"));
}

TEST_F(ScriptRun, ABrokenCallStopsTheScript)
{
    session.State->Handler = [](const QString &sql, QList<TOracleDriverBind> &) -> TOracleDriverResult {
        if (sql.contains(QLatin1String("slow")))
            throw TOracleDriverError(1013, QStringLiteral("user requested cancel of current operation"));
        return DmlResult(0);
    };
    script->SetText(QStringLiteral("update slow set a = 1;\ndelete from t;"));
    EXPECT_FALSE(script->Execute());
    EXPECT_EQ(SentSql(), QStringList({"update slow set a = 1"}));
}

TEST_F(ScriptRun, AutoCommitCommitsAfterEachStatement)
{
    script->AutoCommit = true;
    script->SetText(QStringLiteral("insert into t values (1);\ninsert into t values (2);"));
    ASSERT_TRUE(script->Execute());
    EXPECT_EQ(session.State->Commits, 2);
}

TEST_F(ScriptRun, LinesAreJoinedAsOneText)
{
    script->Lines().append(QStringLiteral("/*****/\r\n/* Upd1.0.0.2\\010.sql */\r\n/*****/"));
    script->Lines().append(QStringLiteral("delete from t;"));
    ASSERT_TRUE(script->Execute());
    EXPECT_EQ(SentSql(), QStringList({"delete from t"}));
    EXPECT_EQ(script->OutputLines().first(), QStringLiteral("/*****/"));
    EXPECT_EQ(script->OutputLines()[1], QStringLiteral("/* Upd1.0.0.2\\010.sql */"));
}

} // namespace
