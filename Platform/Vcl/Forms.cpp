#include "Platform/Vcl/Forms.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QScreen>
#include <QWidget>

QString TApplication::Title() const
{
    if (!m_title.isEmpty())
        return m_title;
    // Until the program names itself the title is the executable's name.
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QString();
}

void TApplication::SetTitle(const QString &title) { m_title = title; }

void TApplication::ProcessMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate()
{
    m_terminated = true;
    // exit() ends every event loop of the main thread, so a modal dialog
    // that is open now returns at once, and no later loop starts.
    if (QCoreApplication::instance())
        QCoreApplication::exit(0);
}

bool TApplication::Terminated() const { return m_terminated; }

bool TApplication::HasDisplay() const
{
    if (m_consoleMode || m_headless)
        return false;
    const QByteArray noDisplay = qgetenv("NUV_NO_DISPLAY");
    if (!noDisplay.isEmpty() && noDisplay != "0")
        return false;
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

void TApplication::SetConsoleMode(bool on) { m_consoleMode = on; }
bool TApplication::ConsoleMode() const { return m_consoleMode; }
void TApplication::SetHeadless(bool on) { m_headless = on; }
bool TApplication::Headless() const { return m_headless; }

TApplication *Application()
{
    static TApplication application;
    return &application;
}

std::unique_ptr<QCoreApplication> CreateApplication(int &argc, char **argv)
{
    // An explicit platform is taken as given (the tests ask for offscreen and
    // expect windows to be "shown" there). Otherwise try the windowing system
    // of the session and fall back to offscreen, which means no display.
    const bool explicitPlatform = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!explicitPlatform) {
        QByteArray platforms;
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            platforms += "wayland;";
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            platforms += "xcb;";
        platforms += "offscreen";
        qputenv("QT_QPA_PLATFORM", platforms);
    }
    auto app = std::make_unique<QApplication>(argc, argv);
    if (!explicitPlatform) {
        // Child processes choose for themselves.
        qunsetenv("QT_QPA_PLATFORM");
        Application()->SetHeadless(QGuiApplication::platformName() == QLatin1String("offscreen"));
    }
    return app;
}

int ShowModal(QDialog *dlg)
{
    if (Application()->Terminated())
        return mrCancel;
    const int result = dlg->exec();
    return Application()->Terminated() ? mrCancel : result;
}

void CenterOnScreen(QWidget *window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}
