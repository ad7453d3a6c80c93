// The interactive start refuses a computer without the product database.
#include "Brindlewick/uInteractiveSession.h"
#include "SharedCode6/Lib/libDialogs.h"
#include "tests/SharedCode6/ModalDriver.h"
#include "tests/support/TestEnv.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

using CmdStart = nuvtest::NuvTest;

// Arms a handler for the modal error dialog, calls the interactive start, and checks the busy
// window both while the dialog is up and after the start returns.
TEST_F(CmdStart, WithoutTheProductDatabaseOnlyTheErrorIsShown)
{
    bool shown = false;
    // Must be set before the start call below, which raises the dialog itself.
    nuvtest::WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *dlg) {
        shown = true;
        EXPECT_EQ(dlg->Kind(), mtError);
        EXPECT_EQ(dlg->Text().toStdString(),
                  "Встановлення патчу можливе лише на компьютері зі встановленою БД \"Тельмар\".");
        EXPECT_EQ(dlg->Buttons().size(), 1);
        // The busy window comes only after the check.
        EXPECT_EQ(TProgressHelper::BusyWindow(), nullptr);
        // sendEvent delivers the key synchronously, so the dialog has handled it before this
        // handler returns.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg, &key);
    });
    StartInteractiveSession();
    // Without this flag the test would pass if no dialog came up, since the checks inside the
    // handler would not run.
    EXPECT_TRUE(shown);
    EXPECT_EQ(TProgressHelper::BusyWindow(), nullptr);
}

} // namespace
