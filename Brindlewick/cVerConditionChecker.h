// cVerConditionChecker: the version registry in dict_setting as the engine
// sees it.
//
//   - ReadDictSetting / GetInstalledVersion: what is installed;
//   - the condition checkers the runner chooses by the update type: the
//     installed version must lie in the patch's range (begin included, end
//     excluded) and, for a module, the installed main program must be one
//     of the compatible versions;
//   - the opening and closing version blocks the algorithm runs around each
//     version folder (the folder's version and the keys are bound as
//     variables, never pasted into the text);
//   - GetVersionList for the log of a failed run.
//
// Everything runs on the program's main session (dmMain->ossnMain).
//
// Owner: the patch engine.
#pragma once

#include "Brindlewick/cPatchExecIntf.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class TcRunnerPath;
class TOracleScript;

// The trimmed setting_value whose setting_id matches settingName without
// regard to case; empty for no row, several rows or any error.
QString ReadDictSetting(const QString &settingName);

// The installed version of what the patch updates. Raises
// EInitializationAbort when a main-program patch finds none; a module that
// is not installed yet is "0.0.0.0".
QString GetInstalledVersion(TcRunnerPath &runner);

// dict_setting keys built with "%s_%s" from the prefix and the upper-cased
// update name.
QString ProgramVersionKey(const QString &updateName);
QString UpdateVersionKey(const QString &updateName);

class TBaseVerConditionChecker : public IVersionConditionChecker {
public:
    // runner: not owned; it outlives the checker. Null fails an assertion.
    explicit TBaseVerConditionChecker(TcRunnerPath *runner);

    bool Check() override { return CheckVersions(); }
    virtual bool CheckVersions() = 0;
    // range begin <= current version < range end; otherwise a message.
    virtual bool CheckRange();

protected:
    TcRunnerPath *m_runner;
};

// Update type 3.
class TMainProgrVerConditionChecker : public TBaseVerConditionChecker {
public:
    using TBaseVerConditionChecker::TBaseVerConditionChecker;
    bool CheckVersions() override;
};

// Update type 2.
class TExtModuleConditionChecker : public TBaseVerConditionChecker {
public:
    using TBaseVerConditionChecker::TBaseVerConditionChecker;
    bool CheckVersions() override;
    // The installed main program ("PROGRAM_VERSION_" + program name) is one
    // of the compatible versions; otherwise a message.
    virtual bool CheckMainVersion();
};

// A version block: its text and the values of its bind variables (all
// strings). The algorithm runs it through its script executor with the
// caption VersionBlockCaption, binding the variables on the script.
struct TVersionBlock {
    QString Text;
    QList<QPair<QString, QString>> Variables;
};

extern const QString VersionBlockCaption;

// Sets updateKey to version (inserting the row when none has exactly that
// id) and commits.
TVersionBlock OpeningVersionBlock(const QString &version, const QString &updateKey);
// Deletes updateKey, sets programKey to version (inserting when needed) and
// commits.
TVersionBlock ClosingVersionBlock(const QString &version, const QString &updateKey, const QString &programKey);

// Declares and sets the block's variables on the script (text not touched).
void BindVersionBlock(TOracleScript &script, const TVersionBlock &block);

// "Список версій з таблиці налаштувань:\r\n" and one line per VERSION
// setting, or the failure text when they cannot be read.
QString GetVersionList();
