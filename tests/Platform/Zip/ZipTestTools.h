// Archives built with libzip directly, so the component is checked against
// archives it did not write itself (hostile names, links, lying sizes).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>
#include <zip.h>

namespace ziptest {

struct RawEntry {
    RawEntry(QByteArray n, QByteArray c, bool s = false, quint32 mode = 0)
        : name(std::move(n)), content(std::move(c)), stored(s), unixMode(mode)
    {
    }
    QByteArray name;      // exactly as stored; a trailing "/" and no content: a folder
    QByteArray content;
    bool stored = false;  // no compression
    quint32 unixMode = 0; // external attributes (Unix), 0 = libzip's default
};

inline void WriteRawArchive(const QString &path, const std::vector<RawEntry> &entries)
{
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr) << "zip_open error " << error;
    for (const RawEntry &e : entries) {
        zip_source_t *src = zip_source_buffer(z, e.content.constData(), zip_uint64_t(e.content.size()), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t i = e.name.endsWith('/') && e.content.isEmpty()
                                  ? zip_dir_add(z, e.name.left(e.name.size() - 1).constData(), 0)
                                  : zip_file_add(z, e.name.constData(), src, 0);
        if (e.name.endsWith('/') && e.content.isEmpty())
            zip_source_free(src);
        ASSERT_GE(i, 0) << zip_strerror(z);
        if (e.stored)
            zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
        if (e.unixMode)
            zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, e.unixMode << 16);
    }
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// Rewrites the uncompressed size of every entry, in its local header and in
// the central directory, so the directory lies about the data.
inline void PatchUncompressedSizes(QByteArray &archive, quint32 size)
{
    auto put32 = [&](qsizetype at) {
        for (int b = 0; b < 4; ++b)
            archive[at + b] = char((size >> (8 * b)) & 0xFF);
    };
    for (qsizetype at = archive.indexOf("PK\x03\x04"); at >= 0; at = archive.indexOf("PK\x03\x04", at + 4))
        put32(at + 22);
    for (qsizetype at = archive.indexOf("PK\x01\x02"); at >= 0; at = archive.indexOf("PK\x01\x02", at + 4))
        put32(at + 24);
}

// Incompressible bytes of a fixed seed.
inline QByteArray NoiseBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(gen.bounded(256));
    return data;
}

// Every file below dir, relative, sorted.
inline QStringList FilesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// CRC-32 as zip archives use it.
inline quint32 Crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A deflated ZIP64 entry whose directory declares declaredSize bytes for the
// real data: the sizes sit in ZIP64 extra fields (local header and central
// directory), so any 64-bit size can be declared.
struct Zip64Entry {
    QByteArray name;
    QByteArray data;
    quint64 declaredSize;
};

inline QByteArray Zip64Archive(const std::vector<Zip64Entry> &entries)
{
    QByteArray out, central;
    auto put = [](QByteArray &b, quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    for (const Zip64Entry &e : entries) {
        // qCompress gives a 4-byte length, a zlib header and an Adler-32
        // trailer around the raw deflate data zip wants.
        const QByteArray z = qCompress(e.data, 9);
        const QByteArray deflated = z.mid(6, z.size() - 6 - 4);
        const quint32 crc = Crc32(e.data);
        const quint64 offset = quint64(out.size());
        QByteArray extra;
        put(extra, 0x0001, 2);
        put(extra, 16, 2);
        put(extra, e.declaredSize, 8);
        put(extra, quint64(deflated.size()), 8);

        out += "PK\x03\x04";
        put(out, 45, 2);          // version needed (ZIP64)
        put(out, 0, 2);           // flags
        put(out, 8, 2);           // deflate
        put(out, 0, 2);           // time
        put(out, 0x21, 2);        // date: 1980-01-01
        put(out, crc, 4);
        put(out, 0xFFFFFFFFu, 4); // sizes in the extra field
        put(out, 0xFFFFFFFFu, 4);
        put(out, quint64(e.name.size()), 2);
        put(out, quint64(extra.size()), 2);
        out += e.name + extra + deflated;

        central += "PK\x01\x02";
        put(central, (3 << 8) | 45, 2);  // made by Unix
        put(central, 45, 2);
        put(central, 0, 2);
        put(central, 8, 2);
        put(central, 0, 2);
        put(central, 0x21, 2);
        put(central, crc, 4);
        put(central, 0xFFFFFFFFu, 4);
        put(central, 0xFFFFFFFFu, 4);
        put(central, quint64(e.name.size()), 2);
        put(central, quint64(extra.size()), 2);
        put(central, 0, 2);              // comment
        put(central, 0, 2);              // disk
        put(central, 0, 2);              // internal attributes
        put(central, quint64(0100644) << 16, 4);
        put(central, offset, 4);
        central += e.name + extra;
    }
    const quint64 centralOffset = quint64(out.size());
    out += central;
    out += "PK\x05\x06";
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, entries.size(), 2);
    put(out, entries.size(), 2);
    put(out, quint64(central.size()), 4);
    put(out, centralOffset, 4);
    put(out, 0, 2);
    return out;
}

} // namespace ziptest
