// Unpacking to a folder on all processors: the same bytes as reading each
// entry as one stream, for our block-table archives and for archives made
// elsewhere; a damaged block or a cancel leaves no file behind. The pieces
// must each be at most a percent of the whole to take this path, hence the
// sizes.
#include "Platform/Zip/VCLZip.h"
#include "Platform/Zip/ZipBlocks.h"

#include "tests/Platform/Zip/ZipTestTools.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using nuvtest::NuvTest;

namespace {

QByteArray RowBytes(qsizetype size, quint32 seed)
{
    QByteArray data;
    data.reserve(size);
    const QByteArray noise = ziptest::NoiseBytes(3000, seed);
    for (int row = 0; data.size() < size; ++row)
        data += row % 7 == 6 ? noise : QByteArray("ROW|") + QByteArray::number(row * 31 + int(seed)) + "|LVIV;";
    data.truncate(size);
    return data;
}

rlim_t OpenDescriptors()
{
    return rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

class ZipParallelUnpack : public NuvTest {
protected:
    void SetUp() override
    {
        NuvTest::SetUp();
        // Every block of BIG.DBF differs from the others, so a block
        // written at the wrong offset shows.
        const QByteArray rows = RowBytes(ZipBlocks::DefaultBlockSize, 1);
        QByteArray big;
        for (int k = 0; k < 120; ++k)
            big += QByteArray::number(k).rightJustified(8, '0') + rows.left(rows.size() - 8);
        big += RowBytes(777, 4);
        UseFiles({
            {QStringLiteral("BIG.DBF"), big},
            {QStringLiteral("sub/NOISE.DBF"), ziptest::NoiseBytes(ZipBlocks::DefaultBlockSize + 5, 2)},
            {QStringLiteral("sub/small.ora"), RowBytes(4000, 3)},
            {QStringLiteral("empty.log"), QByteArray()},
        });
    }

    void UseFiles(std::vector<std::pair<QString, QByteArray>> list)
    {
        QDir(Path("src")).removeRecursively();
        files = std::move(list);
        for (const auto &[name, data] : files)
            nuvtest::WriteFile(Path("src/" + name), data);
    }

    void PackOurs(const QString &archive)
    {
        TVCLZip zip;
        zip.SetZipName(archive);
        zip.SetThreadCount(4);
        zip.SetStorePaths(true);
        zip.SetRecurse(true);
        zip.SetRootDir(Path("src"));
        zip.FilesList() = QStringList{Path("src/*")};
        ASSERT_EQ(zip.Zip(), int(files.size()));
    }

    // Unpacks the whole archive to dest; answers the files written.
    int UnpackAll(TVCLUnZip &unzip, const QString &archive, const QString &dest)
    {
        unzip.SetZipName(archive);
        unzip.SetDestDir(dest);
        unzip.SetRecreateDirs(true);
        unzip.SetDoAll(true);
        unzip.SetOverwriteMode(omAlways);
        return unzip.UnZip();
    }

    // Every file matches the source and what reading its entry as one
    // stream gives.
    void ExpectSameAsSerial(const QString &archive, const QString &dest)
    {
        TVCLUnZip serial;
        serial.SetZipName(archive);
        QStringList expected;
        for (const auto &[name, data] : files) {
            expected << name;
            const QByteArray got = nuvtest::ReadFile(dest + u'/' + name);
            EXPECT_EQ(got, serial.UnZipToBuffer(name)) << name.toStdString();
            EXPECT_EQ(got, data) << name.toStdString();
        }
        expected.sort();
        EXPECT_EQ(ziptest::FilesBelow(dest), expected);
    }

    std::vector<std::pair<QString, QByteArray>> files;
};

TEST_F(ZipParallelUnpack, BlockTableArchiveGivesTheSameBytesAsTheSerialPath)
{
    PackOurs(Path("ours.zip"));
    std::vector<ZipBlocks::CentralEntry> cd;
    QString error;
    ASSERT_TRUE(ZipBlocks::ReadCentralDirectory(Path("ours.zip"), &cd, &error));
    bool anyTable = false;
    for (const auto &e : cd)
        anyTable = anyTable || e.HasBlockTable;
    ASSERT_TRUE(anyTable);

    for (int threads : {1, 3, 8}) {
        ZipBlocks::SetThreadCount(threads);
        const QString dest = Path(QStringLiteral("out%1").arg(threads));
        TVCLUnZip unzip;
        std::vector<int> totals;
        unzip.OnTotalPercentDone = [&](TVCLUnZip &, int p) { totals.push_back(p); };
        EXPECT_EQ(UnpackAll(unzip, Path("ours.zip"), dest), int(files.size()));
        ExpectSameAsSerial(Path("ours.zip"), dest);
        ASSERT_FALSE(totals.empty());
        EXPECT_EQ(totals.back(), 100);
        EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
    }
    ZipBlocks::SetThreadCount(0);
}

TEST_F(ZipParallelUnpack, ForeignArchivesGiveTheSameBytesAsTheSerialPath)
{
    // Many entries, each one stream: libzip, deflated and stored, no block
    // table.
    std::vector<std::pair<QString, QByteArray>> many;
    for (int i = 0; i < 150; ++i)
        many.emplace_back(QStringLiteral("d%1/f%2.dat").arg(i % 3).arg(i),
                          i % 5 == 0 ? ziptest::NoiseBytes(20000 + i, quint32(i)) : RowBytes(30000 + 17 * i, quint32(i)));
    UseFiles(many);
    std::vector<ziptest::RawEntry> raw;
    for (const auto &[name, data] : files)
        raw.emplace_back(name.toUtf8(), data, name.endsWith(QLatin1String("0.dat")));
    ziptest::WriteRawArchive(Path("libzip.zip"), raw);
    {
        // Fewer descriptors allowed than there are files: an operation
        // holds no more than its threads need.
        ZipBlocks::SetThreadCount(8);
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit few = saved;
        few.rlim_cur = std::min<rlim_t>(saved.rlim_cur, OpenDescriptors() + 40);
        ASSERT_LT(few.rlim_cur, rlim_t(files.size()));
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
        TVCLUnZip unzip;
        const int written = UnpackAll(unzip, Path("libzip.zip"), Path("out-libzip"));
        ::setrlimit(RLIMIT_NOFILE, &saved);
        ZipBlocks::SetThreadCount(0);
        EXPECT_EQ(written, int(files.size()));
        ExpectSameAsSerial(Path("libzip.zip"), Path("out-libzip"));
    }

    const QString zipTool = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zipTool.isEmpty())
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    QProcess p;
    p.setWorkingDirectory(Path("src"));
    p.start(zipTool, {QStringLiteral("-rq"), Path("infozip.zip"), QStringLiteral(".")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().constData();
    TVCLUnZip unzip;
    // Info-ZIP adds the folders as entries of their own.
    EXPECT_EQ(UnpackAll(unzip, Path("infozip.zip"), Path("out-infozip")), int(files.size()));
    ExpectSameAsSerial(Path("infozip.zip"), Path("out-infozip"));
}

TEST_F(ZipParallelUnpack, DamagedBlockLeavesNothingOfItsFile)
{
    PackOurs(Path("a.zip"));
    std::vector<ZipBlocks::CentralEntry> cd;
    QString error;
    ASSERT_TRUE(ZipBlocks::ReadCentralDirectory(Path("a.zip"), &cd, &error));
    const ZipBlocks::CentralEntry *big = nullptr;
    for (const auto &e : cd)
        if (e.Name == "BIG.DBF")
            big = &e;
    ASSERT_NE(big, nullptr);
    ASSERT_TRUE(big->HasBlockTable);
    ASSERT_GE(big->Blocks.CompressedSizes.size(), 3u);
    const qint64 at = ZipBlocks::EntryDataOffset(Path("a.zip"), *big) + big->Blocks.CompressedSizes[0]
                      + big->Blocks.CompressedSizes[1] / 2;
    QByteArray archive = nuvtest::ReadFile(Path("a.zip"));
    archive[at] = char(archive[at] ^ 0x5A);
    nuvtest::WriteFile(Path("a.zip"), archive);

    // An older copy of the damaged file stays as it was.
    nuvtest::WriteFile(Path("out/BIG.DBF"), "old");
    TVCLUnZip unzip;
    QStringList bad;
    unzip.OnBadCRC = [&](TVCLUnZip &, const QString &name, int) { bad << name; };
    EXPECT_EQ(UnpackAll(unzip, Path("a.zip"), Path("out")), int(files.size()) - 1);
    EXPECT_EQ(bad, QStringList{QStringLiteral("BIG.DBF")});
    EXPECT_EQ(nuvtest::ReadFile(Path("out/BIG.DBF")), QByteArray("old"));
    EXPECT_EQ(ziptest::FilesBelow(Path("out")),
              (QStringList{QStringLiteral("BIG.DBF"), QStringLiteral("empty.log"), QStringLiteral("sub/NOISE.DBF"),
                           QStringLiteral("sub/small.ora")}));
}

// A piece whose write fails is a failed piece, whichever way it was to be
// written; a piece written straight to the disk lands at its offset with
// its padding past the end, which the owner cuts off.
TEST_F(ZipParallelUnpack, PiecesWriteAtTheirOffsetsAndAFailedWriteFailsThePiece)
{
    PackOurs(Path("a.zip"));
    std::vector<ZipBlocks::CentralEntry> cd;
    QString error;
    ASSERT_TRUE(ZipBlocks::ReadCentralDirectory(Path("a.zip"), &cd, &error)) << error.toStdString();
    std::vector<ZipBlocks::CentralEntry> noise;
    for (const auto &e : cd)
        if (e.Name == "sub/NOISE.DBF")
            noise.push_back(e);
    ASSERT_EQ(noise.size(), 1u);
    ASSERT_TRUE(noise[0].HasBlockTable);
    std::vector<size_t> last;
    const std::vector<ZipBlocks::TInflateJob> jobs = ZipBlocks::InflateJobsFor(Path("a.zip"), noise, &last);
    ASSERT_EQ(jobs.size(), 2u); // a whole block and 5 bytes
    const int archive = ZipBlocks::OpenForReading(Path("a.zip"));
    ASSERT_GE(archive, 0);

    const QByteArray target = QFile::encodeName(Path("out.bin"));
    nuvtest::WriteFile(Path("out.bin"), QByteArray());
    for (bool direct : {false, true}) {
        ZipBlocks::TJobOutput out;
        out.fd = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(out.fd, 0);
        if (direct) {
            out.directFd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_DIRECT);
            if (out.directFd < 0) {
                ::close(out.fd);
                GTEST_SKIP() << "this file system takes no direct writes";
            }
        }
        // Last piece first: each lands at its own offset.
        for (size_t j = jobs.size(); j-- > 0;)
            EXPECT_TRUE(ZipBlocks::RunInflateJob(archive, jobs[j], out).ok) << j;
        const qint64 size = qint64(noise[0].Size);
        EXPECT_EQ(QFileInfo(Path("out.bin")).size(), direct ? size + ZipBlocks::DirectAlign - 5 : size);
        ASSERT_EQ(::ftruncate(out.fd, size), 0);
        EXPECT_EQ(nuvtest::ReadFile(Path("out.bin")), files[1].second) << "direct " << direct;
        ::close(out.fd);
        if (out.directFd >= 0)
            ::close(out.directFd);
    }

    // Descriptors that cannot be written to.
    ZipBlocks::TJobOutput readOnly;
    readOnly.fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC);
    readOnly.directFd = ::open(target.constData(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    ASSERT_GE(readOnly.fd, 0);
    for (const ZipBlocks::TInflateJob &job : jobs)
        EXPECT_FALSE(ZipBlocks::RunInflateJob(archive, job, readOnly).ok);
    ::close(readOnly.fd);
    if (readOnly.directFd >= 0)
        ::close(readOnly.directFd);
    ::close(archive);
}

// A file system that fills up before every file has its space: those that
// got it are whole, the others are skipped as a full disk and leave no
// temporary file. The space each file takes is reserved before any piece is
// inflated, so a piece never fails half-written for want of space.
TEST_F(ZipParallelUnpack, FilesThatFindNoSpaceAreSkippedAndLeaveNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system for the destination is mounted as root only";
    // 150 files of 300 bytes: 45 KB declared, which the free space check
    // lets through; on the disk each takes a page, more than 128 KiB.
    std::vector<std::pair<QString, QByteArray>> many;
    for (int i = 0; i < 150; ++i)
        many.emplace_back(QStringLiteral("f%1.dat").arg(i, 3, 10, QLatin1Char('0')), RowBytes(300, quint32(i)));
    UseFiles(many);
    std::vector<ziptest::RawEntry> raw;
    for (const auto &[name, data] : files)
        raw.emplace_back(name.toUtf8(), data);
    ziptest::WriteRawArchive(Path("many.zip"), raw);

    const QString dest = Path("small");
    ASSERT_TRUE(QDir().mkpath(dest));
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=128k,mode=0700"), QStringLiteral("nuvtest-small"), dest});
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << mount.readAllStandardError().toStdString();
    struct Unmount {
        QString dir;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {dir}); }
    } unmount{dest};

    TVCLUnZip unzip;
    QStringList full, other;
    unzip.OnSkippingFile = [&](TVCLUnZip &, TSkipReason reason, const QString &name, int) {
        (reason == srDiskFull ? full : other) << name;
    };
    const int written = UnpackAll(unzip, Path("many.zip"), dest);
    EXPECT_GT(written, 0);
    EXPECT_FALSE(full.isEmpty());
    EXPECT_TRUE(other.isEmpty()) << other.join(u' ').toStdString();
    EXPECT_EQ(written + full.size(), int(files.size()));
    const QStringList left = ziptest::FilesBelow(dest);
    EXPECT_EQ(left.size(), written) << left.join(u' ').toStdString();
    for (const QString &name : left) {
        EXPECT_FALSE(full.contains(name)) << name.toStdString();
        for (const auto &[entry, data] : files)
            if (entry == name)
                EXPECT_EQ(nuvtest::ReadFile(dest + u'/' + name), data) << name.toStdString();
    }
}

TEST_F(ZipParallelUnpack, CancelMidWayLeavesOnlyWholeFiles)
{
    PackOurs(Path("a.zip"));
    ZipBlocks::SetThreadCount(2);
    TVCLUnZip unzip;
    bool cancelled = false;
    unzip.OnFilePercentDone = [&](TVCLUnZip &sender, int percent) {
        if (percent > 0 && percent < 100 && !cancelled) {
            cancelled = true;
            sender.CancelTheOperation();
        }
    };
    const int written = UnpackAll(unzip, Path("a.zip"), Path("out"));
    ZipBlocks::SetThreadCount(0);
    ASSERT_TRUE(cancelled);
    EXPECT_LT(written, int(files.size()));
    // No temporary file is left, and what is there is whole.
    const QStringList left = ziptest::FilesBelow(Path("out"));
    EXPECT_EQ(left.size(), written);
    for (const QString &name : left) {
        EXPECT_FALSE(QFileInfo(name).fileName().startsWith(u'.')) << name.toStdString();
        for (const auto &[entry, data] : files)
            if (entry == name)
                EXPECT_EQ(nuvtest::ReadFile(Path("out/" + name)), data);
    }
}

} // namespace
