// The zip component, packing side.
//
// Part of the zip stand-in (Platform/Zip, owned by the platform layer), built
// on libzip. TVCLZip is everything TVCLUnZip is (directory, unpacking, test)
// plus packing files and memory into ZipName. Packing adds to an existing
// archive (an entry of the same name is replaced) or creates a new one.
//
// Encryption. With a password set, every entry written is encrypted with the
// traditional PKWARE zip encryption (ZipCrypto), which libzip writes itself;
// other packers and unpackers read it with the same password.
//
// Which files. FilesList holds file paths, folders and wildcard masks in the
// file part ("/data/*.dbf"); paths resolve case-insensitively. A folder means
// all files in it. With Recurse, masks and folders also take the matching
// files of all subfolders. A plain file that does not exist or cannot be
// opened is reported through OnSkippingFile (srFileOpenError) and left out.
//
// Entry names. Without StorePaths an entry is the file's bare name. With
// StorePaths it is the file's path below RootDir when RootDir is set and
// holds the file, otherwise its path below its drive (Win::ExtractFileDrive),
// so that unpacking into the same drive with recreated folders puts it back.
//
// Speed. Files are deflated on all processors at once, large files in
// independent blocks (ZipBlocks.h); the archive stays a standard zip, and
// unencrypted entries of more than one block carry a table of their blocks
// so that they can be inflated and tested in parallel too. Zip flushes the
// finished archive to the disk once before it answers.
//
// Progress and cancel are those of TVCLUnZip. The archive is written under
// a temporary name and replaces ZipName only when everything was packed: a
// cancel (CancelTheOperation, or an exception from a handler, which then
// passes on) leaves ZipName exactly as it was before the call.
#pragma once

#include "Platform/Zip/VCLUnZip.h"

class TVCLZip : public TVCLUnZip {
public:
    TVCLZip();
    ~TVCLZip() override;

    // Store the folder paths (see the header comment).
    bool StorePaths() const;
    void SetStorePaths(bool on);
    // Paths are stored relative to RootDir (empty: relative to the drive).
    QString RootDir() const;
    void SetRootDir(const QString &dir);
    // Search subfolders for masks and folders of FilesList.
    bool Recurse() const;
    void SetRecurse(bool on);
    // 0 stores, 1 to 9 deflate (default 6).
    int PackLevel() const;
    void SetPackLevel(int level);

    // Packs the files of FilesList into ZipName. Answers the number of files
    // packed; 0 when nothing was packed or the operation was cancelled.
    // Raises EZipError when the archive cannot be opened or written.
    int Zip();

    // Worker threads for packing and ParallelTestZip (0: one per processor).
    int ThreadCount() const;
    void SetThreadCount(int count);

    // TestZip on all processors: entries and the blocks of large entries are
    // inflated and their CRCs checked at the same time. Same events and
    // answer as TestZip; an archive with encrypted entries, or one in
    // memory, is tested by TestZip itself.
    bool ParallelTestZip();

    // Adds one entry (either separator in the name) with the given content,
    // dated now. Raises EZipError when it cannot be written.
    void ZipFromBuffer(const QString &entryName, const QByteArray &data);

private:
    struct PackFile;
    std::vector<PackFile> CollectFiles();
    QString EntryNameFor(const QString &filePath) const;

    bool m_storePaths = false;
    QString m_rootDir;
    bool m_recurse = false;
    int m_packLevel = 6;
    int m_threads = 0;
};
