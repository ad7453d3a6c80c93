// nuv-pack: builds a patch executable from a parameters file and a patch
// folder.
//
//   nuv-pack --params FILE --patch DIR --output FILE
//            [--verifier FILE] [--version-info FILE] [--base FILE]
//   nuv-pack --zip DIR --output FILE
//
// With --zip it writes a plain zip (not encrypted) of every file below DIR,
// paths relative to DIR, in the same order: a report archive (.rbz) or a
// LOB package (.bfb) made from a folder.
//
// The output is a copy of the nuv program (--base, by default the nuv beside
// this tool) carrying:
//   "Patch"         every file below DIR, deflated and encrypted (traditional
//                   zip encryption) under the archive password the runner
//                   derives from PackagePassword; the files of a folder come
//                   before its subfolders, each in name order;
//   "PatchParams"   the parameters file in Windows-1251 (it may be written in
//                   UTF-8 or Windows-1251);
//   "PatchVerifier" the update handler library, when --verifier is given;
//   "VersionInfo"   FileVersion, ProductName, CompanyName, FileDescription
//                   from the --version-info ini file (section [VersionInfo],
//                   or its first section), or else the base's own.
// Everything is checked before anything is written: on bad input the tool
// says what to fix, writes nothing and ends with exit code 1.
#include "Brindlewick/cUpdatePatchHelpers.h"
#include "Platform/Vcl/IniFiles.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinConsole.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinResources.h"
#include "Platform/Zip/VCLUnZip.h"
#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Util/uUtilites.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Bad input: the message says what to fix.
class EPackError : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] void fail(const QString &message) { throw EPackError(message); }

QByteArray readWholeFile(const QString &path, const QString &what)
{
    const QFileInfo info(path);
    if (!info.exists())
        fail(QStringLiteral("%1 \"%2\" does not exist.").arg(what, path));
    if (!info.isFile())
        fail(QStringLiteral("%1 \"%2\" is not a file.").arg(what, path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1 \"%2\" cannot be read: %3").arg(what, path, f.errorString()));
    return f.readAll();
}

// The parameters file as text: UTF-8 when its bytes are valid UTF-8,
// otherwise Windows-1251.
QString decodeParams(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    QStringDecoder cp1251("windows-1251");
    return cp1251.decode(bytes);
}

// The text in Windows-1251; a character the code page lacks is named with
// its line.
QByteArray encodeParams(const QString &text, const QString &path)
{
    QByteArray out;
    out.reserve(text.size());
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const QString ch = pair ? text.mid(i, 2) : text.mid(i, 1);
        QStringEncoder enc("windows-1251");
        const QByteArray b = enc.encode(ch);
        if (enc.hasError() || b.size() != 1) {
            const char32_t code = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
            fail(QStringLiteral("The parameters file \"%1\" holds the character \"%2\" (U+%3) in line %4, which "
                                "Windows-1251 lacks; the parameters are carried in that code page. Replace it.")
                     .arg(path, ch, QStringLiteral("%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper())
                     .arg(line));
        }
        if (ch == QLatin1String("\n"))
            ++line;
        out += b;
        if (pair)
            ++i;
    }
    return out;
}

// The parameters as carried (Windows-1251 bytes), checked; params is filled.
QByteArray readParams(const QString &path, TPatchExecutorParams &params)
{
    const QByteArray ansi = encodeParams(decodeParams(readWholeFile(path, QStringLiteral("The parameters file"))), path);
    TMemIniFile ini(QString(), TIniCodePage::Windows1251);
    ini.LoadFromBytes(ansi);
    if (!ini.SectionExists(PatchParamsSection))
        fail(QStringLiteral("The parameters file \"%1\" has no section [%2].").arg(path, PatchParamsSection));
    params.LoadFromIni(&ini, PatchParamsSection);
    if (params.PackagePassword().isEmpty())
        fail(QStringLiteral("The parameters file \"%1\" gives no PackagePassword in section [%2]; the patch "
                            "archive is encrypted under it.")
                 .arg(path, PatchParamsSection));
    return ansi;
}

bool nameLess(const QFileInfo &a, const QFileInfo &b)
{
    const int c = QString::compare(a.fileName(), b.fileName(), Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.fileName() < b.fileName();
}

// A name's bytes for a message: printable ASCII as it is, the rest as \xNN.
QString shownBytes(const QByteArray &raw)
{
    QString out;
    for (const char c : raw) {
        const uchar u = uchar(c);
        if (u >= 0x20 && u < 0x7f)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Files of folder in name order, then each subfolder's in name order. What
// cannot be carried faithfully is refused, never left out: a name that is
// not text, a folder that cannot be read, a name the unpacker refuses.
void collectFiles(const QString &folder, const QString &root, QStringList &files)
{
    const QString shownFolder = QDir(root).relativeFilePath(folder);
    QStringList names;
    QList<QByteArray> undecodable;
    if (!Win::ListFolder(folder, names, undecodable))
        fail(QStringLiteral("The folder \"%1\" of the patch folder cannot be read.").arg(folder));
    if (!undecodable.isEmpty()) {
        const QString prefix = shownFolder == QLatin1String(".") ? QString() : shownFolder + QLatin1Char('/');
        fail(QStringLiteral("\"%1%2\" in the patch folder has a name that is not UTF-8 text; rename it.")
                 .arg(prefix, shownBytes(undecodable.first())));
    }
    QFileInfoList entries;
    for (const QString &name : names)
        entries << QFileInfo(QDir(folder).filePath(name));
    std::sort(entries.begin(), entries.end(), nameLess);
    QFileInfoList dirs;
    for (const QFileInfo &e : entries) {
        const QString relative = QDir(root).relativeFilePath(e.absoluteFilePath());
        if (e.isSymLink())
            fail(QStringLiteral("\"%1\" in the patch folder is a symbolic link; put the file itself there.").arg(relative));
        if (!ZipEntryNameIsSafe(relative) || relative.contains(QLatin1Char('\\')))
            fail(QStringLiteral("\"%1\" in the patch folder has a name that cannot be unpacked (\":\", \"\\\" or \"..\"); "
                                "rename it.")
                     .arg(relative));
        if (e.isDir())
            dirs << e;
        else if (e.isFile())
            files << e.absoluteFilePath();
        else
            fail(QStringLiteral("\"%1\" in the patch folder is not a plain file.").arg(relative));
    }
    for (const QFileInfo &d : dirs)
        collectFiles(d.absoluteFilePath(), root, files);
}

// Names are case-insensitive where the patch is unpacked: of a.sql and A.SQL
// only one would survive.
void refuseCaseTwins(const QString &root, const QStringList &files)
{
    QHash<QString, QString> seen;
    for (const QString &file : files) {
        const QString relative = QDir(root).relativeFilePath(file);
        // Folders count too: Upd1.0.0.2/x.sql and UPD1.0.0.2/y.sql would merge.
        const QStringList parts = relative.split(QLatin1Char('/'));
        QString path;
        for (const QString &part : parts) {
            path = path.isEmpty() ? part : path + QLatin1Char('/') + part;
            const QString key = path.toCaseFolded();
            const auto it = seen.constFind(key);
            if (it == seen.constEnd())
                seen.insert(key, path);
            else if (*it != path)
                fail(QStringLiteral("\"%1\" and \"%2\" in the patch folder differ only in case; only one of them "
                                    "would be unpacked. Rename one.")
                         .arg(*it, path));
        }
    }
}

QStringList patchFiles(const QString &dir)
{
    const QFileInfo info(dir);
    if (!info.exists())
        fail(QStringLiteral("The patch folder \"%1\" does not exist.").arg(dir));
    if (!info.isDir())
        fail(QStringLiteral("The patch folder \"%1\" is not a folder.").arg(dir));
    const QString root = info.absoluteFilePath();
    // Name filters match without regard to case, as the runner looks for it.
    if (QDir(root).entryList(QStringList{QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden).isEmpty())
        fail(QStringLiteral("The patch folder \"%1\" holds no settings file (an .ini file in its root).").arg(dir));
    QStringList files;
    collectFiles(root, root, files);
    refuseCaseTwins(root, files);
    return files;
}

// Packs the files (paths below root kept) into archive, under password when
// one is given; a file that cannot be read fails the whole run. whose says
// in the messages which files they were.
void zipFiles(const QString &archive, const QString &root, const QStringList &files, const QString &password,
              const QString &whose)
{
    TVCLZip zip;
    zip.SetZipName(archive);
    if (!password.isEmpty())
        zip.SetPassword(password);
    zip.SetStorePaths(true);
    zip.SetRootDir(root);
    zip.SetRecurse(false);
    zip.SetPackLevel(6);
    QStringList skipped;
    zip.OnSkippingFile = [&](TVCLUnZip &, TSkipReason, const QString &name, int) { skipped << name; };
    zip.FilesList() = files;
    const int packed = zip.Zip();
    if (!skipped.isEmpty())
        fail(QStringLiteral("These files%1 cannot be read: %2").arg(whose, skipped.join(QStringLiteral(", "))));
    if (packed != files.size())
        fail(QStringLiteral("Only %1 of the %2 files%3 were packed.").arg(packed).arg(files.size()).arg(whose));
}

// Packs the patch into workDir (in parallel, straight to the file) and
// answers the archive's path.
QString packArchive(const QString &dir, const QStringList &files, const QString &packagePassword,
                    const QString &workDir)
{
    const QString archive = workDir + QStringLiteral("/patch.zip");
    zipFiles(archive, QFileInfo(dir).absoluteFilePath(), files, PatchArchivePassword(packagePassword),
             QStringLiteral(" of the patch folder"));
    return archive;
}

// --zip: a plain archive of the folder, written under a temporary name and
// renamed into place.
int packFolder(const QString &dir, const QString &outputPath)
{
    const QFileInfo info(dir);
    if (!info.isDir())
        fail(QStringLiteral("The folder \"%1\" to zip does not exist or is not a folder.").arg(dir));
    const QFileInfo out(outputPath);
    if (out.isDir())
        fail(QStringLiteral("The output \"%1\" is a folder; give a file name.").arg(outputPath));
    if (!out.absoluteDir().exists())
        fail(QStringLiteral("The folder of the output \"%1\" does not exist.").arg(outputPath));
    const QString root = info.absoluteFilePath();
    QStringList files;
    collectFiles(root, root, files);
    refuseCaseTwins(root, files);
    if (files.isEmpty())
        fail(QStringLiteral("The folder \"%1\" holds no files to zip.").arg(dir));

    QTemporaryDir work(out.absolutePath() + QStringLiteral("/.nuv-pack-XXXXXX"));
    if (!work.isValid())
        fail(QStringLiteral("No temporary folder can be made beside \"%1\".").arg(outputPath));
    const QString archive = work.path() + QStringLiteral("/archive.zip");
    zipFiles(archive, root, files, QString(), QString());
    // rename() replaces an old output in one step; a failure leaves it as it was.
    if (std::rename(QFile::encodeName(archive).constData(), QFile::encodeName(out.absoluteFilePath()).constData()) != 0)
        fail(QStringLiteral("The output \"%1\" cannot be written.").arg(outputPath));
    Win::WriteConsoleLine(QStringLiteral("%1: %2 files zipped.").arg(outputPath).arg(files.size()));
    return 0;
}

QByteArray readVersionInfo(const QString &path)
{
    readWholeFile(path, QStringLiteral("The version info file"));
    TMemIniFile ini(path, TIniCodePage::Auto);
    const QStringList sections = ini.ReadSections();
    if (sections.isEmpty())
        fail(QStringLiteral("The version info file \"%1\" has no section; write the keys below [VersionInfo].").arg(path));
    const QString section = ini.SectionExists(QStringLiteral("VersionInfo")) ? QStringLiteral("VersionInfo")
                                                                              : sections.first();
    QList<QPair<QString, QString>> strings;
    for (const QString &key : {QStringLiteral("FileVersion"), QStringLiteral("ProductName"),
                              QStringLiteral("CompanyName"), QStringLiteral("FileDescription")})
        strings << qMakePair(key, ini.ReadString(section, key));
    if (strings.first().second.isEmpty())
        fail(QStringLiteral("The version info file \"%1\" gives no FileVersion in section [%2].").arg(path, section));
    const QStringList parts = strings.first().second.split(QLatin1Char('.'));
    for (const QString &p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok);
        if (!ok || v > 65535 || parts.size() > 4)
            fail(QStringLiteral("FileVersion \"%1\" of \"%2\" is not a version of up to four numbers (0 to 65535) "
                                "such as 1.0.0.2.")
                     .arg(strings.first().second, path));
    }
    return Win::EncodeVersionResource(strings);
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds a patch executable: a copy of nuv that carries a patch."));
    parser.addHelpOption();
    const QCommandLineOption params(QStringLiteral("params"), QStringLiteral("The parameters file (section [Form])."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption patch(QStringLiteral("patch"),
                                   QStringLiteral("The patch folder (its settings .ini file in the root)."),
                                   QStringLiteral("DIR"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("The patch executable to write."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption verifier(QStringLiteral("verifier"), QStringLiteral("The update handler library."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption versionInfo(
        QStringLiteral("version-info"),
        QStringLiteral("An ini file with FileVersion, ProductName, CompanyName, FileDescription."),
        QStringLiteral("FILE"));
    const QCommandLineOption base(QStringLiteral("base"),
                                  QStringLiteral("The nuv program to copy (default: the nuv beside nuv-pack)."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption zipFolder(QStringLiteral("zip"),
                                       QStringLiteral("Zip the files below DIR into --output (a report archive or "
                                                      "LOB package); nothing else is needed."),
                                       QStringLiteral("DIR"));
    parser.addOptions({params, patch, output, verifier, versionInfo, base, zipFolder});

    if (!parser.parse(arguments))
        fail(parser.errorText() + QStringLiteral("\n") + parser.helpText());
    if (parser.isSet(QStringLiteral("help"))) {
        Win::WriteConsole(parser.helpText());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("Unexpected argument \"%1\".\n").arg(parser.positionalArguments().first()) + parser.helpText());
    if (parser.isSet(zipFolder)) {
        if (!parser.isSet(output) || parser.value(output).isEmpty())
            fail(QStringLiteral("--output is required.\n") + parser.helpText());
        for (const QCommandLineOption *o : {&params, &patch, &verifier, &versionInfo, &base})
            if (parser.isSet(*o))
                fail(QStringLiteral("--zip does not go with --%1.\n").arg(o->names().first()) + parser.helpText());
        return packFolder(parser.value(zipFolder), parser.value(output));
    }
    for (const QCommandLineOption *o : {&params, &patch, &output}) {
        if (!parser.isSet(*o) || parser.value(*o).isEmpty())
            fail(QStringLiteral("--%1 is required.\n").arg(o->names().first()) + parser.helpText());
    }

    const QString basePath = parser.isSet(base)
                                 ? parser.value(base)
                                 : QCoreApplication::applicationDirPath() + QStringLiteral("/nuv");
    if (!QFileInfo(basePath).isFile())
        fail(QStringLiteral("The base program \"%1\" does not exist; build nuv or give --base.").arg(basePath));
    const QString outputPath = parser.value(output);
    const QFileInfo outInfo(outputPath);
    if (outInfo.isDir())
        fail(QStringLiteral("The output \"%1\" is a folder; give a file name.").arg(outputPath));
    if (!outInfo.absoluteDir().exists())
        fail(QStringLiteral("The folder of the output \"%1\" does not exist.").arg(outputPath));
    if (outInfo.exists() && outInfo.absoluteFilePath() == QFileInfo(basePath).absoluteFilePath())
        fail(QStringLiteral("The output \"%1\" is the base program itself; write the patch to another file.").arg(outputPath));

    TPatchExecutorParams patchParams;
    const QByteArray paramsBytes = readParams(parser.value(params), patchParams);

    const QStringList files = patchFiles(parser.value(patch));

    if (patchParams.IsNeedVerify() && !parser.isSet(verifier))
        fail(QStringLiteral("The parameters file \"%1\" sets IsNeedVerify=1, but no update handler library is "
                            "given; add --verifier FILE or set IsNeedVerify=0.")
                 .arg(parser.value(params)));
    QByteArray verifierBytes;
    if (parser.isSet(verifier))
        verifierBytes = readWholeFile(parser.value(verifier), QStringLiteral("The update handler library"));

    std::optional<QByteArray> versionBytes;
    if (parser.isSet(versionInfo))
        versionBytes = readVersionInfo(parser.value(versionInfo));
    else
        versionBytes = Win::TResourceBundle::FromFile(basePath).TryRead(Win::RES_VERSION_INFO);

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/nuv-pack-XXXXXX"));
    if (!work.isValid())
        fail(QStringLiteral("No temporary folder can be made in %1.").arg(QDir::tempPath()));
    const QString archive = packArchive(parser.value(patch), files, patchParams.PackagePassword(), work.path());

    // The archive is copied from its file into the executable, never held
    // in memory; its place in the order is kept by the empty entry.
    Win::TResourceList resources;
    resources << qMakePair(Win::RES_PATCH, QByteArray()) << qMakePair(Win::RES_PATCH_PARAMS, paramsBytes);
    if (parser.isSet(verifier))
        resources << qMakePair(Win::RES_PATCH_VERIFIER, verifierBytes);
    if (versionBytes)
        resources << qMakePair(Win::RES_VERSION_INFO, *versionBytes);
    Win::WriteResourceBundle(basePath, outputPath, resources, {qMakePair(Win::RES_PATCH, archive)});

    Win::WriteConsoleLine(QStringLiteral("%1: %2 files packed.").arg(outputPath).arg(files.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments());
    } catch (const Exception &e) {
        Win::WriteConsoleErrorLine(QStringLiteral("nuv-pack: ") + e.Message());
        return 1;
    }
}
