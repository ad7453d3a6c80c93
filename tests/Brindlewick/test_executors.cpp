// The item executors against a stand-in instance: scripts with failing
// commands, item libraries and their files, LOB packages, and the elapsed
// time texts.
#include "Brindlewick/cNuvExecutor.h"
#include "Platform/Doa/OracleLob.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Lib/dataMain.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"
#include "tests/support/XeMainModule.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

std::string S(const QString &s) { return s.toStdString(); }

// NUV_TEST_BIN_DIR wins when it is set and not empty. Otherwise the file is looked for next to the
// test program.
QString TestBinary(const QString &name)
{
    QString dir = qEnvironmentVariable("NUV_TEST_BIN_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    return dir + QLatin1Char('/') + name;
}

QByteArray ReadBinary(const QString &name)
{
    QFile f(TestBinary(name));
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. If the file won't open, the test is marked failed and goes on with an empty
    // array.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << S(f.fileName());
    return f.readAll();
}

// The executors run on the main session of a main module, logged on to the
// test's own instance as the demo user. The logs are the process's: each
// test looks at what it added.
class Executors : public nuvtest::XeMainTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp only returns from that function. The wrapper makes
        // this one stop too, before it touches a session that may not be there.
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeMainTest::SetUp());
        // The error log is not emptied between tests, so its length is kept as the starting mark.
        // The execution log is cleared instead, which is why tests can compare that one from index
        // 0.
        errorsBefore = TcOraScript::Instance().ErrorLog().size();
        ClearExecutionLog();
    }
    // Everything logged since the mark, which holds as long as the log only grows. Tests that loop
    // over cases move errorsBefore forward so that each case sees just its own entries.
    QStringList NewErrors() const { return TcOraScript::Instance().ErrorLog().mid(errorsBefore); }

    // The default caption is the one spelled out in Header, so change the two together. The stream
    // and the executor are local and last for this one call. What a script leaves behind is read
    // from the main session and the process's logs.
    bool RunScript(const QString &text, const QString &caption = QStringLiteral("Upd1.0.0.2\\SQL\\010_a.sql"))
    {
        TStringStream stream;
        stream.SetDataString(text);
        TcScriptExecutor executor;
        return executor.Execute({&stream, caption});
    }

    // A value in the main session (uncommitted work included).
    QString Setting(const QString &id)
    {
        TOracleQuery q(dm->ossnMain);
        q.SetSQL(QStringLiteral("select setting_value from dict_setting where setting_id = :id"));
        q.DeclareVariable(QStringLiteral("id"), otString);
        q.SetVariable(QStringLiteral("id"), id);
        q.Execute();
        return q.Eof() ? QStringLiteral("<none>") : q.Field(0).toString();
    }
    // What another session sees: committed work only.
    QString CommittedSettings(const QString &like)
    {
        return nuvtest::RunXeSql(xe, QStringLiteral("select setting_id from dict_setting where setting_id like '%1' "
                                                    "order by setting_id")
                                         .arg(like))
            .Output.trimmed();
    }

    qsizetype errorsBefore = 0;
};

// Has no line break at the end, so it can be used with startsWith whatever follows it in the
// output.
const QString Header = QStringLiteral("/**********************************************************/\r\n"
                                      "/* Upd1.0.0.2\\SQL\\010_a.sql */\r\n"
                                      "/**********************************************************/");

// ---- script executor ------------------------------------------------------------

TEST_F(Executors, ScriptWhoseMiddleStatementFailsRunsAllThreeAndCommitsNothing)
{
    const bool ok = RunScript(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('T_A', 'one');\r\n"
                                             "insert into no_such_table values (1);\r\n"
                                             "insert into dict_setting (setting_id, setting_value) values ('T_C', 'three');\r\n"));
    EXPECT_FALSE(ok);
    // Both good rows can be read in the main session, so the failing insert neither undid the
    // first statement nor stopped the third.
    EXPECT_EQ(Setting(QStringLiteral("T_A")), QStringLiteral("one"));
    EXPECT_EQ(Setting(QStringLiteral("T_C")), QStringLiteral("three"));
    EXPECT_EQ(CommittedSettings(QStringLiteral("T\\_%' escape '\\")), QString()) << "the executor commits nothing";

    const QStringList errors = NewErrors();
    ASSERT_EQ(errors.size(), 1);
    // The output up to and with the failing statement.
    EXPECT_TRUE(errors[0].startsWith(Header)) << S(errors[0]);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("'T_A'")));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("1 row created.")));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("ORA-00942")));
    // The error entry was taken when the second statement failed, so the third statement can't be
    // in it yet.
    EXPECT_FALSE(errors[0].contains(QStringLiteral("'T_C'")));

    // The execution log: the whole output, then the time.
    const QStringList &log = TcOraScript::Instance().ExecutionLog();
    // One script gives two entries: its output and its elapsed time.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(Header));
    EXPECT_TRUE(log[0].contains(QStringLiteral("'T_C'")));
    EXPECT_EQ(log[0].count(QStringLiteral("1 row created.")), 2);
    EXPECT_EQ(log[1], QStringLiteral("Час виконання < 1 хвилини\r\n"));
    // The text form adds a line break after each entry. The time entry already ends in one, so the
    // whole text ends with two.
    EXPECT_EQ(GetExecutionLogText(), log[0] + QStringLiteral("\r\n") + log[1] + QStringLiteral("\r\n"));
}

// The good select in the middle shows that a success between two failures doesn't restart the
// collected output.
TEST_F(Executors, TwoFailingStatementsGiveTwoEntriesTheSecondHoldingBoth)
{
    EXPECT_FALSE(RunScript(QStringLiteral("insert into no_such_one values (1);\r\n"
                                          "select 1 from dual;\r\n"
                                          "insert into no_such_two values (2);\r\n")));
    const QStringList errors = NewErrors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("no_such_one")));
    EXPECT_FALSE(errors[0].contains(QStringLiteral("no_such_two")));
    EXPECT_TRUE(errors[1].startsWith(errors[0])) << "the second entry is the whole output so far";
    EXPECT_TRUE(errors[1].contains(QStringLiteral("no_such_two")));
    // One ORA-00942 comes from each failing insert. The first is carried over from the earlier
    // output.
    EXPECT_EQ(errors[1].count(QStringLiteral("ORA-00942")), 2);
}

TEST_F(Executors, ScriptThatSucceedsLeavesNoErrorAndANonTextStreamRunsNothing)
{
    // The condition matches no row, and an update of zero rows still counts as success.
    EXPECT_TRUE(RunScript(QStringLiteral("update dict_setting set setting_value = setting_value where 1 = 0;\r\n")));
    EXPECT_TRUE(NewErrors().isEmpty());
    EXPECT_EQ(TcOraScript::Instance().ExecutionLog().size(), 2);

    ClearExecutionLog();
    // A QBuffer is not a TStringStream, so the executor takes no text from it. The statement
    // inside would fail if it ran, so the empty error log shows that it was not run. The result is
    // still true.
    QBuffer bytes;
    bytes.setData("insert into no_such_table values (1);");
    bytes.open(QIODevice::ReadOnly);
    TcScriptExecutor executor;
    EXPECT_TRUE(executor.Execute({&bytes, QStringLiteral("x.sql")}));
    EXPECT_TRUE(NewErrors().isEmpty());
    EXPECT_TRUE(TcOraScript::Instance().ExecutionLog().isEmpty());
    // The caption header is put into the script lines even when there is no text to follow it.
    EXPECT_EQ(TcOraScript::Instance().Lines(),
              QStringList{QStringLiteral("/**********************************************************/\r\n"
                                         "/* x.sql */\r\n"
                                         "/**********************************************************/")});
}

TEST_F(Executors, ScriptTextWrittenOnWindowsIsReadAsWindows1251)
{
    // "Звіт" in Windows-1251 is not valid UTF-8.
    TStringStream stream;
    // The bytes go straight into the buffer, so no text conversion can change them. 0xC7 would
    // open a two-byte UTF-8 sequence, but 0xE2 can't continue one, so decoding as UTF-8 fails.
    stream.buffer() = QByteArray("insert into dict_setting (setting_id, setting_value) values ('T_W', '\xc7\xe2\xb3\xf2');");
    TcScriptExecutor executor;
    EXPECT_TRUE(executor.Execute({&stream, QStringLiteral("w.sql")}));
    EXPECT_EQ(Setting(QStringLiteral("T_W")), QStringLiteral("Звіт"));
}

TEST_F(Executors, FailRunRollsBackAndCompleteRunCommits)
{
    // RunScript uses an executor of its own. FailRun and CompleteRun on this one still settle that
    // work, because the transaction belongs to the shared main session.
    TcScriptExecutor executor;
    ASSERT_TRUE(RunScript(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('T_R', 'r');")));
    executor.FailRun(QStringLiteral("Модифікація пройшла з помилками "));
    EXPECT_EQ(Setting(QStringLiteral("T_R")), QStringLiteral("<none>"));
    // The script itself succeeded, so the message given to FailRun is the only new entry.
    EXPECT_EQ(NewErrors(), QStringList{QStringLiteral("Модифікація пройшла з помилками ")});
    // The log text covers the whole process and may hold entries of earlier tests, so only its end
    // is compared.
    EXPECT_TRUE(GetErrorLogText().endsWith(QStringLiteral("Модифікація пройшла з помилками \r\n")));

    ClearExecutionLog();
    ASSERT_TRUE(RunScript(QStringLiteral("insert into dict_setting (setting_id, setting_value) values ('T_K', 'k');")));
    executor.CompleteRun();
    // Read through another session, so the row shows up only if CompleteRun really committed.
    EXPECT_EQ(CommittedSettings(QStringLiteral("T\\_K' escape '\\")), QStringLiteral("T_K"));
    EXPECT_EQ(TcOraScript::Instance().ExecutionLog().last(), QStringLiteral("Модифікація успішно виконана"));
}

// ---- elapsed time ---------------------------------------------------------------

TEST(FormatElapsed, CountsTheWholeDuration)
{
    // Starts ten seconds before midnight, so even the 30000 ms case ends on the next day. A
    // difference of clock times without the dates would come out wrong.
    const QDateTime start(QDate(2026, 12, 20), QTime(23, 59, 50));
    const struct {
        qint64 msecs;
        const char *text;
    } cases[] = {
        {0, "Час виконання < 1 хвилини\r\n"},
        {30000, "Час виконання < 1 хвилини\r\n"},
        {59615, "Час виконання < 1 хвилини\r\n"},
        {59616, "Час виконання: 0:00:59\r\n"},
        {75000, "Час виконання: 0:01:15\r\n"},
        {3600000 + 125999, "Час виконання: 1:02:05\r\n"},
        {86400000 + 30000, "Час виконання: 24:00:30\r\n"},
        {3 * 86400000LL + 61000, "Час виконання: 72:01:01\r\n"},
    };
    // The change from the short text to the clock form lies between 59615 and 59616 ms. Part
    // seconds are dropped: 125999 ms over the hour gives 2 minutes 5 seconds, so 1:02:05. Hours
    // don't wrap at a day: three days and 61 seconds give 72:01:01.
    for (const auto &c : cases)
        EXPECT_EQ(S(FormatElapsed(start, start.addMSecs(c.msecs))), std::string(c.text)) << c.msecs << " ms";
}

// ---- library executor -----------------------------------------------------------

class DllExecutor : public Executors {
protected:
    // The caller owns the executor, because its work folder lives as long as it does and tests
    // look into the folder after the run.
    bool Run(TcDllExecutor &executor, const QByteArray &bytes, const QString &caption)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return executor.Execute({&buffer, caption});
    }
    // Lists folders as well as files, so anything left behind shows up.
    QStringList WorkFiles(const TcDllExecutor &executor) const
    {
        return QDir(executor.WorkFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

TEST_F(DllExecutor, WorkFolderIsPrivateUnderTempAndGoesWithTheExecutor)
{
    QString folder;
    {
        TcDllExecutor executor;
        folder = executor.WorkFolder();
        // The cleaned path has no trailing separator. With one, fileName() would be empty.
        const QFileInfo info(QDir::cleanPath(folder));
        EXPECT_TRUE(info.isDir());
        EXPECT_EQ(QDir::cleanPath(info.absolutePath()), QDir::cleanPath(qEnvironmentVariable("TEMP")));
        // A GUID in braces: 36 characters with its hyphens, plus the two braces.
        EXPECT_EQ(info.fileName().size(), 38);
        EXPECT_TRUE(info.fileName().startsWith(QLatin1Char('{')));
        // Qt also reports the current user's own rights, so those bits are masked out. What
        // remains must be the owner's rights alone, with nothing for group or others.
        EXPECT_EQ(info.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A failing library leaves its file in place, so the folder is not empty when the executor
        // goes and must be removed with its contents.
        ASSERT_FALSE(Run(executor, ReadBinary(QStringLiteral("libitemlib_false.so")), QStringLiteral("x\\keep.dll")));
        EXPECT_EQ(WorkFiles(executor), QStringList{QStringLiteral("keep.dll")});
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(DllExecutor, SuccessfulLibraryGetsTheLogonAndIsDeleted)
{
    const QString record = Path(QStringLiteral("record.txt"));
    qputenv("NUV_ITEMLIB_RECORD", record.toUtf8());
    TcDllExecutor executor;
    EXPECT_TRUE(Run(executor, ReadBinary(QStringLiteral("libitemlib_ok.so")), QStringLiteral("Upd1.0.0.2\\DLL\\check.dll")));
    // The environment belongs to the whole process, and other tests load the same library, so the
    // variable is removed right after the run.
    qunsetenv("NUV_ITEMLIB_RECORD");
    EXPECT_TRUE(NewErrors().isEmpty()) << S(NewErrors().join(QLatin1Char('\n')));
    EXPECT_EQ(nuvtest::ReadFile(record), QByteArray("DEMO\n\n"));
    // The executor is still alive here, so the file was deleted by the run itself and not by the
    // clean-up of the folder.
    EXPECT_TRUE(WorkFiles(executor).isEmpty());
}

TEST_F(DllExecutor, FailuresGoToTheErrorLogAndTheRunGoesOn)
{
    const struct {
        const char *library; // empty: bytes that are no library
        const char *caption;
        const char *message;
    } cases[] = {
        {"libitemlib_false.so", "Upd1.0.0.2\\DLL\\false.dll",
         "Функція \"IsUpdateComplete\" бібліотеки\r\n\"Upd1.0.0.2\\DLL\\false.dll\" відпрацювала невірно"},
        {"libitemlib_noentry.so", "Upd1.0.0.2\\DLL\\noentry.dll",
         "В бібліотеці \"Upd1.0.0.2\\DLL\\noentry.dll\"\r\nнемає функції \"IsUpdateComplete\""},
        {"", "Upd1.0.0.2\\DLL\\garbage.dll", "Не вдалося завантажити бібліотеку \"Upd1.0.0.2\\DLL\\garbage.dll\""},
    };
    // One executor serves all the cases, so the files they leave pile up in one folder and can be
    // checked together after the loop.
    TcDllExecutor executor;
    QStringList expectedFiles;
    for (const auto &c : cases) {
        const QByteArray bytes = *c.library ? ReadBinary(QString::fromLatin1(c.library)) : QByteArray("not an ELF file");
        EXPECT_FALSE(Run(executor, bytes, QString::fromUtf8(c.caption))) << c.caption;
        // value(0) gives an empty string when nothing was logged, so a missing entry fails the
        // comparison instead of reading past the end of the list.
        EXPECT_EQ(S(NewErrors().value(0)), std::string(c.message));
        errorsBefore = TcOraScript::Instance().ErrorLog().size();
        expectedFiles << QString::fromUtf8(c.caption).section(QLatin1Char('\\'), -1);
    }
    // The files of failed libraries stay until the executor goes.
    expectedFiles.sort();
    EXPECT_EQ(WorkFiles(executor), expectedFiles);
    // The next item still runs.
    EXPECT_TRUE(Run(executor, ReadBinary(QStringLiteral("libitemlib_ok.so")), QStringLiteral("ok.dll")));
}

TEST_F(DllExecutor, FileThatCannotBeCreatedIsAnErrorLogEntry)
{
    TcDllExecutor executor;
    // A folder of the same name stands in the way (root may write anywhere).
    ASSERT_TRUE(QDir().mkpath(executor.WorkFolder() + QStringLiteral("busy.dll")));
    EXPECT_FALSE(Run(executor, ReadBinary(QStringLiteral("libitemlib_ok.so")), QStringLiteral("a\\busy.dll")));
    const QStringList errors = NewErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Cannot create file \"%1busy.dll\"").arg(executor.WorkFolder())))
        << S(errors[0]);
    // A caption that names no file does not reach outside the folder.
    EXPECT_FALSE(Run(executor, ReadBinary(QStringLiteral("libitemlib_ok.so")), QStringLiteral("a\\..")));
    // The mark was not moved, so this counts the entry from busy.dll as well.
    EXPECT_EQ(NewErrors().size(), 2);
}

// ---- LOB package executor -------------------------------------------------------

class BlobExecutor : public Executors {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Executors::SetUp());
        // Both lob_a rows share id 1 and differ only in k2, so an update that ignored the second
        // key would hit both. The LOB columns start as null, which lets tests tell an untouched
        // row from one given an empty LOB.
        ASSERT_TRUE(RunScript(QStringLiteral(
            "create table lob_a (id varchar2(10), k2 varchar2(10), data blob);\r\n"
            "create table lob_b (id varchar2(10), text clob);\r\n"
            "insert into lob_a (id, k2) values ('1', 'x');\r\n"
            "insert into lob_a (id, k2) values ('1', 'y');\r\n"
            "insert into lob_b (id) values ('7');\r\n")))
            << S(GetErrorLogText());
        // The set-up script added its own output and time, and tests count entries from zero.
        ClearExecutionLog();
    }

    // Builds a real archive on disk with lobs.xml as its first member and returns its bytes. The
    // counter gives each package its own file, so a test that builds several in a loop never
    // writes into an earlier one.
    QByteArray Package(const QString &xml, const QList<QPair<QString, QByteArray>> &files)
    {
        const QString path = Path(QStringLiteral("package%1.bfb").arg(++packages));
        TVCLZip zip;
        zip.SetZipName(path);
        zip.ZipFromBuffer(QStringLiteral("lobs.xml"), xml.toUtf8());
        for (const auto &f : files)
            zip.ZipFromBuffer(f.first, f.second);
        return nuvtest::ReadFile(path);
    }
    bool Run(const QByteArray &package)
    {
        QBuffer buffer;
        buffer.setData(package);
        buffer.open(QIODevice::ReadOnly);
        TcBlobExecutor executor;
        return executor.Execute({&buffer, QStringLiteral("Upd1.0.0.2\\BFB\\lobs.bfb")});
    }
    // id|k2|length or "null" of data, one row per line, in the main session.
    QString Rows(const QString &sql)
    {
        TOracleQuery q(dm->ossnMain);
        q.SetSQL(sql);
        q.Execute();
        QStringList rows;
        for (; !q.Eof(); q.Next()) {
            QStringList cols;
            for (int i = 0; i < q.FieldCount(); ++i)
                cols << (q.FieldIsNull(i) ? QStringLiteral("null") : q.FieldAsString(i));
            rows << cols.join(QLatin1Char('|'));
        }
        return rows.join(QLatin1Char('\n'));
    }
    // Also numbers the report archives of RbzExecutor.
    int packages = 0;
};

// The text of blob_field names the data file without its .vbv extension. Letter case doesn't
// matter: "picture" finds PICTURE.VBV and "Text" finds text.vbv. The second table has a schema
// prefix and a single key.
const QString TwoTables = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<lobs>\n"
    "  <table table_name=\"lob_a\">\n"
    "    <key_field field=\"id\">1</key_field>\n"
    "    <key_field field=\"k2\">y</key_field>\n"
    "    <field_type>blob</field_type>\n"
    "    <blob_field field=\"data\">picture</blob_field>\n"
    "  </table>\n"
    "  <table table_name=\"DEMO.lob_b\">\n"
    "    <key_field field=\"id\">7</key_field>\n"
    "    <field_type>clob</field_type>\n"
    "    <blob_field field=\"text\">Text</blob_field>\n"
    "  </table>\n"
    "</lobs>\n");

TEST_F(BlobExecutor, TwoTablesRunTwoUpdatesWithBoundKeys)
{
    // The length is given because the data holds a zero byte, where a plain C string would end
    // after 8 of the 11 bytes.
    const QByteArray picture("\x89PNG\r\n\x1a\n\x00\x01\x02", 11);
    EXPECT_TRUE(Run(Package(TwoTables, {{QStringLiteral("PICTURE.VBV"), picture},
                                        {QStringLiteral("text.vbv"), QStringLiteral("Звіт за місяць").toUtf8()}})))
        << S(NewErrors().join(QLatin1Char('\n')));
    EXPECT_TRUE(NewErrors().isEmpty());
    // Only the row that matches both keys is filled; its neighbour with the same id stays null.
    EXPECT_EQ(Rows(QStringLiteral("select id, k2, dbms_lob.getlength(data) from lob_a order by k2")),
              QStringLiteral("1|x|null\n1|y|11"));
    TOracleQuery q(dm->ossnMain);
    q.SetSQL(QStringLiteral("select data from lob_a where k2 = 'y'"));
    q.Execute();
    EXPECT_EQ(q.LOBField(0)->AsBytes(), picture);
    // field_type clob, in any case, gives a CLOB: the text arrives as characters.
    EXPECT_EQ(Rows(QStringLiteral("select text from lob_b")), QStringLiteral("Звіт за місяць"));

    const QStringList &log = TcOraScript::Instance().ExecutionLog();
    // Each table adds its statement and its elapsed time, so two tables give four entries.
    ASSERT_EQ(log.size(), 4);
    // Key variables are numbered in the order of the key_field elements, starting again at key_1
    // for each table. The lines are parted by a bare carriage return.
    EXPECT_EQ(log[0], QStringLiteral("begin\r  update lob_a\r  set    data = :blob_field\r  where  id = :key_1 and k2 = :key_2;\rend;"));
    EXPECT_EQ(log[1], QStringLiteral("Час виконання < 1 хвилини\r\n"));
    EXPECT_EQ(log[2], QStringLiteral("begin\r  update DEMO.lob_b\r  set    text = :blob_field\r  where  id = :key_1;\rend;"));
}

TEST_F(BlobExecutor, MissingDataFileLeavesAnEmptyLobWithoutError)
{
    EXPECT_TRUE(Run(Package(TwoTables, {{QStringLiteral("text.vbv"), QByteArray("abc")}})));
    EXPECT_TRUE(NewErrors().isEmpty());
    // Row y was updated with an empty LOB, so its length is 0. Row x was never touched and stays
    // null.
    EXPECT_EQ(Rows(QStringLiteral("select k2, dbms_lob.getlength(data) from lob_a order by k2")),
              QStringLiteral("x|null\ny|0"));
    EXPECT_EQ(Rows(QStringLiteral("select text from lob_b")), QStringLiteral("abc"));
}

TEST_F(BlobExecutor, KeyValuesAreDataNotText)
{
    // A key that would widen the condition if it were quoted into the text.
    const QString xml = QStringLiteral("<lobs><table table_name=\"lob_a\">"
                                       "<key_field field=\"id\">1' or '1' = '1</key_field>"
                                       "<blob_field field=\"data\">d</blob_field></table></lobs>");
    EXPECT_TRUE(Run(Package(xml, {{QStringLiteral("d.vbv"), QByteArray("zz")}})));
    EXPECT_TRUE(NewErrors().isEmpty());
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from lob_a where data is not null")), QStringLiteral("0"));
}

TEST_F(BlobExecutor, NamesThatAreNoSqlNamesAreRefusedAndTheOthersRun)
{
    // Each case spoils one of the three names and leaves the other two sound. The last field is
    // the name the error message must quote, which for a missing name is an empty string.
    const struct {
        const char *table;
        const char *keyField;
        const char *blobField;
        const char *refused;
    } cases[] = {
        {"lob_a set data = null where 1 = 1 --", "id", "data", "lob_a set data = null where 1 = 1 --"},
        {"lob_a", "id = id or 1", "data", "id = id or 1"},
        {"lob_a", "id", "data = null, k2", "data = null, k2"},
        {"lob_a;drop table lob_b", "id", "data", "lob_a;drop table lob_b"},
        {"a.b.c", "id", "data", "a.b.c"},
        {"\"lob_a\"\"x\"", "id", "data", "\"lob_a\"\"x\""},
        {"lob_a", "id", "", ""},
    };
    for (const auto &c : cases) {
        // The names are escaped so that their quotes don't break the XML, and the parser hands
        // them back unchanged. The second table is sound in every case and shows that the package
        // goes on after a refusal.
        const QString xml = QStringLiteral("<lobs><table table_name=\"%1\"><key_field field=\"%2\">1</key_field>"
                                           "<blob_field field=\"%3\">d</blob_field></table>"
                                           "<table table_name=\"lob_b\"><key_field field=\"id\">7</key_field>"
                                           "<field_type>CLOB</field_type><blob_field field=\"text\">d</blob_field></table></lobs>")
                                .arg(QString::fromUtf8(c.table).toHtmlEscaped(), QString::fromUtf8(c.keyField).toHtmlEscaped(),
                                     QString::fromUtf8(c.blobField).toHtmlEscaped());
        ClearExecutionLog();
        EXPECT_FALSE(Run(Package(xml, {{QStringLiteral("d.vbv"), QByteArray("ok")}}))) << c.table;
        const QStringList errors = NewErrors();
        ASSERT_EQ(errors.size(), 1) << c.table;
        EXPECT_EQ(errors[0], QStringLiteral("Пакет \"Upd1.0.0.2\\BFB\\lobs.bfb\": \"%1\" не є іменем таблиці чи поля, "
                                            "оновлення не виконано")
                                 .arg(QString::fromUtf8(c.refused)));
        // Moves the mark on, so the next case again expects exactly one entry.
        errorsBefore = TcOraScript::Instance().ErrorLog().size();
        // Only the sound element ran.
        EXPECT_EQ(TcOraScript::Instance().ExecutionLog().size(), 2) << c.table;
    }
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from lob_a where data is not null")), QStringLiteral("0"));
    // lob_b holds a single row, which every case updates again, so the count stays 1.
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from lob_b where text is not null")), QStringLiteral("1"));
    // A name may have one schema prefix, and either part may be quoted, which allows a space or
    // lower case. Plain names may hold digits, $, # and _ after the first letter.
    for (const char *good : {"lob_a", "DEMO.lob_a", "\"Lob A\"", "demo.\"x$#_1\"", "T1$#_"})
        EXPECT_TRUE(TcBlobExecutor::IsSqlName(QString::fromUtf8(good))) << good;
}

TEST_F(BlobExecutor, OracleErrorGoesToTheErrorLogAndTheNextTableRuns)
{
    const QString xml = QStringLiteral("<lobs><table table_name=\"no_such_table\"><key_field field=\"id\">1</key_field>"
                                       "<blob_field field=\"data\">d</blob_field></table>"
                                       "<table table_name=\"lob_b\"><key_field field=\"id\">7</key_field>"
                                       "<field_type>CLOB</field_type><blob_field field=\"text\">d</blob_field></table></lobs>");
    EXPECT_FALSE(Run(Package(xml, {{QStringLiteral("d.vbv"), QByteArray("ok")}})));
    const QStringList errors = NewErrors();
    ASSERT_EQ(errors.size(), 1);
    // The update runs inside a begin/end block, so Oracle reports a compile error of the block
    // first and names the missing table after it.
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("ORA-06550"))) << S(errors[0]);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("ORA-00942: table or view does not exist")));
    EXPECT_EQ(Rows(QStringLiteral("select text from lob_b")), QStringLiteral("ok"));
}

// ---- report archive executor ----------------------------------------------------

class RbzExecutor : public BlobExecutor {
protected:
    // Like Package, but the caller supplies every member, so an incomplete archive can be built as
    // well. The base class's LOB tables are created for these tests too.
    bool RunRbz(const QList<QPair<QString, QByteArray>> &files)
    {
        const QString path = Path(QStringLiteral("reports%1.rbz").arg(++packages));
        TVCLZip zip;
        zip.SetZipName(path);
        for (const auto &f : files)
            zip.ZipFromBuffer(f.first, f.second);
        QBuffer buffer;
        buffer.setData(nuvtest::ReadFile(path));
        buffer.open(QIODevice::ReadOnly);
        TcRbzExecutor executor;
        return executor.Execute({&buffer, QStringLiteral("Upd1.0.0.2\\RPT\\reports.rbz")});
    }
};

// Ends with a line break, unlike Header, because it is compared as a whole log entry.
const QString RbzHeader = QStringLiteral("/**********************************************************/\r\n"
                                         "/* Звіти Upd1.0.0.2\\RPT\\reports.rbz */\r\n"
                                         "/**********************************************************/\r\n");

TEST_F(RbzExecutor, LoadedReportsGoToTheExecutionLogAndAreCommitted)
{
    EXPECT_TRUE(RunRbz({{QStringLiteral("Info.txt"), "[R1]\r\n"},
                        {QStringLiteral("R1\\Main.txt"), "DFM_ID=R1\r\nSHORT_TITLE=Перший\r\n"},
                        {QStringLiteral("R1\\DFM.txt"), "object Form end"}}));
    EXPECT_TRUE(NewErrors().isEmpty());
    EXPECT_EQ(TcOraScript::Instance().ExecutionLog(),
              (QStringList{RbzHeader, QStringLiteral("Завантажено 1 звітів\r\n")}));
    // Read from another session without any CompleteRun, so the executor committed the reports
    // itself. The script executor leaves that to the end of the run.
    EXPECT_EQ(nuvtest::RunXeSql(xe, QStringLiteral("select dfm_id, short_title, dfm from rm_dfm")).Output.trimmed(),
              QStringLiteral("R1\tПерший\tobject Form end"));
}

TEST_F(RbzExecutor, FailedLoadGoesToBothLogs)
{
    // The archive has neither Info.txt nor the report's DFM.txt, so the load can't succeed.
    EXPECT_FALSE(RunRbz({{QStringLiteral("R1\\Main.txt"), "DFM_ID=R1\r\n"}}));
    const QStringList errors = NewErrors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], RbzHeader);
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("Непередбачена помилка під час завантаження звіту: \r\n")));
    // On failure both logs receive the same two entries, the header and the message, and no count
    // of loaded reports follows.
    EXPECT_EQ(TcOraScript::Instance().ExecutionLog(), errors);
}

} // namespace
