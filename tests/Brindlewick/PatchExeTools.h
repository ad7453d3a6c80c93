// What the tests that drive a packed patch executable share: a copy of the
// demo patch they can add to, packing it with nuv-pack, and one start of the
// executable without a display. Each test fixture keeps its own checks.
#pragma once

#include "Platform/Zip/VCLUnZip.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace patchexetest {

// A folder tree copied file by file; false when a file could not be copied.
inline bool CopyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        const QString target = to + QLatin1Char('/') + fi.fileName();
        if (fi.isDir() ? !CopyTree(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

// Packs patchDir with the demo's settings into exe; verifying: the variant
// whose update handler library is asked before the run. Fails the test when
// nuv-pack does.
inline void PackDemoPatch(const QString &patchDir, const QString &exe, bool verifying = false)
{
    const QString demo = nuvtest::SourceDir() + QStringLiteral("/demo");
    QDir().mkpath(QFileInfo(exe).absolutePath());
    QStringList arguments{QStringLiteral("--params"),
                          demo + (verifying ? QStringLiteral("/params-verify.ini") : QStringLiteral("/params.ini")),
                          QStringLiteral("--patch"),
                          patchDir,
                          QStringLiteral("--version-info"),
                          demo + QStringLiteral("/version-info.ini"),
                          QStringLiteral("--output"),
                          exe};
    if (verifying)
        arguments << QStringLiteral("--verifier") << nuvtest::BinDir() + QStringLiteral("/../lib/libdemo_uh.so");
    QProcess pack;
    pack.start(nuvtest::BinDir() + QStringLiteral("/nuv-pack"), arguments);
    ASSERT_TRUE(pack.waitForFinished(120000));
    ASSERT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().toStdString();
}

// The entry names of an archive (a log archive, a copy), in archive order.
inline QStringList ArchiveEntries(const QString &archive)
{
    TVCLUnZip zip;
    zip.SetZipName(archive);
    zip.ReadZip();
    QStringList names;
    for (int i = 0; i < zip.Count(); ++i)
        names << zip.FullName(i);
    return names;
}

struct ExeRun {
    bool crashed = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// One start of the patch executable without a display. env: variables set
// for this start (an empty value removes the variable); input goes to its
// standard input, which is then closed (a prompt for [Enter] ends at once).
inline ExeRun RunPatchExe(const QString &exe, const QStringList &args, const QMap<QString, QString> &env = {},
                          const QString &workDir = QString(), const QByteArray &input = QByteArray())
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("NUV_NO_DISPLAY"), QStringLiteral("1"));
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isEmpty())
            e.remove(it.key());
        else
            e.insert(it.key(), it.value());
    }
    p.setProcessEnvironment(e);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(exe, args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(180000));
    ExeRun r;
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace patchexetest
