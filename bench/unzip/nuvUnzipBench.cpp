// Unpacking a folder of many small files with the zip component.
//
//   nuv-unzipbench make ARCHIVE COUNT   writes an archive of COUNT small files
//                                       in one folder (not timed)
//   nuv-unzipbench unpack ARCHIVE DEST  unpacks it into DEST (DEST must not
//                                       exist: every file is new)
//
// Time the second form with farm-bench, e.g.
//   farm-bench -n 5 -- sh -c 'rm -rf /tmp/d && nuv-unzipbench unpack /tmp/a.zip /tmp/d'
#include "Platform/Zip/VCLUnZip.h"
#include "Platform/Zip/VCLZip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("make")) {
        QTemporaryDir src;
        const int count = args[3].toInt();
        QDir().mkpath(src.path() + QStringLiteral("/Upd1.0.0.2"));
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const QString name = src.path() + QStringLiteral("/Upd1.0.0.2/%1.sql").arg(i, 6, 10, QLatin1Char('0'));
            QFile f(name);
            if (!f.open(QIODevice::WriteOnly))
                return 2;
            f.write(QByteArray("select ") + QByteArray::number(i) + " from dual;\n");
            files << name;
        }
        TVCLZip zip;
        zip.SetZipName(args[2]);
        zip.SetStorePaths(true);
        zip.SetRootDir(src.path());
        zip.FilesList() = files;
        return zip.Zip() == count ? 0 : 1;
    }
    if (args.size() == 4 && args[1] == QLatin1String("unpack")) {
        TVCLUnZip zip;
        zip.SetZipName(args[2]);
        zip.SetDestDir(args[3]);
        zip.SetDoAll(true);
        zip.SetRecreateDirs(true);
        const int written = zip.UnZip();
        std::printf("%d files\n", written);
        return written == zip.Count() ? 0 : 1;
    }
    std::fprintf(stderr, "usage: nuv-unzipbench make ARCHIVE COUNT | unpack ARCHIVE DEST\n");
    return 2;
}
