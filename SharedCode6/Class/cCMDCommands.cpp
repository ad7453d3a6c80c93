/*
 * Runs the program's console commands: picks one by the first command-line argument, gives it a
 * console window and executes it. Modules enter their command classes through RegisterCommand in a
 * single list that is created on first use and already holds help. RunCommandLine compares the
 * first argument with each name, and RunCommand creates the matching command, prints the version
 * header and executes it. Arguments come from a list set by SetCommandLineParams or else from
 * QCoreApplication, and all the parameter functions read them through params().
 */
#include "SharedCode6/Class/cCMDCommands.h"

#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinConsole.h"
#include "Platform/Win/WinResources.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <optional>

// ---- Commands --------------------------------------------------------------

TCustomCMDCommand::TCustomCMDCommand() = default;
TCustomCMDCommand::~TCustomCMDCommand() = default;

bool TCustomCMDCommand::CanExecute() { return true; }

// A command that prints nothing here still gets its usage line, which the help command writes
// before calling PrintHelp.
void TCustomCMDCommand::PrintHelp() {}

namespace {

// Only a-z are raised: the usage lines were upper-cased byte-wise.
QString asciiUpper(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return result;
}

QString executableFileName()
{
    // Empty when no arguments were set and there is no QCoreApplication yet; then the system is
    // asked for the path.
    QString path = ParamStr(0);
    if (path.isEmpty())
        path = Win::RunningExecutablePath();
    return QFileInfo(path).fileName();
}

} // namespace

QString CommandUsageLine(const QString &command)
{
    // For app.exe and the command help this gives APP.EXE -HELP [-PARAMS]. Both values are filled
    // in by one arg call, so a "%2" inside the file name is not replaced.
    return asciiUpper(QStringLiteral("%1 -%2 [-Params]").arg(executableFileName(), command));
}

TCMDHelpCommand::TCMDHelpCommand() : m_list(CMDCommandsList()) {}

QString TCMDHelpCommand::CommandName() { return QStringLiteral("help"); }

QString TCMDHelpCommand::Description() { return QStringLiteral("інформація про режими роботи консольного режиму"); }

void TCMDHelpCommand::PrintHelp()
{
    // Own lines only: the base's part is not called for help.
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Інформація про можливості використання програми у консольному режимі."));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Без параметрів:"));
    ConsoleWriteLn(QStringLiteral(" друк списку доступних команд"));
    ConsoleWriteLn(QStringLiteral("Параметр \"назва команди\":"));
    ConsoleWriteLn(QStringLiteral(" друк інформації про певну команду"));
    ConsoleWriteLn(QStringLiteral("Параметр \"HELP\":"));
    ConsoleWriteLn(QStringLiteral(" друк цієї сторінки"));
}

void TCMDHelpCommand::Execute()
{
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Виконання операцій у консольному режимі."));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Інформація"));
    ConsoleWriteLn();

    // Argument 1 is the help switch itself, so the command asked about is argument 2. It is looked
    // up as typed and must therefore come without a switch character.
    const QString wanted = ParamStr(2);
    if (wanted.isEmpty()) {
        ConsoleWriteLn(CommandUsageLine(QStringLiteral("COMMAND")));
        ConsoleWriteLn();
        ConsoleWriteLn(QStringLiteral("Ключ -COMMAND одна з операцій: "));
        for (int i = 0; i < m_list->Count(); ++i) {
            const TCMDCommandClass *cls = m_list->Items(i);
            ConsoleWriteLn(QStringLiteral("  -") + asciiUpper(cls->CommandName()) + QStringLiteral("   ") +
                           cls->Description());
        }
    } else {
        const int index = m_list->IndexOfName(wanted);
        if (index >= 0) {
            const TCMDCommandClass *cls = m_list->Items(index);
            ConsoleWriteLn(CommandUsageLine(cls->CommandName()));
            cls->PrintHelp();
            ConsoleWriteLn();
        } else {
            ConsoleWriteLn(QStringLiteral("Команда ") + wanted + QStringLiteral(" не підтримується."));
            ConsoleWriteLn(QStringLiteral(
                "Скористайтесь командою HELP щоб дізнатись які команди доступні в командному режимі."));
        }
    }

    ConsoleWriteLn();
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Для завершення натисніть [Enter]"));
    // RunCommand frees the console as soon as Execute returns, so without this wait the window
    // could close before the text is read.
    ConsoleReadLn();
}

// ---- The registry ------------------------------------------------------------

namespace {
// Initialised with a constant, so it is valid before any module's initialisation code registers a
// command.
bool g_listExists = false;
} // namespace

TCMDCommandsList::TCMDCommandsList()
{
    // Only one list may exist at a time; the destructor clears the flag again.
    NUV_ASSERT(!g_listExists, QStringLiteral("Single using only"));
    g_listExists = true;
}

TCMDCommandsList::~TCMDCommandsList() { g_listExists = false; }

int TCMDCommandsList::IndexOfName(const QString &name) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->CommandName() == name)
            return i;
    }
    return -1;
}

TCMDCommandsList *CMDCommandsList()
{
    // Created on first use, which is the first registration from any
    // module's initialisation; freed when the process ends.
    static const std::unique_ptr<TCMDCommandsList> list = [] {
        auto l = std::make_unique<TCMDCommandsList>();
        // Help comes first, at index 0. No TCMDHelpCommand object may be created inside this
        // initialiser: its constructor calls CMDCommandsList, and entering the initialisation of a
        // static again from within is undefined.
        l->Add(ClassOf<TCMDHelpCommand>());
        return l;
    }();
    return list.get();
}

void RegisterCommand(const TCMDCommandClass *cls)
{
    NUV_ASSERT(cls != nullptr, QString());
    TCMDCommandsList *list = CMDCommandsList();
    const int index = list->IndexOfName(cls->CommandName());
    // A class with a known name takes the place of the earlier one, so names stay unique and the
    // order is kept. Registering another class named help thus replaces the built-in one at index
    // 0.
    if (index >= 0)
        list->Replace(index, cls);
    else
        list->Add(cls);
}

bool IsCommandRequested(int index) { return IsKeyParam(1, CMDCommandsList()->Items(index)->CommandName()); }

// True means that a command was asked for, even when its CanExecute refused; false means that the
// first argument names no command.
bool RunCommandLine()
{
    TCMDCommandsList *list = CMDCommandsList();
    for (int i = 0; i < list->Count(); ++i) {
        if (IsCommandRequested(i)) {
            RunCommand(i);
            return true;
        }
    }
    return false;
}

void RunCommand(int index)
{
    Win::AllocConsole();
    // Declared before the command, so it is destroyed after it: the command's destructor can still
    // write to the console. It also frees the console when Execute throws and the stack is
    // unwound.
    struct ConsoleGuard {
        ~ConsoleGuard() { Win::FreeConsole(); }
    } consoleGuard;

    const std::unique_ptr<TCustomCMDCommand> command = CMDCommandsList()->Items(index)->Create();
    PrintVersionHeader();
    ConsoleWriteLn();
    if (command->CanExecute())
        command->Execute();
    else
        ConsoleWriteLn(QStringLiteral("Команда не була виконана"));
}

// ---- Command line ------------------------------------------------------------

namespace {
// An optional, so that an empty list that was set still counts as set and does not fall back to
// QCoreApplication. Like the arguments of Qt, the list starts with the program at index 0.
std::optional<QStringList> g_params;

QStringList params()
{
    if (g_params)
        return *g_params;
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    return {};
}
} // namespace

// The program itself is not counted: app.exe with -help gives 1. An empty list gives 0 and not -1.
int ParamCount() { return std::max(0, static_cast<int>(params().size()) - 1); }

QString ParamStr(int index)
{
    const QStringList p = params();
    // An index out of range reads as an empty text, which the callers here rely on instead of
    // checking the count.
    if (index < 0 || index >= p.size())
        return QString();
    return p.at(index);
}

void SetCommandLineParams(const QStringList &p) { g_params = p; }

void ResetCommandLineParams() { g_params.reset(); }

bool IsSwitchParam(int index)
{
    const QString p = ParamStr(index);
    return !p.isEmpty() && (p.at(0) == QLatin1Char('/') || p.at(0) == QLatin1Char('-'));
}

// One leading character is cut off: -help and /help both match help, while --help leaves -help and
// does not.
bool IsKeyParam(int index, const QString &name) { return IsSwitchParam(index) && ParamStr(index).mid(1) == name; }

bool HasKeyParam(const QString &name)
{
    for (int i = 1; i <= ParamCount(); ++i) {
        if (IsKeyParam(i, name))
            return true;
    }
    return false;
}

// ---- Console -----------------------------------------------------------------

namespace {
QString consoleText(const QString &text)
{
    // The console's code page had no Ukrainian І/і: Latin letters stand in.
    QString result = text;
    result.replace(QChar(0x0406), QLatin1Char('I'));
    result.replace(QChar(0x0456), QLatin1Char('i'));
    return result;
}
} // namespace

void ConsoleWriteLn(const QString &text) { Win::WriteConsoleLine(consoleText(text)); }

void ConsoleWrite(const QString &text) { Win::WriteConsole(consoleText(text)); }

QString ConsoleReadLn()
{
    QString line;
    Win::ReadConsoleLine(line);
    return line;
}

// ---- Version header ------------------------------------------------------------

bool ParseFileVersionInfo(const QByteArray &data, TFileVersionInfo &info)
{
    // Until the data has been decoded info is not touched, so on false it keeps the caller's
    // values.
    const std::optional<Win::TVersionResource> res = Win::DecodeVersionResource(data);
    if (!res)
        return false;
    info.Major = res->major;
    info.Minor = res->minor;
    info.Release = res->release;
    info.Build = res->build;
    info.FileVersion = res->value(QStringLiteral("FileVersion"));
    info.ProductName = res->value(QStringLiteral("ProductName"));
    info.CompanyName = res->value(QStringLiteral("CompanyName"));
    info.FileDescription = res->value(QStringLiteral("FileDescription"));
    return true;
}

bool ReadFileVersionInfo(TFileVersionInfo &info)
{
    QByteArray data;
    if (!Win::LoadResource(Win::RES_VERSION_INFO, data))
        return false;
    return ParseFileVersionInfo(data, info);
}

void PrintVersionHeader()
{
    TFileVersionInfo info;
    // Without a readable version resource the header is left out, and the command still runs.
    if (!ReadFileVersionInfo(info))
        return;
    ConsoleWriteLn(info.ProductName + QStringLiteral(" [Версія ") + info.FileVersion + QStringLiteral("]"));
    ConsoleWriteLn(info.CompanyName);
}

// ---- Exit code -------------------------------------------------------------------

namespace {
int g_exitCode = 0;
}

int ProcessExitCode() { return g_exitCode; }

// Only stores the number and does not end the process; the last value set is the one
// ProcessExitCode returns.
void SetProcessExitCode(int code) { g_exitCode = code; }
