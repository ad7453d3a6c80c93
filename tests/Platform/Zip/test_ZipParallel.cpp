// Packing in parallel blocks: the archive stays a standard zip, the block
// table lets each block be inflated on its own, the parallel test finds a
// damaged block, and a write failure leaves no archive.
#include "Platform/Zip/VCLZip.h"
#include "Platform/Zip/ZipBlocks.h"

#include "tests/Platform/Zip/ZipTestTools.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <zlib.h>

#include <csignal>
#include <sys/resource.h>

using nuvtest::NuvTest;

namespace {

// Rows that compress well, with noise between them, like database blocks.
QByteArray MixedBytes(qsizetype size, quint32 seed)
{
    QByteArray data;
    data.reserve(size);
    const QByteArray noise = ziptest::NoiseBytes(4096, seed);
    int row = 0;
    while (data.size() < size) {
        // Rows 4, 9, 14 and so on are the same 4096 bytes of noise; the other rows are short text
        // with a changing number. The blocks thus shrink, but not to almost nothing.
        if (row % 5 == 4)
            data += noise;
        else
            data += QByteArray("ROW|%1|CUSTOMER|KYIV|ACTIVE;").replace("%1", QByteArray::number(row * 7919 % 100003));
        ++row;
    }
    // The last row usually overshoots, so the data is cut to the exact size asked for.
    data.truncate(size);
    return data;
}

// Takes the sum from zlib directly, so the component's value is compared with one it did not
// compute.
quint32 Crc(const QByteArray &data)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

class ZipParallel : public NuvTest {
protected:
    void SetUp() override
    {
        NuvTest::SetUp();
        // Three full blocks and a rest of 12345 bytes give four blocks, the last one short. The
        // tests below depend on that count.
        big = MixedBytes(3 * ZipBlocks::DefaultBlockSize + 12345, 7);
        small = MixedBytes(5000, 8);
        nuvtest::WriteFile(Path("src/BIG.DBF"), big);
        nuvtest::WriteFile(Path("src/small.ora"), small);
        nuvtest::WriteFile(Path("src/empty.log"), QByteArray());
    }

    int Pack(const QString &archive, int threads, const QString &password = {})
    {
        TVCLZip zip;
        zip.SetZipName(archive);
        zip.SetThreadCount(threads);
        zip.SetPassword(password);
        zip.FilesList() = QStringList{Path("src/*")};
        return zip.Zip();
    }

    // The result points into cd, so it is valid only as long as that vector lives and is not
    // changed. Null means no entry has exactly this name.
    const ZipBlocks::CentralEntry *Find(const std::vector<ZipBlocks::CentralEntry> &cd, const char *name)
    {
        for (const auto &e : cd)
            if (e.Name == name)
                return &e;
        return nullptr;
    }

    QByteArray big, small;
};

TEST_F(ZipParallel, ArchiveIsStandardAndReadsBackWhateverTheThreads)
{
    // One thread against six: the bytes of the archive may not depend on the thread count.
    ASSERT_EQ(Pack(Path("one.zip"), 1), 3);
    ASSERT_EQ(Pack(Path("many.zip"), 6), 3);
    // Blocks are independent of the order the workers finish them in.
    EXPECT_EQ(nuvtest::ReadFile(Path("one.zip")), nuvtest::ReadFile(Path("many.zip")));

    TVCLUnZip unzip;
    unzip.SetZipName(Path("many.zip"));
    EXPECT_EQ(unzip.UnZipToBuffer(QStringLiteral("BIG.DBF")), big);
    EXPECT_EQ(unzip.UnZipToBuffer(QStringLiteral("small.ora")), small);
    EXPECT_EQ(unzip.UnZipToBuffer(QStringLiteral("empty.log")), QByteArray());
    EXPECT_EQ(unzip.Crc(unzip.IndexOf(QStringLiteral("BIG.DBF"))), Crc(big));
    EXPECT_TRUE(unzip.TestZip());

    // An outside check that the archive is standard. It runs only where the tool is installed and
    // is skipped silently elsewhere; -t tests the archive and -q keeps the output short.
    const QString unzipTool = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (!unzipTool.isEmpty()) {
        QProcess p;
        p.start(unzipTool, {QStringLiteral("-tq"), Path("many.zip")});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().constData();
    }
}

TEST_F(ZipParallel, BlockTableLetsEachBlockInflateOnItsOwn)
{
    ASSERT_EQ(Pack(Path("a.zip"), 4), 3);
    std::vector<ZipBlocks::CentralEntry> cd;
    QString error;
    ASSERT_TRUE(ZipBlocks::ReadCentralDirectory(Path("a.zip"), &cd, &error)) << error.toStdString();
    const ZipBlocks::CentralEntry *e = Find(cd, "BIG.DBF");
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->HasBlockTable);
    EXPECT_EQ(e->Blocks.BlockSize, quint32(ZipBlocks::DefaultBlockSize));
    ASSERT_EQ(e->Blocks.CompressedSizes.size(), 4u);
    qint64 sum = 0;
    // The compressed blocks must add up to the whole entry, with nothing between them, or the
    // offsets summed up below would drift.
    for (quint32 s : e->Blocks.CompressedSizes)
        sum += s;
    EXPECT_EQ(sum, qint64(e->CompressedSize));
    // One block is not worth a table.
    EXPECT_FALSE(Find(cd, "small.ora")->HasBlockTable);

    const QByteArray archive = nuvtest::ReadFile(Path("a.zip"));
    const qint64 data = ZipBlocks::EntryDataOffset(Path("a.zip"), *e);
    ASSERT_GT(data, 0);
    qint64 offset = data;
    for (size_t k = 0; k < 4; ++k) {
        const QByteArray in = archive.mid(offset, e->Blocks.CompressedSizes[k]);
        offset += e->Blocks.CompressedSizes[k];
        // mid() stops at the end of the data, so for the last block this is the rest of 12345
        // bytes.
        const QByteArray expected = big.mid(qsizetype(k) * ZipBlocks::DefaultBlockSize, ZipBlocks::DefaultBlockSize);
        z_stream z{};
        // Negative window bits mean raw deflate data without a zlib header, as zip stores it. Each
        // block gets a new stream with an empty window, so a block that referred back to the one
        // before it would fail.
        ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
        // The 16 spare bytes let a block that inflates to too much show itself in the comparison.
        QByteArray out(expected.size() + 16, '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        const int rc = inflate(&z, Z_SYNC_FLUSH);
        // Only the fourth block ends the deflate stream. The others stop at a boundary where more
        // may follow, so inflate returns Z_OK with all input used.
        EXPECT_EQ(rc, k == 3 ? Z_STREAM_END : Z_OK) << "block " << k;
        EXPECT_EQ(z.avail_in, 0u);
        out.truncate(out.size() - qsizetype(z.avail_out));
        inflateEnd(&z);
        EXPECT_EQ(out, expected) << "block " << k;
    }
}

TEST_F(ZipParallel, ParallelTestFindsTheDamagedBlockOnly)
{
    ASSERT_EQ(Pack(Path("a.zip"), 4), 3);
    {
        // The sound archive is tested first, in a scope of its own, so that this object is gone
        // before the file is rewritten.
        TVCLZip zip;
        zip.SetZipName(Path("a.zip"));
        int events = 0;
        zip.OnBadCRC = [&](TVCLUnZip &, const QString &, int) { ++events; };
        EXPECT_TRUE(zip.ParallelTestZip());
        EXPECT_EQ(events, 0);
    }
    std::vector<ZipBlocks::CentralEntry> cd;
    QString error;
    ASSERT_TRUE(ZipBlocks::ReadCentralDirectory(Path("a.zip"), &cd, &error));
    const ZipBlocks::CentralEntry *e = Find(cd, "BIG.DBF");
    ASSERT_NE(e, nullptr);
    // A byte in the middle of the third block.
    const qint64 at = ZipBlocks::EntryDataOffset(Path("a.zip"), *e) + e->Blocks.CompressedSizes[0]
                      + e->Blocks.CompressedSizes[1] + e->Blocks.CompressedSizes[2] / 2;
    QByteArray archive = nuvtest::ReadFile(Path("a.zip"));
    // XOR with a value other than zero is sure to change the byte, and the archive keeps its
    // length.
    archive[at] = char(archive[at] ^ 0x5A);
    nuvtest::WriteFile(Path("a.zip"), archive);

    TVCLZip zip;
    zip.SetZipName(Path("a.zip"));
    QStringList bad;
    zip.OnBadCRC = [&](TVCLUnZip &, const QString &name, int) { bad << name; };
    EXPECT_FALSE(zip.ParallelTestZip());
    // The name must come once, though the entry was tested in four blocks, and the other entries
    // must not be named.
    EXPECT_EQ(bad, QStringList{QStringLiteral("BIG.DBF")});
}

TEST_F(ZipParallel, EncryptedEntriesAreDeflatedInBlocksToo)
{
    ASSERT_EQ(Pack(Path("e.zip"), 4, QStringLiteral("s3cret")), 3);
    std::vector<ZipBlocks::CentralEntry> cd;
    QString error;
    ASSERT_TRUE(ZipBlocks::ReadCentralDirectory(Path("e.zip"), &cd, &error));
    const ZipBlocks::CentralEntry *e = Find(cd, "BIG.DBF");
    ASSERT_NE(e, nullptr);
    // Bit 0 of the zip flags marks an encrypted entry.
    EXPECT_TRUE(e->Flags & 1);
    EXPECT_FALSE(e->HasBlockTable); // encrypted data cannot be entered in the middle

    TVCLZip zip;
    zip.SetZipName(Path("e.zip"));
    zip.SetPassword(QStringLiteral("s3cret"));
    EXPECT_EQ(zip.UnZipToBuffer(QStringLiteral("BIG.DBF")), big);
    EXPECT_TRUE(zip.ParallelTestZip());

    const QString unzipTool = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (!unzipTool.isEmpty()) {
        QProcess p;
        p.start(unzipTool, {QStringLiteral("-tq"), QStringLiteral("-P"), QStringLiteral("s3cret"), Path("e.zip")});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().constData();
    }
}

// A disk that fills up: the process may not write files beyond 256 KiB, so
// the archive cannot be finished. Nothing is left behind, nothing reported
// as packed.
TEST_F(ZipParallel, FullDiskLeavesNoArchive)
{
    ASSERT_TRUE(QDir().mkpath(Path("out")));
    // A mebibyte of noise cannot be packed below the 256 KiB limit. It is written before the limit
    // is set, as the limit would hit this file too.
    nuvtest::WriteFile(Path("src/LOB.DBF"), ziptest::NoiseBytes(1024 * 1024, 3));
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit fails with
    // an error instead, which the component can then handle.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    struct rlimit small {256 * 1024, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        Pack(Path("out/full.zip"), 4);
    } catch (const EZipError &) {
        // Only noted here and checked later, so that the limit and the signal handler are restored
        // before any check. Both belong to the whole process and would otherwise affect the tests
        // that follow.
        raised = true;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(raised);
    // Hidden files are listed too, so that an unfinished temporary archive would be noticed.
    EXPECT_TRUE(QDir(Path("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
