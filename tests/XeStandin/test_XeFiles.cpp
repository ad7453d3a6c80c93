// The database lives in its files: a cold copy taken while the service is
// stopped is the database; a missing or damaged file keeps it from opening
// and is left as it is; SQL*Plus's RENAME FILE points the instance at a
// moved file, as the restore's script does.
#include "tests/XeStandin/XeFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

namespace {

// Copies every file below from to to (same relative paths), replacing.
void copyFiles(const QString &from, const QString &to)
{
    // Only files are listed, so empty folders are not copied. Files that exist only under the
    // target stay there.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite, so an old target has to go first. A target that does not
        // exist is fine, and the result is therefore not checked.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(path, target)) << path.toStdString();
    }
}

QString setting(xe::XeSession &s, const char *id)
{
    QList<xe::XeBind> b{{QStringLiteral("id"), xe::XeType::String, QString::fromLatin1(id)}};
    const xe::XeResult r = s.Execute(QStringLiteral("select setting_value from dict_setting where setting_id = :id"), b);
    return r.Rows.isEmpty() ? QStringLiteral("<none>") : r.Rows[0][0].toString();
}

} // namespace

// Oradata and Logs are the two folder trees that make up a cold copy here; the online logs lie
// below the second one. Status asks the tool about the same root without a logon, so it can also
// report on a database that refuses sessions.
class Files : public XeFixture {
protected:
    QString Oradata() const { return xe.Root + QStringLiteral("/ORACLEXE/ORADATA"); }
    QString Logs() const { return xe.Root + QStringLiteral("/ORACLEXE/APP/ORACLE/FLASH_RECOVERY_AREA"); }
    nuvtest::XeToolRun Status() { return nuvtest::RunXeStandin({QStringLiteral("status"), QStringLiteral("--root"), xe.Root}); }
};

TEST_F(Files, ColdCopyTakenWhileStoppedRestoresTheData)
{
    {
        // The inner scope ends the session before the service stops, which also drops its
        // uncommitted insert.
        auto s = Logon();
        Run(*s, QStringLiteral("insert into dict_setting values ('COPY_MARK', 'before')"));
        Run(*s, QStringLiteral("commit"));
        Run(*s, QStringLiteral("insert into dict_setting values ('UNCOMMITTED', 'x')")); // gone with the session
    }
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    // Data files and logs are copied in the same stop, so that both describe the same moment.
    copyFiles(Oradata(), Path(QStringLiteral("copy/oradata")));
    copyFiles(Logs(), Path(QStringLiteral("copy/logs")));
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
    {
        auto s = Logon();
        EXPECT_EQ(setting(*s, "COPY_MARK"), QStringLiteral("before"));
        EXPECT_EQ(setting(*s, "UNCOMMITTED"), QStringLiteral("<none>"));
        // Three kinds of change follow the copy: an updated row, a deleted row and a new table.
        // Putting the files back must undo all of them, although they were committed.
        Run(*s, QStringLiteral("update dict_setting set setting_value = 'after' where setting_id = 'COPY_MARK'"));
        Run(*s, QStringLiteral("delete from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO'"));
        Run(*s, QStringLiteral("create table after_copy (x number)"));
        Run(*s, QStringLiteral("commit"));
    }
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    // The service is stopped again before its files are replaced, and both trees go back together,
    // as they were taken.
    copyFiles(Path(QStringLiteral("copy/oradata")), Oradata());
    copyFiles(Path(QStringLiteral("copy/logs")), Logs());
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
    auto s = Logon();
    EXPECT_EQ(setting(*s, "COPY_MARK"), QStringLiteral("before"));
    EXPECT_EQ(setting(*s, "PROGRAM_VERSION_DEMO"), QStringLiteral("1.0.0.1"));
    // ORA-00942, table or view does not exist: the dictionary went back with the data.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("select * from after_copy")); }), 942);
}

TEST_F(Files, MissingOrDamagedFileKeepsTheDatabaseMountedAndIsNotTouched)
{
    struct Case {
        const char *File; // below the instance root
        bool Remove;      // else overwritten with garbage
        const char *Error;
    } cases[] = {
        {"ORACLEXE/ORADATA/XE/USERS.DBF", true, "ORA-01157"},
        {"ORACLEXE/ORADATA/XE/SYSTEM.DBF", false, "ORA-01122"},
        {"ORACLEXE/ORADATA/XE/TVL_DICT_01.DBF", false, "ORA-01122"},
        {"ORACLEXE/APP/ORACLE/FLASH_RECOVERY_AREA/XE/ONLINELOG/O1_MF_1_2MRW5C6T_.LOG", true, "ORA-00313"},
    };
    // Each round puts the file back and checks a logon at its end, so the next case starts from a
    // database that opens.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.File);
        const QString path = xe.Root + QLatin1Char('/') + QLatin1String(c.File);
        ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
        // Kept in memory for both kinds of case, since a removed file must be written back too.
        const QByteArray original = nuvtest::ReadFile(path);
        // 16 characters repeated 64 times, 1024 bytes of plain text.
        const QByteArray garbage = QByteArray("not a data file ").repeated(64);
        if (c.Remove)
            QFile::remove(path);
        else
            nuvtest::WriteFile(path, garbage);

        const nuvtest::XeToolRun start = NetService(QStringLiteral("start"));
        EXPECT_EQ(start.ExitCode, 0); // the service runs, the database does not open
        EXPECT_TRUE(start.Errors.contains(QLatin1String(c.Error))) << start.Errors.toStdString();
        // ORA-01033 is what a logon gets while the instance is up but the database is not open.
        EXPECT_EQ(ErrorCode([&] { Logon(); }), 1033);
        const nuvtest::XeToolRun status = Status();
        EXPECT_TRUE(status.Output.contains(QStringLiteral("database: MOUNTED"))) << status.Output.toStdString();
        EXPECT_TRUE(status.Output.contains(QLatin1String(c.Error))) << status.Output.toStdString();
        // Checked while the service still runs: the failed start must neither create the missing
        // file anew nor repair or overwrite the damaged one.
        if (c.Remove)
            EXPECT_FALSE(QFile::exists(path));
        else
            EXPECT_EQ(nuvtest::ReadFile(path), garbage);

        ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
        nuvtest::WriteFile(path, original);
        ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
        EXPECT_EQ(ErrorCode([&] { Logon(); }), 0);
    }
}

TEST_F(Files, RestoreScriptRenamesAMovedDataFile)
{
    const QString oldPath = xe.DataDir + QStringLiteral("/USERS.DBF");
    const QString newPath = xe.Root + QStringLiteral("/ORACLEXE/ORADATA/MOVED/USERS.DBF");
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    // QFile::rename does not create folders, so the new one has to exist before the move.
    QDir().mkpath(QFileInfo(newPath).absolutePath());
    ASSERT_TRUE(QFile::rename(oldPath, newPath));
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
    EXPECT_EQ(ErrorCode([&] { Logon(); }), 1033); // the control file still names the old place

    // The script of the restore, as it writes it.
    const QString script = QStringLiteral("connect sys/%1 as sysdba\r\nshutdown immediate\r\nstartup nomount\r\n"
                                          "set serveroutput on\r\nalter database mount\r\n/\r\n\r\n"
                                          "ALTER DATABASE RENAME FILE '%2' to '%3'\r\n/\r\n\r\n"
                                          "shutdown immediate\r\nstartup\r\nexit\r\n/")
                               .arg(xe.SysPassword, oldPath, newPath);
    const QString scriptPath = Path(QStringLiteral("tmp/script_1.sql"));
    nuvtest::WriteFile(scriptPath, script.toUtf8());
    // Needed before the start below, which gives the program by its bare name and leaves finding
    // it to the search path.
    nuvtest::PutXeBinOnPath(xe);
    QProcess p;
    p.start(QStringLiteral("sqlplus.exe"), {QStringLiteral("/nolog"), QStringLiteral("@") + scriptPath});
    ASSERT_TRUE(p.waitForStarted(10000));
    // Ends the program's standard input, so it cannot sit waiting for more commands once the
    // script is done.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(out.contains(QLatin1String("Connected."))) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("Database mounted."))) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("Database altered."))) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("Database opened."))) << out.toStdString();
    // The exit code does not settle this: SQL*Plus by default ends with 0 even after a failed
    // statement, so the output is searched as well.
    EXPECT_FALSE(out.contains(QLatin1String("ERROR"))) << out.toStdString();

    auto s = Logon();
    EXPECT_EQ(setting(*s, "PROGRAM_VERSION_DEMO"), QStringLiteral("1.0.0.1"));
    // The view must give the new path, which shows that the rename was recorded and outlived the
    // shutdown and startup at the script's end.
    EXPECT_EQ(Value(*s, QStringLiteral("select name from sys.v_$datafile where name like '%USERS.DBF'")), QVariant(newPath));
    EXPECT_FALSE(QFile::exists(oldPath)); // nothing was made at the old place
}

TEST_F(Files, RenameOfAFileTheControlFileDoesNotNameFails)
{
    // The target is the real USERS.DBF; it is the source, NOSUCH.DBF, that the database does not
    // know. The script goes on after the failed rename and opens the database, which the logon
    // below relies on.
    const QString script = QStringLiteral("connect sys/%1 as sysdba\nshutdown immediate\nstartup mount\n"
                                          "ALTER DATABASE RENAME FILE '%2' to '%3'\n/\nalter database open\n/\nexit\n")
                               .arg(xe.SysPassword, xe.DataDir + QStringLiteral("/NOSUCH.DBF"), xe.DataDir + QStringLiteral("/USERS.DBF"));
    const QString scriptPath = Path(QStringLiteral("tmp/rename.sql"));
    nuvtest::WriteFile(scriptPath, script.toUtf8());
    const nuvtest::XeToolRun r = nuvtest::RunXeTool(xe, QStringLiteral("sqlplus.exe"), {QStringLiteral("/nolog"), QStringLiteral("@") + scriptPath});
    // Two errors are expected together: ORA-01511 says that renaming failed, ORA-01516 gives the
    // cause, a file that is not known.
    EXPECT_TRUE(r.Output.contains(QLatin1String("ORA-01511"))) << r.Output.toStdString();
    EXPECT_TRUE(r.Output.contains(QLatin1String("ORA-01516"))) << r.Output.toStdString();
    EXPECT_EQ(ErrorCode([&] { Logon(); }), 0); // opened again with the old file
    // SQL*Plus without a script reads its standard input and ends there.
    EXPECT_EQ(nuvtest::RunXeTool(xe, QStringLiteral("sqlplus.exe"), {QStringLiteral("/nolog"), QStringLiteral("exit")}).ExitCode, 0);
}
