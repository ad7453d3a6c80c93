// cPatchExecIntf: the interfaces between the patch engine (runner, update
// algorithm, archive parser, version file containers) and its callers (the
// patch window and the console progress reporter), with the two records they
// pass around.
//
// Lifetimes. Engine objects (the algorithm, iterators, condition checkers)
// are reference-counted: they are held through std::shared_ptr. Objects with
// an owner (the window, the console reporter, the runner) are handed around
// as plain pointers; an interface never frees them. Asking whether an object
// also offers another interface is a dynamic_cast.
//
// Owner: the patch engine (cRunnerPath and friends). The window and the
// console command implement IProgressUpdater, IParamServerConnection and
// IPatchDataVerifier.
#pragma once

#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>

class TOracleSession;
class TVCLUnZip;
class TXMLDocument;

// One progress report. Start carries the maximum in Position, Step the
// position. Kind: 0 a version folder, 1 an item.
struct TProgressParam {
    int32_t First = 0;
    int32_t Position = 0;
    int32_t Third = 0;
    uint8_t Kind = 0;
    QString Text;
};

constexpr uint8_t ProgressKindFolder = 0;
constexpr uint8_t ProgressKindItem = 1;

// What the runner hands the algorithm. The number after each field is the
// parameter number of IParamServer::GetParams that fills it.
struct TParamStruct {
    std::shared_ptr<TXMLDocument> SettingsDocument; // 0
    TVCLUnZip *Archive = nullptr;                   // 1
    QString CurrentVersion;                         // 2
    QString TargetVersion;                          // 5
    QString IniFileName;                            // 3: the settings entry's name
    QString UpdateName;                             // 4
};

constexpr int ParamSettingsDocument = 0;
constexpr int ParamArchive = 1;
constexpr int ParamCurrentVersion = 2;
constexpr int ParamIniFileName = 3;
constexpr int ParamUpdateName = 4;
constexpr int ParamTargetVersion = 5;

// A set of parameter numbers 0 to 5.
using TParamSet = QSet<int>;

class IParamServer {
public:
    virtual ~IParamServer() = default;
    // Fills the fields of the requested numbers, in ascending order, and
    // answers how many it filled.
    virtual int GetParams(const TParamSet &params, TParamStruct &out) = 0;
};

class IPriorityChecker {
public:
    virtual ~IPriorityChecker() = default;
    virtual int GetPriority(const QString &directoryName) = 0;
    virtual int GetLevelCount() = 0;
    virtual bool IsServiceScript(const QString &fileName) = 0;
    virtual QString GetCurrentVersion() = 0;
};

class IAlgorithmExecutor {
public:
    virtual ~IAlgorithmExecutor() = default;
    virtual void Execute(IParamServer *paramServer) = 0;
    virtual bool HasErrors() = 0;
};

class IVersionConditionChecker {
public:
    virtual ~IVersionConditionChecker() = default;
    virtual bool Check() = 0;
};

class IParamServerConnection {
public:
    virtual ~IParamServerConnection() = default;
    // The program's main session.
    virtual TOracleSession *GetSession() = 0;
    // Connects when not connected (errors are swallowed); answers whether
    // the session is connected.
    virtual bool Connect() = 0;
    // Connected, and logged on as userName (without regard to case).
    virtual bool IsSchemaUser(const QString &userName) = 0;
};

class IProgressUpdater {
public:
    virtual ~IProgressUpdater() = default;
    virtual void Start(const TProgressParam &param) = 0;
    virtual void Step(const TProgressParam &param) = 0;
    virtual void SetStatus(const QString &text) = 0;
    virtual bool IsStopRequested() = 0;
    // lastFolderIndex: the index of the last version folder reached.
    virtual void Finish(int lastFolderIndex) = 0;
    virtual void SaveLog(const QString &logName, const QString &text) = 0;
};

// Offered by the patch window beside IProgressUpdater; the algorithm looks
// for it with dynamic_cast.
class IPatchDataVerifier {
public:
    virtual ~IPatchDataVerifier() = default;
    virtual bool Verify() = 0;
    virtual bool AskKeepInstalledVersion() = 0;
};
