// cBackupManifest: the proof that a backup archive holds exactly the
// database files it was made from, and that a restore put exactly those
// files back.
//
// A manifest lists each database file under the name its archive entry has
// (folders separated by "/", as stored in the zip), its size in bytes and
// its SHA-256. It is taken from the files on disk while the service is
// stopped (the files are cold), stored in the archive as the extra entry
// "manifest.sha256", read back from an archive, and compared: against the
// archive's entries (each entry inflated and hashed in a pass of its own)
// and against files on disk (after a restore). The restore's reader of the
// archive description looks only for the .inf entry, so an archive with a
// manifest reads as before, and one without a manifest still restores.
//
// The entry's text, UTF-8, lines ended by LF:
//
//     nuv-manifest 1
//     <sha256, 64 lower-case hex digits> <size, decimal> <entry name>
//     ...
//
// one line per file after the header line, the entry name being the rest
// of the line (it may hold spaces; a name with a line break or a CR cannot
// be listed). Entry names are compared as the zip layer finds entries:
// letter case ignored, "\" taken as "/".
//
// SHA-256 is OpenSSL's libcrypto (EVP): it uses the processor's SHA
// instructions, about ten times the speed of Qt's own implementation.
// Files and entries are read in 1 MiB pieces, never whole; several files or
// entries are hashed at once.
//
// Owned by the backup and restore work: cDBBackup writes and checks the
// manifest, cDBRestore checks it before and after a restore, and the
// recovery at the next start asks whether a database equals an archive's
// manifest.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class TVCLUnZip;
class TVCLZip;

struct TManifestFile {
    QString EntryName;
    qint64 Size = 0;
    QByteArray Sha256Hex; // 64 lower-case hex digits
};

// What a comparison found; empty lists: everything matched.
struct TManifestCheck {
    QStringList Missing;   // listed, but no such entry or file
    QStringList Different; // size or SHA-256 differs, or it could not be read
    QStringList Extra;     // an archive entry the manifest does not list
    // A name that more than one entry carries (separators and letter case
    // aside): unpacked, the later entry would overwrite the checked one.
    QStringList Twice;
    bool IsEqual() const { return Missing.isEmpty() && Different.isEmpty() && Extra.isEmpty() && Twice.isEmpty(); }
    // The findings for the user, one line per file; empty when equal.
    QString Text() const;
};

// How reading the manifest from an archive went.
enum class TManifestRead {
    Read,    // found and read
    Absent,  // the archive carries no manifest (made before there was one)
    Damaged  // an entry of that name exists but does not read as a manifest
};

class TcBackupManifest {
public:
    static constexpr const char *EntryName = "manifest.sha256";

    // The entry name a file gets when packed with its path below its drive
    // (TVCLZip with StorePaths and no RootDir).
    static QString EntryNameOf(const QString &filePath);
    // SHA-256 of a file as 64 lower-case hex digits and its size; false when
    // it cannot be read whole.
    static bool HashFile(const QString &path, QByteArray *sha256Hex, qint64 *size);

    // Hashes the files (entry name, path on disk). False, with the paths that
    // could not be read in *unreadable (may be null) and nothing added, when
    // one of them could not be; names twice (letter case ignored) are a
    // developer's error (assertion).
    bool AddFiles(const QList<QPair<QString, QString>> &files, QStringList *unreadable);
    // One file already known (tests and callers that hashed themselves).
    void Add(const TManifestFile &file);

    const QList<TManifestFile> &Files() const { return m_files; }
    bool IsEmpty() const { return m_files.isEmpty(); }
    // The listed file of that entry name; nullptr when there is none.
    const TManifestFile *Find(const QString &entryName) const;

    QByteArray ToText() const;
    // False, with the reason in *error, when the text is not a manifest:
    // wrong header, a line that does not read, a name listed twice.
    bool FromText(const QByteArray &text, QString *error);

    // Adds the manifest to the archive as the entry "manifest.sha256".
    // Raises EZipError when it cannot be written.
    void WriteTo(TVCLZip &zip) const;
    // Reads the manifest entry of the archive (the directory is read when it
    // is not yet). *error holds the reason for Damaged.
    TManifestRead ReadFrom(TVCLUnZip &zip, QString *error);

    // Every listed file must be an entry of the archive with the same size
    // and SHA-256; a file entry the manifest does not list is Extra, except
    // the manifest itself and the archive's description (*.inf). An archive
    // in a file is read on all processors: entries with a block table (and
    // stored ones) by their blocks with libdeflate, hashed in order, several
    // entries at once; other entries one stream each through readers of
    // their own. An archive in memory or under a password is read through
    // zip itself. Events of zip do not fire.
    TManifestCheck CheckArchive(TVCLUnZip &zip) const;
    // Every listed file is compared with the file pathOf gives for its entry
    // name; an empty path means the file is not there to check (skipped).
    TManifestCheck CheckFiles(const std::function<QString(const QString &entryName)> &pathOf) const;

private:
    QList<TManifestFile> m_files;
};

// Whether the files below root (entry names taken relative to it, as an
// in-place restore puts them back) equal the manifest of the archive. False
// when the archive cannot be read, carries no manifest or a damaged one, or
// a file differs; *report says which (may be null).
bool FilesEqualArchiveManifest(const QString &archiveName, const QString &root, QString *report);
