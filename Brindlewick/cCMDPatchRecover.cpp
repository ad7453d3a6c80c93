/*
 * Deals from the console with an update run that did not end. Execute asks for the run's journal
 * first and creates the unseen patch window only when there is one, then leaves the recovery to
 * the window. The window's outcome becomes the exit code: nothing found, restored and unchanged
 * leave it alone, the others set -1.
 */
#include "Brindlewick/cCMDPatchRecover.h"

#include "Brindlewick/cCMDPatchExecute.h"
#include "Brindlewick/cRunJournal.h"
#include "Brindlewick/fMainPatchExecute.h"

QString TCMDPatchRecover::CommandName() { return QStringLiteral("recover"); }

QString TCMDPatchRecover::Description() { return QStringLiteral("відновлення після перерваного апдейту "); }

void TCMDPatchRecover::PrintHelp()
{
    TCustomCMDCommand::PrintHelp();
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Команда відновлення бази даних після перерваного апдейту."));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Параметрів немає. Якщо попереднє виконання апдейту з параметром -backup не "
                                  "завершилося (збій живлення, примусове завершення програми), команда запускає "
                                  "сервіс БД та сервіс підключення до бази даних, якщо їх було зупинено, та "
                                  "відновлює базу даних з резервної копії, взятої перед апдейтом."));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Приклад:"));
    ConsoleWriteLn(QStringLiteral("nuv.exe -recover"));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Код повернення програми 0, якщо базу даних відновлено і її файли збігаються з "
                                  "резервною копією, якщо апдейт перервався до змін бази даних або незавершеного "
                                  "апдейту немає, інакше -1"));
    ConsoleWriteLn();
}

void TCMDPatchRecover::Execute()
{
    SetConsoleExecuteMode(true);
    // A destructor switches the mode off on each return and also when the recovery throws. The
    // guard is declared before the window, so the window is destroyed while the mode is still on.
    struct ModeGuard {
        ~ModeGuard() { SetConsoleExecuteMode(false); }
    } modeGuard;

    if (!TcRunJournal::Exists()) {
        ConsoleWriteLn(QStringLiteral("Незавершеного оновлення не знайдено."));
        return;
    }
    // The window is never shown; it gives the restore its session, progress
    // and messages as it does for execute.
    TfrmPatchExecutor window;
    // There is no default branch, so a compiler can warn when TRecovery gains a value. Until it is
    // listed here, such a value leaves the switch and ends in exit code -1.
    switch (window.RecoverUnfinishedRun(false)) {
    case TfrmPatchExecutor::TRecovery::NothingFound:
    case TfrmPatchExecutor::TRecovery::Restored:
    case TfrmPatchExecutor::TRecovery::Unchanged:
        return;
    case TfrmPatchExecutor::TRecovery::NotRestored:
    case TfrmPatchExecutor::TRecovery::Failed:
        break;
    }
    SetProcessExitCode(-1);
}

namespace {
const bool registered = (RegisterCommand(ClassOf<TCMDPatchRecover>()), true);
}
