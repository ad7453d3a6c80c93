// Starting programs and waiting for them (the CreateProcess stand-in).
//
// Part of the Windows stand-in (Platform/Win, owned by the platform layer).
// A command line is split into words like a shell splits them
// (QProcess::splitCommand: blanks separate, double quotes group, """ is a
// literal quote); the first word is the program, found on PATH when it has no
// "/" (as on Windows, "name" also finds "name.exe" and "name.exe" finds
// "name"); a program with a path is resolved case-insensitively. The child
// inherits the environment. Callers wait either to the end or in slices, so
// that they can let the window process its messages between slices.
//
// Output. Discard (the Windows child's hidden console of its own: nothing
// reaches our terminal), Forward (to our standard output/error), or Capture:
// standard output and standard error go through one pipe (merged, in the
// order the child wrote them) and are handed out in chunks as they come.
// Standard input of the child is closed (it reads end of file), except with
// Forward, where it is ours.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QProcess;

namespace Win {

enum class TProcessOutput { Discard, Forward, Capture };

struct TProcessOptions {
    QString workingDirectory;  // empty: ours
    bool hidden = true;        // a window-show flag; has no effect here
    TProcessOutput output = TProcessOutput::Discard;
    // With Capture: called with each chunk as it arrives (during the waits).
    // Chunks not handed to a callback stay buffered for ReadOutput.
    std::function<void(const QByteArray &chunk)> onOutput;
};

// One child process. Destroying a running one kills it and waits for it.
class TWinProcess {
public:
    TWinProcess();
    ~TWinProcess();
    TWinProcess(const TWinProcess &) = delete;
    TWinProcess &operator=(const TWinProcess &) = delete;

    // Starts the command line. False when it could not be started (empty
    // command, program not found or not executable, fork failure); then
    // ErrorText tells why (the operating system's text, e.g. "No such file or
    // directory"), and there is no exit code.
    bool Start(const QString &commandLine, const TProcessOptions &options = {});
    QString ErrorText() const { return m_errorText; }

    // Waits at most ms milliseconds (ms < 0: to the end). True when the
    // process has ended (also when it never started). With Capture, chunks
    // that arrive during the wait go to onOutput.
    bool WaitSlice(int ms);
    void WaitForEnd() { WaitSlice(-1); }
    bool IsRunning() const;

    // Exit code once ended: the program's status (0..255); 128 + the signal
    // number when it was killed by a signal (Crashed() is then true).
    int ExitCode() const { return m_exitCode; }
    bool Crashed() const { return m_crashed; }

    // With Capture and no onOutput: takes what has arrived so far (may be
    // empty). With onOutput it is always empty.
    QByteArray ReadOutput();
    // Bytes waiting without taking them (the pipe peek).
    qint64 OutputAvailable() const;

    // Ends the process at once (SIGKILL) and waits for it.
    void Kill();
    qint64 ProcessId() const;

private:
    void pump();
    void finish();

    std::unique_ptr<QProcess> m_process;
    TProcessOptions m_options;
    QByteArray m_buffer;
    QString m_errorText;
    int m_exitCode = -1;
    bool m_crashed = false;
    bool m_started = false;
    bool m_finished = false;
};

// Result of RunProgram.
struct TRunResult {
    bool started = false;  // false: could not be started, see errorText
    int exitCode = -1;     // valid when started
    QString errorText;
    QByteArray output;     // captured output when TProcessOutput::Capture and no onOutput
};

// Starts commandLine and waits for its end in slices of sliceMs; after each
// slice that did not see the end, onSlice (when given) is called with the
// number of slices so far (1, 2, ...).
TRunResult RunProgram(const QString &commandLine, const TProcessOptions &options = {}, int sliceMs = 5000,
                      const std::function<void(int slice)> &onSlice = {});

// Splits a command line into words (QProcess::splitCommand) and finds the
// program: the absolute path of the first word, or "" when it is not found.
QStringList SplitCommandLine(const QString &commandLine);
QString FindProgram(const QString &program);

// Quotes one word for a command line when it holds blanks or quotes.
QString QuoteArgument(const QString &word);

// Ends the running process at once with SIGKILL: no clean-up, no handler,
// no flush of anything, as a power cut would end it (the crash drills).
[[noreturn]] void KillCurrentProcess();

} // namespace Win
