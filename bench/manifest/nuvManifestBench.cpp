// The backup manifest's cost, for bench/manifest/run: hashing the files of a
// folder (as the backup does while the service is stopped), storing the
// manifest in an archive, and checking an archive against it (as the backup
// does after packing and the restore before it writes anything).
//
//   nuv-manifestbench files DIR        hash every file of DIR
//   nuv-manifestbench take ARCHIVE DIR hash DIR's files, add the manifest
//   nuv-manifestbench check ARCHIVE    check the archive against its manifest
//
// Entry names are the files' names below DIR, as nuv-zipbench packs them.
#include "Platform/Zip/VCLZip.h"
#include "Platform/Zip/ZipBlocks.h"
#include "SharedCode6/Class/cBackupManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>

#include <cstdio>

namespace {

int Fail(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return 1;
}

QList<QPair<QString, QString>> FilesOf(const QString &dir)
{
    QList<QPair<QString, QString>> files;
    const QDir root(dir);
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files << qMakePair(root.relativeFilePath(path), path);
    }
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (const int threads = qEnvironmentVariableIntValue("NUV_ZIP_THREADS"); threads > 0)
        ZipBlocks::SetThreadCount(threads);
    try {
        if (args.size() >= 2 && (args[0] == QLatin1String("files") || args[0] == QLatin1String("take"))) {
            const bool take = args[0] == QLatin1String("take");
            if (take && args.size() < 3)
                return Fail(QStringLiteral("take ARCHIVE DIR"));
            TcBackupManifest manifest;
            QStringList unreadable;
            if (!manifest.AddFiles(FilesOf(take ? args[2] : args[1]), &unreadable))
                return Fail(QStringLiteral("unreadable: ") + unreadable.join(u' '));
            if (take) {
                TVCLZip zip;
                zip.SetZipName(args[1]);
                manifest.WriteTo(zip);
            }
            return manifest.IsEmpty() ? Fail(QStringLiteral("no files")) : 0;
        }
        if (args.size() >= 2 && args[0] == QLatin1String("check")) {
            TVCLUnZip zip;
            zip.SetZipName(args[1]);
            TcBackupManifest manifest;
            QString error;
            if (manifest.ReadFrom(zip, &error) != TManifestRead::Read)
                return Fail(QStringLiteral("no manifest ") + error);
            const TManifestCheck check = manifest.CheckArchive(zip);
            return check.IsEqual() ? 0 : Fail(check.Text());
        }
    } catch (const Exception &e) {
        return Fail(e.Message());
    }
    return Fail(QStringLiteral("usage: files DIR | take ARCHIVE DIR | check ARCHIVE"));
}
