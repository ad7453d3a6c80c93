// cMoveScriptGenerator: what a restore must change when the archived
// database files go to other folders than the target database keeps them
// in: the rename statements for the database, the target path of every
// archived file, and the target files no archived file replaces.
//
// Both file maps are in the inventory's form (NAME=DIR,GROUP, cDBInformation).
// TcGroupPath keeps, per file kind of the target, its folders and how many
// of the target's files each holds; a file the target lacks goes to the
// folder holding most files of its kind.
//
// Owned by the backup and restore work; the inventory's compatibility test
// creates it and the relocating restore reads its results.
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class TVCLUnZip;

class TcGroupPath {
public:
    TcGroupPath(int kind, const QString &folder);
    int Kind() const { return m_kind; }
    // A folder seen once more (or for the first time).
    void AddFolder(const QString &folder);
    // The folder holding most files of the kind; of folders holding equally
    // many, the one met first.
    QString PreferredFolder() const;
    const QStringList &Folders() const { return m_folders; }
    int Count(int index) const { return m_counts[size_t(index)]; }

private:
    void RebuildPriority();

    int m_kind;
    QStringList m_folders;
    std::vector<int> m_counts;
    std::vector<int> m_priority; // folder indices, the preferred one last
};

class TcScriptGenerator {
public:
    // All three are required (assertions); the archive is not owned. Every
    // target file must exist and not be empty (assertion).
    TcScriptGenerator(TVCLUnZip *archive, const QStringList &sourceMap, const QStringList &targetMap);
    ~TcScriptGenerator();
    TcScriptGenerator(const TcScriptGenerator &) = delete;
    TcScriptGenerator &operator=(const TcScriptGenerator &) = delete;

    // Builds the results; raises EDoesntLikeCntrFile when a control file
    // has no namesake on the other side, ENotEnableFileGroup for an unknown
    // kind.
    void Generate();
    // Raises ENotScriptMaked unless Generate found something to relocate.
    void IsScriptMaked() const;
    bool IsMade() const { return m_made; }
    bool MapsEqual() const { return m_mapsEqual; }

    // "ALTER DATABASE RENAME FILE '<old>' to '<new>'\r\n/" statements.
    void GetScript(QStringList *list) const;
    // NAME=full target path for every archived file.
    void GetTargetPaths(QStringList *list) const;
    // The target files no archived file replaces; a control file among them
    // raises EDoesntLikeCntrFile.
    void GetSurplusTargetFiles(QStringList *list) const;

private:
    void BuildKinds();
    void SetTargetPath(const QString &newPath);

    QStringList m_script;
    QStringList m_targetPaths;
    std::map<int, std::unique_ptr<TcGroupPath>> m_kinds;
    bool m_made = false;
    bool m_mapsEqual = false;
    TVCLUnZip *m_archive;
    QStringList m_sourceMap;
    QStringList m_targetMap;
};
