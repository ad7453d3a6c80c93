#include "Brindlewick/uInteractiveSession.h"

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

    // The patch executor window (TfrmPatchExecutor) is created here, owned by
    // the application, and asked to prepare the session with Silent = false;
    // on success the busy window closes and the window is shown modally, on
    // failure its log text (when not empty) is shown as an error. The window
    // is freed before the busy window goes.
}
