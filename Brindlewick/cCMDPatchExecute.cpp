/*
 * Runs the update from the console by driving a window that stays hidden. Execute refuses to start
 * without an error file name or while the journal of an unfinished run exists; otherwise it lets
 * the window prepare and run the patch and copies the log to the named file. TCMDProgressUpdater
 * stands between the run and the window: it prints what is reported, passes progress on for the
 * journal and answers the stop question from the last reported item. Failures set the process exit
 * code to -1.
 */
#include "Brindlewick/cCMDPatchExecute.h"

#include "Brindlewick/fMainPatchExecute.h"
#include "Platform/Vcl/Forms.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinConsole.h"
#include "Platform/Win/WinFiles.h"
#include "SharedCode6/Class/cDBBackup.h"

#include <QFileInfo>
#include <QTime>

namespace {
// One flag for the whole process; Execute holds it on for its own duration and switches it off on
// every way out.
bool consoleExecuteMode = false;

// ASCII capitals only, as the stop target is compared.
QString AsciiUpper(const QString &text)
{
    // Letters outside a to z stay as they are: "upd_ж" becomes "UPD_ж", so Cyrillic names must
    // match in case.
    QString out = text;
    for (QChar &c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

void WriteLines(const QString &text)
{
    // Accepts both line endings: "a\r\nb" is split at the line feed, and the carriage return left
    // on "a" is cut off. An empty text still writes one blank line.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        ConsoleWriteLn(line);
    }
}
} // namespace

bool ConsoleExecuteMode() { return consoleExecuteMode; }

void SetConsoleExecuteMode(bool on) { consoleExecuteMode = on; }

void WriteConsoleLines(const QString &text) { WriteLines(text); }

// ---- TCMDProgressUpdater ---------------------------------------------------------

TCMDProgressUpdater::TCMDProgressUpdater(TfrmPatchExecutor *window, const QString &stopAfter)
    : m_window(window), m_stopAfter(stopAfter)
{
    m_window->SetProgressUpdater(this);
}

TCMDProgressUpdater::~TCMDProgressUpdater() = default;

void TCMDProgressUpdater::ReportItem(const QString &text)
{
    // Consecutive reports of the same text print once. The stored text also serves
    // IsStopRequested, so it must be updated for each new item. It starts empty, so a first report
    // with empty text prints nothing.
    if (text == m_lastItem)
        return;
    m_lastItem = text;
    ConsoleWriteLn(QStringLiteral("%1>> %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), text));
}

void TCMDProgressUpdater::Start(const TProgressParam &param)
{
    m_window->JournalProgress(param, false);
    ReportItem(param.Text);
}

void TCMDProgressUpdater::Step(const TProgressParam &param)
{
    ReportItem(param.Text);
    m_window->JournalProgress(param, true);
}

void TCMDProgressUpdater::SetStatus(const QString &text) { ConsoleWriteLn(text); }

bool TCMDProgressUpdater::IsStopRequested()
{
    return !m_stopAfter.isEmpty() && AsciiUpper(m_lastItem) == AsciiUpper(m_stopAfter);
}

void TCMDProgressUpdater::Finish(int)
{
    m_window->JournalFoldersDone();
    ConsoleWrite(QStringLiteral("."));
}

void TCMDProgressUpdater::SaveLog(const QString &logName, const QString &text) { m_window->SaveLog(logName, text); }

// ---- TCMDPatchExecute --------------------------------------------------------------

QString TCMDPatchExecute::CommandName() { return QStringLiteral("execute"); }

QString TCMDPatchExecute::Description() { return QStringLiteral("виконання апдейту "); }

void TCMDPatchExecute::PrintHelp()
{
    TCustomCMDCommand::PrintHelp();
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Команда виконання апдейту."));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Перший параметр обов'язковий: \"ім'я файлу помилок\"!"));
    ConsoleWriteLn(QStringLiteral(
        "Другий параметр не обов'язковий: \"ім'я скрипта\" після якого необхідно перервати виконання оновлення"));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Приклад:"));
    ConsoleWriteLn(QStringLiteral("nuv.exe -execute c:\\out.out UPD1.0.9.8"));
    ConsoleWriteLn(QStringLiteral("Буде виконане оновлення, лог збережено в c:\\out.out, оновлення перерветься після "
                                  "скрипта Upd1.1.1.0.2/010_KVM_lang_14651.sql"));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Якщо при виконанні патчу відбулася помилка код повернення програми -1"));
    ConsoleWriteLn();
}

void TCMDPatchExecute::Execute()
{
    SetConsoleExecuteMode(true);
    // The destructor resets the flag on the early returns and on exceptions too.
    struct ModeGuard {
        ~ModeGuard() { SetConsoleExecuteMode(false); }
    } modeGuard;

    // Parameter 1 is the command itself, so the error file is parameter 2 and the optional stop
    // name parameter 3.
    const QString errorFile = ParamStr(2);
    if (errorFile.isEmpty()) {
        ConsoleWriteLn(QStringLiteral("Невказано обов'язковий параметр \"ім'я файлу помилок\"!"));
        ConsoleWriteLn(QStringLiteral("Для завершення натисніть [Enter]"));
        // Nothing was applied: a calling script must not read success.
        SetProcessExitCode(-1);
        ConsoleReadLn();
        return;
    }

    // A run that never ended comes first: its journal and copy are the way
    // back, and this run would replace them.
    if (TcRunJournal::Exists()) {
        ConsoleWriteLn(QStringLiteral("Виконання апдейту неможливе."));
        WriteLines(QStringLiteral("Знайдено незавершене оновлення (журнал %1).\r\nСпочатку відновіть базу даних "
                                  "командою -recover.")
                       .arg(TcRunJournal::JournalPath()));
        ConsoleWriteLn(QStringLiteral("Для завершення натисніть [Enter]"));
        SetProcessExitCode(-1);
        ConsoleReadLn();
        return;
    }

    // The window is never shown; it starts without the pre-update copy
    // because parameter 1 is this command.
    TfrmPatchExecutor window;
    // Its constructor registers it with the window, so it has to exist before Prepare and
    // RunPatch. It keeps a pointer to the window, which must outlive it.
    TCMDProgressUpdater progress(&window, ParamStr(3));

    // On this path the log goes to the console only; the copy to the error file comes further
    // down.
    if (!window.Prepare(true)) {
        ConsoleWriteLn(QStringLiteral("Виконання апдейту неможливе."));
        WriteLines(window.GetLogText());
        ConsoleWriteLn(QStringLiteral("Для завершення натисніть [Enter]"));
        SetProcessExitCode(-1);
        ConsoleReadLn();
        return;
    }

    // The pre-update copy only on request ("backup"): a copy folder that
    // cannot take it ends the run before any change (no dialog can be
    // answered here).
    const bool withCopy = HasKeyParam(QStringLiteral("backup"));
    window.SetNeedBackup(withCopy);
    // Marks where this run's part of the log begins. A log of "a\nb" counts 2, and index 2 is then
    // the first line added later. The empty log is set to 0 by hand because split would return one
    // empty string for it.
    const int logLinesBefore = window.GetLogText().isEmpty() ? 0 : window.GetLogText().split(QLatin1Char('\n')).size();
    QString escapedError;
    try {
        window.RunPatch();
    } catch (const Exception &e) {
        // Kept instead of passed on, so that the log is still copied and the failure reported
        // below.
        escapedError = e.Message();
    }

    bool logCopied = false;
    if (Win::FileExists(window.GetLogFileName())) {
        logCopied = Win::CopyFile(window.GetLogFileName(), errorFile, true);
        if (!logCopied)
            Win::WriteConsoleErrorLine(QStringLiteral("Неможливо записати файл ") + errorFile);
    }

    // Only a failed run hands over the copy, and only if one was requested and actually taken. The
    // window supplies it, so this has to happen while the window exists.
    if (withCopy && !window.Succeeded() && window.CopyHelper()->CopyTaken()) {
        const QString copyName = window.CopyFileBeside(errorFile);
        if (!window.CopyHelper()->SaveCopyTo(copyName))
            Win::WriteConsoleErrorLine(QStringLiteral("Неможливо записати файл ") + copyName);
    }

    if (!window.Succeeded()) {
        // Why the patch was not applied: what this run added to the log.
        ConsoleWriteLn();
        // The log names the archive in the work folder, which goes with the
        // window: on the console the user hands over the copy instead.
        QString log = window.GetLogText();
        // Done only when the copy exists, since the text would otherwise point to a file that was
        // not written. The replacement happens inside the lines and adds none, so logLinesBefore
        // still fits.
        if (logCopied)
            log.replace(window.GetLogFileName(), QFileInfo(Win::ResolvePath(errorFile)).absoluteFilePath());
        const QStringList lines = log.split(QLatin1Char('\n'));
        // The split at line feeds leaves carriage returns behind, which WriteLines removes.
        for (int i = logLinesBefore; i < lines.size(); ++i)
            WriteLines(lines.at(i));
        if (!escapedError.isEmpty())
            WriteLines(escapedError);
        // Whether the database was restored is reported only when a backup had been prepared;
        // otherwise there was nothing to restore from.
        if (withCopy && window.CopyHelper()->Backup()->IsPrepared())
            ConsoleWriteLn(window.CopyHelper()->Restored() ? QStringLiteral("Базу даних відновлено з резервної копії.")
                                                           : QStringLiteral("Базу даних не відновлено."));
        // A successful run leaves the exit code untouched.
        SetProcessExitCode(-1);
    }
}

namespace {
// The comma expression calls RegisterCommand while static objects are initialised and yields true,
// so the command is known without any explicit call.
const bool registered = (RegisterCommand(ClassOf<TCMDPatchExecute>()), true);
}
