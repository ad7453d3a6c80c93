/*
 * Records files as name, size and SHA-256, keeps that list as a text entry inside the zip archive,
 * and later checks the archive or files on disk against it. All hashing ends in TSha256, fed from
 * a file (HashFile), from the unpacker (THashDevice) or from blocks inflated in parallel
 * (HashPieces). ForEachParallel spreads the work: each job writes its outcome into its own slot,
 * and the calling thread gathers the slots afterwards, in manifest order. The manifest has to be
 * filled by AddFiles, Add or ReadFrom before a check, since an empty one has nothing that could be
 * missing or different.
 */
#include "SharedCode6/Class/cBackupManifest.h"

#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Zip/VCLZip.h"
#include "Platform/Zip/ZipBlocks.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QIODevice>

#include <openssl/evp.h>
#include <unistd.h>
#include <libdeflate.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Read size of HashFile: 2^20 = 1048576 bytes, so a file of any length is hashed in constant
// memory.
constexpr qint64 kPiece = qint64(1) << 20;
// ToText writes this as the first line and FromText demands it byte for byte; changing it makes
// manifests already stored in archives unreadable.
const char kHeader[] = "nuv-manifest 1";

// Entry names are stored with forward slashes: "a\b.txt" becomes "a/b.txt". Letter case is kept.
QString Normal(const QString &name)
{
    QString n = name;
    n.replace(u'\\', u'/');
    return n;
}

// The one rule for when two names mean the same file: slash direction and letter case do not
// count. Find, the duplicate check in FromText and the archive check all rely on it.
bool SameName(const QString &a, const QString &b) { return Normal(a).compare(Normal(b), Qt::CaseInsensitive) == 0; }

// Accepts lower case only. Hex() produces lower case and hashes are compared byte by byte, so an
// upper-case hash let in here could not match.
bool IsHex64(const QByteArray &s)
{
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// SHA-256 by OpenSSL's libcrypto, which uses the processor's SHA
// instructions where there are any.
class TSha256 {
public:
    TSha256() : m_ctx(EVP_MD_CTX_new())
    {
        if (!m_ctx || EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1)
            throw Exception(QStringLiteral("SHA-256 недоступний"));
    }
    ~TSha256() { EVP_MD_CTX_free(m_ctx); }
    TSha256(const TSha256 &) = delete;
    TSha256 &operator=(const TSha256 &) = delete;
    void Add(const char *data, qint64 size)
    {
        if (size > 0 && EVP_DigestUpdate(m_ctx, data, size_t(size)) != 1)
            throw Exception(QStringLiteral("SHA-256 недоступний"));
    }
    // Finalizes the digest, so it can be called once per object and nothing may be added after it.
    QByteArray Hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_ctx, digest, &length) != 1)
            throw Exception(QStringLiteral("SHA-256 недоступний"));
        return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
    }

private:
    EVP_MD_CTX *m_ctx;
};

// A write-only device that hashes what the unpacker writes into it.
class THashDevice : public QIODevice {
public:
    // Opened at once, because QIODevice refuses writes to a device that is not open.
    THashDevice() { open(QIODevice::WriteOnly); }
    QByteArray Hex() { return m_hash.Hex(); }
    qint64 Bytes() const { return m_bytes; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Takes the whole piece each time, so the unpacker sees no short write; the byte count lets
    // the caller compare sizes before asking for the hash.
    qint64 writeData(const char *data, qint64 size) override
    {
        m_hash.Add(data, size);
        m_bytes += size;
        return size;
    }

private:
    TSha256 m_hash;
    qint64 m_bytes = 0;
};

// Runs job(i) for i in [0, count) on up to the zip layer's thread count.
void ForEachParallel(int count, const std::function<void(int worker, int index)> &job, int workers)
{
    // No more workers than jobs, and at least one: 8 workers for 3 jobs gives 3. With count 0 one
    // worker remains, finds nothing to do and returns.
    workers = std::max(1, std::min(workers, count));
    std::atomic<int> next{0};
    auto run = [&](int worker) {
        // The atomic increment hands each index to exactly one worker. A worker fetches its next
        // index when it is done, so a few large files do not hold up the rest.
        for (int i = next++; i < count; i = next++)
            job(worker, i);
    };
    if (workers == 1) {
        run(0);
        return;
    }
    std::vector<std::thread> threads;
    // The calling thread works as number 0, so only workers 1 and up get a thread. Worker numbers
    // stay below `workers`, which lets a job use them to index per-worker objects.
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(run, w);
    run(0);
    // Joined before returning, because the threads use `next`, `count` and `job` by reference.
    // After the return the caller can read all results without a lock.
    for (std::thread &t : threads)
        t.join();
}

int Workers() { return std::max(1, ZipBlocks::ThreadCount()); }

// `data` means something only when `ok` is set; a failed inflate can leave a buffer that was
// partly filled.
struct TPiece {
    bool ok = false;
    QByteArray data;
};

// One block of an entry with a block table (raw deflate ended by a sync
// flush, the last one finished) or one slice of a stored entry, read into
// memory; ok only when it yields exactly the bytes it should.
TPiece ReadPiece(int fd, const ZipBlocks::TInflateJob &job)
{
    TPiece piece;
    // An offset of -1 marks a job whose data was not found. Negative sizes are turned away before
    // they become buffer sizes.
    if (job.offset < 0 || job.compSize < 0 || job.rawSize < 0)
        return piece;
    QByteArray packed(int(job.compSize), Qt::Uninitialized);
    if (!ZipBlocks::ReadAt(fd, job.offset, packed.data(), job.compSize))
        return piece;
    // A stored slice is its own output, so the bytes read are handed on without a copy once both
    // sizes agree.
    if (job.kind == ZipBlocks::TInflateJob::Stored) {
        piece.ok = packed.size() == job.rawSize;
        piece.data = std::move(packed);
        return piece;
    }
    // A block in the middle ends with a flush, not with the end of the
    // stream: an empty final block after it makes it a whole stream, which
    // libdeflate inflates in one go.
    if (!job.last)
        packed.append("\x03\x00", 2);
    struct TFree {
        void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
    };
    // One decompressor per thread, reused for its later blocks and freed when the thread ends. It
    // holds working state, so two threads must not share one.
    thread_local std::unique_ptr<libdeflate_decompressor, TFree> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        return piece;
    // The output buffer has exactly the expected size, so a block that would yield more fails
    // instead of growing it.
    piece.data = QByteArray(int(job.rawSize), Qt::Uninitialized);
    size_t used = 0;
    size_t produced = 0;
    const libdeflate_result rc =
        libdeflate_deflate_decompress_ex(decompressor.get(), packed.constData(), size_t(packed.size()),
                                         piece.data.data(), size_t(piece.data.size()), &used, &produced);
    // Success alone is not enough: the input must be used to its last byte, including the two
    // appended for a middle block, and the output must fill the buffer. Leftover input would mean
    // that the block boundaries are wrong.
    piece.ok = rc == LIBDEFLATE_SUCCESS && used == size_t(packed.size()) && produced == size_t(job.rawSize);
    return piece;
}

// Hashes the pieces first..last of one entry: inflated on all processors,
// hashed in their order. False when a piece does not read.
bool HashPieces(int fd, const std::vector<ZipBlocks::TInflateJob> &jobs, size_t first, size_t last, QByteArray *hex,
                qint64 *size, int threads)
{
    // `last` is inclusive: first 5 and last 9 make 5 jobs, and k = 0 reads jobs[5]. The window of
    // twice the threads bounds how many inflated pieces wait in memory when hashing is slower than
    // inflating.
    ZipBlocks::TOrderedPool<TPiece> pool(
        last - first + 1, [&](size_t k) { return ReadPiece(fd, jobs[first + k]); }, threads, size_t(threads) * 2);
    TSha256 hash;
    qint64 total = 0;
    for (size_t k = 0; k < pool.Count(); ++k) {
        // Take has to be called with 0, 1, 2 and so on. That also gives the hash its bytes in file
        // order, whichever worker finished first.
        const TPiece piece = pool.Take(k);
        // Leaving early destroys the pool, which drops the jobs not started and joins its workers,
        // so none of them still uses `fd` or `jobs` after the return. *hex and *size stay
        // untouched.
        if (!piece.ok)
            return false;
        hash.Add(piece.data.constData(), piece.data.size());
        total += piece.data.size();
    }
    *hex = hash.Hex();
    *size = total;
    return true;
}

} // namespace

// One line per finding, joined by CR LF without one at the end; the text is empty when all four
// lists are.
QString TManifestCheck::Text() const
{
    QStringList lines;
    for (const QString &name : Missing)
        lines << QStringLiteral("Файл %1 відсутній").arg(name);
    for (const QString &name : Different)
        lines << QStringLiteral("Файл %1 відрізняється від записаного в маніфесті копії").arg(name);
    for (const QString &name : Extra)
        lines << QStringLiteral("Файл архіву %1 не вказаний у маніфесті копії").arg(name);
    for (const QString &name : Twice)
        lines << QStringLiteral("Файл %1 записаний в архіві більше одного разу").arg(name);
    return lines.join(QStringLiteral("\r\n"));
}

// Makes the path absolute and strips its root, as entry names are relative. With drive "/",
// "/data/a.txt" becomes "data/a.txt"; with a longer drive its length plus the separator is cut, so
// a two-character drive drops three characters.
QString TcBackupManifest::EntryNameOf(const QString &filePath)
{
    const QString path = QFileInfo(Win::ResolvePath(Win::NormalizePath(filePath))).absoluteFilePath();
    const QString drive = Win::ExtractFileDrive(path);
    return drive == QLatin1String("/") ? path.mid(1) : path.mid(drive.size() + 1);
}

// Sets the outputs only on success. The size is the number of bytes actually hashed, not what the
// file system reports, so size and hash describe the same data.
bool TcBackupManifest::HashFile(const QString &path, QByteArray *sha256Hex, qint64 *size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    TSha256 hash;
    QByteArray piece(int(kPiece), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = f.read(piece.data(), kPiece);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hash.Add(piece.constData(), n);
        total += n;
    }
    *sha256Hex = hash.Hex();
    *size = total;
    return true;
}

void TcBackupManifest::Add(const TManifestFile &file)
{
    NUV_ASSERT(!Find(file.EntryName),
               QStringLiteral("Розробнику: файл %1 вже є в маніфесті\r\n").arg(file.EntryName));
    // Each file takes one line in ToText, so a line break inside a name would split its record,
    // and an empty name would be refused by FromText.
    NUV_ASSERT(!file.EntryName.contains(u'\n') && !file.EntryName.contains(u'\r') && !file.EntryName.isEmpty(),
               QStringLiteral("Розробнику: недопустиме ім'я файлу маніфесту\r\n"));
    TManifestFile f = file;
    f.EntryName = Normal(f.EntryName);
    m_files << f;
}

// Takes pairs of entry name and path on disk. It is all or nothing: one unreadable file leaves the
// manifest as it was, and *unreadable lists the paths that failed.
bool TcBackupManifest::AddFiles(const QList<QPair<QString, QString>> &files, QStringList *unreadable)
{
    std::vector<TManifestFile> found(size_t(files.size()));
    // char and not bool: vector<bool> packs its elements into shared bytes, so workers writing
    // neighbouring slots would race.
    std::vector<char> ok(size_t(files.size()), 0);
    ForEachParallel(
        int(files.size()),
        [&](int, int i) {
            found[size_t(i)].EntryName = files[i].first;
            ok[size_t(i)] = HashFile(files[i].second, &found[size_t(i)].Sha256Hex, &found[size_t(i)].Size);
        },
        Workers());
    QStringList failed;
    for (int i = 0; i < files.size(); ++i)
        if (!ok[size_t(i)])
            failed << files[i].second;
    if (unreadable)
        *unreadable = failed;
    if (!failed.isEmpty())
        return false;
    // Added on the calling thread, in the order given, since Add searches and changes m_files
    // without a lock.
    for (const TManifestFile &f : found)
        Add(f);
    return true;
}

// A linear search. The pointer leads into m_files and must not be kept across a change of the
// manifest.
const TManifestFile *TcBackupManifest::Find(const QString &entryName) const
{
    for (const TManifestFile &f : m_files)
        if (SameName(f.EntryName, entryName))
            return &f;
    return nullptr;
}

// A line is hash, size and name, split by single spaces. The name comes last so that it may
// contain spaces itself, and each line, the last included, ends with a line feed.
QByteArray TcBackupManifest::ToText() const
{
    QByteArray text(kHeader);
    text += '\n';
    for (const TManifestFile &f : m_files)
        text += f.Sha256Hex + ' ' + QByteArray::number(f.Size) + ' ' + f.EntryName.toUtf8() + '\n';
    return text;
}

bool TcBackupManifest::FromText(const QByteArray &text, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Cleared first and filled only at the very end, so a failed parse leaves an empty manifest,
    // not half of one.
    m_files.clear();
    QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kHeader)
        return fail(QStringLiteral("невідомий формат маніфесту"));
    // Since each line ends with a line feed, split leaves an empty last element. Anything else
    // there is a line that was cut short.
    if (!lines.last().isEmpty())
        return fail(QStringLiteral("маніфест обірвано"));
    lines.removeLast();
    QList<TManifestFile> files;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // Only the first two spaces separate fields. With a 64-digit hash, size 12 and name "my
        // file.txt", a is 64, b is 67 and the name starts at 68, its own space untouched.
        const int a = line.indexOf(' ');
        const int b = a < 0 ? -1 : line.indexOf(' ', a + 1);
        TManifestFile f;
        bool sizeOk = false;
        if (b > a) {
            f.Sha256Hex = line.left(a);
            f.Size = line.mid(a + 1, b - a - 1).toLongLong(&sizeOk);
            f.EntryName = QString::fromUtf8(line.mid(b + 1));
        }
        if (b < 0 || !IsHex64(f.Sha256Hex) || !sizeOk || f.Size < 0 || f.EntryName.isEmpty()
            || f.EntryName.contains(u'\r') || f.EntryName.toUtf8() != line.mid(b + 1))
            return fail(QStringLiteral("рядок %1 маніфесту не читається").arg(i + 1));
        for (const TManifestFile &g : files)
            if (SameName(g.EntryName, f.EntryName))
                return fail(QStringLiteral("файл %1 вказано в маніфесті двічі").arg(f.EntryName));
        f.EntryName = Normal(f.EntryName);
        files << f;
    }
    m_files = files;
    return true;
}

void TcBackupManifest::WriteTo(TVCLZip &zip) const { zip.ZipFromBuffer(QLatin1String(EntryName), ToText()); }

TManifestRead TcBackupManifest::ReadFrom(TVCLUnZip &zip, QString *error)
{
    m_files.clear();
    // Outside the try block below: an archive that cannot be opened throws to the caller, while
    // Damaged is kept for a manifest entry that is there but does not unpack or parse.
    if (!zip.IsRead())
        zip.ReadZip();
    const int index = zip.IndexOf(QLatin1String(EntryName));
    if (index < 0)
        return TManifestRead::Absent;
    QByteArray bytes;
    try {
        bytes = zip.UnZipToBufferByIndex(index);
    } catch (const Exception &e) {
        if (error)
            *error = e.Message();
        return TManifestRead::Damaged;
    }
    return FromText(bytes, error) ? TManifestRead::Read : TManifestRead::Damaged;
}

TManifestCheck TcBackupManifest::CheckArchive(TVCLUnZip &zip) const
{
    TManifestCheck check;
    if (!zip.IsRead())
        zip.ReadZip();
    // Which entry each listed file is.
    std::vector<int> entryOf;
    for (const TManifestFile &f : m_files) {
        const int index = zip.IndexOf(f.EntryName);
        // Pushed even when negative, so that entryOf stays in step with m_files; later loops use
        // the same i for both.
        entryOf.push_back(index);
        if (index < 0 || zip.IsFolder(index))
            check.Missing << f.EntryName;
    }
    QSet<QString> seen;
    for (int i = 0; i < zip.Count(); ++i) {
        if (zip.IsFolder(i))
            continue;
        const QString name = Normal(zip.FullName(i));
        const QString key = name.toLower();
        // A repeated name is reported once, however often it recurs, and is not looked at again as
        // an extra file.
        if (seen.contains(key)) {
            if (!check.Twice.contains(name, Qt::CaseInsensitive))
                check.Twice << name;
            continue;
        }
        seen.insert(key);
        // The manifest's own entry and .inf entries are not expected in the list, so they do not
        // count as extra. The duplicate check above still covers them.
        if (SameName(name, QLatin1String(EntryName)) || zip.Filename(i).endsWith(QStringLiteral(".inf"), Qt::CaseInsensitive))
            continue;
        if (!Find(name))
            check.Extra << name;
    }

    // The entries to hash; a size that differs already decides.
    std::vector<int> work;
    // Starts as equal, so a missing file, which the next loop skips, is reported as missing only
    // and not as different too.
    std::vector<char> equal(size_t(m_files.size()), 1);
    for (int i = 0; i < m_files.size(); ++i) {
        const int index = entryOf[size_t(i)];
        if (index < 0 || zip.IsFolder(index))
            continue;
        if (zip.UnCompressedSize(index) != m_files[i].Size)
            equal[size_t(i)] = 0;
        else
            work.push_back(i);
    }

    // Hashes one entry as a single stream. Failure to unpack counts as different; it is caught
    // here because an exception that escapes a std::thread ends the process. Each thread needs a
    // reader of its own.
    auto hashEntry = [&](TVCLUnZip &reader, int i) {
        THashDevice sink;
        try {
            reader.UnZipToStreamByIndex(sink, entryOf[size_t(i)]);
        } catch (const Exception &) {
            equal[size_t(i)] = 0;
            return;
        }
        if (sink.Bytes() != m_files[i].Size || sink.Hex() != m_files[i].Sha256Hex)
            equal[size_t(i)] = 0;
    };
    const QString file = zip.ZipName().isEmpty() ? QString() : Win::ResolvePath(zip.ZipName());
    // The block reader below works on the raw bytes of the file and knows no password. Without a
    // file name, or with a password set, the entries go one by one through the caller's own
    // reader.
    if (file.isEmpty() || !zip.Password().isEmpty()) {
        for (int i : work)
            hashEntry(zip, i);
    } else {
        // Entries with a block table (and stored ones) are inflated by
        // their blocks on all processors; the others one stream each, in
        // parallel with each other.
        std::vector<ZipBlocks::CentralEntry> central;
        QString error;
        const int fd = ZipBlocks::OpenForReading(file);
        // When this fails, `work` is left whole and every entry takes the stream path further
        // down.
        if (fd >= 0 && ZipBlocks::ReadCentralDirectory(file, &central, &error)) {
            std::vector<size_t> lastJob;
            const std::vector<ZipBlocks::TInflateJob> jobs = ZipBlocks::InflateJobsFor(file, central, &lastJob);
            std::vector<int> streams;
            struct TBlocks {
                int file;
                size_t first, last;
            };
            std::vector<TBlocks> blockWork;
            for (int i : work) {
                size_t c = 0;
                while (c < central.size() && !SameName(QString::fromUtf8(central[c].Name), m_files[i].EntryName))
                    ++c;
                // Jobs lie in entry order, so an entry's first job follows the last job of the
                // entry before. With lastJob {3, 7}, entry 1 owns jobs 4 to 7.
                const size_t first = c == 0 ? 0 : lastJob[c - 1] + 1;
                // Block reading needs an unencrypted entry with at least one job, either deflated
                // (method 8) and cut into blocks or stored (method 0) with its data found. The
                // bounds test on c comes first, since the name may not have been found.
                const bool pieces = c < central.size() && (central[c].Flags & 1) == 0 && first <= lastJob[c]
                                    && ((central[c].Method == 8 && jobs[first].kind == ZipBlocks::TInflateJob::Block)
                                        || (central[c].Method == 0 && jobs[first].offset >= 0));
                if (!pieces) {
                    streams.push_back(i);
                    continue;
                }
                blockWork.push_back({i, first, lastJob[c]});
            }
            // The entries at once, each inflated by blocks on its share of
            // the processors and hashed in order.
            const int entries = std::max(1, std::min(Workers(), int(blockWork.size())));
            // With 16 workers and 3 entries, each gets 5 threads. With 8 workers and 10 entries, 8
            // run at once with the minimum of 2 each, which is more threads than workers but lets
            // each entry inflate ahead of its hashing.
            const int share = std::max(2, Workers() / entries);
            ForEachParallel(
                int(blockWork.size()),
                [&](int, int k) {
                    const TBlocks &b = blockWork[size_t(k)];
                    QByteArray hex;
                    qint64 size = -1;
                    if (!HashPieces(fd, jobs, b.first, b.last, &hex, &size, share) || size != m_files[b.file].Size
                        || hex != m_files[b.file].Sha256Hex)
                        equal[size_t(b.file)] = 0;
                },
                entries);
            // Entries settled by blocks are done; only the remaining ones go to the readers below.
            work = streams;
        }
        // Closed only here, after ForEachParallel has returned and no block job can still be
        // reading.
        if (fd >= 0)
            ::close(fd);
        const int workers = std::max(1, std::min(Workers(), std::max(1, int(work.size()))));
        std::vector<std::unique_ptr<TVCLUnZip>> readers;
        for (int w = 0; w < workers; ++w) {
            readers.push_back(std::make_unique<TVCLUnZip>());
            readers.back()->SetZipName(file);
        }
        std::vector<char> opened(size_t(workers), 0);
        ForEachParallel(
            int(work.size()),
            [&](int worker, int k) {
                TVCLUnZip &reader = *readers[size_t(worker)];
                // Each reader loads the directory on its worker's first job, so this happens in
                // parallel too and idle readers skip it. If it throws, only the current entry is
                // marked different, and the worker's next job tries again.
                if (!opened[size_t(worker)]) {
                    try {
                        reader.ReadZip();
                    } catch (const Exception &) {
                        equal[size_t(work[size_t(k)])] = 0;
                        return;
                    }
                    opened[size_t(worker)] = 1;
                }
                hashEntry(reader, work[size_t(k)]);
            },
            workers);
    }
    for (int i = 0; i < m_files.size(); ++i)
        if (!equal[size_t(i)])
            check.Different << m_files[i].EntryName;
    return check;
}

// Checks files on disk, so Missing and Different hold paths here, not entry names, and Extra and
// Twice stay empty. `pathOf` is called up front on the calling thread and need not be thread-safe.
TManifestCheck TcBackupManifest::CheckFiles(const std::function<QString(const QString &)> &pathOf) const
{
    TManifestCheck check;
    std::vector<QString> paths;
    for (const TManifestFile &f : m_files)
        paths.push_back(pathOf(f.EntryName));
    std::vector<char> state(size_t(m_files.size()), 0); // 0 equal, 1 missing, 2 different
    ForEachParallel(
        int(m_files.size()),
        [&](int, int i) {
            const QString &path = paths[size_t(i)];
            // An empty path from `pathOf` means the file is left out of the check; its state stays
            // 0.
            if (path.isEmpty())
                return;
            const QString resolved = Win::ResolvePath(path);
            const QFileInfo info(resolved);
            if (!info.isFile()) {
                state[size_t(i)] = 1;
                return;
            }
            QByteArray hex;
            qint64 size = -1;
            // The size from the file system is compared first, which spares reading a file that
            // cannot match. The size counted while hashing is compared again, as the file may
            // change in between. A file that exists but cannot be read counts as different.
            if (info.size() != m_files[i].Size || !HashFile(resolved, &hex, &size) || size != m_files[i].Size
                || hex != m_files[i].Sha256Hex)
                state[size_t(i)] = 2;
        },
        Workers());
    for (int i = 0; i < m_files.size(); ++i) {
        if (state[size_t(i)] == 1)
            check.Missing << paths[size_t(i)];
        else if (state[size_t(i)] == 2)
            check.Different << paths[size_t(i)];
    }
    return check;
}

// True only when the manifest was read and each file it lists is equal under `root`. Files in the
// folder that the manifest does not list go unnoticed. *report gets the reason for a false answer.
bool FilesEqualArchiveManifest(const QString &archiveName, const QString &root, QString *report)
{
    // Returns false itself, so each failing path can be written as `return say(...)`.
    auto say = [report](const QString &text) {
        if (report)
            *report = text;
        return false;
    };
    TVCLUnZip zip;
    TcBackupManifest manifest;
    QString error;
    try {
        zip.SetZipName(archiveName);
        zip.ReadZip();
        switch (manifest.ReadFrom(zip, &error)) {
        case TManifestRead::Absent:
            return say(QStringLiteral("Архів %1 не містить маніфесту файлів").arg(archiveName));
        case TManifestRead::Damaged:
            return say(QStringLiteral("Маніфест файлів архіву %1 пошкоджено: %2").arg(archiveName, error));
        case TManifestRead::Read:
            break;
        }
    } catch (const Exception &e) {
        return say(e.Message());
    }
    // Entry names have no leading separator, so the root must end with one: "/data" and "a/b.txt"
    // give "/data/a/b.txt".
    const QString base = Win::IncludeTrailingSeparator(root);
    const TManifestCheck check = manifest.CheckFiles([&](const QString &entry) { return base + entry; });
    if (!check.IsEqual())
        return say(check.Text());
    // Emptied on success, so text from an earlier call does not linger.
    if (report)
        report->clear();
    return true;
}
