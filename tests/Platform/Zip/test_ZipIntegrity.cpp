// Damaged archives, progress and cancelling.
#include "Platform/Zip/VCLZip.h"
#include "tests/Platform/Zip/ZipTestTools.h"
#include "tests/support/TestEnv.h"

#include <QFileInfo>

using namespace ziptest;

namespace {

// Shared by the tests for damage and for progress. The handlers append to the lists below, so a
// test clears them before each operation whose reports it wants to see alone.
class ZipIntegrity : public nuvtest::NuvTest {
protected:
    void InstallHandlers(TVCLUnZip &z)
    {
        z.OnSkippingFile = [this](TVCLUnZip &, TSkipReason r, const QString &name, int) {
            // Reason and name are joined as "number:name", so one string list holds both.
            skipped << QStringLiteral("%1:%2").arg(int(r)).arg(name);
        };
        z.OnBadCRC = [this](TVCLUnZip &, const QString &name, int index) {
            badCrc << name;
            badIndexes.push_back(index);
        };
        z.OnInCompleteZip = [this](TVCLUnZip &, TIncompleteZipMode mode) { modes.push_back(mode); };
    }

    QStringList skipped;
    QStringList badCrc;
    std::vector<int> badIndexes;
    std::vector<TIncompleteZipMode> modes;
};

// One byte of an entry's data flipped: for a stored entry the CRC catches
// it, for a deflated one the CRC or the inflater.
class CorruptedByte : public ZipIntegrity, public ::testing::WithParamInterface<bool> {};

TEST_P(CorruptedByte, FoundByTheTestAndNotUnpacked)
{
    const bool stored = GetParam();
    const QByteArray good = NoiseBytes(3000, 1);
    // Six bytes of marker and 3000 of noise. As noise hardly shrinks, the entry keeps about that
    // length when deflated, and the byte damaged below lies inside its data.
    const QByteArray victim = QByteArray("MARKER") + NoiseBytes(3000, 2);
    WriteRawArchive(Path("c.zip"), {{"good.bin", good, stored}, {"dir/victim.bin", victim, stored}});
    QByteArray bytes = nuvtest::ReadFile(Path("c.zip"));
    // The second local header; its data follows the 30-byte header and name.
    const qsizetype second = bytes.indexOf("PK\x03\x04", 4);
    ASSERT_GT(second, 0);
    // The name has 14 characters, so this is 30 + 14 + 100 = 144 bytes past the header's start.
    const qsizetype data = second + 30 + qsizetype(strlen("dir/victim.bin")) + 100;
    // XOR with 0x20 turns over one bit: the byte is sure to change, while all lengths and offsets
    // in the archive stay valid.
    bytes[data] = char(bytes[data] ^ 0x20);
    nuvtest::WriteFile(Path("c.zip"), bytes);

    TVCLUnZip zip;
    InstallHandlers(zip);
    zip.SetZipName(Path("c.zip"));
    EXPECT_FALSE(zip.TestZip());
    // The entry was stored with a slash; events report it with a backslash.
    EXPECT_EQ(badCrc, QStringList{"dir\\victim.bin"});
    EXPECT_EQ(badIndexes, std::vector<int>{1});
    // The directory is intact, so a damaged entry must not be reported as an incomplete archive.
    EXPECT_TRUE(modes.empty());

    // Damage in one entry does not keep the others from being read.
    EXPECT_EQ(zip.UnZipToBufferByIndex(0), good);
    EXPECT_THROW(zip.UnZipToBufferByIndex(1), EZipBadCRC);

    // The damaged entry leaves an existing file as it was and no partial file.
    nuvtest::WriteFile(Path("out/victim.bin"), "previous");
    badCrc.clear();
    // Recreating folders is not switched on here, so "dir/victim.bin" is aimed at out/victim.bin,
    // exactly the file prepared above.
    zip.SetDestDir(Path("out"));
    zip.SetDoAll(true);
    zip.SetOverwriteMode(omAlways);
    // The damaged entry is not counted, and it does not end the run with an exception as it does
    // when unpacking to memory.
    EXPECT_EQ(zip.UnZip(), 1);
    EXPECT_EQ(badCrc, QStringList{"dir\\victim.bin"});
    // The listing includes hidden files, so a leftover temporary file would show up too.
    EXPECT_EQ(FilesBelow(Path("out")), (QStringList{"good.bin", "victim.bin"}));
    EXPECT_EQ(nuvtest::ReadFile(Path("out/victim.bin")), "previous");
}

INSTANTIATE_TEST_SUITE_P(StoredAndDeflated, CorruptedByte, ::testing::Bool());

TEST_F(ZipIntegrity, UnreadableArchivesAreReportedWithTheirMode)
{
    WriteRawArchive(Path("whole.zip"), {{"a.bin", NoiseBytes(20000, 3)}, {"b.bin", NoiseBytes(20000, 4)}});
    const QByteArray whole = nuvtest::ReadFile(Path("whole.zip"));
    // The directory of a zip stands at its end. The first half loses it but still starts with a
    // local header, which is why this case is taken for a damaged archive and the text file for no
    // archive at all.
    nuvtest::WriteFile(Path("cut.zip"), whole.left(whole.size() / 2));
    nuvtest::WriteFile(Path("text.zip"), "[Main]\r\nnot an archive\r\n");
    nuvtest::WriteFile(Path("empty.zip"), QByteArray());

    struct Case {
        const char *file;
        TIncompleteZipMode mode;
    } cases[] = {{"cut.zip", izAssumeBad}, {"text.zip", izAssumeNotAZip}, {"empty.zip", izAssumeNotAZip}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        modes.clear();
        TVCLUnZip zip;
        InstallHandlers(zip);
        zip.SetZipName(Path(c.file));
        // ReadZip throws and TestZip below returns false for the same file; both must raise the
        // event once with the same mode.
        EXPECT_THROW(zip.ReadZip(), EZipDamaged);
        EXPECT_EQ(modes, std::vector<TIncompleteZipMode>{c.mode});
        modes.clear();
        EXPECT_FALSE(zip.TestZip());
        EXPECT_EQ(modes, std::vector<TIncompleteZipMode>{c.mode});
    }

    // A file that does not exist is checked only for the general error type, and without handlers.
    TVCLUnZip missing;
    missing.SetZipName(Path("missing.zip"));
    EXPECT_THROW(missing.ReadZip(), EZipError);
}

// Large incompressible files, so that every operation passes many percents.
class ZipProgress : public ZipIntegrity {
protected:
    void SetUp() override
    {
        ZipIntegrity::SetUp();
        // Three files of 1 MiB each, with seeds 10 to 12. Being equal in size, each makes up a
        // third of the total, and the cancelling tests rely on that to know which file is under
        // way at a given percent.
        for (int i = 0; i < 3; ++i)
            nuvtest::WriteFile(Path(QStringLiteral("src/f%1.bin").arg(i)), NoiseBytes(1 << 20, quint32(10 + i)));
    }

    // Returns void because GoogleTest's ASSERT macros need that; a failed one leaves only this
    // helper, not the calling test.
    void Pack(const QString &archive)
    {
        TVCLZip zip;
        zip.SetZipName(archive);
        zip.FilesList() = QStringList{Path("src/*.bin")};
        ASSERT_EQ(zip.Zip(), 3);
    }

    void Record(TVCLUnZip &z)
    {
        z.OnTotalPercentDone = [this](TVCLUnZip &, int p) { totals.push_back(p); };
        z.OnFilePercentDone = [this](TVCLUnZip &, int p) {
            // Counting the reports of exactly 100 lets ExpectRunToHundred check that each of the
            // three files reaches it once.
            if (p == 100)
                ++filesDone;
        };
    }

    void ExpectRunToHundred()
    {
        ASSERT_FALSE(totals.empty());
        // Sorted here means that the percent never falls; repeated values are allowed.
        EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
        EXPECT_EQ(totals.front(), 0);
        EXPECT_EQ(totals.back(), 100);
        EXPECT_GT(totals.size(), 10u);
        EXPECT_EQ(filesDone, 3);
    }

    std::vector<int> totals;
    int filesDone = 0;
};

TEST_F(ZipProgress, PackingUnpackingAndTestReachHundred)
{
    TVCLZip zip;
    Record(zip);
    zip.SetZipName(Path("p.zip"));
    zip.FilesList() = QStringList{Path("src/*.bin")};
    EXPECT_EQ(zip.Zip(), 3);
    ExpectRunToHundred();

    // The same object and handlers go on to unpack and test, so the counts must start again or the
    // fall from 100 to 0 would fail the order check.
    totals.clear();
    filesDone = 0;
    zip.SetDestDir(Path("out"));
    zip.SetDoAll(true);
    EXPECT_EQ(zip.UnZip(), 3);
    ExpectRunToHundred();

    totals.clear();
    filesDone = 0;
    EXPECT_TRUE(zip.TestZip());
    ExpectRunToHundred();
}

TEST_F(ZipProgress, CancelExceptionStopsUnpackingWithoutAHalfFile)
{
    Pack(Path("p.zip"));
    TVCLUnZip zip;
    zip.SetZipName(Path("p.zip"));
    zip.SetDestDir(Path("out"));
    zip.SetDoAll(true);
    // An exception from the handler has to pass through UnZip to the caller. The first file ends
    // at about 33 percent, so 50 is reached in the middle of the second.
    zip.OnTotalPercentDone = [](TVCLUnZip &, int p) {
        if (p >= 50)
            throw EUserCanceled();
    };
    try {
        zip.UnZip();
        FAIL() << "not cancelled";
    } catch (const EUserCanceled &e) {
        EXPECT_EQ(e.Message(), "Операцію відмінено");
    }
    // f0 was complete before the cancel; f1 was being written and is gone.
    EXPECT_EQ(FilesBelow(Path("out")), QStringList{"f0.bin"});
    // The finished file must be whole, not merely present.
    EXPECT_EQ(nuvtest::ReadFile(Path("out/f0.bin")), nuvtest::ReadFile(Path("src/f0.bin")));
}

TEST_F(ZipProgress, CancelExceptionLeavesThePackedArchiveAsItWas)
{
    Pack(Path("p.zip"));
    const QByteArray before = nuvtest::ReadFile(Path("p.zip"));
    nuvtest::WriteFile(Path("src/new.txt"), "new");

    // The first round updates an existing archive and the second creates one. After the cancel the
    // first must be byte for byte the same and the second must not exist.
    for (const QString &archive : {Path("p.zip"), Path("fresh.zip")}) {
        SCOPED_TRACE(archive.toStdString());
        TVCLZip zip;
        zip.SetZipName(archive);
        zip.FilesList() = QStringList{Path("src")};
        zip.OnTotalPercentDone = [](TVCLUnZip &, int p) {
            if (p >= 40)
                throw EUserCanceled();
        };
        EXPECT_THROW(zip.Zip(), EUserCanceled);
    }
    EXPECT_EQ(nuvtest::ReadFile(Path("p.zip")), before);
    EXPECT_FALSE(QFileInfo::exists(Path("fresh.zip")));
    // The whole test folder is compared, so a temporary archive left beside the target would fail
    // the test.
    EXPECT_EQ(FilesBelow(Dir()), (QStringList{"p.zip", "src/f0.bin", "src/f1.bin", "src/f2.bin", "src/new.txt"}));
}

// The backup's way: an error event sets a flag, the next progress event asks
// the component to cancel, and the packing ends quietly with nothing packed.
TEST_F(ZipProgress, CancelRequestAfterAnErrorEventPacksNothing)
{
    TVCLZip zip;
    bool error = false;
    zip.OnSkippingFile = [&](TVCLUnZip &, TSkipReason, const QString &, int) { error = true; };
    zip.OnTotalPercentDone = [&](TVCLUnZip &sender, int) {
        if (error)
            sender.CancelTheOperation();
    };
    zip.SetZipName(Path("b.zip"));
    // The missing file stands between two good ones, so the error comes after packing has begun
    // and with work still to do.
    zip.FilesList() = QStringList{Path("src/f0.bin"), Path("src/missing.ora"), Path("src/f1.bin")};
    // Unlike an exception from the handler, the request makes Zip return normally, with 0 although
    // one file had been found before the error.
    EXPECT_EQ(zip.Zip(), 0);
    EXPECT_TRUE(error);
    EXPECT_FALSE(QFileInfo::exists(Path("b.zip")));
    EXPECT_EQ(FilesBelow(Dir()), (QStringList{"src/f0.bin", "src/f1.bin", "src/f2.bin"}));
}

TEST_F(ZipProgress, CancelRequestStopsUnpackingAndTest)
{
    Pack(Path("p.zip"));
    TVCLUnZip zip;
    zip.SetZipName(Path("p.zip"));
    zip.OnTotalPercentDone = [](TVCLUnZip &sender, int p) {
        if (p >= 50)
            sender.CancelTheOperation();
    };
    // A cancelled test has not seen everything and so may not report success, even with no damage
    // found.
    EXPECT_FALSE(zip.TestZip());

    zip.SetDestDir(Path("out"));
    zip.SetDoAll(true);
    // The handler is still installed, so unpacking is cancelled in the second file as well. The
    // call returns normally and counts the one file completed.
    EXPECT_EQ(zip.UnZip(), 1);
    EXPECT_EQ(FilesBelow(Path("out")), QStringList{"f0.bin"});

    // A request made after an operation does not spoil the next one.
    zip.OnTotalPercentDone = nullptr;
    zip.CancelTheOperation();
    EXPECT_TRUE(zip.TestZip());
}

} // namespace
