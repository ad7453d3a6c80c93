#include "Platform/Zip/ZipBlocks.h"

#include <QDir>
#include <QFile>

#include <zlib.h>

#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace ZipBlocks {

namespace {

std::atomic<int> g_threads{0};

quint16 U16(const uchar *p) { return quint16(p[0] | (p[1] << 8)); }
quint32 U32(const uchar *p) { return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24); }
quint64 U64(const uchar *p) { return quint64(U32(p)) | (quint64(U32(p + 4)) << 32); }
void PutU32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

constexpr quint32 kEndSig = 0x06054b50;
constexpr quint32 kEnd64Sig = 0x06064b50;
constexpr quint32 kEnd64LocatorSig = 0x07064b50;
constexpr quint32 kCentralSig = 0x02014b50;
constexpr quint32 kLocalSig = 0x04034b50;

} // namespace

qint64 BlockSizeFor(qint64 fileSize)
{
    qint64 size = DefaultBlockSize;
    while ((fileSize + size - 1) / size > MaxBlocks)
        size *= 2;
    return size;
}

int BlockCountFor(qint64 fileSize, qint64 blockSize)
{
    if (fileSize <= 0)
        return 1;
    return int((fileSize + blockSize - 1) / blockSize);
}

QByteArray EncodeBlockTable(const BlockTable &table)
{
    QByteArray out(9 + 4 * int(table.CompressedSizes.size()), '\0');
    out[0] = 1;
    PutU32(out.data() + 1, table.BlockSize);
    PutU32(out.data() + 5, quint32(table.CompressedSizes.size()));
    for (size_t i = 0; i < table.CompressedSizes.size(); ++i)
        PutU32(out.data() + 9 + 4 * i, table.CompressedSizes[i]);
    return out;
}

bool DecodeBlockTable(const QByteArray &payload, BlockTable *table)
{
    if (payload.size() < 9 || payload[0] != 1)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(payload.constData());
    const quint32 count = U32(p + 5);
    if (qint64(payload.size()) != 9 + 4 * qint64(count) || U32(p + 1) == 0)
        return false;
    table->BlockSize = U32(p + 1);
    table->CompressedSizes.resize(count);
    for (quint32 i = 0; i < count; ++i)
        table->CompressedSizes[i] = U32(p + 9 + 4 * i);
    return true;
}

QByteArray DeflateBlock(const char *data, qint64 size, int level, bool last)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(int(deflateBound(&z, uLong(size)) + 16), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
    const qint64 produced = qint64(out.size()) - z.avail_out;
    deflateEnd(&z);
    if (!ok)
        return {};
    out.truncate(int(produced));
    return out;
}

int ThreadCount()
{
    const int set = g_threads.load();
    if (set > 0)
        return set;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

void SetThreadCount(int count) { g_threads.store(std::max(0, count)); }

bool ReadCentralDirectory(const QString &path, std::vector<CentralEntry> *entries, QString *error)
{
    entries->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const qint64 fileSize = file.size();
    const qint64 tailSize = std::min<qint64>(fileSize, 65535 + 22 + 20);
    if (!file.seek(fileSize - tailSize)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray tail = file.read(tailSize);
    const auto *t = reinterpret_cast<const uchar *>(tail.constData());
    qint64 endPos = -1;
    for (qint64 i = tail.size() - 22; i >= 0; --i) {
        if (U32(t + i) == kEndSig && i + 22 + U16(t + i + 20) == tail.size()) {
            endPos = i;
            break;
        }
    }
    if (endPos < 0) {
        *error = QStringLiteral("no end of central directory record");
        return false;
    }
    quint64 count = U16(t + endPos + 10);
    quint64 cdSize = U32(t + endPos + 12);
    quint64 cdOffset = U32(t + endPos + 16);
    if (count == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
        if (endPos < 20 || U32(t + endPos - 20) != kEnd64LocatorSig) {
            *error = QStringLiteral("no ZIP64 end record locator");
            return false;
        }
        const quint64 end64 = U64(t + endPos - 20 + 8);
        if (!file.seek(qint64(end64))) {
            *error = file.errorString();
            return false;
        }
        const QByteArray rec = file.read(56);
        const auto *r = reinterpret_cast<const uchar *>(rec.constData());
        if (rec.size() != 56 || U32(r) != kEnd64Sig) {
            *error = QStringLiteral("damaged ZIP64 end record");
            return false;
        }
        count = U64(r + 32);
        cdSize = U64(r + 40);
        cdOffset = U64(r + 48);
    }
    if (cdOffset + cdSize > quint64(fileSize) || !file.seek(qint64(cdOffset))) {
        *error = QStringLiteral("central directory outside the file");
        return false;
    }
    const QByteArray cd = file.read(qint64(cdSize));
    if (quint64(cd.size()) != cdSize) {
        *error = QStringLiteral("central directory cut short");
        return false;
    }
    const auto *c = reinterpret_cast<const uchar *>(cd.constData());
    quint64 pos = 0;
    for (quint64 n = 0; n < count; ++n) {
        if (pos + 46 > cdSize || U32(c + pos) != kCentralSig) {
            *error = QStringLiteral("damaged central directory");
            return false;
        }
        CentralEntry e;
        e.Flags = U16(c + pos + 8);
        e.Method = U16(c + pos + 10);
        e.Crc = U32(c + pos + 16);
        e.CompressedSize = U32(c + pos + 20);
        e.Size = U32(c + pos + 24);
        const quint16 nameLen = U16(c + pos + 28);
        const quint16 extraLen = U16(c + pos + 30);
        const quint16 commentLen = U16(c + pos + 32);
        e.LocalHeaderOffset = U32(c + pos + 42);
        if (pos + 46 + nameLen + extraLen + commentLen > cdSize) {
            *error = QStringLiteral("damaged central directory");
            return false;
        }
        e.Name = QByteArray(cd.constData() + pos + 46, nameLen);
        quint64 x = pos + 46 + nameLen;
        const quint64 xEnd = x + extraLen;
        while (x + 4 <= xEnd) {
            const quint16 id = U16(c + x);
            const quint16 len = U16(c + x + 2);
            if (x + 4 + len > xEnd)
                break;
            const uchar *d = c + x + 4;
            if (id == 0x0001) {
                int k = 0;
                if (e.Size == 0xFFFFFFFFu && 8 * (k + 1) <= len)
                    e.Size = U64(d + 8 * k++);
                if (e.CompressedSize == 0xFFFFFFFFu && 8 * (k + 1) <= len)
                    e.CompressedSize = U64(d + 8 * k++);
                if (e.LocalHeaderOffset == 0xFFFFFFFFu && 8 * (k + 1) <= len)
                    e.LocalHeaderOffset = U64(d + 8 * k++);
            } else if (id == BlockTableFieldId) {
                e.BlockTablePos = qint64(cdOffset + x + 4);
                e.HasBlockTable = DecodeBlockTable(QByteArray(reinterpret_cast<const char *>(d), len), &e.Blocks);
            }
            x += 4 + len;
        }
        entries->push_back(std::move(e));
        pos += 46 + nameLen + extraLen + commentLen;
    }
    return true;
}

bool WriteBlockTables(const QString &path, const std::vector<std::pair<QByteArray, BlockTable>> &tables,
                      QString *error)
{
    if (tables.empty())
        return true;
    std::vector<CentralEntry> entries;
    if (!ReadCentralDirectory(path, &entries, error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        *error = file.errorString();
        return false;
    }
    for (const auto &[name, table] : tables) {
        const CentralEntry *found = nullptr;
        for (const CentralEntry &e : entries)
            if (e.Name == name && e.BlockTablePos >= 0)
                found = &e;
        const QByteArray payload = EncodeBlockTable(table);
        if (!found || !found->HasBlockTable
            || found->Blocks.CompressedSizes.size() != table.CompressedSizes.size()) {
            *error = QStringLiteral("no block table placeholder for \"%1\"").arg(QString::fromUtf8(name));
            return false;
        }
        if (!file.seek(found->BlockTablePos) || file.write(payload) != payload.size()) {
            *error = file.errorString();
            return false;
        }
    }
    if (!file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool FlushFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool FlushFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

qint64 EntryDataOffset(const QString &path, const CentralEntry &entry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(entry.LocalHeaderOffset)))
        return -1;
    const QByteArray head = file.read(30);
    const auto *h = reinterpret_cast<const uchar *>(head.constData());
    if (head.size() != 30 || U32(h) != kLocalSig)
        return -1;
    return qint64(entry.LocalHeaderOffset) + 30 + U16(h + 26) + U16(h + 28);
}

} // namespace ZipBlocks
