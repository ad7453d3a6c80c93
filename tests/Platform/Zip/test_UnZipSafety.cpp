// Unpacking must never write outside the destination folder, nor more data
// than an entry declares.
#include "Platform/Zip/VCLUnZip.h"
#include "tests/Platform/Zip/ZipTestTools.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFileInfo>

#include "Platform/Win/WinFiles.h"
#include <limits>

using namespace ziptest;

namespace {

// One skip report as the component raised it. Tests check the count of these, then the reason and
// name of each.
struct Skip {
    TSkipReason reason;
    QString name;
};

// Holds the component together with whatever its events report. GoogleTest builds a new fixture
// object for each test, so the lists start empty, but they only grow after that: a test that runs
// several operations has to clear them in between.
class UnZipSafety : public nuvtest::NuvTest {
protected:
    // Unpacks everything of archive into Dir()/dest/inner with recreated
    // folders, collecting the skip reports.
    int UnpackAll(const QString &archive)
    {
        zip.SetZipName(archive);
        // The destination lies two levels below Dir() and is not created here. A climbing name
        // such as "../../evil.txt" would therefore land in Dir() itself, where FilesBelow(Dir())
        // can still see it.
        zip.SetDestDir(Path("dest/inner"));
        zip.SetDoAll(true);
        zip.SetRecreateDirs(true);
        // Existing files are replaced. NamesResolveIgnoringCaseAgainstWhatIsThere depends on this
        // to see its old file overwritten.
        zip.SetOverwriteMode(omAlways);
        zip.OnSkippingFile = [this](TVCLUnZip &, TSkipReason reason, const QString &name, int) {
            skips.push_back({reason, name});
        };
        zip.OnBadCRC = [this](TVCLUnZip &, const QString &name, int) { badCrc << name; };
        // The result counts files only: SafeArchiveUnpacksBelowTheDestination packs two files and
        // a folder entry and expects 2.
        return zip.UnZip();
    }

    TVCLUnZip zip;
    std::vector<Skip> skips;
    QStringList badCrc;
};

// The two spellings differ because the component shows names with backslashes: "a/../../evil.txt"
// in the archive is reported as "a\..\..\evil.txt".
struct HostileName {
    const char *stored;   // the name inside the archive
    const char *reported; // as the component shows it
};

// GoogleTest finds this by argument-dependent lookup when it prints a test parameter, so it must
// stay in the same namespace as HostileName. Without it a failure would show the raw bytes of the
// two pointers.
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
    // Two of the three entries are harmless, yet the count is 0: one unsafe name refuses the whole
    // archive, not just its own entry.
    EXPECT_EQ(UnpackAll(Path("hostile.zip")), 0);

    // Only the offending entry is reported. The assertion stops the test here if the list is
    // empty, since the next lines index into it.
    ASSERT_EQ(skips.size(), 1u);
    EXPECT_EQ(skips[0].reason, srUnsafeName);
    EXPECT_EQ(skips[0].name, QString::fromLatin1(h.reported));
    // Even the top folder must be missing, which shows that the names are checked before any
    // folder is created.
    EXPECT_FALSE(QFileInfo::exists(Path("dest"))) << "something was written";
    EXPECT_EQ(FilesBelow(Dir()), QStringList{"hostile.zip"});
}

// The rows cover climbing with either slash, rooted paths and drive letters, also in the middle of
// a name. "a/../../evil.txt" goes one level down and two up, so it ends one level above the
// destination although it starts harmlessly.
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
    // What counts is where the path leads, not whether it contains dots. "a/b/../../../x" goes two
    // down and three up and is unsafe, while "..a/b.." merely has dots inside longer names and is
    // safe. "a/.." stays within the destination but names the destination itself, so it is refused
    // as well.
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
    // In 0120777 the part 0120000 is the Unix file type of a symbolic link and 0777 its
    // permissions. The entry's content, "/etc/passwd", is then the link's target.
    WriteRawArchive(Path("link.zip"), {{"ok.txt", "ok"}, {"passwd", "/etc/passwd", false, 0120777}});
    EXPECT_EQ(UnpackAll(Path("link.zip")), 0);
    ASSERT_EQ(skips.size(), 1u);
    // The name "passwd" is harmless; the refusal comes from the file type in the attributes but
    // uses the same reason as a bad name.
    EXPECT_EQ(skips[0].reason, srUnsafeName);
    EXPECT_EQ(skips[0].name, "passwd");
    EXPECT_FALSE(QFileInfo::exists(Path("dest")));
}

TEST_F(UnZipSafety, SafeArchiveUnpacksBelowTheDestination)
{
    // The folder entry uses a slash and the file below it backslashes. Both must lead to the same
    // folder "a" on disk.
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
    // Equal bytes deflate to very little, so in the deflated run a small entry expands to 200000
    // bytes against a declared 100.
    const QByteArray data(200000, 'z');
    WriteRawArchive(Path("lie.zip"), {{"big.bin", data, stored}});
    QByteArray bytes = nuvtest::ReadFile(Path("lie.zip"));
    // Only the sizes change. The stored CRC still belongs to all 200000 bytes, so the first 100
    // alone cannot match it.
    PatchUncompressedSizes(bytes, 100);
    nuvtest::WriteFile(Path("lie.zip"), bytes);

    EXPECT_EQ(UnpackAll(Path("lie.zip")), 0);
    EXPECT_EQ(badCrc, QStringList{"big.bin"});
    // Output that was begun must be gone as well: the file may not remain cut at 100 bytes.
    EXPECT_FALSE(QFileInfo::exists(Path("dest/inner/big.bin")));
    EXPECT_TRUE(FilesBelow(Path("dest")).isEmpty()) << FilesBelow(Path("dest")).join(", ").toStdString();

    // The size shown is the one the directory declares, not the one found while reading.
    EXPECT_EQ(zip.UnCompressedSize(0), 100);
    EXPECT_THROW(zip.UnZipToBufferByIndex(0), EZipBadCRC);
    // A stream cannot be taken back: it must never get more than declared.
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    EXPECT_THROW(zip.UnZipToStreamByIndex(stream, 0), EZipBadCRC);
    EXPECT_LE(stream.size(), 100);
    // The calls above have already reported this entry. Clearing the list makes the next check
    // count what TestZip reports by itself.
    badCrc.clear();
    EXPECT_FALSE(zip.TestZip());
    EXPECT_EQ(badCrc, QStringList{"big.bin"});
}

// Bool() runs the test with false and then true, that is, first deflated and then stored.
INSTANTIATE_TEST_SUITE_P(StoredAndDeflated, LyingSize, ::testing::Bool());

// The guard against data shorter than the directory declares: a deflated
// entry whose data ends early must fail everywhere it is read.
TEST_F(UnZipSafety, DataShorterThanDeclaredFailsEverywhere)
{
    // Noise hardly compresses, so there is a long run of real data, 200000 bytes, before the entry
    // ends short of the declared 300000.
    WriteRawArchive(Path("short.zip"), {{"short.bin", NoiseBytes(200000, 7)}});
    QByteArray bytes = nuvtest::ReadFile(Path("short.zip"));
    PatchUncompressedSizes(bytes, 300000);
    nuvtest::WriteFile(Path("short.zip"), bytes);

    EXPECT_EQ(UnpackAll(Path("short.zip")), 0);
    EXPECT_EQ(badCrc, QStringList{"short.bin"});
    EXPECT_TRUE(FilesBelow(Path("dest")).isEmpty()) << FilesBelow(Path("dest")).join(", ").toStdString();
    EXPECT_EQ(zip.UnCompressedSize(0), 300000);
    EXPECT_THROW(zip.UnZipToBufferByIndex(0), EZipBadCRC);
    badCrc.clear();
    EXPECT_FALSE(zip.TestZip());
    EXPECT_EQ(badCrc, QStringList{"short.bin"});
}

// ZIP64 lets an archive of a few hundred bytes declare up to 2^64-1 bytes.
TEST_F(UnZipSafety, HugeDeclaredSizesAreRefusedBeforeAnythingIsWritten)
{
    const qint64 maxSize = std::numeric_limits<qint64>::max();
    // The values are 2^63-1, the largest signed size; 2^64-1, which would turn into -1 if simply
    // read as signed; and 2^50, one pebibyte, which fits a signed number easily but not an
    // ordinary volume.
    for (const quint64 declared : {quint64(maxSize), ~quint64(0), quint64(1) << 50}) {
        SCOPED_TRACE(declared);
        // All three rounds share one fixture, so reports and files of the round before must go
        // first.
        skips.clear();
        badCrc.clear();
        QDir(Path("dest")).removeRecursively();
        // "small.txt" declares its true 5 bytes, so only the second entry lies.
        nuvtest::WriteFile(Path("huge.zip"), Zip64Archive({{"small.txt", "small", 5}, {"huge.bin", NoiseBytes(1000, 3), declared}}));
        QList<int> totals;
        // The handler refers to a list local to this round, which is why it is removed at the end
        // of the loop body.
        zip.OnTotalPercentDone = [&](TVCLUnZip &, int percent) { totals << percent; };

        // Unpacking to a folder: the declared total does not fit the
        // volume, so not even the small file is written.
        EXPECT_EQ(UnpackAll(Path("huge.zip")), 0);
        EXPECT_TRUE(FilesBelow(Path("dest")).isEmpty()) << FilesBelow(Path("dest")).join(", ").toStdString();
        // Both entries are reported, the small one too, because the space check covers the total
        // of the run.
        ASSERT_EQ(skips.size(), 2u);
        EXPECT_EQ(skips[0].reason, srDiskFull);
        EXPECT_EQ(skips[1].name, QStringLiteral("huge.bin"));
        // Sizes beyond the signed range are held at 2^63-1: 2^64-1 reads as 2^63-1, while 2^50
        // comes back unchanged.
        EXPECT_EQ(zip.UnCompressedSize(1), qint64(std::min<quint64>(declared, quint64(maxSize))));

        skips.clear();
        EXPECT_FALSE(zip.UnZipToFileByIndex(1, Path("one/huge.bin")));
        ASSERT_EQ(skips.size(), 1u);
        EXPECT_EQ(skips[0].reason, srDiskFull);
        EXPECT_FALSE(QFileInfo::exists(Path("one/huge.bin")));

        // Memory: above the documented limit, refused before reading.
        try {
            zip.UnZipToBufferByIndex(1);
            ADD_FAILURE() << "unpacked to memory";
        } catch (const EZipError &e) {
            // The text tells the refusal for size from other errors of the same type.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("завеликий для пам'яті"))) << e.Message().toStdString();
        }
        // The limit applies to the single entry asked for, so its neighbour can still be read from
        // the same archive.
        EXPECT_EQ(zip.UnZipToBufferByIndex(0), QByteArray("small"));

        // The test reads what is there and finds the entry short; progress
        // stays within 0..100 and never goes back.
        totals.clear();
        EXPECT_FALSE(zip.TestZip());
        EXPECT_EQ(badCrc, QStringList{"huge.bin"});
        // last() must not be called on an empty list, hence an assertion that ends the test.
        ASSERT_FALSE(totals.isEmpty());
        EXPECT_EQ(totals.last(), 100);
        for (qsizetype k = 0; k < totals.size(); ++k) {
            EXPECT_GE(totals[k], 0);
            EXPECT_LE(totals[k], 100);
            if (k > 0) {
                EXPECT_GE(totals[k], totals[k - 1]);
            }
        }
        zip.OnTotalPercentDone = nullptr;
    }
}

TEST_F(UnZipSafety, MemoryUnpackingStopsAtTheDocumentedLimit)
{
    WriteRawArchive(Path("big.zip"), {{"at-limit.bin", "x"}, {"above.bin", "y"}});
    // Each entry really holds one byte. The patch below rewrites both to declare 268435457, one
    // more than the limit, which still fits the 32-bit field.
    QByteArray bytes = nuvtest::ReadFile(Path("big.zip"));
    // Declared sizes only: the limit is checked before a byte is read.
    PatchUncompressedSizes(bytes, quint32(MaxUnZipToMemory + 1));
    nuvtest::WriteFile(Path("big.zip"), bytes);
    zip.SetZipName(Path("big.zip"));
    try {
        zip.UnZipToBufferByIndex(1);
        ADD_FAILURE() << "unpacked to memory";
    } catch (const EZipBadCRC &) {
        ADD_FAILURE() << "read the data before checking the limit";
    } catch (const EZipError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("завеликий для пам'яті"))) << e.Message().toStdString();
    }
    // Pins the limit itself at 268435456 bytes, so changing the constant fails here.
    EXPECT_EQ(MaxUnZipToMemory, qint64(256) << 20);
}

TEST_F(UnZipSafety, StoredModesNeverExceedTheUmask)
{
    // With a umask of 0 the stored modes would pass through whole and the checks below would prove
    // nothing.
    ASSERT_NE(Win::CurrentUmask() & 0022, 0u) << "the test needs a umask that takes group or other write away";
    // 0100000 marks a regular file and the last three digits are the permissions. Under a umask of
    // 022, 0666 may become at most 0644 and 0777 at most 0755.
    WriteRawArchive(Path("modes.zip"), {{"rw-all.txt", "a", false, 0100666}, {"rwx-all.sh", "b", false, 0100777},
                                        {"owner.txt", "c", false, 0100600}});
    zip.SetRetainAttributes(true);
    EXPECT_EQ(UnpackAll(Path("modes.zip")), 3);
    for (const char *name : {"rw-all.txt", "rwx-all.sh"}) {
        const QFileDevice::Permissions p = QFileInfo(Path(QStringLiteral("dest/inner/") + QLatin1String(name))).permissions();
        // Applying the umask once more changes nothing only if no bit beyond it was set.
        EXPECT_EQ(p, Win::WithinUmask(p)) << name;
        EXPECT_FALSE(p & QFileDevice::WriteOther) << name;
        EXPECT_TRUE(p & QFileDevice::ReadOwner) << name;
    }
    EXPECT_TRUE(QFileInfo(Path("dest/inner/rwx-all.sh")).permissions() & QFileDevice::ExeOwner);
    // Fewer bits than the umask allows stay fewer.
    EXPECT_FALSE(QFileInfo(Path("dest/inner/owner.txt")).permissions() & QFileDevice::ReadOther);
}

TEST_F(UnZipSafety, NamesResolveIgnoringCaseAgainstWhatIsThere)
{
    // The existing folder and file differ from the archive's names in case only. On a
    // case-sensitive file system a plain path lookup would miss them and create second copies.
    nuvtest::WriteFile(Path("dest/inner/Upd1.0.0.2/A.sql"), "old");
    // The first two entries must find what was on disk before, and "OTHER/y.txt" must find the
    // folder "Other" that this same run created one entry earlier.
    WriteRawArchive(Path("case.zip"), {{"upd1.0.0.2/a.SQL", "new"}, {"UPD1.0.0.2/b.sql", "b"}, {"Other/x.txt", "x"},
                                       {"OTHER/y.txt", "y"}});
    EXPECT_EQ(UnpackAll(Path("case.zip")), 4);
    // The spelling that was there first wins, for the prepared folder and file as for "Other".
    EXPECT_EQ(FilesBelow(Path("dest")),
              (QStringList{"inner/Other/x.txt", "inner/Other/y.txt", "inner/Upd1.0.0.2/A.sql", "inner/Upd1.0.0.2/b.sql"}));
    EXPECT_EQ(nuvtest::ReadFile(Path("dest/inner/Upd1.0.0.2/A.sql")), "new");
}

} // namespace
