// fMainPatchExecute: the patch session, TfrmPatchExecutor. One object owns
// the work folder, the patch parameters, the runner, the pre-update copy
// helper and the log, and drives the update from the first logon to the last
// message. Interactively it is a small window (what the patch contains,
// whether the database is ready, a run button, then progress and the
// outcome); the console execute command drives the same object without
// showing it.
//
// It is the engine's partner too: the runner, the update algorithm and the
// backup classes talk to the session through the interfaces it implements
// (IPatchDataVerifier, IApplicationParams, IProgressUpdater,
// IParamServerConnection, IPatchExecutor, IShowProgress). None of them owns
// the object: whoever created the window frees it.
//
// Owner: the patch session.
#pragma once

#include "Brindlewick/cPatchExecIntf.h"
#include "Brindlewick/cRunJournal.h"
#include "Brindlewick/cUpdatePatchHelpers.h"
#include "SharedCode6/Form/TPOK.h"
#include "SharedCode6/Util/uInterfaceShared.h"

#include <QString>
#include <QStringList>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class TcRunnerPath;
class TfrmProgress;
class TVCLUnZip;
class TVCLZip;

// A flat speed button that always looks like a button: while enabled it
// draws a raised edge around its face before the usual painting. It takes
// the keyboard focus (Tab) and is pressed with Space or Enter.
class TSpeedButtonEx : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButtonEx(const QString &caption, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

class TfrmPatchExecutor : public TfrmTemplatePBOk,
                          public IPatchDataVerifier,
                          public IApplicationParams,
                          public IProgressUpdater,
                          public IParamServerConnection,
                          public IPatchExecutor,
                          public IShowProgress {
    Q_OBJECT
public:
    // Writes the carried archive to a new private work folder, reads the
    // carried parameters and puts the schema credentials into the main
    // session (dmMain must exist).
    explicit TfrmPatchExecutor(QWidget *parent = nullptr);
    // Unloads the update handler, drops the copy and removes the work folder.
    ~TfrmPatchExecutor() override;

    // --- IPatchExecutor
    void SetNeedBackup(bool value) override { m_needBackup = value; }
    bool GetNeedBackup() override { return m_needBackup; }
    QString GetLogFileName() override;
    QString GetLogText() override;
    bool HasErrors() override;
    bool Prepare(bool Silent) override;
    void RunPatch() override;

    // --- IParamServerConnection
    TOracleSession *GetSession() override;
    bool Connect() override;
    bool IsSchemaUser(const QString &userName) override;

    // --- IProgressUpdater (the window's own reporter)
    void Start(const TProgressParam &param) override;
    void Step(const TProgressParam &param) override;
    void SetStatus(const QString &text) override;
    bool IsStopRequested() override;
    void Finish(int lastFolderIndex) override;
    void SaveLog(const QString &logName, const QString &text) override;

    // --- IPatchDataVerifier
    bool Verify() override;
    bool AskKeepInstalledVersion() override { return false; }

    // --- IApplicationParams
    void ShowAbortMessage(const QString &Text) override;
    void AddLogLine(const QString &Text) override;
    int AskQuestion(const QString &Text) override;
    void GetServerRegistryKey(QString &Key) override;

    // --- IShowProgress (over the embedded progress window)
    void StartProgress(const QString &TotalCaption, const QString &DetailCaption) override;
    void SetTotalRange(qint32 Min, qint32 Max, qint32 Position) override;
    void SetDetailRange(qint32 Min, qint32 Max, qint32 Position) override;
    void SetTotalCaption(const QString &Text) override;
    void SetDetailCaption(const QString &Text) override;
    void SetTotalPosition(qint32 Percent) override;
    void SetDetailPosition(qint32 Percent) override;
    bool IsCancelled() override;
    void FinishProgress() override;

    // The reporter handed to the runner: the console's when one was
    // installed, this object otherwise. Set before Prepare.
    void SetProgressUpdater(IProgressUpdater *progress) { m_progress = progress; }
    IProgressUpdater *ProgressUpdater() const { return m_progress; }

    // Connection management.
    // Logs on with the carried credentials; after ORA-01017 asks for the
    // password until it is accepted or the user cancels.
    bool InteractiveLogon(bool &Cancelled);
    // The credentials callback of the copy helper's connection manager.
    bool AskCredentialsCallback(QString &UserName, QString &Password);
    // "user/password@database" of the main session, for the update handler.
    QString GetConnectionString();
    // How the credentials are asked for (AskCredentials unless replaced).
    std::function<bool(QString &, QString &)> OnAskCredentials;

    // Listener control around the patch ("keeplistener" leaves it alone).
    void StopListenerForPatch();
    bool RestartListenerAfterPatch();

    // The run's building blocks.
    bool IsHaveFreeSpaceForModification(QString &Message);
    bool SaveErrorFile();
    // Raises update handler event 0..5; true when it agrees (always without
    // IsNeedVerify).
    bool RaiseUpdateHandlerEvent(uint8_t event);
    // How the free megabytes of a drive are read (DiskFreeSpace unless
    // replaced, so the space rule can be checked at its boundary).
    std::function<uint64_t(const QString &drive)> OnDiskFreeMBytes;
    // How the error file's name is chosen (a save dialog unless replaced);
    // empty: cancelled.
    std::function<QString(const QString &startFolder, const QString &proposedName)> OnChooseErrorFile;

    // The run journal: a run with the copy keeps one in the installation's
    // state folder until it ended normally.
    TcRunJournal &Journal() { return m_journal; }
    // A progress report of the runner, as the journal and the crash drills
    // see it (both reporters pass theirs here).
    void JournalProgress(const TProgressParam &param, bool step);
    // The runner's Finish: the version folders are done.
    void JournalFoldersDone();

    // What the recovery of an unfinished run came to.
    enum class TRecovery {
        NothingFound, // no journal: no run was left unfinished
        Restored,     // the copy is back and the files equal its manifest
        Unchanged,    // the run broke off before it changed the database
        NotRestored,  // no copy of a changed database, or the user declined
        Failed        // the journal or the copy could not be used, or the restore failed
    };
    // Recovery at the start: says what the journal holds, starts the
    // database service and the listener when the run left them stopped,
    // and restores the run's copy (ask: after a question in the message
    // dialog; otherwise at once). The journal goes when the run is dealt
    // with; it stays when the restore failed or the copy is not the run's.
    TRecovery RecoverUnfinishedRun(bool ask);

    // Layout: expanded while "Детальніше" is down.
    void LayOut();
    void SetWarningVisible(bool on);

    // State for the starter, the console command and tests.
    const QString &WorkFolder() const { return m_workFolder; }
    const TPatchExecutorParams &Params() const { return m_params; }
    TcRunnerPath *Runner() const { return m_runner.get(); }
    TSilentBackupHelper *CopyHelper() const { return m_copyHelper.get(); }
    // Where the copy goes beside an error file: "Backup_" + SchemeLogin +
    // today's short date + ".bkp" in the error file's folder.
    QString CopyFileBeside(const QString &errorFile) const;
    bool ErrorFileSaved() const { return m_errorFileSaved; }
    bool CredentialsEntered() const { return m_credentialsEntered; }
    bool ListenerStopped() const { return m_listenerStopped; }
    int HeartbeatCounter() const { return m_heartbeat; }
    // The outcome of the last run: true after the success path.
    bool Succeeded() const { return m_succeeded; }

    TSpeedButtonEx *btnExecute() const { return m_btnExecute; }
    TSpeedButtonEx *btnDetails() const { return m_btnDetails; }
    QLabel *lblCaption() const { return m_lblCaption; }
    QLabel *lblDetail() const { return m_lblDetail; }
    QLabel *lblStatus() const { return m_lblStatus; }
    QLabel *lblWarning() const { return m_lblWarning; }
    QStackedWidget *pcMain() const { return m_pages; }
    QWidget *tsInfo() const { return m_tsInfo; }
    QWidget *tsProgress() const { return m_tsProgress; }
    QWidget *tsLog() const { return m_tsLog; }
    QPlainTextEdit *memLog() const { return m_memLog; }
    QPushButton *btnSaveLog() const { return m_btnSaveLog; }
    QPushButton *btnExit() const { return m_btnExit; }
    QWidget *pnlTop() const { return m_pnlTop; }
    QWidget *pnlClient() const { return m_pnlClient; }
    QWidget *pnlBottom() const { return m_pnlBottom; }
    TfrmProgress *EmbeddedProgress() const { return m_progressWindow; }

    bool FormCloseQuery() override;
    void reject() override; // Esc closes the way the close box does

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    void CreateEmbeddedProgress();
    void Heartbeat();
    void RunWithProgress(const std::function<void()> &operation);
    bool CheckConditions();
    void OnSuccess();
    void OnFailure();
    bool BeginJournal();
    void CopyProgressKillPoint();
    void RecoveryLine(const QString &text);
    void ShowPage(QWidget *page);
    QString ReplaceSessionPlaceholders(const QString &text);
    void ExecuteClicked();
    void DetailsToggled();

    // State.
    QString m_workFolder;
    TPatchExecutorParams m_params;
    std::unique_ptr<TSilentBackupHelper> m_copyHelper;
    std::unique_ptr<TVCLUnZip> m_patchArchive;
    std::unique_ptr<TVCLZip> m_logArchive;
    std::unique_ptr<TcRunnerPath> m_runner;
    std::unique_ptr<TUpdateHandlerMethodMapper> m_updateHandler;
    TcRunJournal m_journal;
    IProgressUpdater *m_progress;
    bool m_needBackup = true;
    bool m_errorFileSaved = false;
    bool m_credentialsEntered = false;
    bool m_listenerStopped = false;
    bool m_succeeded = false;
    bool m_running = false;
    int m_heartbeat = 0;
    QString m_totalCaption;
    QString m_detailCaption;

    // Controls.
    QWidget *m_pnlTop;
    QLabel *m_lblCaption;
    TSpeedButtonEx *m_btnExecute;
    TSpeedButtonEx *m_btnDetails;
    QWidget *m_pnlClient;
    QStackedWidget *m_pages;
    QWidget *m_tsInfo;
    QLabel *m_lblDetail;
    QWidget *m_tsProgress;
    QGroupBox *m_gbProgress;
    QWidget *m_tsLog;
    QPlainTextEdit *m_memLog;
    QPushButton *m_btnSaveLog;
    QPushButton *m_btnExit;
    QWidget *m_pnlBottom;
    QWidget *m_pnlStatus;
    QLabel *m_lblStatus;
    QLabel *m_lblWarning;
    TfrmProgress *m_progressWindow = nullptr;
};
