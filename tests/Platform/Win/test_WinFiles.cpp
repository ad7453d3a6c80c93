/*
 * Exercises file functions that accept Windows-style paths on a case-sensitive file system. Most
 * tests build a small tree below Dir(), address it with the wrong case or with backslashes, and
 * then check the real spelling on disk. Others cover copying under a file size limit, registered
 * drive roots, temporary folder lookup, free space, and the format of generated identifiers and
 * the computer name.
 */
#include "Platform/Win/WinFiles.h"

#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <sys/resource.h>

using namespace Win;

namespace {

class WinFilesTest : public nuvtest::NuvTest {
protected:
    void SetUp() override
    {
        NuvTest::SetUp();
        // Dir()/Data/Sub/File.TXT and Dir()/Data/other.bin
        nuvtest::WriteFile(Path("Data/Sub/File.TXT"), "x");
        nuvtest::WriteFile(Path("Data/other.bin"), "12345");
    }
};

struct ResolveCase {
    const char *given;     // below Dir()
    const char *expected;  // below Dir()
};

// Combines the file tree of the fixture with a table parameter, so each row starts from a newly
// written tree.
class ResolveTest : public WinFilesTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTest, MatchesComponentsIgnoringCase)
{
    const ResolveCase c = GetParam();
    EXPECT_EQ(ResolvePath(Dir() + QLatin1Char('/') + QString::fromUtf8(c.given)),
              Dir() + QLatin1Char('/') + QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveTest,
    ::testing::Values(ResolveCase{"Data/Sub/File.TXT", "Data/Sub/File.TXT"},
                      ResolveCase{"data/sub/file.txt", "Data/Sub/File.TXT"},
                      ResolveCase{"DATA\\SUB\\FILE.txt", "Data/Sub/File.TXT"},
                      ResolveCase{"data//./sub/../Sub/file.txt", "Data/Sub/File.TXT"},
                      // parts that do not exist keep the given spelling
                      ResolveCase{"data/sub/New/Deeper.txt", "Data/Sub/New/Deeper.txt"},
                      ResolveCase{"data/Missing/sub", "Data/Missing/sub"},
                      ResolveCase{"DATA/OTHER.BIN", "Data/other.bin"}));

TEST_F(WinFilesTest, ExactSpellingWinsOverCaseInsensitiveMatch)
{
    // Now two files differ only in case. A search that took the first match ignoring case could
    // return either one, so the exact name has to be tried first, even below folders that were
    // matched without case.
    nuvtest::WriteFile(Path("Data/Sub/file.txt"), "y");
    EXPECT_EQ(ResolvePath(Path("data/sub/file.txt")), Path("Data/Sub/file.txt"));
    EXPECT_EQ(ResolvePath(Path("data/sub/File.TXT")), Path("Data/Sub/File.TXT"));
}

TEST_F(WinFilesTest, ExistenceTestsResolveFirst)
{
    EXPECT_TRUE(FileExists(Path("DATA/sub/FILE.TXT")));
    EXPECT_FALSE(FileExists(Path("data/sub")));
    EXPECT_TRUE(DirectoryExists(Path("data\\SUB")));
    EXPECT_FALSE(DirectoryExists(Path("data/sub/file.txt")));
    EXPECT_FALSE(FileExists(QString()));
    EXPECT_EQ(FileSize(Path("data/OTHER.bin")), 5u);
    EXPECT_EQ(FileSize(Path("data/none.bin")), 0u);
    // Zero stands for a missing file and for a folder as well as an empty file, so a caller cannot
    // use the size to test for existence.
    EXPECT_EQ(FileSize(Path("data")), 0u);
}

TEST_F(WinFilesTest, ForceDirectoriesReusesExistingPartsAndKeepsNewSpelling)
{
    ASSERT_TRUE(ForceDirectories(Path("DATA/SUB/NewOne/Two")));
    EXPECT_TRUE(QFileInfo(Path("Data/Sub/NewOne/Two")).isDir());
    // A plain mkdir of the given path would have made a second tree named DATA beside Data.
    EXPECT_FALSE(QFileInfo::exists(Path("DATA")));
}

TEST_F(WinFilesTest, CopyAndDeleteWorkOnResolvedNames)
{
    ASSERT_TRUE(CopyFile(Path("data/OTHER.BIN"), Path("data/sub/Copy.bin")));
    EXPECT_EQ(nuvtest::ReadFile(Path("Data/Sub/Copy.bin")), "12345");
    // The target resolves to the existing Copy.bin, so with overwriting off the copy is refused
    // although the spelling differs.
    EXPECT_FALSE(CopyFile(Path("data/other.bin"), Path("data/sub/copy.BIN"), false));
    EXPECT_TRUE(CopyFile(Path("data/sub/file.txt"), Path("data/sub/copy.BIN"), true));
    // Overwriting went into the existing file under its old name; no copy.BIN was made beside it.
    EXPECT_EQ(nuvtest::ReadFile(Path("Data/Sub/Copy.bin")), "x");
    EXPECT_TRUE(DeleteFile(Path("DATA/SUB/COPY.BIN")));
    EXPECT_FALSE(QFileInfo::exists(Path("Data/Sub/Copy.bin")));
}

TEST_F(WinFilesTest, ACopyThatFailsLeavesTheOldTargetAsItWas)
{
    // Four times the limit set below, so the copy is bound to fail partway and not at the start.
    nuvtest::WriteFile(Path("data/big.bin"), QByteArray(256 * 1024, 'b'));
    nuvtest::WriteFile(Path("data/target.bin"), "old contents");
    // Writes beyond 64 KiB fail (EFBIG) for this process while the limit holds.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ would end the test program. With the signal ignored, the write
    // returns an error that CopyFile can report.
    const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, which lets an ordinary user raise the
    // soft one again afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool copied = CopyFile(Path("data/big.bin"), Path("data/target.bin"), true);
    // Limit and handler are put back before the checks, since both apply to the whole process and
    // would affect later writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(copied);
    EXPECT_EQ(nuvtest::ReadFile(Path("data/target.bin")), "old contents");
    // Hidden files are listed too, so a leftover partial file with "target" in its name would show
    // up.
    EXPECT_EQ(QDir(Path("data")).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("target")),
              QStringList{QStringLiteral("target.bin")});
    // Without the limit the same copy goes through and keeps the source's mode.
    QFile::setPermissions(Path("data/big.bin"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(CopyFile(Path("data/big.bin"), Path("data/target.bin"), true));
    EXPECT_EQ(nuvtest::ReadFile(Path("data/target.bin")), QByteArray(256 * 1024, 'b'));
    // The mask drops the owner bits (0xF000) and keeps those of user, group and others. Equality
    // therefore also shows that group and others got no access.
    EXPECT_EQ(QFile::permissions(Path("data/target.bin")) & 0x0FFF,
              QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(WinFilesTest, ReadOnlyFollowsPermissionBitsEvenForRoot)
{
    // The answer has to come from the permission bits, because root may be able to write to a file
    // that has no write bit.
    EXPECT_FALSE(IsReadOnly(Path("data/other.bin")));
    ASSERT_TRUE(SetReadOnly(Path("data/other.bin"), true));
    EXPECT_TRUE(IsReadOnly(Path("DATA/other.bin")));
    ASSERT_TRUE(SetReadOnly(Path("data/other.bin"), false));
    EXPECT_FALSE(IsReadOnly(Path("data/other.bin")));
    // A missing file counts as not read-only, so false does not mean that the file exists.
    EXPECT_FALSE(IsReadOnly(Path("data/missing")));
}

TEST_F(WinFilesTest, DriveOfAPathIsTheLongestRegisteredRoot)
{
    const QString outer = Path("Drives/C");
    const QString inner = Path("Drives/C/Mounted/D");
    ASSERT_TRUE(ForceDirectories(inner));
    ASSERT_TRUE(RegisterDriveRoot(outer));
    ASSERT_TRUE(RegisterDriveRoot(inner + QLatin1Char('/')));
    ASSERT_TRUE(RegisterDriveRoot(outer));  // twice changes nothing
    // The repeated root appears once, and the trailing slash given with the inner root is gone.
    EXPECT_EQ(DriveRoots(), (QStringList{outer, inner}));

    EXPECT_EQ(ExtractFileDrive(outer + "/oraclexe/app"), outer);
    EXPECT_EQ(ExtractFileDrive(outer), outer);
    EXPECT_EQ(ExtractFileDrive(inner + "/x/y.dbf"), inner);
    // The nested root lies inside the outer one, so both match; the longer one wins, and the
    // result has the registered spelling.
    EXPECT_EQ(ExtractFileDrive(Path("drives/c/mounted/d/Z")), inner);
    // This path leaves the inner root at Mounted, before D, so only the outer root contains it.
    EXPECT_EQ(ExtractFileDrive(Path("Drives\\C\\Mounted\\file")), outer);
    // A root is a whole folder, not a prefix of a name.
    EXPECT_EQ(ExtractFileDrive(Path("Drives/CC/file")), QStringLiteral("/"));
    EXPECT_EQ(ExtractFileDrive(QStringLiteral("/usr/bin")), QStringLiteral("/"));
    // An empty path has no drive at all and does not fall back to "/".
    EXPECT_EQ(ExtractFileDrive(QString()), QString());

    EXPECT_TRUE(UnregisterDriveRoot(inner));
    EXPECT_FALSE(UnregisterDriveRoot(inner));
    // With the inner root gone, the same path belongs to the next root that encloses it.
    EXPECT_EQ(ExtractFileDrive(inner + "/x"), outer);
}

TEST_F(WinFilesTest, DriveSeparators)
{
    EXPECT_EQ(IncludeTrailingSeparator(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(IncludeTrailingSeparator(QStringLiteral("/a/b")), QStringLiteral("/a/b/"));
    // A trailing backslash is replaced and not followed by a second separator.
    EXPECT_EQ(IncludeTrailingSeparator(QStringLiteral("/a/b\\")), QStringLiteral("/a/b/"));
    EXPECT_EQ(ExcludeTrailingSeparator(QStringLiteral("/a/b//")), QStringLiteral("/a/b"));
    // Removing the separator here would turn the root folder into an empty path.
    EXPECT_EQ(ExcludeTrailingSeparator(QStringLiteral("/")), QStringLiteral("/"));
}

TEST_F(WinFilesTest, FreeSpaceOfMissingPathIsThatOfItsVolume)
{
    EXPECT_GT(DiskFreeBytes(Dir()), 0u);
    // None of these folders exist, so the figure has to come from a parent that does.
    EXPECT_GT(DiskFreeBytes(Path("not/yet/there")), 0u);
    EXPECT_EQ(DiskFreeBytes(QString()), 0u);
}

TEST_F(WinFilesTest, TempFallsBackFromTempToTmpdirToTmp)
{
    // The trailing slash must be dropped from the result. Neither t1 nor t2 is created here, so
    // the lookup cannot depend on the folder being there.
    qputenv("TEMP", QFile::encodeName(Path("t1") + "/"));
    qputenv("TMPDIR", QFile::encodeName(Path("t2")));
    EXPECT_EQ(TempDir(), Path("t1"));
    qunsetenv("TEMP");
    EXPECT_EQ(TempDir(), Path("t2"));
    qunsetenv("TMPDIR");
    EXPECT_EQ(TempDir(), QStringLiteral("/tmp"));
}

TEST(WinIds, GuidsAreUpperCaseInBraces)
{
    const QString a = NewGuidString();
    // 32 hex digits, 4 hyphens and 2 braces make 38.
    EXPECT_EQ(a.size(), 38);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                    .match(a)
                    .hasMatch())
        << a.toStdString();
    EXPECT_NE(a, NewGuidString());
}

TEST(WinIds, ComputerNameIsNetbiosLike)
{
    const QString name = LocalComputerName();
    EXPECT_FALSE(name.isEmpty());
    // NetBIOS names hold at most 15 characters, so a longer host name has to be shortened.
    EXPECT_LE(name.size(), 15);
    EXPECT_EQ(name, name.toUpper());
    // A dot would mean that the domain part of the host name was kept.
    EXPECT_FALSE(name.contains(QLatin1Char('.')));
}

} // namespace
