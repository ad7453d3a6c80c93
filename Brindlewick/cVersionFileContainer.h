// cVersionFileContainer: the items of one version folder of the patch
// archive, grouped by the sub-folder they lie in, and the iterator that walks
// those groups in priority order.
//
// The archive parser (cParseArchiv) creates one container per version folder
// and adds every item; the update algorithm runs the container group by
// group through GetIterator(). A group's priority comes from the
// IPriorityChecker given at creation (the algorithm). Within a group the
// files come out sorted by name.
//
// Priority keys are the priority in decimal, padded on the left with "0" to
// 7 characters, and ordered as text without regard to case. Groups of equal
// priority are walked as one: the iterator hands out their files together,
// by file name, ties by the path below the version folder, under the name of
// the group that came first. (Visiting only one of them would skip items of
// the patch without a word.) Priorities above 9999999 are longer than the
// padding and therefore do not order numerically against shorter keys.
//
// Owner: the patch engine.
#pragma once

#include "Brindlewick/cPatchExecIntf.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// One item of a group: its file name (without folder) and its index in the
// archive.
struct TVersionFile {
    QString FileName;
    int ArchiveIndex = -1;
};
using TVersionFileList = QList<TVersionFile>;

class IPriorIterator {
public:
    virtual ~IPriorIterator() = default;
    // The group with the lowest priority key.
    virtual void First(QString &groupName, TVersionFileList &files, QString &priorityKey) = 0;
    // The group after currentKey; false (out values untouched) when there is
    // none.
    virtual bool Next(const QString &currentKey, QString &groupName, TVersionFileList &files,
                      QString &nextKey) = 0;
};

class TcVersionFileContainer {
public:
    // checker may be null: every group then has priority 0. It is not owned.
    explicit TcVersionFileContainer(IPriorityChecker *checker);
    ~TcVersionFileContainer();
    TcVersionFileContainer(const TcVersionFileContainer &) = delete;
    TcVersionFileContainer &operator=(const TcVersionFileContainer &) = delete;

    // The group of the files that lie directly in the version folder (the
    // folder's name as the parser gives it, e.g. UPD1.0.0.2).
    void SetDefaultGroup(const QString &name);
    const QString &DefaultGroup() const { return m_defaultGroup; }

    // relativePath: the entry's path below the version folder, "\" between
    // folders (010_A.SQL or SQL\010_A.SQL). Raises EAssertionFailed for an
    // empty path or file name and for a file already in its group.
    void AddFile(const QString &relativePath, int archiveIndex);

    // The same iterator on every call. It refers to this container and must
    // not be used after the container is gone.
    std::shared_ptr<IPriorIterator> GetIterator();

    // The priority key of a priority: decimal, "0"-padded to 7 characters.
    static QString PriorityKey(int priority);

    // Upper-cased group names in the order they were first added.
    QStringList GroupNames() const;

private:
    friend class TcIPriorIterator;
    struct Group {
        QString Name;
        TVersionFileList Files;
    };
    struct IndexEntry {
        QString Key;
        QList<int> GroupPositions; // in the order the groups were added
    };

    int FindGroup(const QString &upperName) const;
    void AddToIndex(const QString &key, int groupPosition);
    int FindKey(const QString &key) const;
    void ReturnGroup(int indexPosition, QString &groupName, TVersionFileList &files, QString &key);

    QString m_defaultGroup;
    QList<Group> m_groups;
    QList<IndexEntry> m_index; // sorted by Key, case-insensitive, unique
    IPriorityChecker *m_checker;
    std::shared_ptr<IPriorIterator> m_iterator;
};

// Walks a container's priority index; the position travels as the key.
class TcIPriorIterator : public IPriorIterator {
public:
    explicit TcIPriorIterator(TcVersionFileContainer *container);
    void First(QString &groupName, TVersionFileList &files, QString &priorityKey) override;
    bool Next(const QString &currentKey, QString &groupName, TVersionFileList &files,
              QString &nextKey) override;

private:
    TcVersionFileContainer *m_container;
};
