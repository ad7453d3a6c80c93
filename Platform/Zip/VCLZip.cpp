#include "Platform/Zip/VCLZip.h"

#include "Platform/Win/WinFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

#include <algorithm>
#include <exception>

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

// The progress side of one file read by libzip while it writes the archive.
// libzip is C: nothing may be thrown through it, so an exception from a
// progress handler is parked here and raised again after zip_close.
struct FileSource {
    std::function<void()> begin;
    std::function<void(qint64)> progress;
    std::function<void()> end;
    std::function<bool()> cancelled;
    std::exception_ptr *pending = nullptr;
    QString path;
    qint64 size = 0;
    time_t modified = 0;
    QFile file;
    zip_error_t error;

    FileSource() { zip_error_init(&error); }
    ~FileSource() { zip_error_fini(&error); }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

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
};

zip_int64_t FileSourceCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *src = static_cast<FileSource *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        src->file.setFileName(src->path);
        if (!src->file.open(QIODevice::ReadOnly)) {
            zip_error_set(&src->error, ZIP_ER_OPEN, 0);
            return -1;
        }
        return src->Guard(src->begin) ? 0 : -1;
    case ZIP_SOURCE_READ: {
        if (*src->pending || src->cancelled()) {
            zip_error_set(&src->error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        const qint64 n = src->file.read(static_cast<char *>(data), qint64(length));
        if (n < 0) {
            zip_error_set(&src->error, ZIP_ER_READ, 0);
            return -1;
        }
        if (n > 0 && !src->Guard([&] { src->progress(n); }))
            return -1;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        src->file.close();
        return src->Guard(src->end) ? 0 : -1;
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &src->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->size = zip_uint64_t(src->size);
        st->mtime = src->modified;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&src->error, data, length);
    case ZIP_SOURCE_FREE:
        return 0; // owned by TVCLZip::Zip
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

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
void TVCLZip::SetPackLevel(int level) { m_packLevel = std::clamp(level, 0, 9); }

QString TVCLZip::EntryNameFor(const QString &filePath) const
{
    const QString path = QFileInfo(filePath).absoluteFilePath();
    if (!m_storePaths)
        return QFileInfo(path).fileName();
    if (!m_rootDir.isEmpty()) {
        const QString root = Win::ExcludeTrailingSeparator(QFileInfo(Win::ResolvePath(m_rootDir)).absoluteFilePath());
        const QString prefix = root == QLatin1String("/") ? root : root + u'/';
        if (path.startsWith(prefix, Qt::CaseInsensitive))
            return path.mid(prefix.size());
    }
    const QString drive = Win::ExtractFileDrive(path);
    return drive == QLatin1String("/") ? path.mid(1) : path.mid(drive.size() + 1);
}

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
        QDirIterator it(folder, QStringList{mask}, QDir::Files | QDir::Hidden | QDir::System,
                        m_recurse ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext())
            found << it.next();
        found.sort(Qt::CaseInsensitive);
        for (const QString &path : found)
            add(path, path);
    };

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
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE, &error);
    if (!archive) {
        zip_error_t zerr;
        zip_error_init_with_code(&zerr, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&zerr));
        zip_error_fini(&zerr);
        throw EZipError(QStringLiteral("Не вдалося відкрити архів \"%1\" для запису: %2").arg(shownName, text));
    }
    return archive;
}

} // namespace

int TVCLZip::Zip()
{
    ResetCancel();
    if (ZipName().isEmpty())
        throw EZipError(QStringLiteral("Не задано ім'я архіву"));
    std::vector<PackFile> files = CollectFiles();
    CloseArchive();
    if (files.empty() || CancelRequested()) {
        if (QFileInfo::exists(ResolvedZipName()))
            try { ReadZip(); } catch (const EZipError &) {}
        return 0;
    }

    const QString path = ResolvedZipName();
    zip_t *archive = OpenForWriting(path, ZipName());

    std::exception_ptr pending;
    std::vector<std::unique_ptr<FileSource>> sources;
    const QByteArray password = PasswordBytes();
    auto fail = [&](const QString &what) {
        const QString text = ZipErrorText(archive);
        zip_discard(archive);
        throw EZipError(QStringLiteral("%1 \"%2\": %3").arg(what, ZipName(), text));
    };

    qint64 total = 0;
    for (const PackFile &f : files) {
        auto src = std::make_unique<FileSource>();
        FileSource *raw = src.get();
        raw->path = f.path;
        raw->size = f.size;
        raw->modified = time_t(f.modified.toSecsSinceEpoch());
        raw->pending = &pending;
        raw->begin = [this, raw] { BeginFile(raw->size); };
        raw->progress = [this](qint64 n) { AddProgress(n); };
        raw->end = [this] { EndFile(); };
        raw->cancelled = [this] { return CancelRequested(); };
        sources.push_back(std::move(src));

        zip_source_t *source = zip_source_function(archive, FileSourceCallback, raw);
        if (!source)
            fail(QStringLiteral("Не вдалося додати файл до архіву"));
        const zip_int64_t index = zip_file_add(archive, f.entryName.toUtf8().constData(), source,
                                               ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail(QStringLiteral("Не вдалося додати файл до архіву"));
        }
        const zip_uint64_t i = zip_uint64_t(index);
        if (zip_set_file_compression(archive, i, m_packLevel == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     zip_uint32_t(m_packLevel)) != 0
            || zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, f.unixMode << 16) != 0
            || (!password.isEmpty()
                && zip_file_set_encryption(archive, i, ZIP_EM_TRAD_PKWARE, password.constData()) != 0))
            fail(QStringLiteral("Не вдалося налаштувати файл архіву"));
        total += f.size;
    }

    try {
        BeginOperation(total);
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    // libzip writes a temporary file and renames it over ZipName only when
    // everything went in, so a failed or cancelled close changes nothing.
    if (zip_close(archive) != 0) {
        const QString text = ZipErrorText(archive);
        zip_discard(archive);
        if (pending)
            std::rethrow_exception(pending);
        if (CancelRequested()) {
            try { ReadZip(); } catch (const EZipError &) {}
            return 0;
        }
        throw EZipError(QStringLiteral("Не вдалося записати архів \"%1\": %2").arg(ZipName(), text));
    }
    EndOperation();
    try { ReadZip(); } catch (const EZipError &) {}
    return int(files.size());
}

void TVCLZip::ZipFromBuffer(const QString &entryName, const QByteArray &data)
{
    if (ZipName().isEmpty())
        throw EZipError(QStringLiteral("Не задано ім'я архіву"));
    QString name = entryName;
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
