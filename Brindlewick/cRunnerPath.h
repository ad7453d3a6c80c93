// cRunnerPath: the patch runner, the engine's front towards the patch window
// and the console command.
//
// Construction opens the patch archive with its run-time password, reads the
// settings document (the first entry whose extension is ".INI") and chooses
// the version condition checker by the update type. Every failed check of
// construction raises EAssertionFailed with its message and the source
// location; nothing of the runner remains then.
//
// Also here: the version folder helpers (ExtractFolderVersion,
// IsValidVersion) used across the engine.
//
// After construction the creator asks CheckConditions (connection, schema
// user, installed version within the range, module compatibility) and,
// before a run, IsSingleSession; Execute then runs the patch through the
// update algorithm (cAlgorithmPatch, made once through uMethod) and
// HasErrors tells the outcome. GetLastMessage explains a refusal. Plan
// shows what Execute would run, without running it.
//
// Owner: the patch engine. The window (and through it the console command)
// creates and frees the runner.
#pragma once

#include "Brindlewick/cAlgorithmPatch.h"
#include "Brindlewick/cPatchExecIntf.h"
#include "Platform/Vcl/Masks.h"
#include "Platform/Vcl/SysUtils.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TVCLUnZip;
class TXMLDocument;

// Update types of the settings file.
constexpr uint8_t UpdateTypeModule = 2;
constexpr uint8_t UpdateTypeMainProgram = 3;

// The mask every version of the settings file must match: one decimal digit
// per component.
extern const QString VersionMask;

// The version in a version folder's name: from the decimal digits right
// before the first "." to the end ("Upd1.0.0.2" gives "1.0.0.2"). A name
// without "." fails an assertion.
QString ExtractFolderVersion(const QString &folderName);

// The whole text matches VersionMask (letter case ignored).
bool IsValidVersion(const QString &text);

// A silent abort that carries the reason (the installed version cannot be
// found); the runner's condition check turns it into a message.
class EInitializationAbort : public EAbort {
public:
    explicit EInitializationAbort(QString message) : EAbort(std::move(message)) {}
};

// The runner also serves the algorithm its parameters (IParamServer); that
// interface never frees the runner, whose lifetime is its owner's.
class TcRunnerPath : public IParamServer {
public:
    // zip: the component to open the archive with (not owned; it is reset
    // and keeps the archive open for the runner's lifetime). password: the
    // package password of the patch parameters; the archive's real password
    // is derived from it. archiveName: the archive's path.
    TcRunnerPath(TVCLUnZip *AzpExtract, IProgressUpdater *progress, IParamServerConnection *AIParamServerConnection,
                 const QString &APasswod, const QString &AArchivName);
    // Releases the algorithm (uMethod's ReleaseAlgorithm).
    ~TcRunnerPath() override;
    TcRunnerPath(const TcRunnerPath &) = delete;
    TcRunnerPath &operator=(const TcRunnerPath &) = delete;

    // Whether the patch may run here: connected, logged on as the schema
    // user, the installed version read (kept as CurrentVersion) and accepted
    // by the version checker. A refusal adds its message (each call appends
    // anew); errors other than a missing main-program version pass on.
    bool CheckConditions();
    // Only one user session is connected to the server (this program's):
    // killed sessions and background sessions without a user name do not
    // count. Errors of the query pass on (ECantOpenOraQuery and friends).
    bool IsSingleSession();
    // Runs the patch: makes the algorithm on first use, then lets it run.
    // Everything of the run (logs, commit or rollback, service scripts,
    // progress) is reported through the progress reporter.
    void Execute();
    // Makes the algorithm (through uMethod) unless it exists, without
    // running it. Its installed version is read from the database now.
    TcAlgorithmPatch *MakeAlgorithm();
    // What Execute would run against the installed version, in run order
    // (the algorithm's BuildPlan); reads the database, changes nothing.
    // Raises what building the plan raises.
    TRunPlan Plan();
    // The algorithm reports errors, or (no run yet) the last message is not
    // empty.
    bool HasErrors();
    // IParamServer: fills the requested fields of TParamStruct (the current
    // version is read anew from the database) and answers how many.
    int GetParams(const TParamSet &params, TParamStruct &out) override;

    // The trimmed text of the element reached from the settings document's
    // root by the given child names (one to three). Missing elements are
    // created empty in memory, so the walk never fails.
    QString ReadSettingValue(const QStringList &path);

    // Settings read from the settings file.
    const QString &ProgramName() const { return m_programName; }
    uint8_t UpdateType() const { return m_updateType; }
    const QString &SchemaUser() const { return m_schemaUser; }
    const QString &RangeBegin() const { return m_rangeBegin; }
    const QString &RangeEnd() const { return m_rangeEnd; }
    const QString &UpdProgramVersion() const { return m_updProgramVersion; }
    // The dict_setting entry holding the installed version.
    const QString &VersionParamName() const { return m_versionParamName; }
    const QString &ModuleName() const { return m_moduleName; }
    // Compatible main-program versions, comma-separated, blanks removed.
    const QString &MainModuleVersions() const { return m_mainModuleVersions; }
    // The settings entry's file name (without folder).
    const QString &IniFileName() const { return m_iniFileName; }
    const std::shared_ptr<TXMLDocument> &SettingsDocument() const { return m_settingsDocument; }
    // The module name for module patches, the program name otherwise.
    QString UpdateName() const;
    // The range end: the version the patch installs.
    QString GetTargetVersion() const { return m_rangeEnd; }

    IVersionConditionChecker *VersionChecker() const { return m_versionChecker.get(); }
    TVCLUnZip *Archive() const { return m_archive; }
    IParamServerConnection *Connection() const { return m_connection; }
    IProgressUpdater *ProgressUpdater() const { return m_progress; }

    // The installed version found by the condition check.
    const QString &CurrentVersion() const { return m_currentVersion; }
    void SetCurrentVersion(const QString &version) { m_currentVersion = version; }

    // Messages for the user, in the order they arose.
    const QStringList &Messages() const { return m_messages; }
    void AddMessage(const QString &message) { m_messages.append(message); }
    // The last message, empty when there is none.
    QString GetLastMessage() const;

private:
    void ReadIniFile();
    void ReadSettings();

    TVCLUnZip *m_archive;
    IProgressUpdater *m_progress;
    IParamServerConnection *m_connection;

    std::shared_ptr<TXMLDocument> m_settingsDocument;
    std::unique_ptr<TMask> m_versionMask;
    std::shared_ptr<IVersionConditionChecker> m_versionChecker;

    QString m_programName;
    uint8_t m_updateType = UpdateTypeModule;
    QString m_schemaUser;
    QString m_rangeBegin;
    QString m_rangeEnd;
    QString m_updProgramVersion;
    QString m_versionParamName;
    QString m_moduleName;
    QString m_mainModuleVersions;
    QString m_iniFileName;

    QString m_currentVersion;
    QStringList m_messages;
    std::shared_ptr<IAlgorithmExecutor> m_algorithm;
};
