// The server's views (DUAL, the dictionary, v$ views) stay usable whatever
// a transaction did: they are first read inside work that is then rolled
// back, wholly, to a savepoint, or by a failing call.
#include "tests/XeStandin/XeFixture.h"

class Rollback : public XeFixture {
protected:
    // Every server view the check reads answers.
    static void ExpectViewsAnswer(xe::XeSession &s, const char *when)
    {
        EXPECT_EQ(Value(s, QStringLiteral("select dummy from dual")).toString(), QStringLiteral("X")) << when;
        EXPECT_EQ(Value(s, QStringLiteral("select count(*) from user_tables where table_name = 'DICT_SETTING'")).toInt(), 1)
            << when;
        EXPECT_EQ(Value(s, QStringLiteral("select count(*) from v$session where sid = sys_context('userenv', 'sid')")).toInt(), 1)
            << when;
    }
};

TEST_F(Rollback, ViewsFirstUsedInsideRolledBackWorkStayUsable)
{
    struct Case {
        const char *Name;
        const char *Undo; // how the work that first read the views is undone
    } cases[] = {
        {"rollback", "rollback"},
        {"rollback to savepoint", "rollback to savepoint sp"},
    };
    for (const Case &c : cases) {
        auto s = Logon();
        Run(*s, QStringLiteral("savepoint sp"));
        Run(*s, QStringLiteral("insert into dict_setting values ('IN_TX', 'x')"));
        ExpectViewsAnswer(*s, "inside");
        Run(*s, QString::fromUtf8(c.Undo));
        ExpectViewsAnswer(*s, c.Name);
        EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from dict_setting where setting_id = 'IN_TX'")).toInt(), 0) << c.Name;
        s->Commit();
        ExpectViewsAnswer(*s, c.Name);
        // The same views answer once only: no rows left over from an earlier fill.
        EXPECT_EQ(Run(*s, QStringLiteral("select * from dual")).Rows.size(), 1) << c.Name;
    }
}

TEST_F(Rollback, ViewsFirstUsedInAFailingCallStayUsable)
{
    auto s = Logon();
    Run(*s, QStringLiteral("insert into dict_setting values ('IN_TX', 'x')"));
    // The block reads DUAL and a dictionary view, then fails: the call's work goes.
    EXPECT_EQ(ErrorCode([&] {
                  Run(*s, QStringLiteral("declare n number; begin insert into dict_setting values ('IN_CALL', 'x'); "
                                         "select count(*) into n from user_tables; select 1 into n from dual; "
                                         "select count(*) into n from v$session; "
                                         "insert into dict_setting values ('PROGRAM_VERSION_DEMO', 'dup'); end;"));
              }),
              1);
    ExpectViewsAnswer(*s, "after the failed call");
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from dict_setting where setting_id = 'IN_TX'")).toInt(), 1);
}

TEST_F(Rollback, ServiceScriptsRunOnTheSessionAfterARolledBackRun)
{
    // The update's pattern: a failed run rolls back, then the service
    // scripts (blocks reading the dictionary) run on the same session.
    auto s = Logon();
    Run(*s, QStringLiteral("update dict_setting set setting_value = '1.0.0.2' where setting_id = 'PROGRAM_VERSION_DEMO'"));
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from user_objects where status = 'INVALID'")).toInt(), 0);
    s->Rollback();
    QList<xe::XeBind> binds{Bind(QStringLiteral("n"), QVariant(), xe::XeType::Integer)};
    s->Execute(QStringLiteral("begin for r in (select object_name from user_objects where object_type = 'TABLE') loop "
                              "null; end loop; select count(*) into :n from dual; end;"),
               binds);
    EXPECT_EQ(binds[0].Value.toInt(), 1);
    ExpectViewsAnswer(*s, "after the service scripts");
    EXPECT_EQ(Value(*s, QStringLiteral("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO'")).toString(),
              QStringLiteral("1.0.0.1"));
}
