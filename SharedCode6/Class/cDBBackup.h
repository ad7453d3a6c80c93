// cDBBackup: the cold backup of the whole local database: the Oracle service
// is stopped, every file of the instance is packed into one zip archive with
// a description "backup.inf", the archive is tested, and the service is
// started again.
//
// The archive is written under a temporary name beside it, flushed to the
// disk, tested, and only then renamed to its name: a backup that failed, was
// cancelled or ran out of disk space leaves no archive. Whatever happens
// after the service was stopped, it is started again before IsExecute
// answers or an error passes on.
//
// Owned by the backup and restore work; the pre-update copy creates it.
#pragma once

#include "SharedCode6/Class/cBackupManifest.h"
#include "SharedCode6/Class/cBackupRestoreNew.h"

#include <functional>
#include <memory>

class TVCLZip;
class TMemIniFile;

class TcDBBackup : public TcBaseBackupRestore {
public:
    using TcBaseBackupRestore::TcBaseBackupRestore;
    ~TcDBBackup() override;

    // True when the file does not exist, or the user agrees to replace it.
    bool AcceptArchiveName(const QString &fileName) override;
    // Checks the server, the connection and the free space, reads the
    // inventory; true when the backup can be made.
    bool IsPrepare(const QString &archiveName, const QString &comment);
    // The backup itself; only after a successful IsPrepare (assertion).
    bool IsExecute();

    void GetArchiveEntryName(int Index, QString &Name) override;

    // "Інформація про БД" and the archive's description, as logged.
    QString DatabaseInformationText() const;
    QString ArchiveInformationText() const;
    // Where backup.inf is written: the TEMP folder.
    static QString ArchiveInformationPath();

    TVCLZip *Zip() const { return m_zip.get(); }
    // The manifest of the last IsExecute (empty before the files were hashed).
    const TcBackupManifest &Manifest() const { return m_manifest; }
    // Called after the files were hashed, before they are packed (tests
    // change a file here).
    std::function<void()> OnManifestTaken;

protected:
    int StageTotalPercent(int stage, int percent) override;
    int StageDetailPercent(int stage, int percent) override;
    void CancelZip() override;
    bool TestArchive() override;

private:
    bool IsCheckNeedFreeSpace();
    void SaveArchivInformation();
    bool Pack();
    // Hashes the database files into m_manifest; false when one cannot be
    // read (reported as a file the packer skipped).
    bool TakeManifest();
    // The packed archive's entries against m_manifest; false (message shown)
    // on a mismatch.
    bool CheckManifest();
    // The name the archive is written under until it has passed its test.
    QString PartName() const;

    std::unique_ptr<TVCLZip> m_zip;
    std::unique_ptr<TMemIniFile> m_info;
    TcBackupManifest m_manifest;
};
