// The program entry: the application, the main data module, then either a
// console command named by parameter 1 or the interactive patch session.
#include "Brindlewick/uInteractiveSession.h"
#include "Platform/Vcl/Forms.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinConsole.h"
#include "SharedCode6/Class/cCMDCommands.h"
#include "SharedCode6/Lib/dataMain.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    // The parameters as the command line gave them, before the toolkit takes
    // out the options it knows.
    QStringList params;
    for (int i = 0; i < argc; ++i)
        params << QString::fromLocal8Bit(argv[i]);
    SetCommandLineParams(params);

    const auto app = CreateApplication(argc, argv);
    // The main data module with the one Oracle session; no window comes
    // from it.
    TdmMain dataModule;

    try {
        if (!RunCommandLine()) {
            StartInteractiveSession();
            // No main window: the message loop would return at once.
            Application()->ProcessMessages();
        }
    } catch (const EAbort &) {
        // Silent by definition.
    } catch (const Exception &e) {
        Win::WriteConsoleErrorLine(e.Message());
        return 1;
    }
    return ProcessExitCode();
}
