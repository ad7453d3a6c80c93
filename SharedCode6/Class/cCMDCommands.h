// cCMDCommands: the registry of console commands, the command-line helpers
// and the console output shared by every command.
//
// A command is a class derived from TCustomCMDCommand. The registry holds
// class references (TCMDCommandClass, one meta object per class, got with
// ClassOf<T>()), not instances: the class operations CommandName,
// Description and PrintHelp are static members of the command class, and
// the registry creates an instance through the class reference only while
// the command runs (RunCommand).
//
// Commands register from their modules' initialisation:
//     static const bool registered = (RegisterCommand(ClassOf<TMyCommand>()), true);
// The help command is placed first when the registry is created, so the
// listing reads help, extract, execute, plan.
//
// Owned by the console/entry work.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

// The abstract console command. Derived classes give, besides Execute:
//     static QString CommandName();   // as typed after the switch character
//     static QString Description();   // one line of the help listing
//     static void PrintHelp();        // detailed help; optional
// The class reference picks these up by name (TCMDCommandClassOf<T>).
class TCustomCMDCommand {
public:
    // The "virtual constructor": the registry creates commands through
    // their class reference, with nothing from outside.
    TCustomCMDCommand();
    virtual ~TCustomCMDCommand();

    virtual void Execute() = 0;
    // Whether the command may run now. No command of this program says no.
    virtual bool CanExecute();

    // The base's detailed help writes nothing; extract and execute call it
    // first, help does not.
    static void PrintHelp();
};

// A class reference: the class operations and the virtual constructor of one
// command class.
class TCMDCommandClass {
public:
    virtual ~TCMDCommandClass() = default;
    virtual QString CommandName() const = 0;
    virtual QString Description() const = 0;
    virtual void PrintHelp() const = 0;
    virtual std::unique_ptr<TCustomCMDCommand> Create() const = 0;
};

template <class T>
class TCMDCommandClassOf final : public TCMDCommandClass {
public:
    QString CommandName() const override { return T::CommandName(); }
    QString Description() const override { return T::Description(); }
    void PrintHelp() const override { T::PrintHelp(); }
    std::unique_ptr<TCustomCMDCommand> Create() const override { return std::make_unique<T>(); }
};

// The one class reference of T (stable address: references compare by it).
template <class T>
const TCMDCommandClass *ClassOf()
{
    static const TCMDCommandClassOf<T> meta;
    return &meta;
}

// "help": the console mode's command list, or the detailed help of one
// command; waits for [Enter] at the end.
class TCMDHelpCommand : public TCustomCMDCommand {
public:
    TCMDHelpCommand();
    static QString CommandName();
    static QString Description();
    static void PrintHelp();
    void Execute() override;

private:
    class TCMDCommandsList *m_list;
};

// The usage line "%s -%s [-Params]" with the executable's file name and
// command, in ASCII capitals (NUV -COMMAND [-PARAMS]).
QString CommandUsageLine(const QString &command);

// The registry: class references in registry order. Exactly one exists per
// process (CMDCommandsList()); constructing another one fails the assertion
// "Single using only".
class TCMDCommandsList {
public:
    TCMDCommandsList();
    ~TCMDCommandsList();
    TCMDCommandsList(const TCMDCommandsList &) = delete;
    TCMDCommandsList &operator=(const TCMDCommandsList &) = delete;

    int Count() const { return m_items.size(); }
    const TCMDCommandClass *Items(int index) const { return m_items.at(index); }
    // Position of the class whose CommandName equals name exactly, or -1.
    int IndexOfName(const QString &name) const;

    void Add(const TCMDCommandClass *cls) { m_items.append(cls); }
    void Replace(int index, const TCMDCommandClass *cls) { m_items[index] = cls; }

private:
    QList<const TCMDCommandClass *> m_items;
};

// The process's registry, created on first use with the help command first.
TCMDCommandsList *CMDCommandsList();

// Replaces a registered class of the same CommandName (exact comparison) in
// place, otherwise appends.
void RegisterCommand(const TCMDCommandClass *cls);
// Runs the first registered command named by parameter 1; false (and
// nothing printed) when there is none.
bool RunCommandLine();
// IsKeyParam(1, CommandName of the class at index).
bool IsCommandRequested(int index);
// Console, instance, version header and empty line, CanExecute/Execute,
// then instance and console released (also when Execute raises).
void RunCommand(int index);

// The process's command-line parameters (0 is the executable). They come
// from the Qt application's arguments unless set explicitly (tests, or a
// caller that splits its own command line).
int ParamCount();
QString ParamStr(int index);
void SetCommandLineParams(const QStringList &params);
// Back to the application's own arguments.
void ResetCommandLineParams();

// Parameter i starts with "/" or "-".
bool IsSwitchParam(int index);
// IsSwitchParam(i) and the rest of parameter i equals name exactly.
bool IsKeyParam(int index, const QString &name);
// IsKeyParam(i, name) for some i from 1 to ParamCount().
bool HasKeyParam(const QString &name);

// One line on standard output: "І" becomes "I" and "і" becomes "i" first,
// then the text goes out in the console's code set.
void ConsoleWriteLn(const QString &text = QString());
// Text without a line break, flushed (progress dots).
void ConsoleWrite(const QString &text);
// Waits for one line of standard input (the "[Enter]" prompts); returns it
// without its line break. End of input counts as a line.
QString ConsoleReadLn();

// The executable's version resource (carried "VersionInfo").
struct TFileVersionInfo {
    uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    QString FileVersion;
    QString ProductName;
    QString CompanyName;
    QString FileDescription;
};
// Reads the running executable's version resource; false when it has none.
bool ReadFileVersionInfo(TFileVersionInfo &info);
// Parses the carried form of the version resource (Win::DecodeVersionResource);
// false when it is not one.
bool ParseFileVersionInfo(const QByteArray &data, TFileVersionInfo &info);
// ProductName + " [Версія " + FileVersion + "]" and CompanyName, when the
// version resource can be read; nothing otherwise.
void PrintVersionHeader();

// The exit code the process halts with: 0 unless a command (execute after a
// run with errors) set -1.
int ProcessExitCode();
void SetProcessExitCode(int code);
