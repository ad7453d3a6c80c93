// Global temporary tables seen from several sessions: each sees only its own
// rows, rows go at commit (ON COMMIT DELETE ROWS) or with the session
// (PRESERVE ROWS), and DDL waits until no session uses the table
// (ORA-14452), also when the session lives in another process.
#include "tests/XeStandin/XeFixture.h"

#include <QProcess>

namespace {

// A session of a child process that ran statements (and committed).
struct Child {
    QProcess Process;
    // Gives true once the child has printed a first line starting with "SID ". It gives false if
    // the child does not start within 10 seconds, prints nothing for 30 seconds or begins with
    // another line. A child that is still running after a false result is left to the destructor.
    bool Start(const QStringList &statements)
    {
        // Each statement is passed as an argument of its own, with no shell between, so its blanks
        // and quotes need no escaping.
        Process.start(qEnvironmentVariable("NUV_TEST_BIN_DIR") + QStringLiteral("/helper_xesession"),
                      QStringList{QStringLiteral("DEMO"), QStringLiteral("demo")} + statements);
        if (!Process.waitForStarted(10000) || !Process.waitForReadyRead(30000))
            return false;
        return QString::fromUtf8(Process.readLine()).startsWith(QLatin1String("SID "));
    }
    // Ends the child by force, so it gets no chance to log off. The wait makes sure the process is
    // gone before the test goes on.
    void Kill()
    {
        Process.kill();
        Process.waitForFinished(10000);
    }
    // Covers a test that leaves early through an ASSERT: the child would otherwise still be
    // running when its QProcess is destroyed.
    ~Child()
    {
        if (Process.state() != QProcess::NotRunning)
            Kill();
    }
};

// The two definitions differ in what a commit does. Rows in doc_keep outlast it, so a session can
// hold the table with no transaction open; rows in doc_calc last only as long as their
// transaction.
const QString kKeep = QStringLiteral("create global temporary table doc_keep (keep_id number(10), name varchar2(20)) "
                                     "on commit preserve rows");
const QString kCalc = QStringLiteral("create global temporary table doc_calc (calc_id number(10) primary key) "
                                     "on commit delete rows");

} // namespace

class TempTables : public XeFixture {
protected:
    // Gives the first column of each row as text, in the order the query returns them; a query for
    // several rows needs an order by to be comparable.
    static QStringList Column(xe::XeSession &s, const QString &sql)
    {
        QStringList out;
        for (const QVariantList &r : Run(s, sql).Rows)
            out << r.value(0).toString();
        return out;
    }
};

TEST_F(TempTables, EachSessionSeesOnlyItsOwnRows)
{
    // Both sessions log on before the tables exist, so b has to pick up definitions that a creates
    // later.
    auto a = Logon();
    auto b = Logon();
    Run(*a, kKeep);
    Run(*a, kCalc);
    Run(*a, QStringLiteral("insert into doc_keep values (1, 'a')"));
    a->Commit();
    Run(*b, QStringLiteral("insert into doc_keep values (2, 'b')"));
    Run(*b, QStringLiteral("insert into doc_keep values (3, 'b')"));
    b->Commit();
    EXPECT_EQ(Column(*a, QStringLiteral("select keep_id from doc_keep order by keep_id")), QStringList{"1"});
    EXPECT_EQ(Column(*b, QStringLiteral("select keep_id from doc_keep order by keep_id")), (QStringList{"2", "3"}));

    // Uncommitted rows of one session are not the other's, and the same key may be in both.
    Run(*a, QStringLiteral("insert into doc_calc values (7)"));
    EXPECT_EQ(Value(*b, QStringLiteral("select count(*) from doc_calc")).toInt(), 0);
    EXPECT_EQ(Value(*a, QStringLiteral("select count(*) from doc_calc")).toInt(), 1);
    // ON COMMIT DELETE ROWS: this commit removes a's row 7, which is why a counts 0 further down.
    a->Commit();
    Run(*b, QStringLiteral("insert into doc_calc values (7)"));
    EXPECT_EQ(Value(*b, QStringLiteral("select count(*) from doc_calc where calc_id = 7")).toInt(), 1);
    // Undoes only the open insert into doc_calc. The two doc_keep rows of b were committed earlier
    // and stay.
    b->Rollback();
    EXPECT_EQ(Value(*a, QStringLiteral("select count(*) from doc_calc")).toInt(), 0);
    EXPECT_EQ(Value(*b, QStringLiteral("select count(*) from doc_calc")).toInt(), 0);
    // A rollback in one session leaves the other's kept rows.
    EXPECT_EQ(Value(*b, QStringLiteral("select count(*) from doc_keep")).toInt(), 2);

    // PRESERVE ROWS: the rows end with the session, the definition stays.
    a->Disconnect();
    // A new session of the same user starts with an empty doc_keep, so the rows belong to the
    // session and not to the user.
    auto c = Logon();
    EXPECT_EQ(Value(*c, QStringLiteral("select count(*) from doc_keep")).toInt(), 0);
    EXPECT_EQ(Value(*b, QStringLiteral("select count(*) from doc_keep")).toInt(), 2);
    EXPECT_EQ(Value(*c, QStringLiteral("select count(*) from user_tables where table_name = 'DOC_KEEP'")).toInt(), 1);
}

TEST_F(TempTables, TransactionRowsFollowSavepointsAndFailedStatements)
{
    auto s = Logon();
    Run(*s, kCalc);
    // Row 1 lies before the savepoint and survives the rollback to it; row 2 goes. The second
    // insert of 1 then breaks the primary key (ORA-00001), which undoes that statement alone, so
    // adding 3 leaves 1 and 3.
    Run(*s, QStringLiteral("insert into doc_calc values (1)"));
    Run(*s, QStringLiteral("savepoint sp"));
    Run(*s, QStringLiteral("insert into doc_calc values (2)"));
    Run(*s, QStringLiteral("rollback to savepoint sp"));
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into doc_calc values (1)")); }), 1);
    Run(*s, QStringLiteral("insert into doc_calc values (3)"));
    EXPECT_EQ(Column(*s, QStringLiteral("select calc_id from doc_calc order by calc_id")), (QStringList{"1", "3"}));
    s->Commit();
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from doc_calc")).toInt(), 0);
    // The table works again after its rows went.
    Run(*s, QStringLiteral("insert into doc_calc values (1)"));
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from doc_calc")).toInt(), 1);
    // A commit inside PL/SQL empties it too.
    Run(*s, QStringLiteral("begin insert into doc_calc values (2); commit; insert into doc_calc values (4); end;"));
    // The commit in the block removes the 1 inserted before it as well as the 2. The 4 comes after
    // the commit and is still there.
    EXPECT_EQ(Column(*s, QStringLiteral("select calc_id from doc_calc")), QStringList{"4"});
}

TEST_F(TempTables, DdlIsRefusedWhileAnotherSessionHoldsRows)
{
    const char *ddl[] = {
        "alter table doc_keep add (extra number)",
        "alter table doc_keep modify (name varchar2(40))",
        "create index ix_doc_keep on doc_keep (name)",
        "drop table doc_keep",
        "rename doc_keep to doc_keep_old",
    };
    // Each statement gets its own round with new sessions and a new table, since some of them
    // change its name or remove it. A drop leaves neither name behind and a rename leaves
    // DOC_KEEP_OLD, so the cleanup looks before it drops.
    for (const char *statement : ddl) {
        auto owner = Logon();
        auto user = Logon();
        Run(*owner, kKeep);
        Run(*user, QStringLiteral("insert into doc_keep values (1, 'held')"));
        // No transaction is open after this, so what keeps the table in use is the preserved row
        // alone.
        user->Commit();
        EXPECT_EQ(ErrorCode([&] { Run(*owner, QString::fromUtf8(statement)); }), 14452) << statement;
        // Its rows are still there, and still its own.
        EXPECT_EQ(Value(*user, QStringLiteral("select count(*) from doc_keep")).toInt(), 1) << statement;
        // Truncating a temporary table clears this session's rows and ends its hold. The session
        // stays logged on, so the DDL that now passes shows that a mere connection does not block
        // it.
        Run(*user, QStringLiteral("truncate table doc_keep"));
        EXPECT_EQ(ErrorCode([&] { Run(*owner, QString::fromUtf8(statement)); }), 0) << statement;
        // Clean slate for the next statement.
        for (const char *name : {"DOC_KEEP", "DOC_KEEP_OLD"})
            if (Value(*owner, QStringLiteral("select count(*) from user_tables where table_name = '%1'").arg(QLatin1String(name))).toInt())
                Run(*owner, QStringLiteral("drop table %1").arg(QLatin1String(name)));
    }
}

TEST_F(TempTables, DdlIsRefusedAtOnceWhileAnotherTransactionHoldsRows)
{
    auto owner = Logon();
    auto user = Logon();
    Run(*owner, kCalc);
    // Left uncommitted on purpose: rows of doc_calc hold the table only while their transaction is
    // open.
    Run(*user, QStringLiteral("insert into doc_calc values (1)"));
    // Not the write lock's wait (ORA-00054): the table is in use.
    EXPECT_EQ(ErrorCode([&] { Run(*owner, QStringLiteral("alter table doc_calc add (extra number)")); }), 14452);
    EXPECT_EQ(ErrorCode([&] { Run(*owner, QStringLiteral("drop table doc_calc")); }), 14452);
    // The commit empties doc_calc for this session, so no truncate is needed before the DDL can go
    // through.
    user->Commit();
    EXPECT_EQ(ErrorCode([&] { Run(*owner, QStringLiteral("alter table doc_calc add (extra number)")); }), 0);
}

TEST_F(TempTables, ASessionsCopyFollowsDdlOfAnotherSession)
{
    auto a = Logon();
    auto b = Logon();
    Run(*a, kKeep);
    // Makes b use the table in its two-column form before a changes it. Reading an empty table
    // does not hold it, so the alter passes.
    EXPECT_EQ(Value(*b, QStringLiteral("select count(*) from doc_keep")).toInt(), 0);
    Run(*a, QStringLiteral("alter table doc_keep add (extra number(3) not null)"));
    // The column list leaves extra null, and 1400 shows that b already knows the new NOT NULL
    // column.
    EXPECT_EQ(ErrorCode([&] { Run(*b, QStringLiteral("insert into doc_keep (keep_id, name) values (1, 'x')")); }), 1400);
    Run(*b, QStringLiteral("insert into doc_keep values (1, 'x', 5)"));
    EXPECT_EQ(Value(*b, QStringLiteral("select extra from doc_keep")).toInt(), 5);
    // b's row would make the drop fail with 14452, so it has to go first.
    Run(*b, QStringLiteral("truncate table doc_keep"));
    Run(*a, QStringLiteral("drop table doc_keep"));
    EXPECT_EQ(ErrorCode([&] { Run(*b, QStringLiteral("select count(*) from doc_keep")); }), 942);
}

TEST_F(TempTables, RowsOfASessionWhoseProcessDiedDoNotHoldTheTable)
{
    auto s = Logon();
    Run(*s, kKeep);
    Child child;
    ASSERT_TRUE(child.Start({QStringLiteral("insert into doc_keep values (1, 'child')")}));
    // The child has committed but is still running, so its session holds the table from another
    // process.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("alter table doc_keep add (extra number)")); }), 14452);
    // The session ends without a logoff, and the same alter that was just refused has to pass
    // afterwards.
    child.Kill();
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("alter table doc_keep add (extra number)")); }), 0);
}
