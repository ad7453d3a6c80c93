/*
 * Appends named byte blocks to a copy of an executable, finds and unpacks them again, and encodes
 * the version text that can be one of them. Reading starts at the end of the file: the trailer
 * leads to the index and the index to the data, which is fetched only on request by reopening the
 * stored path. Writing is one forward pass of base program, data, index and trailer.
 * WriteResourceBundle first uses the reader to learn where the base program ends. Both directions
 * share the constants and hash helpers below, so a layout change must be made on both sides.
 */
#include "Platform/Win/WinResources.h"

#include "Platform/Win/WinFiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

namespace Win {

namespace {

constexpr char kMagic[8] = {'N', 'U', 'V', 'R', 'S', 'R', 'C', '2'};
// Three 8-byte numbers, the 16-byte index hash and the magic make 48 bytes. FromFile reads exactly
// this many from the end, so the sum must match what WriteResourceBundle appends.
constexpr qint64 kTrailerSize = 8 + 8 + 8 + 16 + 8;
constexpr qint64 kHashSize = 16;
constexpr qint64 kCopyChunk = 1 << 20;
constexpr qint64 kDataHashSize = 32;

QByteArray dataHash(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

QByteArray indexHash(const QByteArray &index)
{
    return QCryptographicHash::hash(index, QCryptographicHash::Sha256).left(kHashSize);
}

// The width in the file is sizeof(T), so callers name the type: put<quint32> of 1 appends 01 00 00
// 00.
template <typename T>
void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Reads little-endian integers from a block, remembering when it ran short.
class Reader {
public:
    // Only a reference is kept, so the byte array must outlive the reader.
    explicit Reader(const QByteArray &data) : m_data(data) {}
    template <typename T>
    T get()
    {
        // A short read yields zero and leaves the position alone. The flag is never reset, so a
        // caller may do several reads and test ok() once.
        if (m_pos + qint64(sizeof(T)) > m_data.size()) {
            m_short = true;
            return T();
        }
        const T value = qFromLittleEndian<T>(m_data.constData() + m_pos);
        m_pos += sizeof(T);
        return value;
    }
    QByteArray bytes(quint64 count)
    {
        // The count comes from the file and may be huge. Comparing it with the bytes left avoids a
        // sum that could overflow.
        if (count > quint64(m_data.size() - m_pos)) {
            m_short = true;
            return QByteArray();
        }
        const QByteArray out = m_data.mid(m_pos, qsizetype(count));
        m_pos += qint64(count);
        return out;
    }
    bool ok() const { return !m_short; }
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    const QByteArray &m_data;
    qint64 m_pos = 0;
    bool m_short = false;
};

[[noreturn]] void damaged(const QString &path, const QString &what)
{
    throw EResourceError(QStringLiteral("The resource bundle of %1 is damaged: %2").arg(path, what));
}

QString missingText(const QString &name) { return QStringLiteral("Resource %1 not found").arg(name); }

} // namespace

// ---- Reading -------------------------------------------------------------------

TResourceBundle TResourceBundle::FromFile(const QString &path)
{
    TResourceBundle bundle;
    bundle.m_path = ResolvePath(path);
    QFile file(bundle.m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw EResourceError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const qint64 size = file.size();
    // Until a bundle is found the whole file counts as program; both early returns below hand back
    // this value.
    bundle.m_baseSize = quint64(size);
    if (size < kTrailerSize)
        return bundle;
    file.seek(size - kTrailerSize);
    const QByteArray trailer = file.read(kTrailerSize);
    if (trailer.size() != kTrailerSize)
        throw EResourceError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    if (!trailer.endsWith(QByteArray(kMagic, sizeof kMagic)))
        return bundle;

    // These reads must follow the order of the puts that build the trailer in WriteResourceBundle.
    Reader t(trailer);
    const quint64 start = t.get<quint64>();
    const quint64 indexOffset = t.get<quint64>();
    const quint64 indexSize = t.get<quint64>();
    const QByteArray hash = t.bytes(kHashSize);
    // Each test below proves the next subtraction cannot go below zero, so wild numbers cannot
    // wrap around. Example: a 1148-byte file has a body of 1100; with start 1000 and index offset
    // 39, the index must be exactly 61 bytes.
    const quint64 body = quint64(size - kTrailerSize);
    // The index lies right before the trailer; everything is inside the file.
    if (start > body || indexOffset > body - start || indexSize != body - start - indexOffset)
        damaged(path, QStringLiteral("trailer does not fit the file"));
    // Limits the index to 64 MiB before memory is taken for it.
    if (indexSize > quint64(64) << 20)
        damaged(path, QStringLiteral("index too large"));
    file.seek(qint64(start + indexOffset));
    const QByteArray index = file.read(qint64(indexSize));
    if (quint64(index.size()) != indexSize)
        damaged(path, QStringLiteral("index cannot be read"));
    if (indexHash(index) != hash)
        damaged(path, QStringLiteral("index checksum mismatch"));

    Reader r(index);
    const quint32 count = r.get<quint32>();
    // A count larger than the index can hold ends the loop at the first short read, and the check
    // after the loop reports it.
    for (quint32 i = 0; i < count && r.ok(); ++i) {
        Entry e;
        const quint32 nameLength = r.get<quint32>();
        e.name = QString::fromUtf8(r.bytes(nameLength));
        const quint64 offset = r.get<quint64>();
        e.size = r.get<quint64>();
        e.hash = r.bytes(kDataHashSize);
        // Must come before the range test, because the zeros of a short read would pass it.
        if (!r.ok())
            break;
        if (offset > indexOffset || e.size > indexOffset - offset)
            damaged(path, QStringLiteral("entry %1 lies outside the bundle").arg(e.name));
        // Stored offsets count from the bundle's start. Adding start gives the file offset TryRead
        // seeks to: 39 becomes 1039 when start is 1000.
        e.offset = start + offset;
        bundle.m_entries.append(e);
    }
    // Bytes left over after the last entry are refused just like missing ones.
    if (!r.ok() || !r.atEnd())
        damaged(path, QStringLiteral("index is malformed"));
    bundle.m_hasBundle = true;
    bundle.m_baseSize = start;
    return bundle;
}

TResourceBundle TResourceBundle::FromRunningExecutable() { return FromFile(RunningExecutablePath()); }

QStringList TResourceBundle::Names() const
{
    QStringList names;
    for (const Entry &e : m_entries)
        names << e.name;
    return names;
}

// The pointer leads into m_entries and is valid only while the bundle exists and its list is
// unchanged.
const TResourceBundle::Entry *TResourceBundle::find(const QString &name) const
{
    for (const Entry &e : m_entries)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

bool TResourceBundle::Contains(const QString &name) const { return find(name) != nullptr; }

std::optional<QByteArray> TResourceBundle::TryRead(const QString &name) const
{
    const Entry *e = find(name);
    if (!e)
        return std::nullopt;
    // Nothing is cached: each call opens the file anew. If the entry's bytes changed since
    // FromFile, the size or hash check below fails.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(e->offset)))
        throw EResourceError(QStringLiteral("Cannot read %1: %2").arg(m_path, file.errorString()));
    const QByteArray data = file.read(qint64(e->size));
    if (quint64(data.size()) != e->size)
        damaged(m_path, QStringLiteral("entry %1 is cut short").arg(e->name));
    // The index checksum says nothing about the data; a flipped byte in a
    // carried archive or library must not pass unnoticed.
    if (dataHash(data) != e->hash)
        damaged(m_path, QStringLiteral("entry %1 checksum mismatch").arg(e->name));
    return data;
}

QByteArray TResourceBundle::Read(const QString &name) const
{
    std::optional<QByteArray> data = TryRead(name);
    if (!data)
        throw EResourceError(missingText(name));
    return *data;
}

QString RunningExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

bool HasResource(const QString &name)
{
    // A damaged bundle or unreadable file gives the same false as a missing resource; LoadResource
    // can tell the reason.
    try {
        return TResourceBundle::FromRunningExecutable().Contains(name);
    } catch (const Exception &) {
        return false;
    }
}

bool LoadResource(const QString &name, QByteArray &data, QString *error)
{
    // Cleared first, so a failure never leaves the caller's old bytes behind. On success error is
    // not touched.
    data.clear();
    try {
        std::optional<QByteArray> found = TResourceBundle::FromRunningExecutable().TryRead(name);
        if (!found) {
            if (error)
                *error = missingText(name);
            return false;
        }
        data = *found;
        return true;
    } catch (const Exception &e) {
        if (error)
            *error = e.Message();
        return false;
    }
}

void SaveResourceToFile(const QString &name, const QString &fileName)
{
    // Loaded and checked before the target is opened, so a missing or damaged resource does not
    // affect an existing file.
    const QByteArray data = TResourceBundle::FromRunningExecutable().Read(name);
    // Written under a temporary name and renamed: a full disk or a failed
    // write leaves an existing file as it was. Under TEMP the copy is
    // private to the user.
    const QString path = ResolvePath(fileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    if (file.write(data) != data.size()) {
        // Taken before cancelling, so that the message describes the failed write.
        const QString why = file.errorString();
        file.cancelWriting();
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, why));
    }
    // Set before the commit, so the file already has these permissions when it appears under its
    // final name.
    if (IsUnderTempDir(path))
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                            | QFileDevice::WriteUser);
    if (!file.commit())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

// ---- Writing -------------------------------------------------------------------

void WriteResourceBundle(const QString &basePath, const QString &targetPath, const TResourceList &resources)
{
    WriteResourceBundle(basePath, targetPath, resources, {});
}

void WriteResourceBundle(const QString &basePath, const QString &targetPath, const TResourceList &resources,
                         const TResourceFileList &files)
{
    // Where the base program ends (a bundle it carries is left out).
    const TResourceBundle base = TResourceBundle::FromFile(basePath);
    struct Entry {
        QString name;
        QByteArray data;
        QString file; // data streamed from this file when set
    };
    QList<Entry> entries;
    // A repeated name, in whatever case, replaces the entry in place and keeps its position. Patch
    // and VersionInfo followed by a file named patch give the file-backed patch first, then
    // VersionInfo.
    auto addEntry = [&](const Entry &entry) {
        for (auto &existing : entries)
            if (existing.name.compare(entry.name, Qt::CaseInsensitive) == 0) {
                existing = entry;
                return;
            }
        entries.append(entry);
    };
    for (const auto &resource : resources)
        addEntry({resource.first, resource.second, QString()});
    // Added after the in-memory resources, which is what makes a file win over a resource of the
    // same name.
    for (const auto &file : files)
        addEntry({file.first, QByteArray(), file.second});

    QFile in(base.FileName());
    if (!in.open(QIODevice::ReadOnly))
        throw EResourceError(QStringLiteral("Cannot read %1: %2").arg(basePath, in.errorString()));
    // Read before the commit, which may replace this very file when base and target are the same.
    const QFileDevice::Permissions perms = in.permissions();
    const QString target = ResolvePath(targetPath);
    // The bytes go to a temporary file, so the base can still be read while its replacement is
    // written. An exception before the commit leaves the target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EResourceError(QStringLiteral("Cannot write %1: %2").arg(targetPath, out.errorString()));
    const auto write = [&](const QByteArray &bytes) {
        if (out.write(bytes) != bytes.size())
            throw EResourceError(QStringLiteral("Cannot write %1: %2").arg(targetPath, out.errorString()));
    };

    // Copies exactly the program's own bytes and stops before any old bundle. With 2.5 MiB left,
    // the chunks are 1, 1 and 0.5 MiB.
    quint64 left = base.BaseSize();
    while (left > 0) {
        const QByteArray chunk = in.read(qint64(qMin<quint64>(left, kCopyChunk)));
        // An empty read while bytes are still due would otherwise keep the loop running forever.
        if (chunk.isEmpty())
            throw EResourceError(QStringLiteral("Cannot read %1: %2").arg(basePath, in.errorString()));
        write(chunk);
        left -= quint64(chunk.size());
    }
    in.close();

    // Collected in memory while the data is written, because the size and hash of a streamed file
    // are known only once it has been copied.
    QByteArray index;
    put<quint32>(index, quint32(entries.size()));
    quint64 offset = 0;
    for (const Entry &entry : entries) {
        quint64 size = 0;
        QByteArray hash;
        if (entry.file.isEmpty()) {
            write(entry.data);
            size = quint64(entry.data.size());
            hash = dataHash(entry.data);
        } else {
            QFile source(entry.file);
            if (!source.open(QIODevice::ReadOnly))
                throw EResourceError(QStringLiteral("Cannot read %1: %2").arg(entry.file, source.errorString()));
            QCryptographicHash sha(QCryptographicHash::Sha256);
            // Size and hash are taken from the bytes actually copied, so they match the bundle
            // even if the source changes meanwhile.
            for (;;) {
                const QByteArray chunk = source.read(kCopyChunk);
                // An empty chunk means either the end or a read error. Without this test a cut-off
                // file would be stored with a matching hash.
                if (chunk.isEmpty()) {
                    if (source.error() != QFileDevice::NoError)
                        throw EResourceError(QStringLiteral("Cannot read %1: %2").arg(entry.file, source.errorString()));
                    break;
                }
                write(chunk);
                sha.addData(chunk);
                size += quint64(chunk.size());
            }
            hash = sha.result();
        }
        // The length counts UTF-8 bytes, not characters, as the reader takes that many bytes for
        // the name.
        const QByteArray utf8 = entry.name.toUtf8();
        put<quint32>(index, quint32(utf8.size()));
        index += utf8;
        put<quint64>(index, offset);
        put<quint64>(index, size);
        index += hash;
        // Blocks lie back to back: sizes 39 and 10 give offsets 0 and 39, and leave 49 as the
        // index offset for the trailer.
        offset += size;
    }
    write(index);

    QByteArray trailer;
    put<quint64>(trailer, base.BaseSize());
    put<quint64>(trailer, offset);
    put<quint64>(trailer, quint64(index.size()));
    trailer += indexHash(index);
    trailer.append(kMagic, sizeof kMagic);
    write(trailer);

    if (!out.commit())
        throw EResourceError(QStringLiteral("Cannot write %1: %2").arg(targetPath, out.errorString()));

    // A program stays runnable for whoever may read it.
    QFileDevice::Permissions runnable = perms | QFileDevice::ExeOwner | QFileDevice::ExeUser;
    // Groups that may read may also run: 0644 becomes 0755, while 0600 becomes 0700.
    if (perms & QFileDevice::ReadGroup)
        runnable |= QFileDevice::ExeGroup;
    if (perms & QFileDevice::ReadOther)
        runnable |= QFileDevice::ExeOther;
    QFile::setPermissions(target, runnable);
}

// ---- Version resource ----------------------------------------------------------

QByteArray EncodeVersionResource(const QList<QPair<QString, QString>> &strings)
{
    QByteArray out;
    for (const auto &[key, value] : strings) {
        // A line break would end the record early, so CR and LF each become a space. Keys are
        // written as given and must contain neither "=" nor a line break.
        QString v = value;
        v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += key.toUtf8() + '=' + v.toUtf8() + '\n';
    }
    return out;
}

std::optional<TVersionResource> DecodeVersionResource(const QByteArray &data)
{
    TVersionResource version;
    for (const QByteArray &raw : data.split('\n')) {
        const QString line = QString::fromUtf8(raw).remove(QLatin1Char('\r'));
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" or with nothing before it, including the empty piece after the
        // final newline.
        if (eq <= 0)
            continue;
        // Splitting at the first "=" lets a value contain more of them. The key is trimmed, the
        // value keeps its spaces, and a repeated key keeps its last value.
        version.strings.insert(line.left(eq).trimmed(), line.mid(eq + 1));
    }
    if (!version.strings.contains(QStringLiteral("FileVersion")))
        return std::nullopt;
    const QStringList parts = version.value(QStringLiteral("FileVersion")).trimmed().split(QLatin1Char('.'));
    quint16 *numbers[] = {&version.major, &version.minor, &version.release, &version.build};
    // Parts beyond the fourth are ignored, and one that is no number or exceeds 65535 reads as 0:
    // "1.2" gives 1, 2, 0, 0 and "1.70000.3" gives 1, 0, 3, 0.
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        *numbers[i] = parts.at(i).trimmed().toUShort();
    return version;
}

} // namespace Win
