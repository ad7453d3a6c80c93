// The database file inventory: read from a running stand-in instance, and
// built from given values.
#include "SharedCode6/Class/cDBInformation.h"

#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "tests/SharedCode6/BackupTools.h"
#include "tests/support/XeTestInstance.h"

#include <QDir>
#include <QFileInfo>

using nuvtest::NuvTest;
using nuvtest::XeTest;

namespace {

// Uses the plain instance fixture, since an inventory needs only parameters and a session, not a
// progress window or connection manager.
class LiveInventory : public XeTest {};

TEST_F(LiveInventory, ListsEveryFileOfTheInstanceWithItsKind)
{
    backuptest::Params params;
    TOracleSession session;
    session.SetLogonUsername(xe.User);
    session.SetLogonPassword(xe.Password);
    // The logon has to come first, because the constructor below reads the instance at once and
    // refuses a closed session.
    session.LogOn();
    TcLiveDBInformation info(&params, &session);

    // The constructor takes all it needs and then logs the session off. The values checked below
    // are therefore stored ones and need no connection.
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(info.DBName, QStringLiteral("XE"));
    EXPECT_TRUE(info.IsExpress);
    EXPECT_EQ(info.ServerVersion, QStringLiteral("10.2.0.1.0"));
    // The name depends on the machine the test runs on, so only its presence can be checked.
    EXPECT_FALSE(info.HostName.isEmpty());
    // The home query lower-cases the home.
    EXPECT_EQ(info.OracleHome, QFileInfo(xe.OracleHome).absoluteFilePath().toLower());
    // The two lists describe the same files, one as map entries and one as full paths, so they
    // must have equal length.
    ASSERT_EQ(info.FileMap.size(), info.FilePaths.size());

    const QString dataDir = QFileInfo(xe.DataDir).absoluteFilePath();
    // An entry reads NAME=folder,kind. Kind 0 is a data file, 1 a redo log, 2 a control file, 3 a
    // temporary file and 4 a parameter file; a SYSTEM.DBF in /x/XE becomes "SYSTEM.DBF=/x/XE,0".
    EXPECT_TRUE(info.FileMap.contains(QStringLiteral("SYSTEM.DBF=%1,0").arg(dataDir)));
    EXPECT_TRUE(info.FileMap.contains(QStringLiteral("CONTROL.DBF=%1,2").arg(dataDir)));
    EXPECT_TRUE(info.FileMap.contains(QStringLiteral("TEMP.DBF=%1,3").arg(dataDir)));
    int redo = 0;
    // Each comparison adds 0 or 1, so the sum is the number of redo logs, whatever they are
    // called.
    for (const QString &e : info.FileMap)
        redo += e.endsWith(QStringLiteral(",1"));
    EXPECT_EQ(redo, 2);
    // Kind 4: init, password and server parameter file, folders with a
    // trailing separator.
    const QString home = info.OracleHome;
    EXPECT_TRUE(info.FileMap.contains(QStringLiteral("initXE.ora=%1/database/,4").arg(home)));
    EXPECT_TRUE(info.FileMap.contains(QStringLiteral("PWDXE.ora=%1/database/,4").arg(home)));
    // This path comes from the instance's own spfile parameter and keeps its letter case, while
    // the two above are built from the lower-cased home. That is why the home is taken from xe
    // here.
    EXPECT_TRUE(info.FileMap.contains(QStringLiteral("spfileXE.ora=%1/DBS/,4").arg(QFileInfo(xe.OracleHome).absoluteFilePath())));
    // Every listed file is there (letter case aside).
    for (const QString &path : info.FilePaths)
        EXPECT_TRUE(Win::FileExists(Win::ResolvePath(path))) << path.toStdString();
}

TEST_F(LiveInventory, NeedsAConnectedSession)
{
    backuptest::Params params;
    TOracleSession session;
    // This session was never logged on. The constructor must fail at once instead of leaving an
    // inventory without files.
    EXPECT_THROW(TcLiveDBInformation(&params, &session), EAssertionFailed);
}

// Works on given values and temporary files, so no instance is started.
class StaticInventory : public NuvTest {};

TEST_F(StaticInventory, EmptyHomeStillListsThePasswordFile)
{
    backuptest::Params params;
    TcStaticDBInformation info(&params, QStringLiteral("XE"), QStringLiteral("x"), QStringLiteral("10.2.0.1.0"),
                               QStringLiteral("host"), true, {QStringLiteral("SYSTEM.DBF=/data/XE,0")});
    // The home is cleared only after construction, and the paths below follow it: they are put
    // together from the current field at each call. With an empty home, "/database/init", "XE" and
    // ".ora" are all that is left.
    info.OracleHome.clear();
    EXPECT_EQ(info.InitFilePath(), QStringLiteral("/database/initXE.ora"));
    EXPECT_EQ(info.PwdFilePath(), QStringLiteral("/database/PWDXE.ora"));
    // The constructor has already filled both lists. They are emptied together, so that what
    // follows shows only what AddParameterFiles adds and the lists still match.
    info.FileMap.clear();
    info.FilePaths.clear();
    info.AddParameterFiles();
    // Of the three parameter files only the password file gets an entry here; the init file and
    // the server parameter file are left out.
    EXPECT_EQ(info.FileMap, QStringList{QStringLiteral("PWDXE.ora=/database/,4")});
    EXPECT_EQ(info.FilePaths, QStringList{QStringLiteral("/database/PWDXE.ora")});
}

TEST_F(StaticInventory, BuildsPathsFromTheMapAndAddsTheParameterFilesThatExist)
{
    const QString home = Path("home");
    // Written below DATABASE, yet expected below as "/database/": the search ignores letter case,
    // but the list keeps the spelling that the code builds.
    nuvtest::WriteFile(home + QStringLiteral("/DATABASE/PWDXE.ora"), "pwd");
    nuvtest::WriteFile(home + QStringLiteral("/dbs/spfileXE.ora"), "sp");
    backuptest::Params params;
    // The spaces around the first folder are deliberate. They must be trimmed, so that " /data/XE
    // " and SYSTEM.DBF give /data/XE/SYSTEM.DBF. No file is written to the two folders of the map:
    // its entries are taken as given.
    TcStaticDBInformation info(&params, QStringLiteral("XE"), home, QStringLiteral("10.2.0.1.0"),
                               QStringLiteral("host"), true,
                               {QStringLiteral("SYSTEM.DBF= /data/XE ,0"), QStringLiteral("REDO1.LOG=/logs,1")});
    // No init file: no entry for it; the password file in another letter
    // case is found.
    EXPECT_EQ(info.FilePaths, (QStringList{QStringLiteral("/data/XE/SYSTEM.DBF"), QStringLiteral("/logs/REDO1.LOG"),
                                           home + QStringLiteral("/database/PWDXE.ora"),
                                           home + QStringLiteral("/dbs/spfileXE.ora")}));
    // The first two entries are the ones passed in, so the comparison starts at index 2. The
    // password file comes before the server parameter file, and both folders end with a separator.
    EXPECT_EQ(info.FileMap.mid(2), (QStringList{QStringLiteral("PWDXE.ora=%1/database/,4").arg(home),
                                                QStringLiteral("spfileXE.ora=%1/dbs/,4").arg(home)}));
}

TEST_F(StaticInventory, RefusesMissingValues)
{
    backuptest::Params params;
    // A valid map, so that a case using it can fail only because of the one value it spoils.
    const QStringList map{QStringLiteral("SYSTEM.DBF=/data,0")};
    // An empty database name is refused; the service and parameter file names are built from it.
    EXPECT_THROW(TcStaticDBInformation(&params, QString(), QStringLiteral("h"), QStringLiteral("v"),
                                       QStringLiteral("host"), true, map), EAssertionFailed);
    // An inventory without any file is refused.
    EXPECT_THROW(TcStaticDBInformation(&params, QStringLiteral("XE"), QStringLiteral("h"), QStringLiteral("v"),
                                       QStringLiteral("host"), true, {}), EAssertionFailed);
    // An entry without "=" and a folder gives no path to build, so it is refused instead of being
    // skipped.
    EXPECT_THROW(TcStaticDBInformation(&params, QStringLiteral("XE"), QStringLiteral("h"), QStringLiteral("v"),
                                       QStringLiteral("host"), true, {QStringLiteral("SYSTEM.DBF")}),
                 EAssertionFailed);
    // The parameters object is required even when all the values are given.
    EXPECT_THROW(TcStaticDBInformation(nullptr, QStringLiteral("XE"), QStringLiteral("h"), QStringLiteral("v"),
                                       QStringLiteral("host"), true, map), EAssertionFailed);
}

TEST(SameMajorVersion, ComparesTheFirstPartOnly)
{
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"10.2.0.1.0", "10.2.0.3.0", true},
        {"10.2.0.1.0", "10.1.0.5", true},
        {"10.2.0.1.0", "11.1.0.6.0", false},
        {"10", "10.2", true},
        {"9.2", "10.2", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TcParentDBInformation::SameMajorVersion(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.same)
            << c.a << " " << c.b;
}

TEST(FileQuery, JoinsTheFiveSelects)
{
    // The number in the second column becomes the kind after the comma in FileMap, so a changed
    // number would file a path under the wrong kind. The text is compared exactly, including
    // double spaces and CR LF line ends.
    EXPECT_EQ(TcLiveDBInformation::FileQueryText(),
              QStringLiteral("select name, 0 group_file  from sys.v_$datafile\r\nunion all\r\n"
                             "select member, 1 group_file   from sys.v_$logfile\r\nunion all\r\n"
                             "select name, 2 group_file  from sys.v_$controlfile\r\nunion all\r\n"
                             "select name, 3 group_file  from sys.v_$tempfile\r\nunion all\r\n"
                             "select a.value, 4 group_file  from v$parameter2 a where a.name = 'spfile'"));
}

} // namespace
