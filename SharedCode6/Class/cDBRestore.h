// cDBRestore: the restore of a cold backup. So far it holds the restore's
// helpers: TTargetFilesBackup copies the target database's files into TEMP
// before an in-place restore and back when the restored database does not
// open; TcFileIterator lists the files of a folder that match masks.
//
// Owned by the backup and restore work.
#pragma once

#include "SharedCode6/Util/uInterfaceShared.h"

#include <QString>
#include <QStringList>

class TcParentDBInformation;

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
