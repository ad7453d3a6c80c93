/*
 * Carries out file, folder and drive operations on paths that may use "\" and any letter case.
 * Most calls first pass their path through ResolvePath, which maps it to the spelling on disk, and
 * then work on that result with Qt or POSIX calls. Drive roots live as registry values, written
 * and looked up in the form absoluteNormalized gives, and ExtractFileDrive picks among them. The
 * durable calls at the end depend on a strict order of write, flush, rename and folder flush.
 */
#include "Platform/Win/WinFiles.h"

#include "Platform/Win/WinRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QSysInfo>
#include <QUuid>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace Win {

namespace {

const QString kDrivesKey = QStringLiteral("\\SYSTEM\\NuvDrives");

// The three write bits of the file mode. WriteUser is left out because Qt uses it for the current
// user's right; code that changes permissions handles it separately.
constexpr QFileDevice::Permissions kAnyWrite =
    QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;

// Entry of folder whose name equals name ignoring case; exact spelling first.
QString matchEntry(const QString &folder, const QString &name)
{
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // The exact spelling needs its own pass, because a differently cased entry may sort before it.
    // It can occur even though the caller found the path missing: a link whose target is gone is
    // listed but does not "exist".
    for (const QString &entry : entries)
        if (entry == name)
            return entry;
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return QString();
}

QString absoluteNormalized(const QString &path)
{
    // Comparisons of whole paths and the registry value names rely on this form: spelling from
    // disk, absolute, no "." or ".." parts, no trailing "/" except for the root. A relative path
    // is taken from the current folder.
    const QString resolved = ResolvePath(path);
    if (resolved.isEmpty())
        return resolved;
    return QDir::cleanPath(QDir(resolved).absolutePath());
}

// path equals root or lies below it, ignoring case.
bool isUnder(const QString &path, const QString &root)
{
    // "/" needs its own case, since the test below looks for a separator right after the root and
    // "/data" has "d" there.
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    if (path.compare(root, Qt::CaseInsensitive) == 0)
        return true;
    // The character after the root must be "/", so "/data2" is not under "/data": position 5 holds
    // "2". The size test comes first because at() must not be given a position past the end.
    return path.size() > root.size() && path.at(root.size()) == QLatin1Char('/')
        && path.startsWith(root, Qt::CaseInsensitive);
}

} // namespace

QString NormalizePath(const QString &path)
{
    if (path.isEmpty())
        return path;
    QString p = path;
    // Separators are turned before cleaning, so that cleanPath sees the parts: "a\b\..\c" becomes
    // "a/b/../c" and then "a/c".
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(p);
}

QString ResolvePath(const QString &path)
{
    const QString norm = NormalizePath(path);
    if (norm.isEmpty() || QFileInfo::exists(norm))
        return norm;

    const bool absolute = norm.startsWith(QLatin1Char('/'));
    const QStringList parts = norm.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString base = absolute ? QStringLiteral("/") : QString();
    const auto join = [](const QString &folder, const QString &name) {
        if (folder.isEmpty())
            return name;
        return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    };

    // Walks down from the root or the current folder, with base holding the part already matched.
    // If the disk has "/data/Docs", then "/DATA/docs/New.txt" goes through "/data" and
    // "/data/Docs"; "New.txt" has no match and is appended as given, which yields
    // "/data/Docs/New.txt".
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        QString candidate = join(base, part);
        // matchEntry leaves ".." out of its listing, so looking it up would end the walk as if the
        // folder were missing. It is taken over unchanged instead.
        if (part != QLatin1String("..") && !QFileInfo::exists(candidate)) {
            const QString match = matchEntry(base, part);
            if (match.isEmpty()) {
                // Missing from here on: the rest keeps the given spelling.
                for (int j = i + 1; j < parts.size(); ++j)
                    candidate = join(candidate, parts.at(j));
                return candidate;
            }
            candidate = join(base, match);
        }
        base = candidate;
    }
    return base;
}

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(ResolvePath(path));
    // QFileInfo::exists follows links, so a link whose target is gone counts as no file here.
    return fi.exists() && !fi.isDir();
}

bool DirectoryExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(ResolvePath(path)).isDir();
}

bool PathExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(ResolvePath(path));
}

bool ForceDirectories(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString resolved = ResolvePath(path);
    if (QFileInfo(resolved).isDir())
        return true;
    // The folder is looked at again after mkpath, so the answer rests on what is on disk.
    return QDir().mkpath(resolved) && QFileInfo(resolved).isDir();
}

bool CreatePrivateDirectory(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString resolved = ExcludeTrailingSeparator(ResolvePath(path));
    // exists() is false for a link without a target, hence the separate isSymLink test: the name
    // is taken in that case too. If somebody else creates the folder after this test, mkdir fails
    // and the answer is still false.
    if (QFileInfo::exists(resolved) || QFileInfo(resolved).isSymLink())
        return false;
    const QFileInfo info(resolved);
    if (!ForceDirectories(info.path()))
        return false;
    // mkdir with 0700 never gives more than that, whatever the umask; the
    // chmod makes it exactly 0700 also under a stricter one.
    if (!QDir().mkdir(resolved, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    QFile::setPermissions(resolved, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    return QFileInfo(resolved).isDir();
}

bool ListFolder(const QString &folder, QStringList &names, QList<QByteArray> &undecodable)
{
    names.clear();
    undecodable.clear();
    const QByteArray path = QFile::encodeName(ResolvePath(folder));
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return false;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // therefore zeroed before each call, here and at the end of the loop body, where the
    // conversions may have changed it.
    errno = 0;
    bool ok = true;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        // Decoding replaces bytes it cannot read, so such a name does not encode back to the same
        // bytes. The round trip finds it, and the raw bytes are kept because the decoded text
        // would no longer open the file.
        if (QFile::encodeName(name) == raw)
            names << name;
        else
            undecodable << raw;
        errno = 0;
    }
    if (errno != 0)
        ok = false;
    ::closedir(dir);
    return ok;
}

quint32 CurrentUmask()
{
    // umask can only be read by setting it; /proc tells it without a race.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal text after the six characters of "Umask:"; "0022" is read
                // with base 8 and gives 18, which is 022.
                const quint32 mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mask & 0777;
            }
        }
    }
    // The fallback has to change the mask for a moment. With 077 in place, a file another thread
    // creates meanwhile gets fewer rights for group and others, not more.
    const mode_t old = ::umask(077);
    ::umask(old);
    return quint32(old) & 0777;
}

QFileDevice::Permissions WithinUmask(QFileDevice::Permissions perms)
{
    const quint32 mask = CurrentUmask();
    struct Bit {
        quint32 mode;
        QFileDevice::Permissions flags;
    };
    // Pairs each mode bit with its Qt flags. The owner bits carry two flags, since Qt sets the
    // owner's mode bit when either is present and clearing one alone would have no effect. With a
    // mask of 022, WriteGroup and WriteOther go, so 0777 becomes 0755.
    const Bit bits[] = {
        {0400, QFileDevice::ReadOwner | QFileDevice::ReadUser},
        {0200, QFileDevice::WriteOwner | QFileDevice::WriteUser},
        {0100, QFileDevice::ExeOwner | QFileDevice::ExeUser},
        {0040, QFileDevice::ReadGroup},  {0020, QFileDevice::WriteGroup}, {0010, QFileDevice::ExeGroup},
        {0004, QFileDevice::ReadOther},  {0002, QFileDevice::WriteOther}, {0001, QFileDevice::ExeOther},
    };
    for (const Bit &bit : bits)
        if (mask & bit.mode)
            perms &= ~bit.flags;
    return perms;
}

bool IsUnderTempDir(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString temp = absoluteNormalized(TempDir());
    const QString target = absoluteNormalized(path);
    // The separator is appended before comparing, so that "/tmpfiles" does not count as inside
    // "/tmp"; the folder itself is covered by the equality test.
    return target == temp || target.startsWith(IncludeTrailingSeparator(temp));
}

bool DeleteFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString resolved = ResolvePath(path);
    const QFileInfo fi(resolved);
    // A file that is already missing counts as deleted. A link without a target does not "exist"
    // but still occupies the name, so it goes on to be removed.
    if (!fi.exists() && !fi.isSymLink())
        return true;
    if (fi.isDir())
        return false;
    return QFile::remove(resolved);
}

bool RemoveDir(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QDir().rmdir(ResolvePath(path));
}

bool CopyFile(const QString &source, const QString &target, bool overwrite)
{
    const QString from = ResolvePath(source);
    const QString to = ResolvePath(target);
    if (!QFileInfo(from).isFile())
        return false;
    // Both names lead to one file, by a link or another spelling, so there is nothing to copy. A
    // missing target has an empty canonical path and cannot equal the source, which was found to
    // exist above.
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return overwrite;
    if (QFileInfo::exists(to) && (!overwrite || QFileInfo(to).isDir()))
        return false;
    // Written beside the target under a temporary name, flushed and renamed
    // over it: a copy that fails half-way leaves the old file as it was.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        // A short write counts as a failure. Cancelling discards the temporary file, so the target
        // keeps its old content.
        if (out.write(buffer.constData(), n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit())
        return false;
    // As a copy does: the target gets the source's permission bits.
    QFile::setPermissions(to, QFile::permissions(from));
    return true;
}

bool MoveFile(const QString &source, const QString &target)
{
    const QString from = ResolvePath(source);
    const QString to = ResolvePath(target);
    // The target is resolved first, so an entry that differs from it only in case counts as
    // existing and stops the move.
    if (!QFileInfo::exists(from) || QFileInfo::exists(to))
        return false;
    return QDir().rename(from, to);
}

quint64 FileSize(const QString &path)
{
    if (path.isEmpty())
        return 0;
    const QFileInfo fi(ResolvePath(path));
    if (!fi.exists() || fi.isDir())
        return 0;
    return quint64(fi.size());
}

bool IsReadOnly(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(ResolvePath(path));
    if (!fi.exists())
        return false;
    // The bits are tested before isWritable, which answers true for root whatever the bits say.
    // The second test catches a file whose bits allow writing to somebody else but not to this
    // process.
    if (!(fi.permissions() & kAnyWrite))
        return true;
    return !fi.isWritable();
}

bool SetReadOnly(const QString &path, bool readOnly)
{
    if (path.isEmpty())
        return false;
    const QString resolved = ResolvePath(path);
    if (!QFileInfo::exists(resolved))
        return false;
    QFileDevice::Permissions perms = QFile::permissions(resolved);
    // The two directions are not mirror images: setting clears write for owner, group and others,
    // clearing gives it back to the owner alone. A file with 0664 becomes 0444 and then 0644.
    if (readOnly)
        perms &= ~(kAnyWrite | QFileDevice::WriteUser);
    else
        perms |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    return QFile::setPermissions(resolved, perms);
}

// ---- Drives ----------------------------------------------------------------

bool RegisterDriveRoot(const QString &root)
{
    const QString value = absoluteNormalized(root);
    if (value.isEmpty())
        return false;
    try {
        TRegistry reg(KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKey(kDrivesKey, true))
            return false;
        if (!reg.ValueExists(value))
            reg.WriteString(value, value);
        return true;
    } catch (const ERegistryException &) {
        return false;
    }
}

bool UnregisterDriveRoot(const QString &root)
{
    // Must be built the same way as in RegisterDriveRoot, because the path itself is the value
    // name to delete.
    const QString value = absoluteNormalized(root);
    TRegistry reg(KEY_READ | KEY_SET_VALUE);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (value.isEmpty() || !reg.OpenKey(kDrivesKey, false))
        return false;
    return reg.DeleteValue(value);
}

QStringList DriveRoots()
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(kDrivesKey))
        return {};
    QStringList roots;
    for (const QString &name : reg.GetValueNames()) {
        // Values of another type are skipped before ReadString is called on them.
        if (reg.GetDataType(name) != REG_SZ)
            continue;
        const QString root = reg.ReadString(name);
        if (!root.isEmpty())
            roots << root;
    }
    return roots;
}

QString ExtractFileDrive(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString full = absoluteNormalized(path);
    QString best;
    for (const QString &root : DriveRoots()) {
        const QString r = NormalizePath(root);
        // Keeps the longest root that contains the path. With "/srv" and "/srv/data" registered,
        // "/srv/data/x" gets "/srv/data", while "/srv/database" gets "/srv". The result has the
        // root's spelling, not that of the path.
        if (r.size() > best.size() && isUnder(full, r))
            best = r;
    }
    return best.isEmpty() ? QStringLiteral("/") : best;
}

QString IncludeTrailingSeparator(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Several trailing separators are cut down to one: "a//" becomes "a/". An empty path has none,
    // so it becomes "/".
    while (p.size() > 1 && p.endsWith(QLatin1String("//")))
        p.chop(1);
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

QString ExcludeTrailingSeparator(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

quint64 DiskFreeBytes(const QString &path)
{
    if (path.isEmpty())
        return 0;
    // The volume is that of the nearest folder that exists.
    QString probe = absoluteNormalized(path);
    // Climbs one folder at a time: for "/data/new/x" with only "/data" present it takes two steps.
    // A path that is its own parent ends the climb, which would otherwise not stop.
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            return 0;
        probe = parent;
    }
    const QStorageInfo storage(probe);
    if (!storage.isValid() || !storage.isReady())
        return 0;
    const qint64 available = storage.bytesAvailable();
    // A negative count would turn into a huge number when cast to unsigned, so it is reported as
    // 0.
    return available > 0 ? quint64(available) : 0;
}

// ---- Environment -----------------------------------------------------------

QString TempDir()
{
    // An empty variable is treated like an unset one and passes the choice on to the next.
    QString dir = qEnvironmentVariable("TEMP");
    if (dir.isEmpty())
        dir = qEnvironmentVariable("TMPDIR");
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp");
    return ExcludeTrailingSeparator(NormalizePath(dir));
}

QString NewGuidString()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString LocalComputerName()
{
    QString name = QSysInfo::machineHostName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    // The domain is cut off before the length is limited: "workstation-number7.lan" becomes
    // "workstation-number7" and then "WORKSTATION-NUM".
    return name.left(15).toUpper();
}

} // namespace Win

namespace Win {

namespace {
// fsync of a folder makes a rename or unlink in it survive a power cut.
bool SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

bool WriteFileDurably(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions)
{
    const QString target = ResolvePath(path);
    if (target.isEmpty())
        return false;
    const QFileInfo info(target);
    // The temporary file lies beside the target because rename replaces a file in one step only
    // within a file system. For "/etc/app/conf" it is "/etc/app/.conf.part". A leftover of that
    // name is unlinked first, since O_EXCL refuses an existing file.
    const QString part = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
    const QByteArray partName = QFile::encodeName(part);
    ::unlink(partName.constData());
    // Created with no rights for anybody else from the first moment.
    const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    qint64 done = 0;
    while (ok && done < data.size()) {
        // write may take fewer bytes than asked, so done moves on by what was written and the rest
        // is tried again. An interrupted call is repeated; another error or a count of 0 ends the
        // loop as a failure.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += n;
    }
    // The data must be on disk before the rename, or a crash could leave the new name with
    // incomplete content. The permissions are also set before it, so the file does not appear
    // under its final name with the temporary 0600.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    ok = ok && QFile::setPermissions(part, permissions);
    ok = ok && ::rename(partName.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) == 0;
    if (!ok) {
        ::unlink(partName.constData());
        return false;
    }
    return SyncFolder(info.absolutePath());
}

bool DeleteFileDurably(const QString &path)
{
    const QString target = ResolvePath(path);
    if (target.isEmpty() || !QFileInfo::exists(target))
        return true;
    const QByteArray name = QFile::encodeName(target);
    // ENOENT means somebody else removed the file after the test above, which is the wanted
    // result.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return false;
    return SyncFolder(QFileInfo(target).absolutePath());
}

} // namespace Win
