/*
 * Cuts packed data into blocks that deflate and inflate independently, and reads and patches the
 * zip structures this needs. DeflateBlock makes the pieces, which join into one ordinary deflate
 * stream; WriteBlockTables then records their compressed sizes in placeholders already present in
 * the finished archive. For unpacking, ReadCentralDirectory feeds InflateJobsFor, which turns
 * entries into jobs that RunInflateJob can run on any thread in any order. Jobs share file
 * descriptors but use explicit offsets, while buffers and the decompressor belong to each thread.
 * The flush functions at the end of each phase push results to the disk.
 */
#include "Platform/Zip/ZipBlocks.h"

#include <QDir>
#include <QFile>

#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace ZipBlocks {

namespace {

// Zero means no fixed number, so ThreadCount asks the hardware.
std::atomic<int> g_threads{0};

// Zip numbers are stored low byte first. Putting them together byte by byte works at unaligned
// positions and on any processor: 50 4B 05 06 reads as 0x06054b50.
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

// Doubles the block size until the rounded-up count fits MaxBlocks. One byte more than MaxBlocks
// default blocks would need MaxBlocks + 1, so the size doubles once.
qint64 BlockSizeFor(qint64 fileSize)
{
    qint64 size = DefaultBlockSize;
    while ((fileSize + size - 1) / size > MaxBlocks)
        size *= 2;
    return size;
}

// Rounds up, so 10 bytes in blocks of 4 give 13 / 4 = 3. An empty file still has one block, since
// its deflate stream needs an end. blockSize must not be zero.
int BlockCountFor(qint64 fileSize, qint64 blockSize)
{
    if (fileSize <= 0)
        return 1;
    return int((fileSize + blockSize - 1) / blockSize);
}

// Layout: a byte 1, the block size, the count, then one 32-bit size per block, so three blocks
// take 21 bytes. The length depends on the count alone, which lets WriteBlockTables overwrite a
// placeholder in place.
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

// Accepts only the exact length that EncodeBlockTable produces. A refused payload leaves the table
// untouched.
bool DecodeBlockTable(const QByteArray &payload, BlockTable *table)
{
    if (payload.size() < 9 || payload[0] != 1)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(payload.constData());
    const quint32 count = U32(p + 5);
    // The count is multiplied in 64 bits so it cannot wrap, and it must match the payload before
    // it sizes the vector. A zero block size is refused because BlockCountFor divides by it.
    if (qint64(payload.size()) != 9 + 4 * qint64(count) || U32(p + 1) == 0)
        return false;
    table->BlockSize = U32(p + 1);
    table->CompressedSizes.resize(count);
    for (quint32 i = 0; i < count; ++i)
        table->CompressedSizes[i] = U32(p + 9 + 4 * i);
    return true;
}

// Each call starts a fresh raw deflate stream (-15: no zlib header or checksum), so a block never
// refers back to data of an earlier one. Blocks in the middle end with a sync flush, which stops
// on a byte boundary without marking the end, so the pieces can simply be joined; only the last
// block finishes the stream. An empty answer means failure.
QByteArray DeflateBlock(const char *data, qint64 size, int level, bool last)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The bound does not cover the marker a sync flush adds, hence the spare bytes.
    QByteArray out(int(deflateBound(&z, uLong(size)) + 16), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    // Finishing proves itself with Z_STREAM_END. A flush can answer Z_OK with input still waiting,
    // so that is checked too.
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
    // The library may answer 0 when it cannot tell the number of processors.
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

void SetThreadCount(int count) { g_threads.store(std::max(0, count)); }

// Finds the end record, follows it to the directory and parses each entry, with ZIP64 values
// filled in. On failure error is set, and entries may hold those parsed before the damage.
bool ReadCentralDirectory(const QString &path, std::vector<CentralEntry> *entries, QString *error)
{
    entries->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const qint64 fileSize = file.size();
    // The longest possible comment, the end record itself and the ZIP64 locator in front of it.
    const qint64 tailSize = std::min<qint64>(fileSize, 65535 + 22 + 20);
    if (!file.seek(fileSize - tailSize)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray tail = file.read(tailSize);
    const auto *t = reinterpret_cast<const uchar *>(tail.constData());
    qint64 endPos = -1;
    // Searches from the back. The comment length must reach exactly to the end of the file, so
    // signature bytes inside a comment are normally passed over. Without a comment a 1000-byte
    // file matches at 978, as 978 + 22 + 0 = 1000.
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
    // A field filled with ones says that the real value did not fit and stands in the ZIP64 end
    // record. The locator, directly before the end record, gives that record's position.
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
    // The parser checks its positions against cdSize, so the buffer must really hold that many
    // bytes.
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
        // Extra fields are an id, a length and the payload. One that runs past its area ends the
        // scan but keeps the entry.
        while (x + 4 <= xEnd) {
            const quint16 id = U16(c + x);
            const quint16 len = U16(c + x + 2);
            if (x + 4 + len > xEnd)
                break;
            const uchar *d = c + x + 4;
            // The ZIP64 field holds only the values that were all ones in the fixed part, in this
            // order. k counts those taken: when just the offset overflowed, it is the first number
            // in the field, not the third.
            if (id == 0x0001) {
                int k = 0;
                if (e.Size == 0xFFFFFFFFu && 8 * (k + 1) <= len)
                    e.Size = U64(d + 8 * k++);
                if (e.CompressedSize == 0xFFFFFFFFu && 8 * (k + 1) <= len)
                    e.CompressedSize = U64(d + 8 * k++);
                if (e.LocalHeaderOffset == 0xFFFFFFFFu && 8 * (k + 1) <= len)
                    e.LocalHeaderOffset = U64(d + 8 * k++);
            } else if (id == BlockTableFieldId) {
                // The payload's absolute position in the file, for WriteBlockTables to seek to: a
                // directory at 1000 with the field at 60 gives 1064. It is set even when the table
                // does not decode.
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

// Overwrites placeholder tables in the finished archive without moving anything else. The archive
// must already be complete on this path, and a failure midway leaves the earlier tables written.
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
        // With duplicate names the last entry in the directory wins.
        for (const CentralEntry &e : entries)
            if (e.Name == name && e.BlockTablePos >= 0)
                found = &e;
        const QByteArray payload = EncodeBlockTable(table);
        // Equal counts mean equal payload lengths, so the write below cannot spill into the next
        // field or entry.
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
    // Hands Qt's buffer to the system only; reaching the disk takes FlushFile.
    if (!file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// fsync covers the file's data whichever descriptor wrote it, so opening it for reading is enough.
bool FlushFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Syncing the folder makes a new or renamed name in it durable, which syncing the file alone does
// not promise.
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

// Takes the name and extra lengths from the local header, because its extra field may differ from
// the directory's. A header at 100 with an 8-byte name and 20 extra bytes puts the data at 158.
// Answers -1 when the header cannot be read.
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

namespace {

// Continues after short or interrupted writes. pwrite leaves the file position alone, so threads
// can share the descriptor.
bool WriteAt(int fd, qint64 offset, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// For example, 10 in units of 4 becomes 13 / 4 * 4 = 12.
qint64 RoundUp(qint64 size, qint64 unit) { return (size + unit - 1) / unit * unit; }

// A buffer aligned for direct writes, kept by each worker thread from one
// job to the next (the pieces of one operation are all about the same size).
class TAlignedBuffer {
public:
    TAlignedBuffer() = default;
    // The buffer owns raw memory; a copy would free it twice.
    TAlignedBuffer(const TAlignedBuffer &) = delete;
    TAlignedBuffer &operator=(const TAlignedBuffer &) = delete;
    ~TAlignedBuffer() { std::free(m_data); }
    // At least size bytes, or nullptr when memory is short.
    char *Get(qint64 size)
    {
        // Rounding up to at least one unit satisfies aligned_alloc, which wants a multiple of the
        // alignment, and gives an empty job a real pointer. Growing discards the old content and
        // invalidates earlier pointers.
        const qint64 want = RoundUp(std::max<qint64>(size, 1), DirectAlign);
        if (want > m_capacity) {
            std::free(m_data);
            m_data = static_cast<char *>(std::aligned_alloc(size_t(DirectAlign), size_t(want)));
            // Zero after a failed allocation makes the next call try again.
            m_capacity = m_data ? want : 0;
        }
        return m_data;
    }
    qint64 Capacity() const { return m_capacity; }

private:
    char *m_data = nullptr;
    // A whole multiple of DirectAlign, so WriteOut normally has room to pad.
    qint64 m_capacity = 0;
};

// Two buffers, because a block job needs its compressed input and its inflated output at the same
// time.
thread_local TAlignedBuffer t_in;
thread_local TAlignedBuffer t_out;

struct TDecompressorFree {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};
// Created by the thread's first block job and freed when the thread ends.
thread_local std::unique_ptr<libdeflate_decompressor, TDecompressorFree> t_decompressor;

// Writes size bytes of buffer (a TAlignedBuffer's, capacity bytes) at
// offset: directly when it can, else through the page cache.
bool WriteOut(const TJobOutput &out, qint64 offset, char *buffer, qint64 size, qint64 capacity)
{
    if (out.directFd >= 0 && offset % DirectAlign == 0) {
        // Direct writes need whole units, so the tail is filled with zeros. A piece of uneven size
        // must therefore be the last of its file, and the file stays longer than its content until
        // it is cut to size.
        const qint64 padded = RoundUp(size, DirectAlign);
        if (padded <= capacity) {
            std::memset(buffer + size, 0, size_t(padded - size));
            if (WriteAt(out.directFd, offset, buffer, padded))
                return true;
            // EINVAL: the file system wants another alignment, or no direct
            // writes at all; anything else is a real failure.
            if (errno != EINVAL)
                return false;
        }
    }
    // The fallback writes the exact size, so out.fd must be open even when directFd is given.
    return WriteAt(out.fd, offset, buffer, size);
}

} // namespace

// Succeeds only with all bytes read; reaching the end of the file early is a failure. The shared
// file position is not touched.
bool ReadAt(int fd, qint64 offset, char *buffer, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, buffer, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        size -= n;
        offset += n;
    }
    return true;
}

int OpenForReading(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

// Jobs are appended entry by entry, at least one for each, and lastJob gives the index of an
// entry's final job.
std::vector<TInflateJob> InflateJobsFor(const QString &path, const std::vector<CentralEntry> &entries,
                                        std::vector<size_t> *lastJob)
{
    std::vector<TInflateJob> jobs;
    lastJob->assign(entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const CentralEntry &e = entries[i];
        const qint64 data = EntryDataOffset(path, e);
        const BlockTable &t = e.Blocks;
        qint64 tableSum = 0;
        for (quint32 c : t.CompressedSizes)
            tableSum += c;
        // The table is used only when its sizes add up to the entry's compressed size and their
        // number fits: 10 bytes in blocks of 4 need three. Otherwise the entry is inflated as one
        // stream, which needs no table.
        const bool useTable = e.Method == 8 && e.HasBlockTable && qint64(e.CompressedSize) == tableSum
                              && int(t.CompressedSizes.size()) == BlockCountFor(qint64(e.Size), t.BlockSize);
        if (data < 0) {
            // Offset -1 makes RunInflateJob fail, so an unreadable entry shows up as a failed job
            // instead of vanishing.
            jobs.push_back({TInflateJob::Stored, int(i), -1, 0, 0, true, 0});
        } else if (useTable) {
            qint64 off = data;
            for (size_t k = 0; k < t.CompressedSizes.size(); ++k) {
                // Raw positions follow from the block size, compressed ones from the running sum.
                // Ten bytes in blocks of 4 give raw offsets 0, 4 and 8 with sizes 4, 4 and 2.
                const qint64 rawOffset = qint64(k) * t.BlockSize;
                const qint64 raw = std::min<qint64>(t.BlockSize, qint64(e.Size) - rawOffset);
                jobs.push_back({TInflateJob::Block, int(i), off, t.CompressedSizes[k], std::max<qint64>(0, raw),
                                k + 1 == t.CompressedSizes.size(), rawOffset});
                off += t.CompressedSizes[k];
            }
        } else if (e.Method == 8) {
            jobs.push_back({TInflateJob::Stream, int(i), data, qint64(e.CompressedSize), qint64(e.Size), true, 0});
        } else {
            // Stored data can be cut anywhere: 10 MiB becomes slices of 4, 4 and 2 MiB. The loop
            // runs at least once, so an empty entry gets its job too.
            constexpr qint64 slice = 4 * 1024 * 1024;
            qint64 done = 0;
            do {
                const qint64 n = std::min<qint64>(slice, qint64(e.CompressedSize) - done);
                jobs.push_back({TInflateJob::Stored, int(i), data + done, n, n, done + n >= qint64(e.CompressedSize),
                                done});
                done += n;
            } while (done < qint64(e.CompressedSize));
        }
        (*lastJob)[i] = jobs.size() - 1;
    }
    return jobs;
}

// Opens the archive for this one job. A negative outFd inflates and computes the CRC without
// writing.
TInflateResult RunInflateJob(const QString &path, const TInflateJob &job, int outFd)
{
    const int fd = OpenForReading(path);
    if (fd < 0)
        return {};
    TJobOutput out;
    out.fd = outFd;
    const TInflateResult r = RunInflateJob(fd, job, out);
    ::close(fd);
    return r;
}

// The CRC covers this job's bytes only and is not compared here; the caller has to combine the
// CRCs of an entry's jobs in order and check the result. Every failure returns before ok is set.
TInflateResult RunInflateJob(int archiveFd, const TInflateJob &job, const TJobOutput &out)
{
    TInflateResult r;
    if (job.offset < 0 || archiveFd < 0)
        return r;
    if (job.kind == TInflateJob::Stored) {
        char *data = t_in.Get(job.compSize);
        if (!data || !ReadAt(archiveFd, job.offset, data, job.compSize))
            return r;
        if (out.fd >= 0 && !WriteOut(out, job.rawOffset, data, job.compSize, t_in.Capacity()))
            return r;
        r.crc = quint32(libdeflate_crc32(0, data, size_t(job.compSize)));
        r.rawSize = job.compSize;
        r.ok = true;
        return r;
    }
    if (job.kind == TInflateJob::Block) {
        // A block and its size are known: libdeflate inflates it in one go.
        // A block in the middle ends with a flush, not with the end of the
        // stream; an empty final block after it makes it a whole stream.
        const qint64 inSize = job.compSize + (job.last ? 0 : 2);
        char *in = t_in.Get(inSize);
        char *outData = t_out.Get(job.rawSize);
        if (!t_decompressor)
            t_decompressor.reset(libdeflate_alloc_decompressor());
        if (!in || !outData || !t_decompressor || !ReadAt(archiveFd, job.offset, in, job.compSize))
            return r;
        // These two bytes are an empty final block: the final bit, the fixed-code type and the
        // end-of-block code, padded with zeros. They fit directly behind the data because the sync
        // flush ended on a byte boundary. inSize already counts them.
        if (!job.last) {
            in[job.compSize] = '\x03';
            in[job.compSize + 1] = '\x00';
        }
        size_t used = 0;
        size_t produced = 0;
        const libdeflate_result rc = libdeflate_deflate_decompress_ex(
            t_decompressor.get(), in, size_t(inSize), outData, size_t(job.rawSize), &used, &produced);
        // Success alone is not enough: the decompressor may stop before the end of the input or
        // produce less than the buffer holds. Both counts must match exactly.
        if (rc != LIBDEFLATE_SUCCESS || used != size_t(inSize) || produced != size_t(job.rawSize))
            return r;
        if (out.fd >= 0 && !WriteOut(out, job.rawOffset, outData, job.rawSize, t_out.Capacity()))
            return r;
        r.crc = quint32(libdeflate_crc32(0, outData, size_t(job.rawSize)));
        r.rawSize = job.rawSize;
        r.ok = true;
        return r;
    }
    // A whole entry as one stream, written as it comes (through the page
    // cache: its pieces do not fall on aligned offsets).
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Negative window bits again mean raw deflate, as zip entries carry no zlib header.
    if (inflateInit2(&z, -15) != Z_OK)
        return r;
    constexpr qint64 chunk = 256 * 1024;
    QByteArray in(int(chunk), Qt::Uninitialized);
    QByteArray outBuf(int(chunk), Qt::Uninitialized);
    qint64 consumed = 0;
    int rc = Z_OK;
    quint32 crc = 0;
    qint64 produced = 0;
    bool failed = false;
    while (!failed && consumed < job.compSize && rc != Z_STREAM_END) {
        const qint64 n = std::min(chunk, job.compSize - consumed);
        if (!ReadAt(archiveFd, job.offset + consumed, in.data(), n)) {
            failed = true;
            break;
        }
        consumed += n;
        z.next_in = reinterpret_cast<Bytef *>(in.data());
        z.avail_in = uInt(n);
        // A full output buffer may mean more is waiting, so inflate is called again. A chunk that
        // expands to 600 KiB takes rounds of 256, 256 and 88 KiB. If the output ended exactly at a
        // full buffer, the extra round yields nothing and Z_BUF_ERROR, which is no damage.
        do {
            z.next_out = reinterpret_cast<Bytef *>(outBuf.data());
            z.avail_out = uInt(outBuf.size());
            rc = inflate(&z, Z_NO_FLUSH);
            const qint64 got = outBuf.size() - qint64(z.avail_out);
            // More than the directory declares is damage, and must not fill
            // the disk on the way.
            if (produced + got > job.rawSize
                || (out.fd >= 0 && !WriteAt(out.fd, job.rawOffset + produced, outBuf.constData(), got))) {
                failed = true;
                break;
            }
            crc = quint32(crc32(crc, reinterpret_cast<const Bytef *>(outBuf.constData()), uInt(got)));
            produced += got;
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                break;
        } while (z.avail_out == 0 && rc != Z_STREAM_END);
        // Leaves by break rather than return, so that inflateEnd below still frees the stream.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            break;
        if (rc == Z_STREAM_END && z.avail_in != 0)
            break; // data after the end of the stream
    }
    const bool allIn = consumed == job.compSize && z.avail_in == 0;
    inflateEnd(&z);
    // Z_STREAM_END is required, so a stream cut short fails even when all its input was read, and
    // so does one with no input at all.
    if (failed || !allIn || rc != Z_STREAM_END)
        return r;
    r.ok = true;
    r.crc = crc;
    r.rawSize = produced;
    return r;
}

// Syncs the whole file system that holds the folder, so one call covers many unpacked files.
// Unlike FlushFolder, an empty name is not taken as the current folder and fails.
bool FlushFileSystem(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace ZipBlocks
