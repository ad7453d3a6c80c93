// cParseArchiv: turns the patch archive's directory into the version
// folders to run.
//
// Every entry that is an item (not a folder entry, not a built-in service
// script name, not excluded) must lie in a version folder. Only folders
// whose version is higher than the installed one (the priority checker's
// GetCurrentVersion) count; there is no upper bound. Each counting folder
// becomes one TcVersionFileContainer holding its items.
//
// Owner: the patch engine (used by the update algorithm).
#pragma once

#include "Brindlewick/cPatchExecIntf.h"
#include "Brindlewick/cVersionFileContainer.h"
#include "Platform/Vcl/Classes.h"

#include <QString>
#include <QStringList>
#include <memory>

class TVCLUnZip;

// Version folder name (upper-case) -> its container, owned by the list.
using TVersionFolderList = TStringListOf<std::unique_ptr<TcVersionFileContainer>>;

class TcParseArchiv {
public:
    // archive: its directory must be readable; checker: the algorithm. Both
    // are required (assertion) and not owned.
    TcParseArchiv(TVCLUnZip *archive, IPriorityChecker *checker);

    // An entry path (folders separated by "\") that is not an item; compared
    // with the entries' full paths without regard to case.
    void Exclude(const QString &entryPath);

    // Appends (folder name, container) for every counting version folder, in
    // archive order of their first item; the containers pass to target.
    void Parse(TVersionFolderList *target);

private:
    TVCLUnZip *m_archive;
    IPriorityChecker *m_checker;
    QStringList m_exclusions; // upper-cased
};
