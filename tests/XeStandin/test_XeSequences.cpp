// Sequences answer as Oracle's do: CYCLE wraps, one value per row however
// often a statement names NEXTVAL, CACHE/NOCACHE as the dictionary shows.
#include "tests/XeStandin/XeFixture.h"

class Sequences : public XeFixture {
protected:
    // Reads the first column of each row as integers, in the order the query returns them. A null
    // would come out as 0.
    static QList<qlonglong> Column(xe::XeSession &s, const QString &sql)
    {
        QList<qlonglong> out;
        for (const QVariantList &r : Run(s, sql).Rows)
            out << r.value(0).toLongLong();
        return out;
    }
};

TEST_F(Sequences, CycleWrapsToTheOtherEnd)
{
    auto s = Logon();
    // Each sequence is nocache because Oracle refuses a cycling sequence whose cache is not
    // smaller than one cycle, and the default of 20 is more than these short ranges hold.
    struct Case {
        const char *Create;
        QList<qlonglong> Values;
    } cases[] = {
        {"create sequence seq_up start with 2 minvalue 1 maxvalue 3 cycle nocache", {2, 3, 1, 2, 3, 1}},
        {"create sequence seq_step increment by 5 minvalue 0 maxvalue 12 cycle nocache", {0, 5, 10, 0, 5}},
        {"create sequence seq_down increment by -1 start with 2 minvalue 1 maxvalue 3 cycle nocache", {2, 1, 3, 2, 1}},
    };
    // A rising sequence wraps to its minimum, not to its start value: seq_up starts at 2 but
    // returns to 1. For seq_step 10 + 5 = 15 is above 12, so 0 follows. For seq_down 1 - 1 = 0 is
    // below 1, so it goes on from the maximum, 3.
    for (const Case &c : cases) {
        Run(*s, QString::fromUtf8(c.Create));
        // The name is the third blank-separated word of the create statement.
        const QString name = QString::fromUtf8(c.Create).section(u' ', 2, 2);
        QList<qlonglong> got;
        for (int i = 0; i < c.Values.size(); ++i)
            got << Value(*s, QStringLiteral("select %1.nextval from dual").arg(name)).toLongLong();
        EXPECT_EQ(got, c.Values) << c.Create;
    }
}

TEST_F(Sequences, WithoutCycleTheEndIsAnError)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create sequence seq_end maxvalue 2"));
    Run(*s, QStringLiteral("select seq_end.nextval from dual"));
    Run(*s, QStringLiteral("select seq_end.nextval from dual"));
    QString message;
    // The two calls above took 1 and 2, so the third would need 3, past the maximum: ORA-08004.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("select seq_end.nextval from dual")); }, &message), 8004);
    EXPECT_TRUE(message.contains(QStringLiteral("SEQ_END.NEXTVAL exceeds MAXVALUE"))) << message.toStdString();
    // An ascending cycle needs an end to wrap at.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("create sequence seq_bad cycle")); }), 4015);
    // A cache must hold at least 2 values; nocache is the way to ask for none.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("create sequence seq_bad cache 1")); }), 4010);
}

TEST_F(Sequences, OneRowTakesOneValue)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create sequence seq_row"));
    Run(*s, QStringLiteral("create table seq_pair (a number, b number)"));
    const xe::XeResult r = Run(*s, QStringLiteral("select seq_row.nextval, seq_row.nextval + 100 from dual"));
    ASSERT_EQ(r.Rows.size(), 1);
    EXPECT_EQ(r.Rows[0].value(0).toLongLong(), 1);
    EXPECT_EQ(r.Rows[0].value(1).toLongLong(), 101);
    // The select took 1, so this row is (2, 2). The next insert adds 3, 4 and 5, and the update
    // then gives the row with 2 the value 6.
    Run(*s, QStringLiteral("insert into seq_pair values (seq_row.nextval, seq_row.nextval)"));
    // Several rows: each row takes its own value, shared by its columns.
    Run(*s, QStringLiteral("insert into seq_pair select seq_row.nextval, seq_row.nextval from user_tables where rownum <= 3"));
    Run(*s, QStringLiteral("update seq_pair set a = seq_row.nextval, b = seq_row.nextval where a = 2"));
    // 2 is missing since the update replaced it. A value drawn per NEXTVAL instead of per row
    // would shift these numbers and make a differ from b.
    EXPECT_EQ(Column(*s, QStringLiteral("select a from seq_pair order by a")), (QList<qlonglong>{3, 4, 5, 6}));
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from seq_pair where a <> b")).toInt(), 0);
    // Reading CURRVAL doesn't advance the sequence, so the block below continues with 7.
    EXPECT_EQ(Value(*s, QStringLiteral("select seq_row.currval from dual")).toLongLong(), 6);
    // Statements of a block each take their own value.
    QList<xe::XeBind> binds{Bind(QStringLiteral("a"), QVariant(), xe::XeType::Integer),
                            Bind(QStringLiteral("b"), QVariant(), xe::XeType::Integer)};
    s->Execute(QStringLiteral("begin :a := seq_row.nextval; :b := seq_row.nextval; end;"), binds);
    EXPECT_EQ(binds[0].Value.toLongLong(), 7);
    EXPECT_EQ(binds[1].Value.toLongLong(), 8);
}

TEST_F(Sequences, CacheSizeAsTheDictionaryShowsIt)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create sequence seq_default"));
    Run(*s, QStringLiteral("create sequence seq_nocache nocache"));
    Run(*s, QStringLiteral("create sequence seq_cache cache 50"));
    Run(*s, QStringLiteral("create sequence seq_altered"));
    Run(*s, QStringLiteral("alter sequence seq_altered nocache maxvalue 5 cycle"));
    const QString q = QStringLiteral("select cache_size from user_sequences where sequence_name = '%1'");
    // 20 is Oracle's cache size when the create statement names none; nocache shows as 0.
    EXPECT_EQ(Value(*s, q.arg(QStringLiteral("SEQ_DEFAULT"))).toInt(), 20);
    EXPECT_EQ(Value(*s, q.arg(QStringLiteral("SEQ_NOCACHE"))).toInt(), 0);
    EXPECT_EQ(Value(*s, q.arg(QStringLiteral("SEQ_CACHE"))).toInt(), 50);
    EXPECT_EQ(Value(*s, q.arg(QStringLiteral("SEQ_ALTERED"))).toInt(), 0);
    EXPECT_EQ(Value(*s, QStringLiteral("select cycle_flag from user_sequences where sequence_name = 'SEQ_ALTERED'")).toString(),
              QStringLiteral("Y"));
    // A cache of 10 is larger than the maximum of 5 set earlier. That is allowed because nocycle
    // in the same statement lifts the rule that a cache must be smaller than one cycle.
    Run(*s, QStringLiteral("alter sequence seq_altered nocycle cache 10"));
    EXPECT_EQ(Value(*s, QStringLiteral("select cycle_flag || cache_size from user_sequences where sequence_name = 'SEQ_ALTERED'"))
                  .toString(),
              QStringLiteral("N10"));
}
