// The zip component, reading side: directory, unpacking, test.
//
// Part of the zip stand-in (Platform/Zip, owned by the platform layer), built
// on libzip. TVCLUnZip reads an archive from a file (ZipName) or from memory
// (SetArchiveBytes / SetArchiveStream); TVCLZip (VCLZip.h) adds packing.
//
// Entry names. Inside the archive folders are separated by "/" (a "\" written
// by other packers is taken as a separator too). The component reports every
// entry as a folder path and a file name with "\" between folders:
// Pathname(i) is the folder part with a trailing "\" (empty in the root),
// Filename(i) the rest (empty for a folder entry), FullName(i) both joined.
//
// Errors. Two kinds of operation, two ways of reporting:
//  - Unpacking to a folder or file (UnZip, UnZipSelected, UnZipToFileByIndex)
//    and the test (TestZip) report per entry through the three error events
//    (OnSkippingFile, OnBadCRC, OnInCompleteZip), go on with the next entry
//    and answer how many files they wrote (TestZip: whether all was sound).
//  - Unpacking one entry to memory or a stream raises: EZipBadPassword,
//    EZipBadCRC (the entry's data is damaged), EZipDamaged (the archive is),
//    EZipEntryNotFound, or EZipError. No event is fired for these.
//  ReadZip raises EZipError (EZipDamaged for a damaged or foreign file) after
//  reporting the matching OnInCompleteZip mode.
//
// Safety. Before unpacking to a folder writes anything, every entry chosen is
// checked: names that would leave the destination (absolute, drive-qualified
// like "C:\x", containing ":" or a ".." part) and symbolic-link entries are
// refused. If any chosen entry is refused, each refused one is reported with
// srUnsafeName and nothing at all is written. The sizes the chosen entries
// declare must fit the free space of the destination's volume, otherwise
// each file is reported with srDiskFull and nothing is written. Files get
// the permission bits stored with them (RetainAttributes) only within the
// user's umask. An entry never yields more
// bytes than the directory declares: more data is reported as a bad CRC.
// A file is written under a temporary name and renamed into place only when
// its CRC and size are right, so a damaged entry, a cancel or an exception
// never leaves a half-written file (an existing file stays as it was).
//
// Speed. Unpacking to a folder from an archive file runs on all processors
// (ZipBlocks): entries at the same time, the blocks of an entry with a block
// table too, each written at its offset. Each file is opened once and given
// its full size before any piece is inflated (a file that finds no space is
// skipped with srDiskFull); the pieces go straight to the disk (O_DIRECT,
// many at once into one file) where the file system takes that, else
// through the page cache. The finished files are flushed in one pass and
// only then renamed into place. Encrypted entries, other
// methods, archives in memory and operations where one piece would be more
// than a percent of the whole take the one-stream path.
//
// Progress and cancel. OnTotalPercentDone (bytes of all entries of the
// operation) and OnFilePercentDone (the current entry) are called when their
// value changes and at 100 at the end. A handler may raise (EUserCanceled is
// what the callers raise); the exception passes out of the operation after
// the current file has been discarded. CancelTheOperation() instead stops the
// running operation quietly at its next step: unpacking to a folder answers
// the files finished so far, TestZip answers false; unpacking to memory or a
// stream, which has nothing useful to answer, raises EUserCanceled.
//
// Passwords are turned into bytes as VCLZip under Windows' single-byte code page
// did: a text whose characters are all at most U+00FF gives one byte per
// character (so a derived password with any byte value round-trips); any
// other text is encoded as Windows-1251.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
struct zip;

// The user cancelled a zip operation (raised by progress handlers).
class EUserCanceled : public EAbort {
public:
    explicit EUserCanceled(QString message = QStringLiteral("Операцію відмінено"));
};

// Failures of the zip component. The message names the archive and entry.
class EZipError : public Exception {
public:
    using Exception::Exception;
};
class EZipBadPassword : public EZipError {
public:
    using EZipError::EZipError;
};
class EZipBadCRC : public EZipError {
public:
    using EZipError::EZipError;
};
class EZipDamaged : public EZipError {
public:
    using EZipError::EZipError;
};
class EZipEntryNotFound : public EZipError {
public:
    using EZipError::EZipError;
};

// Why an entry or file was skipped (OnSkippingFile).
enum TSkipReason {
    srBadPassword,     // an encrypted entry and no or the wrong password
    srNoOverwrite,     // the target exists and OverwriteMode is omNever
    srFileOpenError,   // a file could not be opened (packing: the source file)
    srFileCreateError, // a file or folder could not be created (unpacking)
    srUnsafeName,      // the name leaves the destination or is a link
    srDiskFull         // the entries declare more than the destination's volume has free
};

// The largest entry UnZipToBuffer(ByIndex) unpacks into memory (256 MiB):
// what the program reads into memory (settings documents, report archives,
// LOB package entries, descriptions) is far below it, and an archive cannot
// make the process allocate more than this per entry. Larger entries are
// refused with EZipError before anything is read; unpack them to a file or
// a stream.
inline constexpr qint64 MaxUnZipToMemory = qint64(256) << 20;

// What the component assumes about an archive it cannot read (OnInCompleteZip).
enum TIncompleteZipMode {
    izAssumeMulti,   // a part of a multi-part archive; the other parts are missing
    izAssumeBad,     // a zip archive that is damaged or cut short
    izAssumeNotAZip  // not a zip archive at all
};

enum TUZOverwriteMode {
    omNever,  // an existing file is kept and the entry skipped (srNoOverwrite)
    omAlways  // an existing file is replaced
};

// True when an entry of that name (either separator) stays inside the folder
// it is unpacked to: not empty, not absolute, no drive or ":" and no "..".
bool ZipEntryNameIsSafe(const QString &entryName);

class TVCLUnZip {
public:
    using TPercentEvent = std::function<void(TVCLUnZip &sender, int percent)>;
    using TSkippingFileEvent =
        std::function<void(TVCLUnZip &sender, TSkipReason reason, const QString &name, int index)>;
    using TBadCRCEvent = std::function<void(TVCLUnZip &sender, const QString &name, int index)>;
    using TInCompleteZipEvent = std::function<void(TVCLUnZip &sender, TIncompleteZipMode mode)>;

    TVCLUnZip();
    virtual ~TVCLUnZip();
    TVCLUnZip(const TVCLUnZip &) = delete;
    TVCLUnZip &operator=(const TVCLUnZip &) = delete;

    // ---- The archive ----------------------------------------------------

    // The archive file. Setting it forgets the directory read so far and any
    // archive given in memory. The name is resolved case-insensitively.
    QString ZipName() const;
    void SetZipName(const QString &fileName);
    // An archive in memory (a report archive, a LOB package). ZipName becomes
    // empty. SetArchiveStream reads the whole device from its start.
    void SetArchiveBytes(const QByteArray &bytes);
    void SetArchiveStream(QIODevice &stream);

    // Forgets the archive, its directory, the selection, FilesList and the
    // password. Options and event handlers stay.
    void ClearZip();

    // Reads the directory. Raises EZipError when there is no archive or it
    // cannot be read (see the header comment). Operations read it on demand.
    void ReadZip();
    bool IsRead() const;

    // ---- Directory ------------------------------------------------------

    int Count();
    QString Filename(int index);
    QString Pathname(int index);
    QString FullName(int index);
    qint64 CompressedSize(int index);
    qint64 UnCompressedSize(int index);
    quint32 Crc(int index);
    QDateTime DateTime(int index);
    bool IsEncrypted(int index);
    // A folder entry (empty Filename).
    bool IsFolder(int index);
    // The entry whose FullName equals name (either separator, letter case
    // ignored); -1 when there is none. The first of several wins.
    int IndexOf(const QString &name);

    // ---- Options --------------------------------------------------------

    QString Password() const;
    void SetPassword(const QString &password);

    // Folder that UnZip/UnZipSelected write to (resolved case-insensitively;
    // missing parts are created).
    QString DestDir() const;
    void SetDestDir(const QString &dir);
    // Recreate the entries' folders below DestDir (otherwise every file goes
    // straight into DestDir).
    bool RecreateDirs() const;
    void SetRecreateDirs(bool on);
    // UnZip takes every entry (otherwise the entries matching FilesList).
    bool DoAll() const;
    void SetDoAll(bool on);
    TUZOverwriteMode OverwriteMode() const;
    void SetOverwriteMode(TUZOverwriteMode mode);
    // Restore the permission bits stored with an entry (the modification
    // time is always restored).
    bool RetainAttributes() const;
    void SetRetainAttributes(bool on);
    // Let pending events of the application run at every progress step.
    bool DoProcessMessages() const;
    void SetDoProcessMessages(bool on);
    // Wildcard masks ("*", "?", letter case ignored). For UnZip a mask with a
    // folder separator is matched against FullName, otherwise against
    // Filename. TVCLZip uses the same list for the files to pack.
    QStringList &FilesList();

    // Selection for UnZipSelected.
    bool Selected(int index);
    void SetSelected(int index, bool on);
    void ClearSelected();
    int SelectedCount();

    // ---- Events ---------------------------------------------------------

    TPercentEvent OnTotalPercentDone;
    TPercentEvent OnFilePercentDone;
    TSkippingFileEvent OnSkippingFile;
    TBadCRCEvent OnBadCRC;
    TInCompleteZipEvent OnInCompleteZip;

    // ---- Operations -----------------------------------------------------

    // Unpack to DestDir: every entry (DoAll) or those matching FilesList.
    // Answers the number of files written (folder entries do not count).
    int UnZip();
    // Unpack the selected entries to DestDir.
    int UnZipSelected();
    // Unpack one entry to the given file path (created or, by OverwriteMode,
    // replaced; missing folders are created). True when it was written.
    bool UnZipToFileByIndex(int index, const QString &filePath);

    // One entry into memory / a stream (written at the stream's position).
    // Raise on failure (see the header comment). Answer the bytes written.
    QByteArray UnZipToBufferByIndex(int index);
    QByteArray UnZipToBuffer(const QString &name);
    qint64 UnZipToStreamByIndex(QIODevice &stream, int index);
    qint64 UnZipToStream(QIODevice &stream, const QString &name);

    // Reads every entry with its password and checks its CRC and size, and
    // the archive's structure. Errors go to the events; true when none.
    bool TestZip();

    // Stops the running operation at its next step (see the header comment).
    void CancelTheOperation();

protected:
    struct Entry {
        QString pathname;
        QString filename;
        qint64 compressedSize = 0;
        qint64 uncompressedSize = 0;
        quint32 crc = 0;
        QDateTime dateTime;
        bool encrypted = false;
        bool link = false;
        bool hasUnixMode = false;
        quint32 unixMode = 0;
        bool selected = false;
    };

    // Closes the archive handle and forgets the directory (before packing).
    void CloseArchive();
    // The password as the bytes the archive uses; empty for none.
    QByteArray PasswordBytes() const;
    // The file to open: ZipName resolved case-insensitively.
    QString ResolvedZipName() const;
    // Message prefix naming the archive.
    QString ArchiveLabel() const;

    // Progress of the running operation, shared with the packing side.
    void BeginOperation(qint64 totalBytes);
    void BeginFile(qint64 fileBytes);
    void AddProgress(qint64 bytes);
    void EndFile();
    void EndOperation();
    bool CancelRequested() const { return m_cancel; }
    void ResetCancel() { m_cancel = false; }

    QStringList m_filesList;

private:
    // EntryDamaged: the entry's data is wrong (CRC, size, compressed data);
    // ArchiveDamaged: the archive itself is cut short or inconsistent.
    enum class ReadOutcome { Ok, BadPassword, EntryDamaged, ArchiveDamaged, WriteFailed, Cancelled };
    using Sink = std::function<bool(const char *data, qint64 size)>;

    const Entry &At(int index);
    ReadOutcome ReadEntry(zip *archive, int index, const Sink &sink, QString *detail);
    zip *OpenHandle(int flags, int *error);
    void ReportOpenFailure(int error);
    QString EntryLabel(int index);
    void RaiseFor(ReadOutcome outcome, int index, const QString &detail);
    int UnZipEntries(const std::vector<int> &indexes);
    // Unpacks the (already checked) entries on all processors; false, having
    // done nothing, when the archive needs the one-stream path (in memory,
    // encrypted or other methods, a directory that libzip reads otherwise).
    bool ParallelUnZip(const std::vector<int> &indexes, const std::function<QString(const QString &)> &resolve,
                       int *written);
    // Writes one entry to target; reports its own errors to the events.
    bool WriteEntryFile(int index, const QString &target);
    void Report(int percentTotal, int percentFile);

    QString m_zipName;
    QByteArray m_bytes;
    bool m_fromMemory = false;
    zip *m_zip = nullptr;
    bool m_read = false;
    std::vector<Entry> m_entries;

    QString m_password;
    QString m_destDir;
    bool m_recreateDirs = false;
    bool m_doAll = false;
    TUZOverwriteMode m_overwrite = omNever;
    bool m_retainAttributes = false;
    bool m_processMessages = false;

    bool m_cancel = false;
    qint64 m_totalBytes = 0;
    qint64 m_doneBytes = 0;
    qint64 m_fileBytes = 0;
    qint64 m_fileDone = 0;
    int m_lastTotal = -1;
    int m_lastFile = -1;
};
