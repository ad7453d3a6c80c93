// ZipBlocks: deflating and checking zip entries in parallel, in independent
// blocks, the way pigz does it.
//
// Part of the zip stand-in (Platform/Zip), packing side (TVCLZip uses it;
// a parallel unpacker can build on the block table). Built on zlib.
//
// Blocks. A file is cut into blocks of BlockSizeFor(size) bytes. Each block
// is raw-deflated on its own (no dictionary from the block before), ended
// with a sync flush, the last block of the file with finish. Joined in order
// the blocks are one ordinary deflate stream, so every zip reader inflates
// the entry as usual; and since no block looks back into another, a reader
// that knows where the blocks start can inflate them at the same time. The
// CRC of the entry is the blocks' CRCs joined with crc32_combine.
//
// The block table. A deflated entry packed this way carries, in the central
// directory only, an extra field of its own (id BlockTableFieldId): a version
// byte (1), the block size (4 bytes), the number of blocks (4 bytes) and the
// compressed size of each block (4 bytes each), little-endian. Readers that
// do not know the field skip it, as the zip format asks of them.
//
// TOrderedPool runs jobs on worker threads a bounded distance ahead of the
// one consumer, which takes the results in job order. Workers never touch
// anything but their job's own data; all events and progress stay on the
// consumer's thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ZipBlocks {

// "NV" as a little-endian id; not one of the ids the zip format assigns.
constexpr quint16 BlockTableFieldId = 0x564E;

// Default block size; larger files get larger blocks so that the table stays
// inside one extra field.
constexpr qint64 DefaultBlockSize = 1024 * 1024;
constexpr int MaxBlocks = 16000;

qint64 BlockSizeFor(qint64 fileSize);
// Blocks of a file of that size (an empty file has one empty block).
int BlockCountFor(qint64 fileSize, qint64 blockSize);

struct BlockTable {
    quint32 BlockSize = 0;
    std::vector<quint32> CompressedSizes;
};

QByteArray EncodeBlockTable(const BlockTable &table);
// False when the payload is not a table of this version.
bool DecodeBlockTable(const QByteArray &payload, BlockTable *table);

// Raw deflate of one block at level 1..9: sync flush, or finish for the last
// block of an entry.
QByteArray DeflateBlock(const char *data, qint64 size, int level, bool last);

// Number of worker threads: the machine's processors unless set.
int ThreadCount();
void SetThreadCount(int count); // 0: the machine's processors again

// One entry of a central directory as read by ReadCentralDirectory.
struct CentralEntry {
    QByteArray Name;         // as stored
    quint16 Flags = 0;       // general purpose bits (bit 0: encrypted)
    quint16 Method = 0;
    quint32 Crc = 0;
    quint64 CompressedSize = 0;
    quint64 Size = 0;
    quint64 LocalHeaderOffset = 0;
    bool HasBlockTable = false;
    BlockTable Blocks;
    qint64 BlockTablePos = -1; // file position of the table's payload
};

// Reads the central directory of the archive file (ZIP64 records included).
// False with a reason in *error when it cannot be read.
bool ReadCentralDirectory(const QString &path, std::vector<CentralEntry> *entries, QString *error);

// Overwrites, in place, the payload of the block tables of the named entries
// (placeholders of the same size written by the packer). False with a reason
// when the archive cannot be read or written or a placeholder is missing.
bool WriteBlockTables(const QString &path, const std::vector<std::pair<QByteArray, BlockTable>> &tables,
                      QString *error);

// Flushes the file's data to the disk (fsync). False when it cannot.
bool FlushFile(const QString &path);
// Flushes a folder's entries (after a rename or create in it).
bool FlushFolder(const QString &folder);

// The data of an entry starts after its local header: the offset of the
// first data byte, or -1 when the local header is not there.
qint64 EntryDataOffset(const QString &path, const CentralEntry &entry);

// One piece of parallel reading: a block of a deflated entry (inflated on
// its own), a whole deflated entry without block table, or a slice of a
// stored entry. rawOffset: where its output starts inside the entry.
struct TInflateJob {
    enum Kind { Block, Stream, Stored } kind = Stored;
    int entry = 0;
    qint64 offset = 0;    // of the compressed data in the archive file; -1: no data found
    qint64 compSize = 0;
    qint64 rawSize = 0;   // expected output (a Stream never yields more)
    bool last = false;    // last piece of its entry
    qint64 rawOffset = 0;
};

struct TInflateResult {
    bool ok = false;
    quint32 crc = 0;
    qint64 rawSize = 0;
};

// The jobs that read the entries of the archive file, in entry order, the
// blocks of an entry with a sound block table each a job of its own;
// (*lastJob)[i] is the index of entry i's last job. Only stored and
// deflated, unencrypted entries.
std::vector<TInflateJob> InflateJobsFor(const QString &path, const std::vector<CentralEntry> &entries,
                                        std::vector<size_t> *lastJob);

// Where an unpacking job writes its output: the target file opened for
// writing (fd), and optionally the same file opened with O_DIRECT
// (directFd, or -1). Pieces that start at a multiple of DirectAlign go
// through directFd, padded with zeros to a multiple of it: the writes go
// straight to the disk, many at once into one file, without copying through
// the page cache (buffered writes into one file take its lock one at a time).
// The owner sizes the file beforehand (so that the padded last piece stays
// inside it) and cuts it to its size when all its jobs are done. Where the
// file system refuses a direct write, the piece goes through fd.
constexpr qint64 DirectAlign = 4096;
struct TJobOutput {
    int fd = -1;
    int directFd = -1;
};

// Runs one job on the archive file open as archiveFd: the CRC and size of
// its output. With out.fd >= 0 the output is also written at job.rawOffset
// (pwrite, so the jobs of one file can write at the same time); a failed
// write fails the job. Safe to call from many threads at once.
TInflateResult RunInflateJob(int archiveFd, const TInflateJob &job, const TJobOutput &out = {});
// The same, opening the archive file for this one job.
TInflateResult RunInflateJob(const QString &path, const TInflateJob &job, int outFd = -1);

// Opens the file for reading (O_CLOEXEC): the descriptor, or -1.
int OpenForReading(const QString &path);
// Reads size bytes at offset, across short reads and interruptions; false on
// an error or the end of the file first.
bool ReadAt(int fd, qint64 offset, char *buffer, qint64 size);

// Flushes all data of the file system holding the folder (one pass after
// writing many files, in place of one flush per file).
bool FlushFileSystem(const QString &folder);

// Runs job(i) for i = 0 .. count-1 on worker threads, at most `window` jobs
// ahead of the consumer. Take(i) must be called for 0, 1, 2, ... in order and
// answers job i's result once it is there. Destroying the pool stops the
// workers (jobs not started are dropped).
template <class Result>
class TOrderedPool {
public:
    // window: how many jobs may be done or running ahead of the consumer
    // (0: threads x 4). Results that are large need a small window.
    TOrderedPool(size_t count, std::function<Result(size_t)> job, int threads = ThreadCount(), size_t window = 0)
        : m_job(std::move(job)), m_results(count), m_done(count, false)
    {
        const int n = std::max(1, threads);
        m_window = window > 0 ? window : size_t(n) * 4;
        for (int t = 0; t < n && size_t(t) < count; ++t)
            m_threads.emplace_back([this] { Work(); });
    }
    ~TOrderedPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    TOrderedPool(const TOrderedPool &) = delete;
    TOrderedPool &operator=(const TOrderedPool &) = delete;

    size_t Count() const { return m_results.size(); }

    Result Take(size_t index)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [&] { return bool(m_done[index]); });
        Result r = std::move(m_results[index]);
        m_results[index] = Result();
        m_consumed = index + 1;
        lock.unlock();
        m_wake.notify_all();
        return r;
    }

private:
    void Work()
    {
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] {
                    return m_stop || m_next >= m_results.size() || m_next < m_consumed + m_window;
                });
                if (m_stop || m_next >= m_results.size())
                    return;
                index = m_next++;
            }
            Result r = m_job(index);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_results[index] = std::move(r);
                m_done[index] = true;
            }
            m_ready.notify_all();
        }
    }

    std::function<Result(size_t)> m_job;
    std::vector<Result> m_results;
    std::vector<char> m_done;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ready;
    size_t m_next = 0;
    size_t m_consumed = 0;
    size_t m_window = 1;
    bool m_stop = false;
};

} // namespace ZipBlocks
