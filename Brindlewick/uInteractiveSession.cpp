#include "Brindlewick/uInteractiveSession.h"

#include "Brindlewick/fMainPatchExecute.h"
#include "Platform/Vcl/Forms.h"
#include "SharedCode6/Class/cDBDataStructure.h"
#include "SharedCode6/Lib/libDialogs.h"

void StartInteractiveSession()
{
    if (!IsProductDatabaseInstalled()) {
        ShowMessageDialog(QStringLiteral("Встановлення патчу можливе лише на компьютері зі встановленою БД \"Тельмар\"."),
                          mtError, {mbOK});
        return;
    }

    TProgressHelper::ShowBusy(QStringLiteral("Підготовка до запуску..."));
    struct BusyGuard {
        ~BusyGuard() { TProgressHelper::HideBusy(); }
    } busyGuard;

    // Freed before the busy window goes (the guard above), also when an
    // error escapes.
    TfrmPatchExecutor window;
    // A run that never ended is dealt with before anything else: the
    // product may be unreachable and the database half updated.
    if (TcRunJournal::Exists()) {
        TProgressHelper::HideBusy();
        window.RecoverUnfinishedRun(true);
    }
    if (window.Prepare(false)) {
        TProgressHelper::HideBusy();
        window.PrepareModal();
        ShowModal(&window);
        return;
    }
    const QString log = window.GetLogText();
    if (!log.isEmpty())
        ShowMessageDialog(log, mtError, {mbOK});
}
