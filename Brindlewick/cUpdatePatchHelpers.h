// cUpdatePatchHelpers: what the patch session carries and how it gets it out
// of the executable: the parameter object read from the carried parameters
// file (section [Form]), the placeholders of the session's texts, and the
// file utilities that write the carried resources to a private work folder
// and clean up after it.
//
// The parameters, TUpdateUtils, ReplacePlaceholders and
// ReadCarriedFormCaption are owned by the console/entry work; the patch
// window's helpers (IPatchExecutor, TManageBaseConnect) are added here by
// the window work; TSilentBackupHelper (the pre-update copy) by the copy work; TUpdateHandlerMethodMapper (the update
// handler library) belongs to the patch engine.
#pragma once

#include "Brindlewick/cIniSectionContainer.h"
#include "SharedCode6/Util/uInterfaceShared.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

namespace Win {
class TDynamicLibrary;
}
class TcDBBackup;
class TcDBRestore;

// The carried parameters file: one INI section "Form" in Windows-1251.
inline const QString PatchParamsSection = QStringLiteral("Form");

// The placeholders of the session's texts.
inline const QString PlaceholderProgName = QStringLiteral("%PROG_NAME%");
inline const QString PlaceholderNextVersion = QStringLiteral("%NEXT_VERSION%");
inline const QString PlaceholderLogFile = QStringLiteral("%LOG_FILE%");

// The parameters of one patch. A key the file lacks leaves the default:
// empty, or false for IsNeedVerify.
class TPatchExecutorParams : public TIniSectionContainer {
public:
    TPatchExecutorParams();
    ~TPatchExecutorParams() override;

    const QString &FormCaption() const { return m_formCaption; }
    const QString &VersionCaption() const { return m_versionCaption; }
    const QString &VersionDetail() const { return m_versionDetail; }
    const QString &SchemeLogin() const { return m_schemeLogin; }
    const QString &SchemePassword() const { return m_schemePassword; }
    const QString &PackagePassword() const { return m_packagePassword; }
    const QString &ProgName() const { return m_progName; }
    bool IsNeedVerify() const { return m_isNeedVerify; }

    void SetFormCaption(const QString &value) { m_formCaption = value; }
    void SetVersionCaption(const QString &value) { m_versionCaption = value; }
    void SetVersionDetail(const QString &value) { m_versionDetail = value; }
    void SetSchemeLogin(const QString &value) { m_schemeLogin = value; }
    void SetSchemePassword(const QString &value) { m_schemePassword = value; }
    void SetPackagePassword(const QString &value) { m_packagePassword = value; }
    void SetProgName(const QString &value) { m_progName = value; }
    void SetIsNeedVerify(bool value) { m_isNeedVerify = value; }

    // FormCaption, VersionCaption, VersionDetail, SchemeLogin,
    // SchemePassword, PackagePassword, ProgName (strings), IsNeedVerify
    // (Boolean).
    QList<TPublishedProperty> PublishedProperties() const override;

private:
    QString m_formCaption;
    QString m_versionCaption;
    QString m_versionDetail;
    QString m_schemeLogin;
    QString m_schemePassword;
    QString m_packagePassword;
    QString m_progName;
    bool m_isNeedVerify = false;
};

// File utilities of the session (no state).
class TUpdateUtils {
public:
    TUpdateUtils() = delete;

    // A new GUID in registry form: upper-case, in braces, 38 characters.
    static QString NewGuidString();
    // TEMP + "/" + NewGuidString + "/", created with all missing parents;
    // the folder itself is private to the user (0700). Raises Exception when
    // it cannot be made.
    static QString GetTempWorkDir();
    // Copies the carried resource into the file, creating or replacing it.
    // A missing resource raises Win::EResourceError, a file that cannot be
    // written Exception.
    static void SaveResourceToFile(const QString &resourceName, const QString &fileName);
    // Every "#13#10" becomes CR LF.
    static QString DecodeLineBreaks(const QString &text);
    // Deletes the files of the folder and its subfolders, then the folder;
    // whether the folder itself is gone.
    static bool DeleteFolder(const QString &folder);
};

// Replace-all of names[i] by values[i], in list order (exact, case included).
QString ReplacePlaceholders(const QString &text, const QStringList &names, const QStringList &values);

// The carried parameters' FormCaption with its line breaks decoded, read
// from the carried resource in memory (no file is written: the parameters
// hold passwords).
QString ReadCarriedFormCaption();
// Loads section "Form" of the carried parameters into params, in memory.
// Raises Win::EResourceError when nothing is carried.
void LoadCarriedParams(TPatchExecutorParams &params);

// --- The patch session's interfaces and helpers -----------------------------

class TOracleSession;

inline constexpr char IID_IPatchExecutor[] = "{52B73E5F-B8EE-4DB1-A960-945B8D464B55}";

// The patch session as the interactive start and the console command drive
// it (the patch window implements it).
class IPatchExecutor {
public:
    virtual ~IPatchExecutor() = default;
    // Whether the run takes the pre-update copy of the database.
    virtual void SetNeedBackup(bool value) = 0;
    virtual bool GetNeedBackup() = 0;
    // The log archive: work folder + "patch.pdt.out".
    virtual QString GetLogFileName() = 0;
    // The window's log lines, joined by line breaks.
    virtual QString GetLogText() = 0;
    // The runner reported errors (false before there is a runner).
    virtual bool HasErrors() = 0;
    // Logs on (silently, or asking for the password), builds the runner and
    // checks the patch's conditions; true when the patch can run.
    virtual bool Prepare(bool Silent) = 0;
    virtual void RunPatch() = 0;
};

// The credentials callback: fills user name and password, true when they
// were given.
using TCredentialsCallback = std::function<bool(QString &UserName, QString &Password)>;

// The connection manager over one Oracle session (the main session), for
// the backup and restore.
class TManageBaseConnect : public IManageBaseConnect {
public:
    // session must be given (assertion otherwise); the callback may be empty.
    explicit TManageBaseConnect(TOracleSession *session, TCredentialsCallback callback = {});

    void SetCredentialsCallback(TCredentialsCallback callback) { m_callback = std::move(callback); }

    bool IsConnected() override;
    void Disconnect() override;
    void ConnectSession() override;
    TOracleSession *GetSession() override;
    QString GetLogonUser() override;
    QString GetLogonPassword() override;
    // Raises EMustntQuest without a callback.
    bool AskLoginPassword(QString &UserName, QString &Password) override;

private:
    TOracleSession *m_session;
    TCredentialsCallback m_callback;
};

// The pre-update copy of the database: a cold backup of the whole database
// taken before the patch changes anything, restored after a failed run,
// copied out beside a saved error file, and deleted when the session ends.
// The window owns it; every operation first asks the window's NeedBackup.
// A copy that was never taken is never restored and never deleted: the
// file under the archive name belongs to this helper only after TakeCopy
// wrote it.
class TSilentBackupHelper {
public:
    // The progress, executor and parameter objects are the window's and
    // outlive the helper.
    TSilentBackupHelper(TOracleSession *session, TCredentialsCallback callback, IShowProgress *progress,
                        IPatchExecutor *executor, IApplicationParams *params, const QString &workFolder);
    // Deletes the copy (when one was taken), then frees the backup and restore.
    ~TSilentBackupHelper();
    TSilentBackupHelper(const TSilentBackupHelper &) = delete;
    TSilentBackupHelper &operator=(const TSilentBackupHelper &) = delete;

    // Before the run: the backup is prepared for the archive name. When that
    // fails and the folder check passes or another file is chosen, the
    // preparation runs once more under the current archive name and
    // answers; cancelling or refusing the choice answers false.
    bool PrepareCopy();
    // Creates the folder and writes and deletes a probe file in it; the
    // warning when it cannot.
    bool CheckCopyFolder(const QString &folder);
    // The save dialog for another copy file (".bkp" exactly, in a folder
    // that can be written); true when the archive name was changed.
    bool ChooseCopyFile();
    // The copy itself, then the main session connected again.
    bool TakeCopy();
    // Rolls the database back from the copy; false without attempting
    // anything when no copy was taken.
    bool RestoreCopy();
    // Copies the copy file to fileName (written beside it, then renamed over it).
    bool SaveCopyTo(const QString &fileName);
    // Puts the database back from another archive (the copy of a run that
    // never ended); NeedBackup is not asked.
    bool RestoreFrom(const QString &archiveName);
    // Keeps the copy file when the helper goes (an unfinished run's journal
    // still names it).
    void SetKeepCopy(bool keep) { m_keepCopy = keep; }

    // The copy file: work folder + "UpdateBackup.bkp" unless another was chosen.
    QString ArchiveName() const;
    // Whether the last TakeCopy wrote the copy.
    bool CopyTaken() const { return m_copyTaken; }
    // Whether the last RestoreCopy put the copy back.
    bool Restored() const { return m_restored; }
    TcDBBackup *Backup() const { return m_backup.get(); }
    TcDBRestore *Restore() const { return m_restore.get(); }

    // How the copy file is chosen (the save dialog unless replaced; none in
    // console execute mode); empty: cancelled.
    std::function<QString(const QString &startFolder, const QString &proposedName)> OnChooseCopyFile;

private:
    bool NeedBackup() const;

    IPatchExecutor *m_executor;
    std::unique_ptr<TcDBBackup> m_backup;
    std::unique_ptr<TcDBRestore> m_restore;
    std::shared_ptr<TManageBaseConnect> m_connection;
    bool m_copyTaken = false;
    bool m_restored = false;
    bool m_keepCopy = false;
};

// The events the session asks the update handler library about.
enum class TUpdateHandlerEvent : uint8_t {
    RunRequested = 0,   // exclusive use confirmed; false: the run does not start
    CopyTaken = 1,      // after the pre-update copy
    BeforeFolder = 2,   // before each version folder; false ends the run
    FailedBeforeRestore = 3,
    FailedAfterRestore = 4,
    Succeeded = 5,
};

// The update handler library ("uh.dll"): the carried resource
// "PatchVerifier" written into the session's work folder, loaded as a shared
// object and bound by its two entry points (C calling convention):
//   void SetConnectionStr(const char *connectString)   once, after loading
//   bool HandleEvent(unsigned char event, unsigned char flag, int32_t index)
// with flag 0 and index -1.
//
// The connect string ("user/password@database") carries the password
// because the library's contract needs it; it goes to the library and
// nowhere else: no message, log or file gets it (a library error that
// quotes it is shown with the secret blotted out).
class TUpdateHandlerMethodMapper {
public:
    // Writes the library to a path (raises on failure); the default writes
    // the carried resource "PatchVerifier".
    using TLibraryWriter = std::function<void(const QString &fileName)>;

    // workFolder: the session's private work folder.
    explicit TUpdateHandlerMethodMapper(const QString &workFolder, TLibraryWriter writer = {});
    // Unloads the library.
    ~TUpdateHandlerMethodMapper();
    TUpdateHandlerMethodMapper(const TUpdateHandlerMethodMapper &) = delete;
    TUpdateHandlerMethodMapper &operator=(const TUpdateHandlerMethodMapper &) = delete;

    // work folder + "uh.dll".
    QString LibraryPath() const;
    bool IsLoaded() const;

    // On first use: write, load, bind and hand over the connect string.
    // Raises Exception "Не знайдено файл %s", "Невдалось завантажити
    // бiблiотеку %s" or "Невдалося отримати адресу метода %s"; a failure
    // leaves nothing loaded.
    void Load(const QString &connectString);
    // Calls HandleEvent; what the library raises passes on. Needs Load.
    bool HandleEvent(uint8_t event);

    // One question with its failure handling: loads when needed, asks, and
    // answers. An error while writing, loading or binding, or one that the
    // library raises, answers false and shows the error dialog
    // ("Встановлена версія програми не задовольняє вимогам модифікації.%s").
    bool Ask(TUpdateHandlerEvent event, const QString &connectString);

    // The texts the error dialog shows for a failure to load and for an
    // error raised by the library (the connect string and its password are
    // blotted out of the error's message).
    static QString LoadFailureText(const QString &error, const QString &connectString);
    static QString RaisedErrorText(const QString &error, const QString &connectString);

private:
    using TSetConnectionStr = void (*)(const char *);
    using THandleEvent = bool (*)(unsigned char, unsigned char, int32_t);

    QString m_workFolder;
    TLibraryWriter m_writer;
    std::unique_ptr<Win::TDynamicLibrary> m_library;
    TSetConnectionStr m_setConnectionStr = nullptr;
    THandleEvent m_handleEvent = nullptr;
};
