// cDBRestore: putting a database back from an archive made by the cold
// backup (cDBBackup).
//
// TcDBRestore reads the archive's backup.inf, compares the archived
// inventory with the target database and picks a strategy: the files go
// back where they were (TcSimpleDBRestoreImp), or to the places the target
// keeps them, the database learning the new places through a SQL*Plus
// script (TcDBRestoreImp). When the target cannot be reached, the files of
// the XE default layout are first copied aside (TTargetFilesBackup) and
// put back if the restored database does not open. TcFileIterator lists a
// folder for the in-place restore's removal of data files the archive lacks.
//
// The SYS password of the script's connect line is the environment variable
// NUV_SYS_PASSWORD (empty: "/ as sysdba", the owner of the instance's
// files); it is never logged, and the script is private to the user and
// deleted whatever happens.
//
// An archive with a manifest of its files (cBackupManifest) is checked
// against it before anything is written: every entry is inflated and
// hashed, which takes the place of the zip test. The restored files are
// checked against it after the unpacking (the relocated password file after
// the script); a mismatch fails the restore and, where the initial-state
// copy exists, puts it back. An archive without a manifest restores as
// before, with a log line saying so. An archive with an entry whose name
// would leave its folder is refused in the same check.
//
// Surplus files are deleted only after everything was unpacked (in place:
// after every entry was written and checked; relocating: after the script
// ran). Whatever happens after the service was stopped, it is started again
// before IsExecute answers or an error passes on.
//
// Owned by the backup and restore work; the pre-update copy calls
// IsPrepare(archive) and then IsExecute().
#pragma once

#include "SharedCode6/Class/cBackupManifest.h"
#include "SharedCode6/Class/cBackupRestoreNew.h"
#include "SharedCode6/Util/uInterfaceShared.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TMemIniFile;
class TcParentDBInformation;
class TcScriptGenerator;

class TTargetFilesBackup {
public:
    // Both are required (assertions) and not owned. Builds the copy list:
    // one private temporary copy under TEMP per database file.
    TTargetFilesBackup(TcParentDBInformation *inventory, IShowProgress *progress);

    // COPY=FILE lines: the temporary copy and the database file.
    const QStringList &CopyList() const { return m_copies; }

    // The drive of the copies has more free bytes than the files take.
    bool HasRoomForCopies() const;
    // Copies every existing database file to its temporary copy. False
    // when a file that exists could not be copied: then the copies cannot
    // bring the database back and the restore must not rely on them.
    bool SaveCopies();
    // Copies the copies back over the database files, then deletes them.
    void RestoreCopies();
    void DeleteCopies();

private:
    TcParentDBInformation *m_inventory;
    IShowProgress *m_progress;
    QStringList m_copies;
};

inline constexpr char IID_IFileIterator[] = "{78E62437-BBBC-453A-A757-43C7E49934C7}";

class IFileIterator {
public:
    virtual ~IFileIterator() = default;
    virtual void First() = 0;
    virtual void Last() = 0;
    virtual void Next() = 0;
    virtual void Prior() = 0;
    virtual bool IsEnd() = 0;
    virtual bool IsEmpty() = 0;
    virtual void Current(QString &Path) = 0;
    // The entries of folder matching the masks (letter case ignored), in
    // mask order; with subfolders, those of every subfolder too.
    virtual void Init(const QString &Folder, const QStringList &Masks, bool IncludeSubfolders) = 0;
};

class TcFileIterator : public IFileIterator {
public:
    void First() override;
    void Last() override;
    void Next() override;
    void Prior() override;
    bool IsEnd() override;
    bool IsEmpty() override;
    void Current(QString &Path) override;
    void Init(const QString &Folder, const QStringList &Masks, bool IncludeSubfolders) override;

private:
    QStringList m_files;
    int m_position = -1;
};

class TcDBRestore;

class IDBRestoreImp {
public:
    virtual ~IDBRestoreImp() = default;
    virtual void PrepareUnzip() = 0;
    virtual int TotalPercent(int stage, int percent) = 0;
    virtual int DetailPercent(int stage, int percent) = 0;
    virtual bool UnpackFiles() = 0;
    virtual bool AfterUnpack() = 0;
    virtual bool CheckRights() = 0;
    // Where this strategy puts the file of an archive entry (folders
    // separated by "/"); empty when it does not put it back.
    virtual QString RestoredPath(const QString &entryName) = 0;
    // The entry is put back only after the script ran.
    virtual bool IsDeferred(const QString &entryName) = 0;
};

// Every file back to its archived place.
class TcSimpleDBRestoreImp : public IDBRestoreImp {
public:
    explicit TcSimpleDBRestoreImp(TcDBRestore *owner);
    void PrepareUnzip() override;
    int TotalPercent(int stage, int percent) override;
    int DetailPercent(int stage, int percent) override;
    bool UnpackFiles() override;
    bool AfterUnpack() override { return true; }
    bool CheckRights() override { return true; }
    QString RestoredPath(const QString &entryName) override;
    bool IsDeferred(const QString &) override { return false; }

protected:
    TcDBRestore *m_owner;
};

// Every file to the place the target keeps it; the database is told the new
// places by a SQL*Plus script, the password file put back after it ran.
class TcDBRestoreImp : public TcSimpleDBRestoreImp {
public:
    explicit TcDBRestoreImp(TcDBRestore *owner);
    void PrepareUnzip() override;
    int TotalPercent(int stage, int percent) override;
    int DetailPercent(int stage, int percent) override;
    bool UnpackFiles() override;
    bool AfterUnpack() override;
    QString RestoredPath(const QString &entryName) override;
    bool IsDeferred(const QString &entryName) override;

    // The script's text (the connect line's password included).
    QString ScriptText(const QString &password) const;
    // Where the script is written: TEMP/script_<n>.sql.
    QString ScriptPath() const;
    const QStringList &Deferred() const { return m_deferred; }

private:
    // The target path of an archived file name ("NAME=PATH" of the
    // generator); empty when the target has no such file.
    QString TargetOf(const QString &fileName);
    QStringList m_targets;
    bool m_targetsRead = false;
    QStringList m_deferred;                      // "<index>=<folder>"
    QStringList m_deferredMasks{QStringLiteral("PWD*.ORA")};
    quint64 m_totalKB = 0, m_doneKB = 0, m_currentKB = 0;
    QStringList m_surplus;
    int m_number;
};

class TcDBRestore : public TcBaseBackupRestore {
public:
    using TcBaseBackupRestore::TcBaseBackupRestore;
    ~TcDBRestore() override;

    // True when the file exists.
    bool AcceptArchiveName(const QString &fileName) override;
    // Reads the archive and the target, and chooses how to restore.
    bool IsPrepare(const QString &archiveName);
    // The restore itself; only after a successful IsPrepare (assertion).
    bool IsExecute();

    void GetArchiveEntryName(int Index, QString &Name) override;

    // The XE default file map (NAME=DIR,GROUP) for a drive's root folder.
    static QStringList XEDefaultFileMap(const QString &drive);
    // The environment variable holding SYS's password for the script.
    static constexpr const char *SysPasswordVariable = "NUV_SYS_PASSWORD";

    int Compatibility() const { return m_compat; }
    TVCLUnZip *UnZip() const { return m_unzip.get(); }
    TcParentDBInformation *TargetInformation() const { return m_target.get(); }
    TcScriptGenerator *Generator() const { return m_generator.get(); }
    TTargetFilesBackup *TargetFilesBackup() const { return m_targetBackup.get(); }
    IDBRestoreImp *Implementator() const { return m_imp.get(); }
    TMemIniFile *Description() const { return m_info.get(); }
    bool CancelledByUser() const { return m_cancelledByUser; }
    // How the archive's manifest read in IsPrepare (Absent before).
    TManifestRead ManifestState() const { return m_manifestState; }
    const TcBackupManifest &Manifest() const { return m_manifest; }
    // Whether the database's files equal the archive's manifest, each file
    // looked for where the chosen strategy puts it back (after IsPrepare,
    // e.g. after IsExecute; the relocating strategy leaves out the target's
    // own parameter files, and after a script that renamed files the
    // control file differs by design). False, with the reason in *report
    // (may be null), when they differ or the archive carries no readable
    // manifest.
    bool FilesEqualManifest(QString *report);
    // Called after every file the strategies unpack (tests hook in here).
    std::function<void(int index)> OnEntryUnpacked;

protected:
    int StageTotalPercent(int stage, int percent) override;
    int StageDetailPercent(int stage, int percent) override;
    void CancelZip() override;
    bool TestArchive() override;

private:
    friend class TcSimpleDBRestoreImp;
    friend class TcDBRestoreImp;

    bool ReadArchiveDescription();
    void ReadDescriptionValues();
    bool ConnectAndCompare();
    std::unique_ptr<TcParentDBInformation> XEDefaultsInventory();
    void InstanceDBRestoreImplementator();
    bool Unpack();
    QString DescriptionPath() const;
    // Reads the manifest entry; false (message shown) when it is damaged.
    bool ReadManifest();
    // The restored files of one phase (deferred: those put back after the
    // script) against the manifest; false (message shown) on a mismatch.
    bool CheckRestoredFiles(bool deferred);

    std::unique_ptr<TTargetFilesBackup> m_targetBackup;
    std::unique_ptr<TVCLUnZip> m_unzip;
    std::unique_ptr<TMemIniFile> m_info;
    QStringList m_fileMap;
    std::unique_ptr<TcParentDBInformation> m_target;
    std::unique_ptr<TcScriptGenerator> m_generator;
    std::unique_ptr<IDBRestoreImp> m_imp;
    int m_compat = 0;
    int m_number = 0;
    TcBackupManifest m_manifest;
    TManifestRead m_manifestState = TManifestRead::Absent;
    // The restored files differ from the manifest.
    bool m_restoredDiffer = false;
};
