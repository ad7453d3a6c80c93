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

} // namespace ziptest
