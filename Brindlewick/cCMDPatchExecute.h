// cCMDPatchExecute: the console command "execute", which applies the carried
// patch without showing a window: it drives the patch window object unseen,
// reports progress on the console (TCMDProgressUpdater), copies the session's
// log archive to the file the caller names and tells the outcome through the
// exit code (-1 for every run that did not apply the patch).
//
// Owner: the patch session.
#pragma once

#include "Brindlewick/cPatchExecIntf.h"
#include "SharedCode6/Class/cCMDCommands.h"

class TfrmPatchExecutor;

// True while the execute command runs: the window then leaves out the
// message boxes that only confirm an outcome.
bool ConsoleExecuteMode();
void SetConsoleExecuteMode(bool on);

// Writes text to the console line by line (CR LF or LF between lines).
void WriteConsoleLines(const QString &text);

class TCMDPatchExecute : public TCustomCMDCommand {
public:
    static QString CommandName();
    static QString Description();
    static void PrintHelp();
    void Execute() override;
};

// The console's progress reporter. Constructing it for a window installs it
// as that window's reporter (handed to the runner the window creates).
class TCMDProgressUpdater : public IProgressUpdater {
public:
    // stopAfter: the item after which the run stops (parameter 3; empty:
    // never).
    TCMDProgressUpdater(TfrmPatchExecutor *window, const QString &stopAfter);
    ~TCMDProgressUpdater() override;

    void Start(const TProgressParam &param) override;
    void Step(const TProgressParam &param) override;
    void SetStatus(const QString &text) override;
    // The last reported item equals the stop target, ASCII case ignored.
    bool IsStopRequested() override;
    // A single "." without a line break.
    void Finish(int lastFolderIndex) override;
    // Into the window's log archive.
    void SaveLog(const QString &logName, const QString &text) override;

    const QString &LastItem() const { return m_lastItem; }

private:
    void ReportItem(const QString &text);

    TfrmPatchExecutor *m_window;
    QString m_stopAfter;
    QString m_lastItem;
};
