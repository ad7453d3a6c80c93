// nuv-zipbench: the zip component's packing, test and unpacking as single
// commands, and a generator of a database-like instance, for bench/backup/run.
//
//   nuv-zipbench generate DIR MEGABYTES   data files of mixed compressibility
//   nuv-zipbench pack ARCHIVE DIR [LEVEL]  every file of DIR, paths below DIR
//   nuv-zipbench test ARCHIVE              the parallel test of the whole archive
//   nuv-zipbench unpack ARCHIVE DIR        every entry into DIR, then one sync
//
// NUV_ZIP_THREADS limits the worker threads (default: one per processor).
//
// Exit code 0 on success; 1 with a message on standard error otherwise.
#include "Platform/Zip/VCLZip.h"
#include "Platform/Zip/ZipBlocks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <random>

#include <unistd.h>

namespace {

int Fail(const QString &message)
{
    std::fprintf(stderr, "nuv-zipbench: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// One 8 KiB block the way a database file holds them: never used (zeros),
// table rows (text and numbers that repeat), or already compressed or
// encrypted data (LOBs, random).
void FillBlock(char *block, std::mt19937_64 &rng, int kind)
{
    constexpr int size = 8192;
    if (kind == 0) {
        std::memset(block, 0, size);
        return;
    }
    if (kind == 1) {
        static const char *words[] = {"CUSTOMER", "ORDER", "KYIV", "LVIV", "ODESA", "ACTIVE", "CLOSED",
                                      "PAYMENT", "INVOICE", "2026-12-21", "NULL", "DEMO", "REPORT", "ITEM"};
        int pos = 0;
        while (pos < size) {
            char row[96];
            const int n = std::snprintf(row, sizeof row, "%c%s|%llu|%s|%06llu;", char(0x2c),
                                        words[rng() % 14], (unsigned long long)(rng() % 100000),
                                        words[rng() % 14], (unsigned long long)(rng() % 1000000));
            const int take = std::min(n, size - pos);
            std::memcpy(block + pos, row, size_t(take));
            pos += take;
        }
        return;
    }
    for (int i = 0; i < size; i += 8) {
        const quint64 v = rng();
        std::memcpy(block + i, &v, 8);
    }
}

int Generate(const QString &dir, qint64 megabytes)
{
    struct Spec {
        const char *name;
        double share; // of the whole size
        int zeros, rows, random; // mix of block kinds, in tenths
    };
    const Spec specs[] = {
        {"SYSTEM.DBF", 0.30, 2, 7, 1}, {"USERS.DBF", 0.35, 1, 6, 3},  {"UNDO.DBF", 0.15, 3, 4, 3},
        {"SYSAUX.DBF", 0.10, 4, 5, 1}, {"TEMP.DBF", 0.04, 8, 1, 1},   {"REDO01.LOG", 0.025, 1, 6, 3},
        {"REDO02.LOG", 0.025, 1, 6, 3}, {"CONTROL.DBF", 0.01, 5, 4, 1},
    };
    if (!QDir().mkpath(dir))
        return Fail(QStringLiteral("cannot create %1").arg(dir));
    std::mt19937_64 rng(20261221);
    std::vector<char> block(8192);
    for (const Spec &s : specs) {
        QFile file(dir + u'/' + QString::fromLatin1(s.name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Fail(file.errorString());
        const qint64 blocks = qint64(double(megabytes) * 1024 * 1024 * s.share) / 8192;
        for (qint64 b = 0; b < blocks; ++b) {
            const int pick = int(rng() % 10);
            const int kind = pick < s.zeros ? 0 : pick < s.zeros + s.rows ? 1 : 2;
            FillBlock(block.data(), rng, kind);
            if (file.write(block.data(), 8192) != 8192)
                return Fail(file.errorString());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The bench compares with other packers on as many cores.
    if (const int threads = qEnvironmentVariableIntValue("NUV_ZIP_THREADS"); threads > 0)
        ZipBlocks::SetThreadCount(threads);
    if (args.size() >= 3 && args[0] == QLatin1String("generate"))
        return Generate(args[1], args[2].toLongLong());
    try {
        if (args.size() >= 3 && args[0] == QLatin1String("pack")) {
            TVCLZip zip;
            zip.SetZipName(args[1]);
            zip.SetStorePaths(true);
            zip.SetRootDir(args[2]);
            zip.SetRecurse(true);
            zip.SetPackLevel(args.size() > 3 ? args[3].toInt() : 6);
            zip.FilesList() = QStringList{args[2]};
            return zip.Zip() > 0 ? 0 : Fail(QStringLiteral("nothing packed"));
        }
        if (args.size() >= 2 && args[0] == QLatin1String("test")) {
            TVCLZip zip;
            zip.SetZipName(args[1]);
            return zip.ParallelTestZip() ? 0 : Fail(QStringLiteral("the archive is damaged"));
        }
        if (args.size() >= 3 && args[0] == QLatin1String("unpack")) {
            TVCLUnZip zip;
            zip.SetZipName(args[1]);
            zip.SetDestDir(args[2]);
            zip.SetRecreateDirs(true);
            zip.SetDoAll(true);
            zip.SetOverwriteMode(omAlways);
            const int n = zip.UnZip();
            ::sync();
            return n == zip.Count() ? 0 : Fail(QStringLiteral("only %1 files unpacked").arg(n));
        }
    } catch (const Exception &e) {
        return Fail(e.Message());
    }
    return Fail(QStringLiteral("usage: generate DIR MB | pack ARCHIVE DIR [LEVEL] | test ARCHIVE | unpack ARCHIVE DIR"));
}
