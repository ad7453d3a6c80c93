// The application object: title, message pump, termination, and the one
// place that decides whether windows can be shown at all.
//
// Everything of the program that would talk to "the application" goes
// through Application(): the dialogs (SharedCode6/Lib) ask HasDisplay()
// before they show anything, long operations call ProcessMessages() to keep
// the windows alive, and the error dialog's "stop working" box calls
// Terminate().
//
// Display decision. CreateApplication() is called once by the program entry.
// When a windowing system is reachable (DISPLAY / WAYLAND_DISPLAY, or an
// explicit QT_QPA_PLATFORM) it makes a normal QApplication. Otherwise (a
// console run on a server) it still makes a QApplication, on the offscreen
// platform, so that windows can be constructed, but marks the process as
// having no display. HasDisplay() is then false, and also when:
//   - SetConsoleMode(true) was called (the console commands do so),
//   - the environment variable NUV_NO_DISPLAY is set to a non-empty value
//     other than "0",
//   - the running application object is not a QApplication (or none exists).
// Without a display a dialog writes its caption and text to standard error
// and answers as its Esc key would; busy and progress windows show nothing.
#pragma once

#include <QString>
#include <memory>

class QCoreApplication;
class QDialog;
class QWidget;

// Modal results of dialogs (0 none, then the standard results).
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;
constexpr int mrNoToAll = 9;
constexpr int mrYesToAll = 10;

class TApplication {
public:
    // The title used as the caption of custom-kind messages and of windows
    // that have none of their own. Defaults to the executable's base name.
    QString Title() const;
    void SetTitle(const QString &title);

    // Handles every pending event (paint, input, timers, posted events) and
    // returns; the caller's own handlers may run inside.
    void ProcessMessages();

    // Asks the program to end: Terminated() becomes true, every running
    // event loop (modal dialogs included) returns, and ShowModal() answers
    // mrCancel without showing from then on.
    void Terminate();
    bool Terminated() const;

    // Whether windows can be shown (see the header comment).
    bool HasDisplay() const;

    // Console runs: dialogs go to standard error instead of the screen.
    void SetConsoleMode(bool on);
    bool ConsoleMode() const;

    // Set by CreateApplication when it had to fall back to the offscreen
    // platform because no windowing system was reachable.
    void SetHeadless(bool on);
    bool Headless() const;

private:
    QString m_title;
    bool m_terminated = false;
    bool m_consoleMode = false;
    bool m_headless = false;
};

// The one application object of the process.
TApplication *Application();

// Creates the process's Qt application object as described in the header
// comment. argc must outlive the returned object.
std::unique_ptr<QCoreApplication> CreateApplication(int &argc, char **argv);

// Runs dlg modally and answers its result (QDialog::result(), which the
// program's dialogs set to the modal results above). Answers mrCancel
// without showing anything when the application has been terminated.
// Callers check HasDisplay() first when they must not show the window.
int ShowModal(QDialog *dlg);

// Moves a top-level window to the middle of the primary screen.
void CenterOnScreen(QWidget *window);
