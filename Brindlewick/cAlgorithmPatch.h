// cAlgorithmPatch: the update algorithm, the object that applies a patch.
//
// Made by the patch runner through uMethod with the runner's parameters
// (settings document, archive, installed version, settings entry name,
// update name, target version) and a progress reporter. It offers
// IAlgorithmExecutor to the runner and IPriorityChecker to the archive
// parser and the version file containers.
//
// What it owns:
//   - the ALGORITHM section of the settings document turned into a priority
//     table (directory key such as "\VER_DIR\SQL" -> priority, keys without
//     regard to case) and the version folder mask (VER_DIR's MASK);
//   - one executor of each item kind (SCRIPT, DLL, RBZ, BFB; an unknown
//     extension is a script) and one text and one byte stream for the items;
//   - the run: version folder after version folder (name order), group
//     after group (priority order), item after item (name order), the
//     version records in dict_setting around each folder, the logs handed
//     to the reporter's SaveLog, the final commit or rollback through the
//     executor used last, and the built-in service scripts.
//
// The run follows a plan (BuildPlan): the version folders above the
// installed version in name order, each folder's groups in priority order,
// each group's items in name order, each item with the caption the progress
// shows and its kind, and the service scripts. Execute builds the plan and
// runs exactly it; the console's plan command prints the same plan without
// running anything, so what it shows cannot drift from what a run does.
//
// Version blocks run through the shared script runner with their values
// bound; the variables are removed again afterwards (a later patch script
// naming :version must not receive them) and the execution log shows the
// values next to the block.
//
// A stopped run (the reporter's IsStopRequested) does not record the target
// version: it ends as a failure, rolled back. The message of an error that
// ended the run (or the refused verification) is written into the error
// log, so that ErrantScripts.txt tells why.
//
// Owner: the patch engine.
#pragma once

#include "Brindlewick/cPatchExecIntf.h"
#include "Brindlewick/cParseArchiv.h"

#include <QBuffer>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TcBaseExecutor;
class TcServiceScripts;
class TStringStream;
class TXMLNode;
struct TVersionBlock;

// Item kinds: the upper-cased extension without the dot.
inline const QString ItemKindScript = QStringLiteral("SCRIPT");
inline const QString ItemKindDll = QStringLiteral("DLL");
inline const QString ItemKindRbz = QStringLiteral("RBZ");
inline const QString ItemKindBlob = QStringLiteral("BFB");

// The error text of a run that a verification refused.
inline const QString DataVerificationErrors = QStringLiteral("Помилки перевiрки даних");

// One item of a run plan: the caption the progress reports for it (the
// archive path, "Upd1.0.0.2\SQL\020_a.sql"), its kind and the archive entry.
struct TPlanItem {
    QString Caption;
    QString Kind;
    TVersionFile File;
};

// A group of a version folder: its name (the folder's own name for the files
// lying directly in it), its priority and its items in run order.
struct TPlanGroup {
    QString Name;
    int Priority = 0;
    QList<TPlanItem> Items;
};

// A version folder: its name as the progress reports it (upper case), the
// version it records and its groups in run order.
struct TPlanFolder {
    QString Name;
    QString Version;
    QList<TPlanGroup> Groups;
};

// What a run does: the folders in run order, then the target version
// recorded, then the service scripts by name in run order.
struct TRunPlan {
    QList<TPlanFolder> Folders;
    QString TargetVersion;
    QStringList ServiceScripts;
};

class TcAlgorithmPatch : public IAlgorithmExecutor, public IPriorityChecker {
public:
    // Every parameter must be present (assertion), and the reporter too.
    TcAlgorithmPatch(const TParamStruct &params, IProgressUpdater *progress);
    ~TcAlgorithmPatch() override;
    TcAlgorithmPatch(const TcAlgorithmPatch &) = delete;
    TcAlgorithmPatch &operator=(const TcAlgorithmPatch &) = delete;

    // IAlgorithmExecutor. The parameter interface is not used: the
    // parameters came with construction.
    void Execute(IParamServer *paramServer) override;
    // An exception ended the run (or verification refused it), or the
    // script runner's error log holds anything.
    bool HasErrors() override;

    // IPriorityChecker.
    int GetPriority(const QString &directoryName) override;
    int GetLevelCount() override { return 1; }
    bool IsServiceScript(const QString &fileName) override;
    QString GetCurrentVersion() override;

    // Builds the priority table and the version folder mask from the
    // ALGORITHM element (Execute does this first). Raises EAssertionFailed
    // for a VER_DIR without MASK, keys outside \VER_DIR, a section without
    // pairs, a key given twice and a priority that is no integer.
    void ReadAlgorithm();
    const QList<QPair<QString, int>> &PriorityTable() const { return m_priorities; }
    // Empty when no VER_DIR named one.
    const QString &VersionFolderMask() const { return m_versionFolderMask; }

    // The kind of an item file: its upper-cased extension without the dot,
    // SCRIPT when no executor serves that extension. A name without
    // extension fails an assertion.
    QString ItemKind(const QString &fileName) const;

    // Reads the priority table and the archive into the plan of a run;
    // changes nothing outside this object. Raises what the archive parser
    // and ReadAlgorithm raise (a folder missing from the settings, an item
    // given twice, a broken ALGORITHM section).
    TRunPlan BuildPlan();

    const QString &ErrorText() const { return m_errorText; }
    const QString &ProgramVersionKey() const { return m_programVersionKey; }
    const QString &UpdateVersionKey() const { return m_updateVersionKey; }

private:
    struct ExecutorEntry {
        QString Kind;
        std::unique_ptr<TcBaseExecutor> Executor;
    };

    void AddPriority(const QString &key, const QString &value);
    void WalkAlgorithm(const TXMLNode &node, const QString &prefix);
    TcBaseExecutor *ExecutorOf(const QString &kind);
    QIODevice *StreamOf(const QString &kind);
    bool StopRequested();
    void RunFolder(const TPlanFolder &folder);
    // position: the item's place within its group.
    void RunItem(const TPlanItem &item, int position);
    void RunText(const QString &text, const QString &caption);
    void RunVersionBlock(const TVersionBlock &block);
    void RunServiceScripts();
    void SaveLog(const QString &baseName, const QString &text);

    std::shared_ptr<TXMLDocument> m_settingsDocument;
    TVCLUnZip *m_archive;
    IProgressUpdater *m_progress;
    QString m_currentVersion;
    QString m_iniFileName;
    QString m_updateName;
    QString m_targetVersion;
    QString m_programVersionKey;
    QString m_updateVersionKey;

    QList<QPair<QString, int>> m_priorities;
    QString m_versionFolderMask;

    std::unique_ptr<TcServiceScripts> m_serviceScripts;
    std::unique_ptr<TcParseArchiv> m_parser;
    std::vector<ExecutorEntry> m_executors;
    TcBaseExecutor *m_currentExecutor = nullptr;
    std::unique_ptr<TStringStream> m_textStream;
    QBuffer m_byteStream;
    TVersionFolderList m_folders;
    bool m_iniExcluded = false;

    QString m_errorText;
    bool m_stopped = false;
};
