/*
 * Tracks sessions through files in one shared folder, so processes see each other without a
 * server. Register picks a serial and a SID, publishes a locked description file and hands back an
 * Entry whose open descriptor keeps the lock. LiveSessions takes a held lock as proof of life, and
 * Kill relies on that list before it leaves a marker. The marker interrupts nothing: the killed
 * session learns of it when its own Entry is asked for KilledCode.
 */
#include "XeStandin/XeSessionRegistry.h"

#include "XeStandin/XeSession.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xe {

namespace {

constexpr int kFirstUserSid = 11;

QString sesPath(const QString &folder, int sid) { return folder + QStringLiteral("/%1.ses").arg(sid); }
QString killPath(const QString &folder, int sid) { return folder + QStringLiteral("/%1.killed").arg(sid); }

QByteArray encode(const XeSessionInfo &i)
{
    QJsonObject o;
    o[QStringLiteral("sid")] = i.Sid;
    o[QStringLiteral("serial")] = i.Serial;
    o[QStringLiteral("username")] = i.UserName;
    o[QStringLiteral("osuser")] = i.OsUser;
    o[QStringLiteral("machine")] = i.Machine;
    o[QStringLiteral("terminal")] = i.Terminal;
    o[QStringLiteral("program")] = i.Program;
    // Stored as text and read back with toLongLong, so a 64-bit value does not depend on the
    // precision of JSON numbers.
    o[QStringLiteral("process")] = QString::number(i.Process);
    o[QStringLiteral("logon")] = i.LogonTime.toString(Qt::ISODate);
    o[QStringLiteral("sysdba")] = i.SysDba;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool decode(const QByteArray &data, XeSessionInfo &i)
{
    const QJsonObject o = QJsonDocument::fromJson(data).object();
    // Text that is not a JSON object parses to an empty object, so an empty or damaged file ends
    // here.
    if (o.isEmpty())
        return false;
    i.Sid = o[QStringLiteral("sid")].toInt();
    i.Serial = o[QStringLiteral("serial")].toInt();
    i.UserName = o[QStringLiteral("username")].toString();
    i.OsUser = o[QStringLiteral("osuser")].toString();
    i.Machine = o[QStringLiteral("machine")].toString();
    i.Terminal = o[QStringLiteral("terminal")].toString();
    i.Program = o[QStringLiteral("program")].toString();
    i.Process = o[QStringLiteral("process")].toString().toLongLong();
    i.LogonTime = QDateTime::fromString(o[QStringLiteral("logon")].toString(), Qt::ISODate);
    i.SysDba = o[QStringLiteral("sysdba")].toBool();
    // A missing or non-numeric sid reads as 0, which is no valid SID.
    return i.Sid > 0;
}

// True when someone holds the lock of path (the owner is alive).
bool isHeld(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The probe opens the file anew, and flock() locks belong to the open file description, so
    // sessions of this same process also show as held. Any failure other than EWOULDBLOCK counts
    // as not held.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

int readKilled(const QString &folder, int sid, int serial)
{
    QFile f(killPath(folder, sid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    // The serial ties a marker to one owner of the SID: "7 28" gives 28 to serial 7 and 0 to
    // serial 8, so a leftover marker cannot kill a later session.
    if (parts.size() != 2 || parts[0].toInt() != serial)
        return 0;
    return parts[1].toInt();
}

int nextSerial(const QString &folder)
{
    // A counter file shared by all processes; a lost update only repeats a
    // serial number for a different SID, which v$session allows.
    QFile f(folder + QStringLiteral("/serial"));
    int serial = 1;
    if (f.open(QIODevice::ReadWrite)) {
        ::flock(f.handle(), LOCK_EX);
        // An empty or unreadable number counts as 0, so the first serial is 1; after 65535 it
        // starts again at 1.
        serial = f.readAll().trimmed().toInt() + 1;
        if (serial > 65535)
            serial = 1;
        f.resize(0);
        f.seek(0);
        f.write(QByteArray::number(serial));
        // The number must reach the file before the lock goes, or the next process could read the
        // emptied file.
        f.flush();
        ::flock(f.handle(), LOCK_UN);
    }
    return serial;
}

} // namespace

XeSessionRegistry::XeSessionRegistry(QString folder) : m_folder(std::move(folder)) {}

XeSessionRegistry::Entry::~Entry()
{
    // The names go while the lock is still held. Closing first would let another process claim the
    // SID, and these removals would then delete its files.
    if (m_fd >= 0) {
        QFile::remove(sesPath(m_folder, m_info.Sid));
        QFile::remove(killPath(m_folder, m_info.Sid));
        ::close(m_fd);
    }
}

int XeSessionRegistry::Entry::KilledCode() const
{
    if (m_killMarker.isEmpty())
        m_killMarker = QFile::encodeName(killPath(m_folder, m_info.Sid));
    // A cheap existence test, since the usual case is that no marker exists.
    if (::access(m_killMarker.constData(), F_OK) != 0)
        return 0;
    return readKilled(m_folder, m_info.Sid, m_info.Serial);
}

std::unique_ptr<XeSessionRegistry::Entry> XeSessionRegistry::Register(XeSessionInfo info)
{
    if (!QDir().mkpath(m_folder))
        throw XeError(12560, QStringLiteral("TNS:protocol adapter error"));
    // Claim the file under a private name first, locked, then link it to the
    // SID's name: a reader never sees an unlocked file of a live session.
    const QString temp = m_folder + QStringLiteral("/.new-%1-%2").arg(::getpid()).arg(quintptr(&info));
    // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy would
    // hold the lock after the session's owner had died.
    const int fd = ::open(QFile::encodeName(temp).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw XeError(12560, QStringLiteral("TNS:protocol adapter error"));
    ::flock(fd, LOCK_EX);
    info.Serial = nextSerial(m_folder);
    for (int sid = kFirstUserSid; sid < 100000; ++sid) {
        const QString path = sesPath(m_folder, sid);
        if (QFile::exists(path)) {
            if (isHeld(path))
                continue;
            QFile::remove(path); // stale
        }
        info.Sid = sid;
        const QByteArray data = encode(info);
        // The description contains the SID, so it is rewritten for each SID tried, and emptied
        // first so that no tail of a longer text remains.
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data.constData(), data.size(), 0) != data.size())
            break;
        // link() fails if the name already exists, so when two processes race for a SID one wins
        // and the other tries the next. The lock follows the file to its new name.
        if (::link(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0) {
            ::unlink(QFile::encodeName(temp).constData());
            QFile::remove(killPath(m_folder, sid));
            auto e = std::unique_ptr<Entry>(new Entry);
            e->m_folder = m_folder;
            e->m_info = info;
            // The Entry now owns the descriptor, and with it the lock, until its destructor closes
            // it.
            e->m_fd = fd;
            return e;
        }
    }
    ::unlink(QFile::encodeName(temp).constData());
    ::close(fd);
    throw XeError(18, QStringLiteral("maximum number of sessions exceeded"));
}

QList<XeSessionInfo> XeSessionRegistry::LiveSessions() const
{
    QList<std::pair<int, XeSessionInfo>> found;
    const QDir dir(m_folder);
    const QStringList names = dir.entryList({QStringLiteral("*.ses")}, QDir::Files);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (!isHeld(path)) {
            // The owner died; its file goes (unless it was claimed meanwhile).
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && ::flock(f.handle(), LOCK_EX | LOCK_NB) == 0) {
                // Only when the name still means the file we locked: a new
                // session may have replaced it in between.
                struct stat byFd {};
                struct stat byName {};
                if (::fstat(f.handle(), &byFd) == 0 && ::stat(QFile::encodeName(path).constData(), &byName) == 0 &&
                    byFd.st_ino == byName.st_ino && byFd.st_dev == byName.st_dev)
                    QFile::remove(path);
                ::flock(f.handle(), LOCK_UN);
            }
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        XeSessionInfo info;
        if (!decode(f.readAll(), info))
            continue;
        info.Killed = readKilled(m_folder, info.Sid, info.Serial) != 0;
        found.append({info.Sid, info});
    }
    // Directory order is by name, which puts 100.ses before 11.ses; sorting by number restores SID
    // order.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<XeSessionInfo> out;
    for (const auto &p : found)
        out.append(p.second);
    return out;
}

bool XeSessionRegistry::Kill(int sid, int serial, int code)
{
    for (const XeSessionInfo &s : LiveSessions()) {
        if (s.Sid == sid && s.Serial == serial) {
            // QSaveFile puts the finished file in place at commit(), so a session checking its
            // marker never reads half of one.
            QSaveFile f(killPath(m_folder, sid));
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(QByteArray::number(serial) + ' ' + QByteArray::number(code));
            return f.commit();
        }
    }
    return false;
}

void XeSessionRegistry::KillAll(int code)
{
    for (const XeSessionInfo &s : LiveSessions())
        Kill(s.Sid, s.Serial, code);
}

} // namespace xe
