// Unpacking must never write outside the destination folder, nor more data
// than an entry declares.
#include "Platform/Zip/VCLUnZip.h"
#include "tests/Platform/Zip/ZipTestTools.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFileInfo>

using namespace ziptest;

namespace {

struct Skip {
    TSkipReason reason;
    QString name;
};

class UnZipSafety : public nuvtest::NuvTest {
protected:
    // Unpacks everything of archive into Dir()/dest/inner with recreated
    // folders, collecting the skip reports.
    int UnpackAll(const QString &archive)
    {
        zip.SetZipName(archive);
        zip.SetDestDir(Path("dest/inner"));
        zip.SetDoAll(true);
        zip.SetRecreateDirs(true);
        zip.SetOverwriteMode(omAlways);
        zip.OnSkippingFile = [this](TVCLUnZip &, TSkipReason reason, const QString &name, int) {
            skips.push_back({reason, name});
        };
        zip.OnBadCRC = [this](TVCLUnZip &, const QString &name, int) { badCrc << name; };
        return zip.UnZip();
    }

    TVCLUnZip zip;
    std::vector<Skip> skips;
    QStringList badCrc;
};

struct HostileName {
    const char *stored;   // the name inside the archive
    const char *reported; // as the component shows it
};

void PrintTo(const HostileName &h, std::ostream *os)
{
    *os << h.stored;
}

class HostileNames : public UnZipSafety, public ::testing::WithParamInterface<HostileName> {};

TEST_P(HostileNames, RefusedBeforeAnythingIsWritten)
{
    const HostileName h = GetParam();
    // The harmless entry comes first: it must not be written either.
    WriteRawArchive(Path("hostile.zip"), {{"good.txt", "good"}, {h.stored, "evil"}, {"sub/after.txt", "after"}});
    EXPECT_EQ(UnpackAll(Path("hostile.zip")), 0);

    ASSERT_EQ(skips.size(), 1u);
    EXPECT_EQ(skips[0].reason, srUnsafeName);
    EXPECT_EQ(skips[0].name, QString::fromLatin1(h.reported));
    EXPECT_FALSE(QFileInfo::exists(Path("dest"))) << "something was written";
    EXPECT_EQ(FilesBelow(Dir()), QStringList{"hostile.zip"});
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNames,
                         ::testing::Values(HostileName{"../evil.txt", "..\\evil.txt"},
                                           HostileName{"../../evil.txt", "..\\..\\evil.txt"},
                                           HostileName{"a/../../evil.txt", "a\\..\\..\\evil.txt"},
                                           HostileName{"a\\..\\..\\evil.txt", "a\\..\\..\\evil.txt"},
                                           HostileName{"..", ".."},
                                           HostileName{"/tmp/evil.txt", "\\tmp\\evil.txt"},
                                           HostileName{"\\evil.txt", "\\evil.txt"},
                                           HostileName{"C:\\evil.txt", "C:\\evil.txt"},
                                           HostileName{"C:evil.txt", "C:evil.txt"},
                                           HostileName{"sub/C:/evil.txt", "sub\\C:\\evil.txt"}));

TEST(ZipEntryNames, SafeAndUnsafe)
{
    struct Case {
        const char *name;
        bool safe;
    } cases[] = {
        {"a.txt", true},          {"a/b.txt", true},   {"a\\b\\c.txt", true}, {"a/./b.txt", true},
        {"..a/b..", true},        {"dir/", true},      {"", false},          {"a/..", false},
        {"..\\x", false},         {"/x", false},       {"//server/x", false}, {"D:x", false},
        {"a/b/../../../x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZipEntryNameIsSafe(QString::fromLatin1(c.name)), c.safe) << c.name;
}

TEST_F(UnZipSafety, SymbolicLinkEntryIsRefused)
{
    WriteRawArchive(Path("link.zip"), {{"ok.txt", "ok"}, {"passwd", "/etc/passwd", false, 0120777}});
    EXPECT_EQ(UnpackAll(Path("link.zip")), 0);
    ASSERT_EQ(skips.size(), 1u);
    EXPECT_EQ(skips[0].reason, srUnsafeName);
    EXPECT_EQ(skips[0].name, "passwd");
    EXPECT_FALSE(QFileInfo::exists(Path("dest")));
}

TEST_F(UnZipSafety, SafeArchiveUnpacksBelowTheDestination)
{
    WriteRawArchive(Path("safe.zip"), {{"good.txt", "good"}, {"a/", ""}, {"a\\b\\c.txt", "deep"}});
    EXPECT_EQ(UnpackAll(Path("safe.zip")), 2);
    EXPECT_TRUE(skips.empty());
    EXPECT_EQ(FilesBelow(Path("dest")), (QStringList{"inner/a/b/c.txt", "inner/good.txt"}));
    EXPECT_EQ(nuvtest::ReadFile(Path("dest/inner/a/b/c.txt")), "deep");
}

// An entry whose real data is longer than its directory says (a zip bomb, or
// a damaged archive) must stop at the declared size and count as damaged.
class LyingSize : public UnZipSafety, public ::testing::WithParamInterface<bool> {};

TEST_P(LyingSize, FolderUnpackAndMemoryAndTest)
{
    const bool stored = GetParam();
    const QByteArray data(200000, 'z');
    WriteRawArchive(Path("lie.zip"), {{"big.bin", data, stored}});
    QByteArray bytes = nuvtest::ReadFile(Path("lie.zip"));
    PatchUncompressedSizes(bytes, 100);
    nuvtest::WriteFile(Path("lie.zip"), bytes);

    EXPECT_EQ(UnpackAll(Path("lie.zip")), 0);
    EXPECT_EQ(badCrc, QStringList{"big.bin"});
    EXPECT_FALSE(QFileInfo::exists(Path("dest/inner/big.bin")));
    EXPECT_TRUE(FilesBelow(Path("dest")).isEmpty()) << FilesBelow(Path("dest")).join(", ").toStdString();

    EXPECT_EQ(zip.UnCompressedSize(0), 100);
    EXPECT_THROW(zip.UnZipToBufferByIndex(0), EZipBadCRC);
    // A stream cannot be taken back: it must never get more than declared.
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    EXPECT_THROW(zip.UnZipToStreamByIndex(stream, 0), EZipBadCRC);
    EXPECT_LE(stream.size(), 100);
    badCrc.clear();
    EXPECT_FALSE(zip.TestZip());
    EXPECT_EQ(badCrc, QStringList{"big.bin"});
}

INSTANTIATE_TEST_SUITE_P(StoredAndDeflated, LyingSize, ::testing::Bool());

} // namespace
