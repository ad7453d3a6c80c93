/*
 * Packs files, or one buffer from memory, into a zip archive through libzip, and tests an archive
 * on several threads. Zip collects the files, cuts them into blocks and lets a pool of workers
 * read, checksum and deflate those blocks ahead. zip_close then pulls the finished blocks through
 * FileSourceCallback, one FileSource per entry, so progress handlers run on the calling thread and
 * not in a worker. The block tables are written after zip_close, since the compressed sizes are
 * known only then. ParallelTestZip works the other way round: workers inflate the pieces and the
 * caller joins their checksums and compares them with the directory.
 */
#include "Platform/Zip/VCLZip.h"

#include "Platform/Win/WinFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "Platform/Zip/ZipBlocks.h"

#include <zip.h>
#include <zlib.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <exception>

// One file to pack, as it was when CollectFiles looked at it. The size recorded here decides how
// the file is cut into blocks and what the entry declares, so a file that shrinks before it is
// read makes its block fail.
struct TVCLZip::PackFile {
    QString path;
    QString entryName;
    qint64 size = 0;
    QDateTime modified;
    quint32 unixMode = 0;
};

namespace {

bool HasWildcard(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

// Translates Qt's permission flags into the Unix mode word kept with an entry: file type bits plus
// nine permission bits. A file its owner may read and write and others may read gives 0100644.
quint32 UnixMode(const QFileInfo &info)
{
    const QFileDevice::Permissions p = info.permissions();
    quint32 mode = 0100000; // regular file
    if (p & QFileDevice::ReadOwner) mode |= 0400;
    if (p & QFileDevice::WriteOwner) mode |= 0200;
    if (p & QFileDevice::ExeOwner) mode |= 0100;
    if (p & QFileDevice::ReadGroup) mode |= 0040;
    if (p & QFileDevice::WriteGroup) mode |= 0020;
    if (p & QFileDevice::ExeGroup) mode |= 0010;
    if (p & QFileDevice::ReadOther) mode |= 0004;
    if (p & QFileDevice::WriteOther) mode |= 0002;
    if (p & QFileDevice::ExeOther) mode |= 0001;
    return mode;
}

// One block of a file, read and (at a level above 0) deflated by a worker.
struct PackedBlock {
    // Bytes as they go into the archive: deflated, or the raw file bytes at level 0.
    QByteArray data;
    // Checksum of the raw bytes, not of data, because a zip entry declares the CRC of its
    // uncompressed content.
    quint32 crc = 0;
    qint64 rawSize = 0;
    QString error; // empty when the block is good
};

// One piece of work for the pool. The field file is an index into Zip's list of files, and last
// marks the final piece of that file, which DeflateBlock has to know because the joined pieces
// must form a single deflate stream.
struct BlockJob {
    int file = 0;
    qint64 offset = 0;
    qint64 length = 0;
    bool last = false;
};

// Runs in a worker. Each call opens the file itself, so workers share no file position, and
// failures come back in the error field, to be picked up by TakeBlock on the calling thread.
PackedBlock PackBlock(const QString &path, const BlockJob &job, int level)
{
    PackedBlock out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || (job.offset > 0 && !file.seek(job.offset))) {
        out.error = file.errorString();
        return out;
    }
    QByteArray raw(int(job.length), Qt::Uninitialized);
    qint64 got = 0;
    // read may deliver less than asked for, so the loop goes on until the block is full or the
    // file gives nothing more.
    while (got < job.length) {
        const qint64 n = file.read(raw.data() + got, job.length - got);
        if (n <= 0)
            break;
        got += n;
    }
    // A short block cannot be used: the offsets of the other blocks and the declared size rest on
    // the recorded length. Without an error from the device, the file itself must have shrunk.
    if (got != job.length) {
        out.error = got < 0 || file.error() != QFileDevice::NoError
                        ? file.errorString()
                        : QStringLiteral("the file became shorter while it was packed");
        return out;
    }
    out.rawSize = got;
    out.crc = quint32(crc32(0L, reinterpret_cast<const Bytef *>(raw.constData()), uInt(got)));
    if (level == 0) {
        out.data = std::move(raw);
        return out;
    }
    // Even empty input deflates to a few bytes, so an empty result can serve as the sign of
    // failure.
    out.data = ZipBlocks::DeflateBlock(raw.constData(), got, level, job.last);
    if (out.data.isEmpty())
        out.error = QStringLiteral("deflate failed");
    return out;
}

using BlockPool = ZipBlocks::TOrderedPool<PackedBlock>;

// The data of one entry as libzip reads it while it writes the archive:
// the entry's blocks, taken from the pool in order. libzip is C: nothing may
// be thrown through it, so an exception from a progress handler is parked
// here and raised again after zip_close.
struct FileSource {
    // begin, progress and end can reach the user's event handlers, which may raise, so they are
    // called through Guard. cancelled only reads a flag and is called directly.
    std::function<void()> begin;
    std::function<void(qint64)> progress;
    std::function<void()> end;
    std::function<bool()> cancelled;
    // Shared by the sources of one Zip call; the first exception stored is the one raised again.
    std::exception_ptr *pending = nullptr;
    QString *failure = nullptr; // first read error, for the message
    BlockPool *pool = nullptr;
    // Position of the entry's first block in the pool, which numbers the blocks of all files in
    // one row.
    size_t firstBlock = 0;
    size_t blockCount = 0;
    bool deflated = false;
    qint64 size = 0;
    time_t modified = 0;
    ZipBlocks::BlockTable table; // compressed block sizes, filled as read

    // Number of blocks taken so far, counted from firstBlock; also the index of the next one in
    // the table.
    size_t nextBlock = 0;
    QByteArray current;
    // Counts bytes of current, which are compressed bytes when the entry is deflated. currentRaw
    // is the size of the same block in the file.
    qint64 currentPos = 0;
    qint64 currentRaw = 0;
    quint32 crc = 0;
    qint64 rawDone = 0;
    // Set when the last block has been taken, not when its bytes have been handed out; whoever
    // needs the end of the data must check currentPos as well.
    bool finished = false;
    zip_error_t error;

    FileSource() { zip_error_init(&error); }
    ~FileSource() { zip_error_fini(&error); }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    // Runs a call that may raise and turns an exception into an error code for libzip. An
    // exception already parked is kept, since later ones are likely to be consequences of it.
    bool Guard(const std::function<void()> &call)
    {
        try {
            call();
            return true;
        } catch (...) {
            if (!*pending)
                *pending = std::current_exception();
            zip_error_set(&error, ZIP_ER_CANCELLED, 0);
            return false;
        }
    }

    // Makes the next block current; false (error set) when it is bad.
    bool TakeBlock()
    {
        PackedBlock b = pool->Take(firstBlock + nextBlock);
        if (!b.error.isEmpty()) {
            // The text is kept apart because libzip would report only a general read error.
            if (failure && failure->isEmpty())
                *failure = b.error;
            zip_error_set(&error, ZIP_ER_READ, 0);
            return false;
        }
        // Joins block checksums without reading the data again. For blocks A and B the first step
        // stores crc(A), the second combines it with crc(B) and the raw length of B, which gives
        // the CRC of A followed by B.
        crc = nextBlock == 0 ? b.crc : quint32(crc32_combine(crc, b.crc, z_off_t(b.rawSize)));
        rawDone += b.rawSize;
        // Must come before nextBlock is raised, as it is the index of the block just taken.
        table.CompressedSizes[nextBlock] = quint32(b.data.size());
        ++nextBlock;
        current = std::move(b.data);
        currentPos = 0;
        currentRaw = b.rawSize;
        if (nextBlock == blockCount)
            finished = true;
        return true;
    }

    // Progress in file bytes for handing out the current block's bytes from
    // `from` to `to`: the block's share, so that it follows the writing.
    bool Advance(qint64 from, qint64 to)
    {
        // Nothing to report for an empty block, and the division below needs a size above zero.
        if (current.isEmpty() || currentRaw == 0)
            return true;
        // Takes the difference of two rounded positions rather than rounding each step, so the
        // steps add up to exactly the raw size. With 10 raw bytes in 3 compressed ones, handing
        // them out singly reports 3, 3 and 4.
        const qint64 n = to * currentRaw / current.size() - from * currentRaw / current.size();
        return n == 0 || Guard([&] { progress(n); });
    }
};

// Answers libzip's requests for one entry during zip_close. A result of -1 means failure, with the
// reason left in src->error, where libzip fetches it through ZIP_SOURCE_ERROR.
zip_int64_t FileSourceCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *src = static_cast<FileSource *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // libzip opens a source once; the blocks can be taken only once.
        if (src->nextBlock != 0) {
            zip_error_set(&src->error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
        return src->Guard(src->begin) ? 0 : -1;
    case ZIP_SOURCE_READ: {
        zip_uint64_t written = 0;
        auto *out = static_cast<char *>(data);
        // Fills the buffer across block borders. Fewer bytes than asked for come back only at the
        // end of the entry, and 0 once everything has been handed out.
        while (written < length) {
            // Checked before each piece, so a cancel or a parked exception stops the writing
            // within a block instead of at the next file.
            if (*src->pending || src->cancelled()) {
                zip_error_set(&src->error, ZIP_ER_CANCELLED, 0);
                return -1;
            }
            // Also true on the very first read, when current is still empty, so the first block is
            // fetched here too.
            if (src->currentPos == src->current.size()) {
                if (src->finished)
                    break;
                if (!src->TakeBlock())
                    return -1;
                continue;
            }
            const qint64 n = std::min<qint64>(qint64(length - written), src->current.size() - src->currentPos);
            std::memcpy(out + written, src->current.constData() + src->currentPos, size_t(n));
            src->currentPos += n;
            written += zip_uint64_t(n);
            if (!src->Advance(src->currentPos - n, src->currentPos))
                return -1;
        }
        return zip_int64_t(written);
    }
    case ZIP_SOURCE_CLOSE:
        return src->Guard(src->end) ? 0 : -1;
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &src->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        // The uncompressed size, although the bytes handed out may be deflated.
        st->size = zip_uint64_t(src->size);
        st->mtime = src->modified;
        // Names the form the data already has. Zip sets the same method on the entry, so libzip
        // copies the bytes through instead of compressing them a second time.
        st->comp_method = src->deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        // Known once every block went through; libzip asks again after
        // reading and takes the CRC from there.
        if (src->finished && src->currentPos == src->current.size()) {
            st->crc = src->crc;
            st->valid |= ZIP_STAT_CRC;
        }
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&src->error, data, length);
    case ZIP_SOURCE_FREE:
        return 0; // owned by TVCLZip::Zip
    case ZIP_SOURCE_SUPPORTS:
        // Seeking is not offered, so libzip has to read the source from front to back, which suits
        // blocks that can be taken once.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Reads the error out of the open handle, so callers must fetch the text before zip_discard frees
// it.
QString ZipErrorText(zip_t *archive)
{
    return QString::fromUtf8(zip_error_strerror(zip_get_error(archive)));
}

} // namespace

TVCLZip::TVCLZip() = default;
TVCLZip::~TVCLZip() = default;

bool TVCLZip::StorePaths() const { return m_storePaths; }
void TVCLZip::SetStorePaths(bool on) { m_storePaths = on; }
QString TVCLZip::RootDir() const { return m_rootDir; }
void TVCLZip::SetRootDir(const QString &dir) { m_rootDir = dir; }
bool TVCLZip::Recurse() const { return m_recurse; }
void TVCLZip::SetRecurse(bool on) { m_recurse = on; }
int TVCLZip::PackLevel() const { return m_packLevel; }
// Values outside the range are pulled to its ends: 12 becomes 9 and -1 becomes 0, which stores
// without compression.
void TVCLZip::SetPackLevel(int level) { m_packLevel = std::clamp(level, 0, 9); }

// Gives the name an entry gets in the archive, with "/" between folders. Without StorePaths it is
// the bare file name. Otherwise it is the path below RootDir, or, for a file outside RootDir or
// with none set, the full path without its drive part.
QString TVCLZip::EntryNameFor(const QString &filePath) const
{
    const QString path = QFileInfo(filePath).absoluteFilePath();
    if (!m_storePaths)
        return QFileInfo(path).fileName();
    if (!m_rootDir.isEmpty()) {
        const QString root = Win::ExcludeTrailingSeparator(QFileInfo(Win::ResolvePath(m_rootDir)).absoluteFilePath());
        // The closing "/" keeps a sibling from matching: with root "/data/in" the file
        // "/data/in/a/b.txt" becomes "a/b.txt", while "/data/input/c.txt" is not taken as lying
        // below the root.
        const QString prefix = root == QLatin1String("/") ? root : root + u'/';
        if (path.startsWith(prefix, Qt::CaseInsensitive))
            return path.mid(prefix.size());
    }
    // Drops the leading separator as well, so the name stays relative: with drive "/" the path
    // "/home/a.txt" becomes "home/a.txt".
    const QString drive = Win::ExtractFileDrive(path);
    return drive == QLatin1String("/") ? path.mid(1) : path.mid(drive.size() + 1);
}

// Turns FilesList into the files to pack, in list order. A file reached by several list items is
// packed once, by its absolute path, and the archive being written is left out, so a mask over its
// own folder does not pack it into itself.
std::vector<TVCLZip::PackFile> TVCLZip::CollectFiles()
{
    std::vector<PackFile> files;
    QSet<QString> seen;
    const QString archivePath = QFileInfo(ResolvedZipName()).absoluteFilePath();

    auto add = [&](const QString &path, const QString &shownName) {
        const QFileInfo info(path);
        const QString absolute = info.absoluteFilePath();
        if (absolute == archivePath || seen.contains(absolute))
            return;
        seen.insert(absolute);
        // libzip reads the files only when it writes the archive, where one
        // that fails would spoil the whole archive: find out now.
        QFile probe(absolute);
        // The skipped file is reported with index -1, because it has no entry in the archive.
        if (!probe.open(QIODevice::ReadOnly)) {
            if (OnSkippingFile)
                OnSkippingFile(*this, srFileOpenError, shownName, -1);
            return;
        }
        probe.close();
        PackFile f;
        f.path = absolute;
        f.entryName = EntryNameFor(absolute);
        f.size = info.size();
        f.modified = info.lastModified();
        f.unixMode = UnixMode(info);
        files.push_back(std::move(f));
    };
    auto addFolder = [&](const QString &folder, const QString &mask) {
        QStringList found;
        // The mask is applied to file names, with Recurse in every subfolder too. Hidden files are
        // included.
        QDirIterator it(folder, QStringList{mask}, QDir::Files | QDir::Hidden | QDir::System,
                        m_recurse ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext())
            found << it.next();
        // The iterator promises no order; sorting makes the order of the entries predictable.
        found.sort(Qt::CaseInsensitive);
        for (const QString &path : found)
            add(path, path);
    };

    // Each item is tried as an existing file, then as a folder, and last as a mask, so a real file
    // whose name contains "*" is taken literally. A mask that matches no file fires no event.
    for (const QString &spec : m_filesList) {
        const QString normal = Win::NormalizePath(spec);
        const QString resolved = Win::ResolvePath(normal);
        const QFileInfo info(resolved);
        if (info.isFile()) {
            add(resolved, spec);
        } else if (info.isDir()) {
            addFolder(resolved, QStringLiteral("*"));
        } else if (HasWildcard(QFileInfo(normal).fileName())) {
            const QString folder = Win::ResolvePath(QFileInfo(normal).path());
            if (QFileInfo(folder).isDir())
                addFolder(folder, QFileInfo(normal).fileName());
        } else if (OnSkippingFile) {
            OnSkippingFile(*this, srFileOpenError, spec, -1);
        }
    }
    return files;
}

namespace {

// Opens the archive at path for writing, creating it when missing; the
// error names it shownName (ZipName as the caller gave it).
zip_t *OpenForWriting(const QString &path, const QString &shownName)
{
    int error = 0;
    // ZIP_CREATE without truncation: an existing archive is opened with its entries, and the
    // packed files are added to them.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE, &error);
    if (!archive) {
        // Without a handle there is nothing to ask for the error, so the text is made from the
        // bare code.
        zip_error_t zerr;
        zip_error_init_with_code(&zerr, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&zerr));
        zip_error_fini(&zerr);
        throw EZipError(QStringLiteral("Не вдалося відкрити архів \"%1\" для запису: %2").arg(shownName, text));
    }
    return archive;
}

} // namespace

// Packs the files of FilesList and answers how many went in, or 0 when there were none or the
// operation was cancelled. Other failures raise EZipError, and an exception from a progress
// handler comes out unchanged.
int TVCLZip::Zip()
{
    ResetCancel();
    if (ZipName().isEmpty())
        throw EZipError(QStringLiteral("Не задано ім'я архіву"));
    std::vector<PackFile> files = CollectFiles();
    CloseArchive();
    // CollectFiles fires OnSkippingFile, so a handler may already have cancelled. The archive was
    // closed above, so an existing one is read again to keep the directory available.
    if (files.empty() || CancelRequested()) {
        if (QFileInfo::exists(ResolvedZipName()))
            try { ReadZip(); } catch (const EZipError &) {}
        return 0;
    }

    const QString path = ResolvedZipName();
    const int level = m_packLevel;
    const bool deflate = level > 0;
    const QByteArray password = PasswordBytes();

    // Every file in blocks, all blocks of all files in archive order: the
    // workers deflate ahead while libzip writes the entries one by one.
    std::vector<BlockJob> jobs;
    std::vector<size_t> firstBlock(files.size());
    std::vector<qint64> blockSize(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const qint64 size = files[i].size;
        blockSize[i] = ZipBlocks::BlockSizeFor(size);
        const int count = ZipBlocks::BlockCountFor(size, blockSize[i]);
        firstBlock[i] = jobs.size();
        for (int k = 0; k < count; ++k) {
            const qint64 offset = qint64(k) * blockSize[i];
            // A file of 250 bytes with a block size of 100 would give the offsets 0, 100 and 200
            // with the lengths 100, 100 and 50, the third marked as last.
            jobs.push_back({int(i), offset, std::min(blockSize[i], size - offset), k == count - 1});
        }
    }

    zip_t *archive = OpenForWriting(path, ZipName());
    // Takes the error text first, then discards the handle, which drops the pending changes, and
    // raises. It does not return, so the code after a call to it may rely on success.
    auto fail = [&](const QString &what) {
        const QString text = ZipErrorText(archive);
        zip_discard(archive);
        throw EZipError(QStringLiteral("%1 \"%2\": %3").arg(what, ZipName(), text));
    };

    // The sources point to these two and libzip points to the sources, so all of them must outlive
    // zip_close and zip_discard. The sources are held by pointer so that their addresses stay put
    // while the vector grows.
    std::exception_ptr pending;
    QString readFailure;
    std::vector<std::unique_ptr<FileSource>> sources;
    const int threads = m_threads > 0 ? m_threads : ZipBlocks::ThreadCount();
    // The workers read jobs and files by reference while the caller goes on, so neither may be
    // changed from here on.
    BlockPool pool(jobs.size(), [&jobs, &files, level](size_t j) {
        return PackBlock(files[size_t(jobs[j].file)].path, jobs[j], level);
    }, threads, size_t(threads) * 6); // at most ~6 compressed blocks per thread in memory

    qint64 total = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        const PackFile &file = files[f];
        auto src = std::make_unique<FileSource>();
        FileSource *raw = src.get();
        raw->pool = &pool;
        raw->firstBlock = firstBlock[f];
        // Distance to the next file's first block, or to the end of the jobs for the last file.
        // First blocks 0, 3 and 4 with 6 jobs give the counts 3, 1 and 2.
        raw->blockCount = (f + 1 < files.size() ? firstBlock[f + 1] : jobs.size()) - firstBlock[f];
        raw->deflated = deflate;
        raw->size = file.size;
        raw->modified = time_t(file.modified.toSecsSinceEpoch());
        raw->table.BlockSize = quint32(blockSize[f]);
        // Gets its full length now, because TakeBlock writes by index and the placeholder below
        // must be as long as the final table.
        raw->table.CompressedSizes.assign(raw->blockCount, 0);
        raw->pending = &pending;
        raw->failure = &readFailure;
        raw->begin = [this, raw] { BeginFile(raw->size); };
        raw->progress = [this](qint64 n) { AddProgress(n); };
        raw->end = [this] { EndFile(); };
        raw->cancelled = [this] { return CancelRequested(); };
        sources.push_back(std::move(src));

        zip_source_t *source = zip_source_function(archive, FileSourceCallback, raw);
        if (!source)
            fail(QStringLiteral("Не вдалося додати файл до архіву"));
        // An entry of the same name is replaced.
        const zip_int64_t index = zip_file_add(archive, file.entryName.toUtf8().constData(), source,
                                               ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        // The archive owns the source only once the entry was added; before that it has to be
        // freed here.
        if (index < 0) {
            zip_source_free(source);
            fail(QStringLiteral("Не вдалося додати файл до архіву"));
        }
        const zip_uint64_t i = zip_uint64_t(index);
        // The Unix mode belongs in the upper 16 bits of the external attributes: 0100644 becomes
        // 0x81A40000.
        if (zip_set_file_compression(archive, i, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, zip_uint32_t(level)) != 0
            || zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, file.unixMode << 16) != 0
            || (!password.isEmpty()
                && zip_file_set_encryption(archive, i, ZIP_EM_TRAD_PKWARE, password.constData()) != 0))
            fail(QStringLiteral("Не вдалося налаштувати файл архіву"));
        // The block table is known only when the entry has been written; a
        // placeholder of its size goes in now and is filled in afterwards.
        // Encrypted data cannot be entered in the middle, so it gets none.
        if (deflate && password.isEmpty() && raw->blockCount > 1) {
            const QByteArray placeholder = ZipBlocks::EncodeBlockTable(raw->table);
            if (zip_file_extra_field_set(archive, i, ZipBlocks::BlockTableFieldId, ZIP_EXTRA_FIELD_NEW,
                                         reinterpret_cast<const zip_uint8_t *>(placeholder.constData()),
                                         zip_uint16_t(placeholder.size()), ZIP_FL_CENTRAL) != 0)
                fail(QStringLiteral("Не вдалося налаштувати файл архіву"));
        }
        total += file.size;
    }

    // A progress handler may raise here. No libzip call is running, so the exception can pass on
    // directly, but the handle has to be discarded first.
    try {
        BeginOperation(total);
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    // libzip writes a temporary file and renames it over ZipName only when
    // everything went in, so a failed or cancelled close changes nothing.
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the handle open, so it still has to be discarded, after its
        // error text was read.
        const QString text = ZipErrorText(archive);
        zip_discard(archive);
        // The most specific cause goes first: a handler's exception, then a quiet cancel, then the
        // read error of a source file, and libzip's own text only when none of these applies. The
        // first three would otherwise show up as a general libzip error.
        if (pending)
            std::rethrow_exception(pending);
        if (CancelRequested()) {
            try { ReadZip(); } catch (const EZipError &) {}
            return 0;
        }
        if (!readFailure.isEmpty())
            throw EZipError(QStringLiteral("Не вдалося прочитати файл для архіву \"%1\": %2").arg(ZipName(), readFailure));
        throw EZipError(QStringLiteral("Не вдалося записати архів \"%1\": %2").arg(ZipName(), text));
    }
    // Built after zip_close, because TakeBlock filled in the sizes while the entries were written.
    // The condition must match the one for the placeholder, as only those entries have a field to
    // fill.
    std::vector<std::pair<QByteArray, ZipBlocks::BlockTable>> tables;
    for (size_t f = 0; f < files.size(); ++f)
        if (deflate && password.isEmpty() && sources[f]->blockCount > 1)
            tables.emplace_back(files[f].entryName.toUtf8(), sources[f]->table);
    QString tableError;
    if (!ZipBlocks::WriteBlockTables(path, tables, &tableError))
        throw EZipError(QStringLiteral("Не вдалося записати архів \"%1\": %2").arg(ZipName(), tableError));
    // One flush for the whole archive: it is on the disk when Zip answers.
    if (!ZipBlocks::FlushFile(path) || !ZipBlocks::FlushFolder(QFileInfo(path).absolutePath()))
        throw EZipError(QStringLiteral("Не вдалося записати архів \"%1\" на диск").arg(ZipName()));
    EndOperation();
    // The archive is written at this point, so trouble in reading its directory does not turn the
    // result into a failure.
    try { ReadZip(); } catch (const EZipError &) {}
    return int(files.size());
}

// Adds one entry from memory, replacing one of the same name, and leaves the other entries in
// place. It uses neither the pool nor the progress calls; here libzip compresses the data itself.
void TVCLZip::ZipFromBuffer(const QString &entryName, const QByteArray &data)
{
    if (ZipName().isEmpty())
        throw EZipError(QStringLiteral("Не задано ім'я архіву"));
    QString name = entryName;
    // Folders inside an archive are separated by "/".
    name.replace(u'\\', u'/');
    CloseArchive();

    zip_t *archive = OpenForWriting(ResolvedZipName(), ZipName());
    auto fail = [&]() {
        const QString text = ZipErrorText(archive);
        zip_discard(archive);
        throw EZipError(QStringLiteral("Не вдалося записати файл \"%1\" до архіву \"%2\": %3")
                            .arg(entryName, ZipName(), text));
    };

    // libzip reads the buffer only in zip_close; the copy lives until then.
    const QByteArray content = data;
    // The final 0 tells libzip not to free the buffer, which belongs to content.
    zip_source_t *source = zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
    if (!source)
        fail();
    const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source,
                                           ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        fail();
    }
    const zip_uint64_t i = zip_uint64_t(index);
    const QByteArray password = PasswordBytes();
    // A buffer has no file to take attributes from, so the entry gets the current time and the
    // mode of an ordinary file, 0100644.
    if (zip_set_file_compression(archive, i, m_packLevel == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 zip_uint32_t(m_packLevel)) != 0
        || zip_file_set_mtime(archive, i, time_t(QDateTime::currentSecsSinceEpoch()), 0) != 0
        || zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, quint32(0100644) << 16) != 0
        || (!password.isEmpty() && zip_file_set_encryption(archive, i, ZIP_EM_TRAD_PKWARE, password.constData()) != 0))
        fail();
    if (zip_close(archive) != 0)
        fail();
    try { ReadZip(); } catch (const EZipError &) {}
}

int TVCLZip::ThreadCount() const { return m_threads; }
// 0, which negative counts become too, leaves the number of threads to ZipBlocks::ThreadCount.
void TVCLZip::SetThreadCount(int count) { m_threads = std::max(0, count); }


// Checks the CRC and size of the entries on several threads and answers true when all are right.
// Archives in memory, and those with an encrypted entry or a method other than stored or deflated,
// are handed to TestZip as a whole.
bool TVCLZip::ParallelTestZip()
{
    // An archive given in memory has no ZipName.
    if (ZipName().isEmpty())
        return TestZip();
    ResetCancel();
    try {
        ReadZip();
    } catch (const EZipError &) {
        return false; // reported through OnInCompleteZip
    }
    const QString path = ResolvedZipName();
    std::vector<ZipBlocks::CentralEntry> cd;
    QString error;
    // The directory is read here a second time, apart from ReadZip. Both must have the same number
    // of entries, because the index of one is used for FullName and the events of the other.
    if (!ZipBlocks::ReadCentralDirectory(path, &cd, &error) || int(cd.size()) != Count()) {
        if (OnInCompleteZip)
            OnInCompleteZip(*this, izAssumeBad);
        return false;
    }
    // Bit 0 of the flags marks an encrypted entry; method 0 is stored and 8 is deflated.
    for (const ZipBlocks::CentralEntry &e : cd)
        if ((e.Flags & 1) != 0 || (e.Method != 0 && e.Method != 8))
            return TestZip();

    std::vector<size_t> lastJob;
    // lastJob holds, for each entry, the index of its last job, that one included. With the values
    // 2 and 3, entry 0 has jobs 0 to 2 and entry 1 has job 3.
    const std::vector<ZipBlocks::TInflateJob> jobs = ZipBlocks::InflateJobsFor(path, cd, &lastJob);
    qint64 total = 0;
    for (const ZipBlocks::CentralEntry &e : cd)
        total += qint64(e.Size);

    // A result is only a CRC: the workers may run as far ahead as they can.
    ZipBlocks::TOrderedPool<ZipBlocks::TInflateResult> pool(jobs.size(), [&jobs, &path](size_t j) { return ZipBlocks::RunInflateJob(path, jobs[j]); },
                                             m_threads > 0 ? m_threads : ZipBlocks::ThreadCount(), jobs.size());
    BeginOperation(total);
    bool allGood = true;
    // Runs on across the entries and is not reset, since each entry's jobs start right after those
    // of the one before.
    size_t j = 0;
    for (size_t i = 0; i < cd.size(); ++i) {
        const ZipBlocks::CentralEntry &e = cd[i];
        BeginFile(qint64(e.Size));
        bool ok = true;
        quint32 crc = 0;
        qint64 size = 0;
        bool first = true;
        for (; j <= lastJob[i]; ++j) {
            if (CancelRequested())
                return false;
            const ZipBlocks::TInflateResult r = pool.Take(j);
            // A failed piece does not end the loop: the remaining pieces are still taken, so that
            // j arrives at the next entry's first job.
            ok = ok && r.ok;
            crc = first ? r.crc : quint32(crc32_combine(crc, r.crc, z_off_t(r.rawSize)));
            first = false;
            size += r.rawSize;
            AddProgress(r.rawSize);
        }
        EndFile();
        // The size is compared as well as the CRC, and a bad entry is reported without stopping
        // the test, so one run names each damaged entry.
        if (!ok || crc != e.Crc || size != qint64(e.Size)) {
            allGood = false;
            if (OnBadCRC)
                OnBadCRC(*this, FullName(int(i)), int(i));
        }
    }
    EndOperation();
    return allGood;
}
