/*
 * Reads zip archives through libzip, from a file or from bytes in memory, and unpacks entries to
 * buffers, streams or files. The directory is read on first use into m_entries, whose positions
 * equal libzip's entry indexes. Single-stream reading goes through ReadEntry; its outcome becomes
 * an exception for buffers and streams, and an event for files. UnZipEntries checks names and free
 * space first, then lets ParallelUnZip try, and falls back to one entry after another when that
 * declines. Progress counters and the cancel flag are shared by these paths and reset when an
 * operation starts.
 */
#include "Platform/Zip/VCLUnZip.h"

#include "Platform/Win/WinFiles.h"
#include "Platform/Zip/ZipBlocks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QHash>
#include <QSet>
#include <QStringEncoder>

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

// File type bits of a Unix mode as zip archives store them.
constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixSymlink = 0120000;

// Largest read of one entry in a single step. ReadEntry looks at the cancel flag and reports
// progress once per step, so this is also the longest stretch of data handled without either.
constexpr qint64 kChunk = 64 * 1024;

// Closes the entry on every way out of ReadEntry, which has many early returns.
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// "*" and "?" wildcards, letter case ignored.
bool MatchMask(const QString &mask, const QString &text)
{
    // star is the position of the last "*" seen and mark the text position its match began at. For
    // "*.tx?" against "a.b.txt" the first "." leads to a mismatch at "b"; the star then takes in
    // more text until the rest of the mask lines up with ".txt".
    qsizetype m = 0, t = 0, star = -1, mark = 0;
    while (t < text.size()) {
        if (m < mask.size() && (mask[m] == u'?' || mask[m].toCaseFolded() == text[t].toCaseFolded())) {
            ++m;
            ++t;
        } else if (m < mask.size() && mask[m] == u'*') {
            star = m++;
            mark = t;
        } else if (star >= 0) {
            // Mismatch after a star: the star swallows one more character and the rest of the mask
            // is tried again from there. Going back to the latest star is enough, so no recursion
            // is needed.
            m = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over at the end match an empty rest, so "a*" accepts "a". Any other remaining
    // mask character means the text was too short.
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

QString WithBackslashes(QString name)
{
    name.replace(u'/', u'\\');
    return name;
}

bool SameEntryName(const QString &a, const QString &b)
{
    // Entries are stored here with "\" while callers may pass "/"; both sides are converted so
    // that "docs/A.txt" finds "docs\a.txt".
    return WithBackslashes(a).compare(WithBackslashes(b), Qt::CaseInsensitive) == 0;
}

// Sizes come from the archive: sums must not overflow whatever it declares.
qint64 AddSaturated(qint64 a, qint64 b)
{
    // Tested before adding, because signed overflow is undefined in C++. A wrapped total could
    // turn small or negative and slip past the disk space check in UnZipEntries.
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
        return std::numeric_limits<qint64>::max();
    return a + b;
}

qint64 ClampSize(zip_uint64_t size)
{
    return size > zip_uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                     : qint64(size);
}

// Resolves names below one destination folder the way Win::ResolvePath
// does (exact spelling first, else the first case-insensitive match in name
// order, else the given spelling), but lists each folder once per
// operation: resolving every new file anew would list its folder for every
// file, which makes a folder of many files quadratic.
class TDestResolver {
public:
    explicit TDestResolver(QString root) : m_root(Win::ExcludeTrailingSeparator(std::move(root))) {}

    // relative uses "/" between folders. Names resolved here count as
    // existing from now on (they are about to be created).
    QString Resolve(const QString &relative)
    {
        // A part named ".." gets no special treatment here; UnZipEntries has refused such names
        // before it resolves anything. An empty relative path has no parts and gives the root
        // itself, which ParallelUnZip uses to find the folder to flush.
        QString current = m_root;
        for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
            if (part == QLatin1String("."))
                continue;
            Folder &folder = Listed(current);
            QString name = part;
            // An exact spelling wins over a case-insensitive one. With "Data" on the disk, the
            // part "data" is not in exact but is found by its folded form, so the path continues
            // with "Data".
            if (!folder.exact.contains(part)) {
                const auto it = folder.byFold.constFind(part.toCaseFolded());
                if (it != folder.byFold.constEnd()) {
                    name = *it;
                } else {
                    // A name that is new gets recorded at once. If an archive holds "A.txt" and
                    // then "a.txt" and the folder had neither, both resolve to "A.txt", as they
                    // would on a system that ignores letter case.
                    folder.exact.insert(part);
                    folder.byFold.insert(part.toCaseFolded(), part);
                }
            }
            // The root folder already ends in its separator, so no second one is added after it.
            current = current == QLatin1String("/") ? current + name : current + u'/' + name;
        }
        return current;
    }

private:
    // The listing of one folder, extended by the names resolved so far. It is not read again from
    // the disk during the operation.
    struct Folder {
        QSet<QString> exact;
        QHash<QString, QString> byFold;  // case-folded -> first in name order
    };

    // The reference points into m_folders and may become invalid when another folder is inserted.
    // Resolve finishes with it before it asks for the next one. A folder that does not exist yet
    // lists as empty and fills up as names are resolved.
    Folder &Listed(const QString &path)
    {
        auto it = m_folders.find(path);
        if (it != m_folders.end())
            return *it;
        Folder folder;
        const QStringList names =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            folder.exact.insert(name);
            const QString fold = name.toCaseFolded();
            // The listing is sorted by name, so keeping the first entry for a folded form makes
            // the choice between "A.txt" and "a.txt" repeatable.
            if (!folder.byFold.contains(fold))
                folder.byFold.insert(fold, name);
        }
        return *m_folders.insert(path, std::move(folder));
    }

    QString m_root;
    QHash<QString, Folder> m_folders;
};

QFileDevice::Permissions FilePermissions(bool retain, quint32 mode)
{
    // What a file the user creates would get, unless the archive's own bits
    // are kept; those never give more than the umask allows either (an
    // archive carrying 0666 must not make a file writable for everyone).
    QFileDevice::Permissions perms = Win::WithinUmask(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadUser | QFileDevice::WriteUser
                                                      | QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                      | QFileDevice::ReadOther | QFileDevice::WriteOther);
    // Only the nine permission bits are carried over; set-user-ID and similar higher bits of the
    // mode have no counterpart below. Mode 0644 sets read and write for the owner and read for
    // group and others, and the umask is applied after that.
    if (retain) {
        perms = {};
        if (mode & 0400) perms |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
        if (mode & 0200) perms |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
        if (mode & 0100) perms |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
        if (mode & 0040) perms |= QFileDevice::ReadGroup;
        if (mode & 0020) perms |= QFileDevice::WriteGroup;
        if (mode & 0010) perms |= QFileDevice::ExeGroup;
        if (mode & 0004) perms |= QFileDevice::ReadOther;
        if (mode & 0002) perms |= QFileDevice::WriteOther;
        if (mode & 0001) perms |= QFileDevice::ExeOther;
        perms = Win::WithinUmask(perms);
    }
    return perms;
}

} // namespace

EUserCanceled::EUserCanceled(QString message)
    : EAbort(std::move(message))
{
}

// Accepts relative names that do not climb out of the destination. "docs\a.txt" and the folder
// name "docs\" pass, while an empty name, "\a", "C:x" and "docs/../a" do not. Both separators are
// tested, since an archive may use either.
bool ZipEntryNameIsSafe(const QString &entryName)
{
    if (entryName.isEmpty() || entryName.contains(QChar(0)))
        return false;
    if (entryName.startsWith(u'/') || entryName.startsWith(u'\\'))
        return false;
    // Windows would take "C:x" as a drive; a ":" has no business in a name.
    if (entryName.contains(u':'))
        return false;
    // Whole parts are compared, so a name such as "a..b" is still accepted; only a part that is
    // exactly ".." is refused.
    const QStringList parts = WithBackslashes(entryName).split(u'\\');
    return std::none_of(parts.begin(), parts.end(), [](const QString &p) { return p == QLatin1String(".."); });
}

// ---- TVCLUnZip: archive -----------------------------------------------------

TVCLUnZip::TVCLUnZip() = default;

TVCLUnZip::~TVCLUnZip()
{
    CloseArchive();
}

QString TVCLUnZip::ZipName() const
{
    return m_zipName;
}

void TVCLUnZip::SetZipName(const QString &fileName)
{
    // The old handle goes first, and the new file is not opened until the directory is needed.
    // Errors about a missing or damaged file therefore show up at the first query and not here.
    // Password and file masks stay as they are.
    CloseArchive();
    m_zipName = fileName;
    m_bytes.clear();
    m_fromMemory = false;
}

void TVCLUnZip::SetArchiveBytes(const QByteArray &bytes)
{
    // Must come before m_bytes changes: libzip reads an in-memory archive directly from that
    // buffer, so an open handle would be left pointing at released data.
    CloseArchive();
    m_zipName.clear();
    m_bytes = bytes;
    m_fromMemory = true;
}

void TVCLUnZip::SetArchiveStream(QIODevice &stream)
{
    // A seekable stream is read from its start wherever it stood; a sequential one can only give
    // what is still to come. The whole archive is then held in memory.
    if (!stream.isSequential())
        stream.seek(0);
    SetArchiveBytes(stream.readAll());
}

void TVCLUnZip::ClearZip()
{
    // Besides the archive this forgets the masks and the password. The destination folder and the
    // unpacking options survive.
    CloseArchive();
    m_zipName.clear();
    m_bytes.clear();
    m_fromMemory = false;
    m_filesList.clear();
    m_password.clear();
}

void TVCLUnZip::CloseArchive()
{
    // zip_discard closes without writing anything back. The entry list goes with the handle, so
    // references obtained from At and any selection made by SetSelected end here too.
    if (m_zip)
        zip_discard(m_zip);
    m_zip = nullptr;
    m_read = false;
    m_entries.clear();
}

QString TVCLUnZip::ResolvedZipName() const
{
    return Win::ResolvePath(m_zipName);
}

QString TVCLUnZip::ArchiveLabel() const
{
    return m_fromMemory ? QStringLiteral("(архів у пам'яті)") : m_zipName;
}

zip *TVCLUnZip::OpenHandle(int flags, int *error)
{
    *error = ZIP_ER_OK;
    // The caller owns the returned handle and must discard it. A null result comes with a libzip
    // error code in error, which ReportOpenFailure sorts into messages.
    if (m_fromMemory) {
        zip_error_t zerr;
        zip_error_init(&zerr);
        // The 0 tells libzip not to free the data, which stays owned by m_bytes and has to outlive
        // the handle.
        zip_source_t *src = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &zerr);
        zip_t *archive = src ? zip_open_from_source(src, flags, &zerr) : nullptr;
        if (!archive) {
            // libzip takes over the source only when the open succeeds; after a failure it has to
            // be freed here.
            if (src)
                zip_source_free(src);
            *error = zip_error_code_zip(&zerr);
        }
        zip_error_fini(&zerr);
        return archive;
    }
    return zip_open(QFile::encodeName(ResolvedZipName()).constData(), flags, error);
}

// Tells the handler what kind of trouble the archive is in, then raises.
void TVCLUnZip::ReportOpenFailure(int error)
{
    // Never returns: every path below ends in a throw. ReadZip depends on this, as it goes on with
    // the handle right after the call, and TestZip calls it for the event and swallows the
    // exception.
    const QString label = ArchiveLabel();
    if (error == ZIP_ER_NOENT || error == ZIP_ER_OPEN)
        throw EZipError(QStringLiteral("Не вдалося відкрити архів \"%1\"").arg(label));
    // These codes speak about the process or the call and not about the archive's content, so no
    // handler is asked and libzip's own text is passed on.
    if (error == ZIP_ER_MEMORY || error == ZIP_ER_INTERNAL || error == ZIP_ER_INVAL) {
        zip_error_t zerr;
        zip_error_init_with_code(&zerr, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&zerr));
        zip_error_fini(&zerr);
        throw EZipError(QStringLiteral("Помилка читання архіву \"%1\": %2").arg(label, text));
    }

    TIncompleteZipMode mode = izAssumeBad;
    if (error == ZIP_ER_MULTIDISK) {
        mode = izAssumeMulti;
    } else if (error == ZIP_ER_NOZIP) {
        // libzip finds no end record both in foreign files and in archives
        // cut short; a zip signature at the start tells the two apart.
        QByteArray head;
        // Four bytes are enough for a signature. If the file cannot be opened, head stays empty
        // and the archive is classed as not being a zip.
        if (m_fromMemory) {
            head = m_bytes.left(4);
        } else {
            QFile file(ResolvedZipName());
            if (file.open(QIODevice::ReadOnly))
                head = file.read(4);
        }
        mode = head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06") ? izAssumeBad : izAssumeNotAZip;
    }
    if (OnInCompleteZip)
        OnInCompleteZip(*this, mode);
    switch (mode) {
    case izAssumeMulti:
        throw EZipDamaged(QStringLiteral("Архів \"%1\" є частиною багатотомного архіву, інших частин немає").arg(label));
    case izAssumeNotAZip:
        throw EZipDamaged(QStringLiteral("Файл \"%1\" не є zip-архівом").arg(label));
    case izAssumeBad:
        break;
    }
    throw EZipDamaged(QStringLiteral("Архів \"%1\" пошкоджений або неповний").arg(label));
}

void TVCLUnZip::ReadZip()
{
    // Reading again starts from nothing: the old handle, the entries and their selection are
    // dropped even if the new open fails.
    CloseArchive();
    if (!m_fromMemory && m_zipName.isEmpty())
        throw EZipError(QStringLiteral("Не задано ім'я архіву"));
    int error = 0;
    zip_t *archive = OpenHandle(ZIP_RDONLY, &error);
    if (!archive)
        ReportOpenFailure(error);
    // Stored before the directory is walked, so that CloseArchive can release the handle should
    // anything below throw. m_read is set at the very end, which makes the next query start over
    // after an interrupted read.
    m_zip = archive;

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    m_entries.reserve(size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        Entry e;
        // An entry whose data cannot be queried is still appended with its defaults. Skipping it
        // would shift the positions after it, and they must match libzip's indexes.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) == 0) {
            const QString name = WithBackslashes(QString::fromUtf8(st.name ? st.name : ""));
            // Splits after the last separator: "docs\a.txt" gives "docs\" and "a.txt", and "a.txt"
            // gives an empty path, because lastIndexOf returns -1 and left(0) is empty. "docs\"
            // leaves no file name, which is how folder entries are recognised everywhere else.
            const qsizetype slash = name.lastIndexOf(u'\\');
            e.pathname = name.left(slash + 1);
            e.filename = name.mid(slash + 1);
            // ZIP64 sizes are unsigned 64-bit; anything above what a signed
            // size holds is kept at the largest one (and then never fits).
            if (st.valid & ZIP_STAT_SIZE)
                e.uncompressedSize = ClampSize(st.size);
            if (st.valid & ZIP_STAT_COMP_SIZE)
                e.compressedSize = ClampSize(st.comp_size);
            if (st.valid & ZIP_STAT_CRC)
                e.crc = st.crc;
            if (st.valid & ZIP_STAT_MTIME)
                e.dateTime = QDateTime::fromSecsSinceEpoch(qint64(st.mtime));
            if (st.valid & ZIP_STAT_ENCRYPTION_METHOD)
                e.encrypted = st.encryption_method != ZIP_EM_NONE;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX) {
            // Archives made on Unix keep the mode in the upper 16 bits: 0x81A40000 becomes 0x81A4,
            // which is octal 0100644, a regular file with rw-r--r--. For other systems these bits
            // are not taken as a mode, so the check on opsys comes first.
            e.unixMode = attributes >> 16;
            e.hasUnixMode = e.unixMode != 0;
            e.link = (e.unixMode & kUnixTypeMask) == kUnixSymlink;
        }
        m_entries.push_back(std::move(e));
    }
    m_read = true;
}

bool TVCLUnZip::IsRead() const
{
    return m_read;
}

// ---- Directory --------------------------------------------------------------

const TVCLUnZip::Entry &TVCLUnZip::At(int index)
{
    // Reads the directory on first use, so an accessor may raise any error that ReadZip raises.
    // The returned reference is valid until the archive is closed or read again.
    if (!m_read)
        ReadZip();
    if (index < 0 || size_t(index) >= m_entries.size())
        throw EZipEntryNotFound(
            QStringLiteral("В архіві \"%1\" немає файлу з індексом %2").arg(ArchiveLabel()).arg(index));
    return m_entries[size_t(index)];
}

int TVCLUnZip::Count()
{
    if (!m_read)
        ReadZip();
    return int(m_entries.size());
}

QString TVCLUnZip::Filename(int index) { return At(index).filename; }
QString TVCLUnZip::Pathname(int index) { return At(index).pathname; }
QString TVCLUnZip::FullName(int index)
{
    const Entry &e = At(index);
    return e.pathname + e.filename;
}
qint64 TVCLUnZip::CompressedSize(int index) { return At(index).compressedSize; }
qint64 TVCLUnZip::UnCompressedSize(int index) { return At(index).uncompressedSize; }
quint32 TVCLUnZip::Crc(int index) { return At(index).crc; }
QDateTime TVCLUnZip::DateTime(int index) { return At(index).dateTime; }
bool TVCLUnZip::IsEncrypted(int index) { return At(index).encrypted; }
bool TVCLUnZip::IsFolder(int index) { return At(index).filename.isEmpty(); }

int TVCLUnZip::IndexOf(const QString &name)
{
    // Count also makes sure that the directory is loaded before m_entries is used directly. If an
    // archive holds the same name twice, the first one is found.
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        const Entry &e = m_entries[size_t(i)];
        if (SameEntryName(e.pathname + e.filename, name))
            return i;
    }
    return -1;
}

// ---- Options ----------------------------------------------------------------

QString TVCLUnZip::Password() const { return m_password; }
void TVCLUnZip::SetPassword(const QString &password) { m_password = password; }

QByteArray TVCLUnZip::PasswordBytes() const
{
    // Characters up to U+00FF go out as one Latin-1 byte each. If a single character lies above
    // that, the whole password is encoded as windows-1251, where for example U+0416 becomes the
    // byte C6. An empty password gives empty bytes, which ReadEntry reports as missing.
    const bool narrow = std::all_of(m_password.begin(), m_password.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    if (narrow)
        return m_password.toLatin1();
    QStringEncoder encoder("windows-1251");
    // Qt may be built without support for this encoding; UTF-8 is the fallback then.
    if (!encoder.isValid())
        return m_password.toUtf8();
    return encoder.encode(m_password);
}

QString TVCLUnZip::DestDir() const { return m_destDir; }
void TVCLUnZip::SetDestDir(const QString &dir) { m_destDir = dir; }
bool TVCLUnZip::RecreateDirs() const { return m_recreateDirs; }
void TVCLUnZip::SetRecreateDirs(bool on) { m_recreateDirs = on; }
bool TVCLUnZip::DoAll() const { return m_doAll; }
void TVCLUnZip::SetDoAll(bool on) { m_doAll = on; }
TUZOverwriteMode TVCLUnZip::OverwriteMode() const { return m_overwrite; }
void TVCLUnZip::SetOverwriteMode(TUZOverwriteMode mode) { m_overwrite = mode; }
bool TVCLUnZip::RetainAttributes() const { return m_retainAttributes; }
void TVCLUnZip::SetRetainAttributes(bool on) { m_retainAttributes = on; }
bool TVCLUnZip::DoProcessMessages() const { return m_processMessages; }
void TVCLUnZip::SetDoProcessMessages(bool on) { m_processMessages = on; }
QStringList &TVCLUnZip::FilesList() { return m_filesList; }

bool TVCLUnZip::Selected(int index) { return At(index).selected; }

void TVCLUnZip::SetSelected(int index, bool on)
{
    // Called for its effects: it loads the directory and raises for a bad index. Its result is
    // const, hence the separate write through m_entries.
    At(index);
    m_entries[size_t(index)].selected = on;
}

void TVCLUnZip::ClearSelected()
{
    for (Entry &e : m_entries)
        e.selected = false;
}

int TVCLUnZip::SelectedCount()
{
    Count();
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return e.selected; }));
}

// ---- Progress ---------------------------------------------------------------

void TVCLUnZip::CancelTheOperation()
{
    // Only sets a flag, which the running operation looks at between chunks and between files.
    // Starting an operation clears it, so a call made beforehand has no effect.
    m_cancel = true;
}

void TVCLUnZip::Report(int percentTotal, int percentFile)
{
    // A negative percentage means "leave this one alone". Handlers run only when a value differs
    // from the last one sent, so many small chunks within the same percent cause one call.
    bool changed = false;
    if (percentFile >= 0 && percentFile != m_lastFile) {
        m_lastFile = percentFile;
        changed = true;
        if (OnFilePercentDone)
            OnFilePercentDone(*this, percentFile);
    }
    if (percentTotal >= 0 && percentTotal != m_lastTotal) {
        m_lastTotal = percentTotal;
        changed = true;
        if (OnTotalPercentDone)
            OnTotalPercentDone(*this, percentTotal);
    }
    // Queued events are handled inside this call, and that is how a click on a cancel button can
    // reach CancelTheOperation while an entry is being read. It is tied to a changed value to keep
    // its cost low.
    if (changed && m_processMessages && QCoreApplication::instance())
        QCoreApplication::processEvents();
}

namespace {
int Percent(qint64 done, qint64 total)
{
    // An operation without any bytes stays at 0 here and gets its 100 from EndFile or
    // EndOperation. Otherwise the result is rounded down: 999 of 1000 gives 99.
    if (total <= 0 || done <= 0)
        return 0;
    // done * 100 would overflow for sizes an archive may declare.
    return int(std::min<long double>(100.0L, static_cast<long double>(done) * 100.0L / static_cast<long double>(total)));
}
} // namespace

void TVCLUnZip::BeginOperation(qint64 totalBytes)
{
    // The last reported values are set to -1, which no real percentage equals, so the first report
    // of the operation is always sent.
    m_totalBytes = totalBytes;
    m_doneBytes = 0;
    m_fileBytes = 0;
    m_fileDone = 0;
    m_lastTotal = -1;
    m_lastFile = -1;
    Report(0, -1);
}

void TVCLUnZip::BeginFile(qint64 fileBytes)
{
    // Must come before AddProgress and EndFile, which work on the counters of the current file.
    // Resetting m_lastFile makes every file begin with a report of 0.
    m_fileBytes = fileBytes;
    m_fileDone = 0;
    m_lastFile = -1;
    Report(Percent(m_doneBytes, m_totalBytes), 0);
}

void TVCLUnZip::AddProgress(qint64 bytes)
{
    // With a file of 200 bytes in a total of 1000, the first 100 bytes move the file to 50 and the
    // total to 10.
    m_fileDone = AddSaturated(m_fileDone, bytes);
    m_doneBytes = AddSaturated(m_doneBytes, bytes);
    Report(Percent(m_doneBytes, m_totalBytes), m_fileBytes > 0 ? Percent(m_fileDone, m_fileBytes) : 0);
}

void TVCLUnZip::EndFile()
{
    // A file left out still counts as done, so that the total reaches 100.
    if (m_fileDone < m_fileBytes)
        m_doneBytes = AddSaturated(m_doneBytes, m_fileBytes - m_fileDone);
    m_fileDone = m_fileBytes;
    Report(Percent(m_doneBytes, m_totalBytes), 100);
}

void TVCLUnZip::EndOperation()
{
    Report(100, -1);
}

// ---- Reading one entry ------------------------------------------------------

TVCLUnZip::ReadOutcome TVCLUnZip::ReadEntry(zip *archive, int index, const Sink &sink, QString *detail)
{
    // Expects a loaded directory and a valid index. The handle may be m_zip or one opened by
    // TestZip, provided its entries are in the same order. An empty sink reads and checks the data
    // without keeping it. detail is filled for failures but not for a cancel.
    const Entry &e = m_entries[size_t(index)];
    auto errorText = [](zip_error_t *error) { return QString::fromUtf8(zip_error_strerror(error)); };

    ZipFilePtr file;
    if (e.encrypted) {
        // An empty password is turned away before libzip is asked, so the entry is reported as a
        // password problem with its own text.
        const QByteArray password = PasswordBytes();
        if (password.isEmpty()) {
            *detail = QStringLiteral("не задано пароль");
            return ReadOutcome::BadPassword;
        }
        file.reset(zip_fopen_index_encrypted(archive, zip_uint64_t(index), 0, password.constData()));
    } else {
        file.reset(zip_fopen_index(archive, zip_uint64_t(index), 0));
    }
    if (!file) {
        // The error belongs to the archive handle, so its code and text are copied before it is
        // cleared. Clearing it lets the same handle serve the next entry.
        zip_error_t *error = zip_get_error(archive);
        const int code = zip_error_code_zip(error);
        *detail = errorText(error);
        zip_error_clear(archive);
        switch (code) {
        case ZIP_ER_WRONGPASSWD:
        case ZIP_ER_NOPASSWD:
            return ReadOutcome::BadPassword;
        // Trouble with reading the archive itself counts against the whole archive, everything
        // else against this entry. The callers use different events and exceptions for the two.
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_EOF:
        case ZIP_ER_INCONS:
            return ReadOutcome::ArchiveDamaged;
        default:
            return ReadOutcome::EntryDamaged;
        }
    }

    // Never take more than the directory promises: one byte beyond it is
    // enough to know the entry lies about its size.
    const qint64 declared = e.uncompressedSize;
    // Counts bytes the sink has accepted. It cannot pass the declared size, because a longer read
    // is refused before it is added.
    qint64 done = 0;
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    for (;;) {
        if (m_cancel)
            return ReadOutcome::Cancelled;
        const qint64 left = declared - done;  // never negative: see below
        // For 100000 declared bytes the reads ask for 65536, then 34465, then 1. The last one
        // normally returns 0; it proves that nothing follows and lets libzip reach the end of the
        // data, where it checks the CRC.
        const qint64 want = left < kChunk ? left + 1 : kChunk;
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), zip_uint64_t(want));
        if (n < 0) {
            zip_error_t *error = zip_file_get_error(file.get());
            const int code = zip_error_code_zip(error);
            *detail = errorText(error);
            if (code == ZIP_ER_READ || code == ZIP_ER_SEEK || code == ZIP_ER_EOF)
                return ReadOutcome::ArchiveDamaged;
            return ReadOutcome::EntryDamaged;
        }
        if (n == 0)
            break;
        // Checked before the sink is called, so surplus data never reaches the output.
        if (n > declared - done) {
            *detail = QStringLiteral("дані довші, ніж зазначено в каталозі архіву");
            return ReadOutcome::EntryDamaged;
        }
        if (sink && !sink(buffer.constData(), n)) {
            *detail = QStringLiteral("не вдалося записати дані");
            return ReadOutcome::WriteFailed;
        }
        done += n;
        AddProgress(n);
    }
    // The data ended early although libzip saw no error, so the missing part is detected by
    // comparing the count.
    if (done != declared) {
        *detail = QStringLiteral("дані коротші, ніж зазначено в каталозі архіву");
        return ReadOutcome::EntryDamaged;
    }
    return ReadOutcome::Ok;
}

QString TVCLUnZip::EntryLabel(int index)
{
    // Works without loading or range checks, unlike FullName; callers pass an index they have
    // already validated.
    const Entry &e = m_entries[size_t(index)];
    return e.pathname + e.filename;
}

void TVCLUnZip::RaiseFor(ReadOutcome outcome, int index, const QString &detail)
{
    // Used where a result must be complete or not given at all, that is for buffers and streams.
    // Unpacking to files reports through events instead, so that one bad entry does not end the
    // whole operation.
    const QString archive = ArchiveLabel();
    const QString entry = EntryLabel(index);
    switch (outcome) {
    case ReadOutcome::Ok:
        return;
    case ReadOutcome::BadPassword:
        throw EZipBadPassword(QStringLiteral("Невірний пароль до файлу \"%1\" архіву \"%2\"").arg(entry, archive));
    case ReadOutcome::EntryDamaged:
        throw EZipBadCRC(QStringLiteral("Файл \"%1\" архіву \"%2\" пошкоджений (%3)").arg(entry, archive, detail));
    case ReadOutcome::ArchiveDamaged:
        throw EZipDamaged(QStringLiteral("Архів \"%1\" пошкоджений або неповний (%2)").arg(archive, detail));
    case ReadOutcome::WriteFailed:
        throw EZipError(
            QStringLiteral("Не вдалося записати файл \"%1\" архіву \"%2\" (%3)").arg(entry, archive, detail));
    case ReadOutcome::Cancelled:
        throw EUserCanceled();
    }
}

// ---- Unpacking to memory and streams ----------------------------------------

QByteArray TVCLUnZip::UnZipToBufferByIndex(int index)
{
    const Entry &e = At(index);
    m_cancel = false;
    // Refused from the declared size alone, before any memory is taken.
    if (e.uncompressedSize > MaxUnZipToMemory)
        throw EZipError(QStringLiteral("Файл \"%1\" архіву \"%2\" завеликий для пам'яті")
                            .arg(EntryLabel(index), ArchiveLabel()));
    QByteArray result;
    // The declared size is a claim of the archive, so at most 16 MiB is set aside up front. The
    // buffer grows beyond that only as data really arrives.
    result.reserve(int(std::min<qint64>(e.uncompressedSize, 16 * 1024 * 1024)));
    BeginOperation(e.uncompressedSize);
    BeginFile(e.uncompressedSize);
    QString detail;
    const ReadOutcome outcome = ReadEntry(m_zip, index, [&](const char *data, qint64 size) {
        result.append(data, size);
        return true;
    }, &detail);
    // Raises before the closing reports, so a failed entry never shows as 100 percent done.
    RaiseFor(outcome, index, detail);
    EndFile();
    EndOperation();
    return result;
}

QByteArray TVCLUnZip::UnZipToBuffer(const QString &name)
{
    const int index = IndexOf(name);
    if (index < 0)
        throw EZipEntryNotFound(QStringLiteral("Файл \"%1\" не знайдено в архіві \"%2\"").arg(name, ArchiveLabel()));
    return UnZipToBufferByIndex(index);
}

qint64 TVCLUnZip::UnZipToStreamByIndex(QIODevice &stream, int index)
{
    const Entry &e = At(index);
    m_cancel = false;
    BeginOperation(e.uncompressedSize);
    BeginFile(e.uncompressedSize);
    qint64 written = 0;
    QString detail;
    const ReadOutcome outcome = ReadEntry(m_zip, index, [&](const char *data, qint64 size) {
        // A short write counts as a failure. Nothing is taken back: after an error or a cancel the
        // stream keeps the chunks written before it.
        if (stream.write(data, size) != size)
            return false;
        written += size;
        return true;
    }, &detail);
    RaiseFor(outcome, index, detail);
    EndFile();
    EndOperation();
    return written;
}

qint64 TVCLUnZip::UnZipToStream(QIODevice &stream, const QString &name)
{
    const int index = IndexOf(name);
    if (index < 0)
        throw EZipEntryNotFound(QStringLiteral("Файл \"%1\" не знайдено в архіві \"%2\"").arg(name, ArchiveLabel()));
    return UnZipToStreamByIndex(stream, index);
}

// ---- Unpacking to files -----------------------------------------------------

bool TVCLUnZip::WriteEntryFile(int index, const QString &target)
{
    const Entry &e = m_entries[size_t(index)];
    const QString name = EntryLabel(index);
    // The common way out for an entry that is left out: the handler hears the reason, and EndFile
    // adds the unread bytes to the total so progress does not fall behind.
    auto skip = [&](TSkipReason reason) {
        if (OnSkippingFile)
            OnSkippingFile(*this, reason, name, index);
        EndFile();
        return false;
    };
    // Has to precede the first skip, because EndFile settles the counters that are set here. The
    // function returns true only when the finished file stands under its target name.
    BeginFile(e.uncompressedSize);

    const QFileInfo info(target);
    if (info.exists() && m_overwrite == omNever)
        return skip(srNoOverwrite);
    if (!Win::ForceDirectories(info.absolutePath()))
        return skip(srFileCreateError);

    // Written under a temporary name; only a complete, checked entry replaces
    // the target. Replacing a file goes through QSaveFile, which also syncs
    // the data to disk before the rename, so the old file survives a crash.
    // A new file has nothing to lose: a named temporary file and a rename
    // without the sync (one sync per file makes a folder of many small files
    // take many times longer).
    std::unique_ptr<QSaveFile> replacing;
    std::unique_ptr<QTemporaryFile> fresh;
    QFileDevice *out = nullptr;
    // Neither way of writing below can put a file in place of a folder.
    if (info.isDir())
        return skip(srFileCreateError);
    // exists follows links and is false for one whose target is gone, so isSymLink is asked as
    // well; the name is taken in both cases.
    if (info.exists() || info.isSymLink()) {
        replacing = std::make_unique<QSaveFile>(target);
        if (!replacing->open(QIODevice::WriteOnly))
            return skip(srFileCreateError);
        out = replacing.get();
    } else {
        // The temporary file lies in the target's own folder, which keeps the final rename within
        // one file system. Qt replaces the XXXXXX with characters that make the name unique.
        fresh = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                                 + QStringLiteral(".XXXXXX"));
        if (!fresh->open())
            return skip(srFileCreateError);
        out = fresh.get();
    }
    // Drops the partial output. It is called before any handler runs, so a handler finds the
    // target as it was before this entry.
    const auto cancel = [&] {
        if (replacing)
            replacing->cancelWriting();
        else
            fresh->remove();
    };

    QString detail;
    const ReadOutcome outcome = ReadEntry(m_zip, index, [&](const char *data, qint64 size) {
        return out->write(data, size) == size;
    }, &detail);
    switch (outcome) {
    case ReadOutcome::Ok:
        break;
    case ReadOutcome::BadPassword:
        cancel();
        return skip(srBadPassword);
    case ReadOutcome::WriteFailed:
        cancel();
        return skip(srFileCreateError);
    // Damage has its own events instead of a skip reason. EndFile still counts the entry as done,
    // and the caller goes on with the next one.
    case ReadOutcome::EntryDamaged:
        cancel();
        if (OnBadCRC)
            OnBadCRC(*this, name, index);
        EndFile();
        return false;
    case ReadOutcome::ArchiveDamaged:
        cancel();
        if (OnInCompleteZip)
            OnInCompleteZip(*this, izAssumeBad);
        EndFile();
        return false;
    // No event and no closing progress: the caller sees m_cancel and stops.
    case ReadOutcome::Cancelled:
        cancel();
        return false;
    }

    const QFileDevice::Permissions perms = FilePermissions(m_retainAttributes && e.hasUnixMode, e.unixMode);
    if (replacing) {
        if (e.dateTime.isValid())
            replacing->setFileTime(e.dateTime, QFileDevice::FileModificationTime);
        // Without retained attributes nothing is set here, and QSaveFile carries over the
        // permissions of the file being replaced.
        if (m_retainAttributes && e.hasUnixMode)
            replacing->setPermissions(perms);
        if (!replacing->commit())
            return skip(srFileCreateError);
    } else {
        // A QTemporaryFile is created for its owner alone, so the normal permissions have to be
        // given explicitly even when the archive's bits are not used.
        fresh->setPermissions(perms);
        // Buffered data must be out before the time is set, since a later write would stamp the
        // file with the current time.
        if (!fresh->flush()) {
            fresh->remove();
            return skip(srFileCreateError);
        }
        if (e.dateTime.isValid())
            fresh->setFileTime(e.dateTime, QFileDevice::FileModificationTime);
        // The name appeared meanwhile: keep what is there, as omNever would
        // (rename never replaces).
        if (!fresh->rename(target)) {
            fresh->remove();
            return skip(srFileCreateError);
        }
        // After the rename the object refers to the finished file, and its destructor would delete
        // it if this were left on.
        fresh->setAutoRemove(false);
    }
    EndFile();
    return true;
}

int TVCLUnZip::UnZipEntries(const std::vector<int> &indexes)
{
    m_cancel = false;

    // A hostile name anywhere refuses the whole operation before a byte is
    // written, so an archive is either unpacked as a whole or not touched.
    bool refused = false;
    // The loop does not stop at the first refusal, so the handler is told about every refused
    // entry. Symbolic links are refused whatever their name, because their content is a path and
    // not file data.
    for (int i : indexes) {
        const Entry &e = m_entries[size_t(i)];
        if (e.link || !ZipEntryNameIsSafe(e.pathname + e.filename)) {
            refused = true;
            if (OnSkippingFile)
                OnSkippingFile(*this, srUnsafeName, EntryLabel(i), i);
        }
    }
    if (refused)
        return 0;

    qint64 total = 0;
    // Saturating addition keeps the sum at the maximum when the declared sizes exceed it, and such
    // a total then fails the space check.
    for (int i : indexes)
        total = AddSaturated(total, m_entries[size_t(i)].uncompressedSize);
    const QString dest = Win::IncludeTrailingSeparator(
        Win::ResolvePath(m_destDir.isEmpty() ? QDir::currentPath() : m_destDir));

    // What the entries declare must fit the destination's volume before a
    // byte is written: a small archive may declare (and hold) far more than
    // the disk has.
    if (quint64(total) > Win::DiskFreeBytes(dest)) {
        for (int i : indexes)
            if (!m_entries[size_t(i)].filename.isEmpty() && OnSkippingFile)
                OnSkippingFile(*this, srDiskFull, EntryLabel(i), i);
        return 0;
    }

    // One resolver serves the whole operation, so the names given to earlier entries are known
    // when later ones are resolved.
    TDestResolver resolver(dest);
    BeginOperation(total);
    int written = 0;
    // When this returns false, it has neither written a file nor moved the progress, so the loop
    // below can start from scratch. A true result covers cancelled and partly failed runs too, and
    // they must not be repeated.
    if (ParallelUnZip(indexes, [&](const QString &relative) { return resolver.Resolve(relative); }, &written)) {
        if (!m_cancel)
            EndOperation();
        return written;
    }
    for (int i : indexes) {
        if (m_cancel)
            break;
        const Entry &e = m_entries[size_t(i)];
        // Folder entries are created only with RecreateDirs and are not counted in the result,
        // which is the number of files written.
        if (e.filename.isEmpty()) {
            if (m_recreateDirs && !Win::ForceDirectories(resolver.Resolve(Win::NormalizePath(e.pathname)))
                && OnSkippingFile)
                OnSkippingFile(*this, srFileCreateError, EntryLabel(i), i);
            continue;
        }
        // Without RecreateDirs all files land directly in the destination: "a\x.txt" and "b\x.txt"
        // both become "x.txt", and the overwrite mode decides about the second.
        const QString relative = m_recreateDirs ? Win::NormalizePath(e.pathname + e.filename) : e.filename;
        if (WriteEntryFile(i, resolver.Resolve(relative)))
            ++written;
    }
    if (!m_cancel)
        EndOperation();
    return written;
}

bool TVCLUnZip::ParallelUnZip(const std::vector<int> &indexes, const std::function<QString(const QString &)> &resolve,
                              int *written)
{
    *written = 0;
    // The workers open the archive by its path, so bytes in memory take the one-stream path.
    if (m_fromMemory)
        return false;
    const QString path = ResolvedZipName();
    std::vector<ZipBlocks::CentralEntry> cd;
    QString error;
    // Both directories are used with the same index below, so their lengths have to agree.
    if (!ZipBlocks::ReadCentralDirectory(path, &cd, &error) || cd.size() != m_entries.size())
        return false;
    for (int i : indexes) {
        const ZipBlocks::CentralEntry &c = cd[size_t(i)];
        const Entry &e = m_entries[size_t(i)];
        // Flag bit 0 marks encryption, and methods 0 and 8 are stored and deflated data. CRC and
        // size must match what libzip read, which also guards the pairing by index. One entry that
        // does not fit sends the whole operation to the other path.
        if ((c.Flags & 1) != 0 || e.encrypted || (c.Method != 0 && c.Method != 8) || c.Crc != e.crc
            || qint64(c.Size) != e.uncompressedSize)
            return false;
    }

    // Progress moves by whole pieces here. Only when no piece is more than a
    // percent of the whole does that lose nothing, so smaller operations
    // (and single large entries without a block table) take the one-stream
    // path, which reports every 64 KiB.
    {
        std::vector<ZipBlocks::CentralEntry> files;
        qint64 total = 0;
        for (int i : indexes)
            if (!m_entries[size_t(i)].filename.isEmpty()) {
                files.push_back(cd[size_t(i)]);
                total += m_entries[size_t(i)].uncompressedSize;
            }
        std::vector<size_t> last;
        // For a total of 10,000,000 bytes a piece of 100,000 is just acceptable, while one of
        // 200,000 makes the whole operation decline.
        for (const ZipBlocks::TInflateJob &job : ZipBlocks::InflateJobsFor(path, files, &last))
            if (job.rawSize * 100 > total)
                return false;
    }

    // Each file is written under a temporary name next to its target; the
    // workers write their pieces into it at their offsets.
    // Each is sized to its final size first: the space is taken before any
    // work, and the direct writes of the pieces go to blocks that are
    // already there (ext4, XFS: many at once into one file). A job opens
    // the file for itself, so that an operation of many files holds no more
    // descriptors than it has threads.
    struct Target {
        int index = 0;
        QString target;
        QString temp;
        bool replaces = false;
        // Set once the pieces have passed the checks and the attributes are in place. The renaming
        // at the end takes only these files.
        bool good = false;
        QByteArray native; // temp, encoded
        bool direct = false;
    };
    std::vector<Target> targets;
    std::vector<ZipBlocks::CentralEntry> chosen;
    // A non-empty temp means that the file still has to go. Code that renames or deletes a
    // temporary clears the field, so calling this at the end touches just the leftovers.
    const auto removeUnfinished = [&] {
        for (const Target &t : targets)
            if (!t.temp.isEmpty())
                QFile::remove(t.temp);
    };
    // Handlers called in this loop may throw. The temporaries made so far no longer delete
    // themselves, so they are removed before the exception goes on.
    try {
    for (int i : indexes) {
        const Entry &e = m_entries[size_t(i)];
        if (e.filename.isEmpty()) {
            if (m_recreateDirs && !Win::ForceDirectories(resolve(Win::NormalizePath(e.pathname))) && OnSkippingFile)
                OnSkippingFile(*this, srFileCreateError, EntryLabel(i), i);
            continue;
        }
        const QString target =
            resolve(m_recreateDirs ? Win::NormalizePath(e.pathname + e.filename) : e.filename);
        const QFileInfo info(target);
        auto skip = [&](TSkipReason reason) {
            // A skipped entry gets a begin and an end of its own here, because it never reaches
            // the loop that collects the pieces; its bytes still count towards the total.
            BeginFile(e.uncompressedSize);
            if (OnSkippingFile)
                OnSkippingFile(*this, reason, EntryLabel(i), i);
            EndFile();
        };
        if (info.exists() && m_overwrite == omNever) {
            skip(srNoOverwrite);
            continue;
        }
        if (info.isDir() || !Win::ForceDirectories(info.absolutePath())) {
            skip(srFileCreateError);
            continue;
        }
        QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
        if (!temp.open()) {
            skip(srFileCreateError);
            continue;
        }
        // The file must outlive this object, as the workers reopen it by name. From here on every
        // failure has to delete it explicitly.
        temp.setAutoRemove(false);
        const qint64 size = e.uncompressedSize;
        int sized = 0;
        bool noSpace = false;
        // fallocate rejects a length of 0, so empty files leave sized at 0. The length is rounded
        // up: with an alignment of 4096, a size of 10000 reserves 12288 bytes.
        if (size > 0) {
            // Room for the padded last piece; cut back when the file is done.
            sized = ::fallocate(temp.handle(), 0, 0,
                                off_t((size + ZipBlocks::DirectAlign - 1) / ZipBlocks::DirectAlign
                                      * ZipBlocks::DirectAlign));
            // Only a full disk or an exhausted quota rules the file out. Any other failure, such
            // as a file system without this call, just means that direct writing is not used for
            // it.
            noSpace = sized != 0 && (errno == ENOSPC || errno == EDQUOT);
        }
        temp.close();
        if (noSpace || temp.error() != QFileDevice::NoError) {
            QFile::remove(temp.fileName());
            skip(noSpace ? srDiskFull : srFileCreateError);
            continue;
        }
        // Without the blocks in place a direct write into the file is no
        // faster than the page cache.
        targets.push_back({i, target, temp.fileName(), info.exists() || info.isSymLink(), false,
                           QFile::encodeName(temp.fileName()), sized == 0});
        // Kept in step with targets: chosen[k] describes targets[k], and the job's entry number
        // indexes both. Skipped entries appear in neither.
        chosen.push_back(cd[size_t(i)]);
    }
    } catch (...) {
        removeUnfinished();
        throw;
    }

    std::vector<size_t> lastJob;
    const std::vector<ZipBlocks::TInflateJob> jobs = ZipBlocks::InflateJobsFor(path, chosen, &lastJob);
    const int archiveFd = ZipBlocks::OpenForReading(path);
    // Declared before the pool, so it is destroyed after it; the descriptor is shared by the
    // running jobs and must not be closed under them.
    struct ArchiveCloser {
        int fd;
        ~ArchiveCloser()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } archiveCloser{archiveFd};
    auto pool = std::make_unique<ZipBlocks::TOrderedPool<ZipBlocks::TInflateResult>>(
        jobs.size(),
        [&jobs, &targets, archiveFd](size_t j) {
            // Runs on a worker thread. Of a target it reads just native and direct, which the
            // collecting loop never changes; temp and good belong to that loop.
            const ZipBlocks::TInflateJob &job = jobs[j];
            const Target &t = targets[size_t(job.entry)];
            ZipBlocks::TJobOutput out;
            out.fd = ::open(t.native.constData(), O_WRONLY | O_CLOEXEC);
            if (out.fd < 0)
                return ZipBlocks::TInflateResult();
            // A second descriptor for the same file, opened for writes past the page cache. If the
            // file system refuses O_DIRECT, directFd is negative and the close below leaves it
            // out.
            if (t.direct)
                out.directFd = ::open(t.native.constData(), O_WRONLY | O_CLOEXEC | O_DIRECT);
            ZipBlocks::TInflateResult r = ZipBlocks::RunInflateJob(archiveFd, job, out);
            // A failed write may only show on closing.
            if (out.directFd >= 0 && ::close(out.directFd) != 0)
                r.ok = false;
            if (::close(out.fd) != 0)
                r.ok = false;
            return r;
        },
        ZipBlocks::ThreadCount(), jobs.size());

    // Holds an exception thrown by a handler until the pool has stopped and the files are sorted
    // out; it is raised again at the very end.
    std::exception_ptr raised;
    try {

    // A file that cannot be finished: its temporary goes, the entry is skipped.
    auto cannotCreate = [this](Target &t) {
        // Clearing temp after the removal keeps the final cleanup from trying again; good is still
        // false, so the file is not renamed either.
        QFile::remove(t.temp);
        t.temp.clear();
        if (OnSkippingFile)
            OnSkippingFile(*this, srFileCreateError, EntryLabel(t.index), t.index);
        EndFile();
    };
    // Counts jobs across all files and is not reset per file. With lastJob holding 2 and 3, the
    // first file takes pieces 0 to 2 and the second takes piece 3.
    size_t j = 0;
    for (size_t k = 0; k < targets.size() && !m_cancel; ++k) {
        Target &t = targets[k];
        const Entry &e = m_entries[size_t(t.index)];
        BeginFile(e.uncompressedSize);
        bool ok = true;
        bool archiveDamaged = false;
        quint32 crc = 0;
        qint64 size = 0;
        for (bool first = true; j <= lastJob[k]; ++j, first = false) {
            if (m_cancel)
                break;
            const ZipBlocks::TInflateResult r = pool->Take(j);
            // A failed piece does not end the loop: the remaining pieces of the file are taken
            // too, so that no job still writes to it and j stands at the next file's first piece.
            ok = ok && r.ok;
            // A job with a negative offset makes the failure count as damage of the archive and
            // not as a bad checksum of this one entry.
            archiveDamaged = archiveDamaged || jobs[j].offset < 0;
            // crc32_combine joins the CRC of the data so far with that of the next piece, using
            // only the length of the latter. The file's checksum comes out without reading the
            // data again.
            crc = first ? r.crc : quint32(crc32_combine(crc, r.crc, z_off_t(r.rawSize)));
            size += r.rawSize;
            AddProgress(r.rawSize);
        }
        if (m_cancel)
            break;
        // Every job of this file is done: nothing writes to it any more.
        // The padding of the last piece goes.
        if (ok && ::truncate(t.native.constData(), off_t(e.uncompressedSize)) != 0) {
            cannotCreate(t);
            continue;
        }
        // The same two promises are checked as in one-stream reading: the checksum and the exact
        // size given in the directory.
        if (!ok || crc != e.crc || size != e.uncompressedSize) {
            QFile::remove(t.temp);
            t.temp.clear();
            if (archiveDamaged) {
                if (OnInCompleteZip)
                    OnInCompleteZip(*this, izAssumeBad);
            } else if (OnBadCRC) {
                OnBadCRC(*this, EntryLabel(t.index), t.index);
            }
            EndFile();
            continue;
        }
        QFile file(t.temp);
        QFileDevice::Permissions perms = FilePermissions(m_retainAttributes && e.hasUnixMode, e.unixMode);
        // A file that replaces another keeps the permissions of the old one unless the archive's
        // own are asked for, which is also what the other path does.
        if (t.replaces && !(m_retainAttributes && e.hasUnixMode))
            perms = QFileInfo(t.target).permissions();
        if (!file.open(QIODevice::ReadWrite) || !file.setPermissions(perms)
            || (e.dateTime.isValid() && !file.setFileTime(e.dateTime, QFileDevice::FileModificationTime))) {
            file.close();
            cannotCreate(t);
            continue;
        }
        // The rename waits until all files are flushed together, so the target is still untouched
        // here.
        t.good = true;
        EndFile();
    }
    } catch (...) {
        // A handler raised: the files finished so far are kept, as by a
        // cancel, and the exception goes on once they are in place.
        raised = std::current_exception();
    }
    pool.reset(); // waits for the running jobs before their files go

    // One flush of the destination's file system for all files, then the
    // renames: a file that replaces another is on the disk before it does.
    const QString root = Win::ExcludeTrailingSeparator(resolve(QString()));
    const bool flushed = ZipBlocks::FlushFileSystem(root);
    QSet<QString> folders;
    // If the flush failed, no file is renamed: each finished one is reported as not created, and
    // its temporary is deleted below. Files completed before a cancel are still put in place.
    for (Target &t : targets) {
        if (!t.good)
            continue;
        bool renamed = false;
        if (flushed) {
            // A new file never replaces a name that appeared meanwhile.
            renamed = t.replaces ? ::rename(QFile::encodeName(t.temp).constData(),
                                            QFile::encodeName(t.target).constData()) == 0
                                 : QFile::rename(t.temp, t.target);
        }
        if (renamed) {
            // The name now belongs to the target, so the cleanup must not look for it.
            t.temp.clear();
            folders.insert(QFileInfo(t.target).absolutePath());
            ++*written;
        } else if (OnSkippingFile) {
            OnSkippingFile(*this, srFileCreateError, EntryLabel(t.index), t.index);
        }
    }
    // Takes away what is left after a cancel, an exception or a failed rename. It can run only
    // now, when no worker has these files open.
    removeUnfinished();
    for (const QString &folder : folders)
        ZipBlocks::FlushFolder(folder);
    // Raised after the finished files are in place and the rest is gone, so the caller finds no
    // temporaries behind.
    if (raised)
        std::rethrow_exception(raised);
    return true;
}

int TVCLUnZip::UnZip()
{
    const int count = Count();
    std::vector<int> chosen;
    for (int i = 0; i < count; ++i) {
        const Entry &e = m_entries[size_t(i)];
        bool take = m_doAll;
        // A mask with a separator is compared with the full name, one without it with the file
        // name alone. So "*.txt" takes "docs\a.txt", and "docs\*.txt" also takes "docs\sub\a.txt",
        // as the star crosses separators. With DoAll off and no masks nothing is taken.
        for (qsizetype m = 0; !take && m < m_filesList.size(); ++m) {
            const QString &mask = m_filesList[m];
            const bool withFolder = mask.contains(u'\\') || mask.contains(u'/');
            take = withFolder ? MatchMask(WithBackslashes(mask), e.pathname + e.filename) : MatchMask(mask, e.filename);
        }
        if (take)
            chosen.push_back(i);
    }
    return UnZipEntries(chosen);
}

int TVCLUnZip::UnZipSelected()
{
    // DoAll and the masks play no part here; just the marks set by SetSelected count.
    const int count = Count();
    std::vector<int> chosen;
    for (int i = 0; i < count; ++i)
        if (m_entries[size_t(i)].selected)
            chosen.push_back(i);
    return UnZipEntries(chosen);
}

bool TVCLUnZip::UnZipToFileByIndex(int index, const QString &filePath)
{
    const Entry &e = At(index);
    m_cancel = false;
    // The path comes from the caller and the entry's stored name serves only as a label, so the
    // name check of UnZipEntries is not made. The overwrite mode still applies, through
    // WriteEntryFile.
    const QString target = Win::ResolvePath(filePath);
    if (quint64(e.uncompressedSize) > Win::DiskFreeBytes(target)) {
        if (OnSkippingFile)
            OnSkippingFile(*this, srDiskFull, EntryLabel(index), index);
        return false;
    }
    BeginOperation(e.uncompressedSize);
    const bool ok = WriteEntryFile(index, target);
    // A false result without any event can mean a cancel, and then the closing 100 percent is left
    // out.
    if (!m_cancel)
        EndOperation();
    return ok;
}

// ---- Test -------------------------------------------------------------------

bool TVCLUnZip::TestZip()
{
    m_cancel = false;
    try {
        if (!m_read)
            ReadZip();
    } catch (const EZipError &) {
        return false; // already reported through OnInCompleteZip
    }

    // A handle of its own with the strict consistency checks of libzip.
    int error = 0;
    // The handle used for unpacking stays open and unchanged beside this one. An archive that
    // opened normally may still be refused here, since the extra flag makes libzip compare its
    // headers.
    zip_t *archive = OpenHandle(ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        try {
            ReportOpenFailure(error);
        } catch (const EZipError &) {
        }
        return false;
    }
    struct Closer {
        zip_t *z;
        ~Closer() { zip_discard(z); }
    } closer{archive};

    qint64 total = 0;
    for (const Entry &e : m_entries)
        total = AddSaturated(total, e.uncompressedSize);
    BeginOperation(total);
    // ReadEntry takes names and sizes from m_entries while reading through the new handle, so a
    // differing count, for example after the file was replaced, rules out testing by index.
    const bool sameDirectory = zip_get_num_entries(archive, 0) == zip_int64_t(m_entries.size());
    if (!sameDirectory && OnInCompleteZip)
        OnInCompleteZip(*this, izAssumeBad);
    bool ok = sameDirectory;
    for (size_t i = 0; sameDirectory && i < m_entries.size(); ++i) {
        if (m_cancel)
            return false;
        const int index = int(i);
        BeginFile(m_entries[i].uncompressedSize);
        QString detail;
        // The empty sink means that each entry is unpacked and checked but stored nowhere. A bad
        // entry clears ok and the loop goes on, so one run reports every entry that fails.
        switch (ReadEntry(archive, index, Sink(), &detail)) {
        case ReadOutcome::Ok:
            break;
        case ReadOutcome::Cancelled:
            return false;
        case ReadOutcome::BadPassword:
            ok = false;
            if (OnSkippingFile)
                OnSkippingFile(*this, srBadPassword, EntryLabel(index), index);
            break;
        case ReadOutcome::EntryDamaged:
        // Cannot occur with an empty sink; it is listed so that the switch covers all outcomes.
        case ReadOutcome::WriteFailed:
            ok = false;
            if (OnBadCRC)
                OnBadCRC(*this, EntryLabel(index), index);
            break;
        case ReadOutcome::ArchiveDamaged:
            ok = false;
            if (OnInCompleteZip)
                OnInCompleteZip(*this, izAssumeBad);
            break;
        }
        EndFile();
    }
    // A handler may cancel during the last file's closing report, after the loop's own check; such
    // a test does not count as passed.
    if (m_cancel)
        return false;
    EndOperation();
    return ok;
}
