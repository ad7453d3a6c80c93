/*
 * Starts a program from a command line, waits for it in time slices and collects its exit code and
 * output. TWinProcess owns one QProcess: Start sets it up, WaitSlice and Kill drive it, and both
 * end in finish, which records the result once. Captured output passes through pump, which hands
 * it to the onOutput callback or gathers it in m_buffer for ReadOutput. RunProgram runs this whole
 * sequence in one call.
 */
#include "Platform/Win/WinProcess.h"

#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <unistd.h>

namespace Win {

namespace {

QString osText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QString findOne(const QString &program)
{
    // A name with a separator is a path and is resolved like other paths; a bare name is searched
    // for in PATH.
    if (program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\'))) {
        const QFileInfo fi(ResolvePath(program));
        return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

} // namespace

QStringList SplitCommandLine(const QString &commandLine) { return QProcess::splitCommand(commandLine); }

QString FindProgram(const QString &program)
{
    if (program.isEmpty())
        return QString();
    QString found = findOne(program);
    if (!found.isEmpty())
        return found;
    // As CreateProcess does: "net" also finds "net.exe"; and the Windows
    // spelling "net.exe" finds the Linux program "net".
    const QFileInfo fi(program);
    // The suffix is what follows the last dot, so "app.v2" counts as having one and is not tried
    // with ".exe". Dropping four characters below removes ".exe" in whatever case it was written.
    if (fi.suffix().isEmpty())
        return findOne(program + QStringLiteral(".exe"));
    if (fi.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0)
        return findOne(program.left(program.size() - 4));
    return QString();
}

QString QuoteArgument(const QString &word)
{
    if (!word.isEmpty() && !word.contains(QLatin1Char(' ')) && !word.contains(QLatin1Char('\t'))
        && !word.contains(QLatin1Char('"')))
        return word;
    QString quoted = word;
    // splitCommand reads """ inside quotes as one literal quote.
    quoted.replace(QLatin1String("\""), QLatin1String("\"\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

TWinProcess::TWinProcess() = default;

TWinProcess::~TWinProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // A child still running does not outlive this object; the wait lets it end before the
        // QProcess is destroyed.
        m_process->kill();
        m_process->waitForFinished(-1);
    }
}

bool TWinProcess::Start(const QString &commandLine, const TProcessOptions &options)
{
    NUV_ASSERT(!m_started, "TWinProcess::Start called twice");
    m_options = options;
    m_started = false;
    // Until the program really runs the object counts as finished, so after a failed Start
    // WaitSlice answers true at once and does not touch m_process, which may be null.
    m_finished = true;
    m_exitCode = -1;

    const QStringList words = SplitCommandLine(commandLine);
    if (words.isEmpty()) {
        m_errorText = QStringLiteral("Empty command line");
        return false;
    }
    const QString program = FindProgram(words.first());
    if (program.isEmpty()) {
        const QFileInfo fi(ResolvePath(words.first()));
        // The name exists but FindProgram did not accept it, for instance because it is not
        // executable: that is reported as a refused access, not as a missing file.
        const int code = fi.exists() ? EACCES : ENOENT;
        m_errorText = words.first() + QStringLiteral(": ") + osText(code);
        return false;
    }

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program);
    m_process->setArguments(words.mid(1));
    if (!options.workingDirectory.isEmpty()) {
        const QString dir = ResolvePath(options.workingDirectory);
        if (!QFileInfo(dir).isDir()) {
            m_errorText = options.workingDirectory + QStringLiteral(": ") + osText(ENOENT);
            m_process.reset();
            return false;
        }
        m_process->setWorkingDirectory(dir);
    }
    switch (options.output) {
    case TProcessOutput::Discard:
        // With the null device as input, a child that reads gets end of file at once instead of
        // waiting.
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        break;
    case TProcessOutput::Forward:
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        m_process->setInputChannelMode(QProcess::ForwardedInputChannel);
        break;
    case TProcessOutput::Capture:
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // Chunks go out as the waits read them from the pipe.
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { pump(); });
        break;
    }

    m_process->start(QIODevice::ReadOnly);
    if (!m_process->waitForStarted(-1)) {
        m_errorText = m_process->errorString();
        m_process.reset();
        return false;
    }
    m_started = true;
    m_finished = false;
    m_errorText.clear();
    return true;
}

void TWinProcess::pump()
{
    if (!m_process || m_options.output != TProcessOutput::Capture)
        return;
    const QByteArray chunk = m_process->readAllStandardOutput();
    if (chunk.isEmpty())
        return;
    // With a callback m_buffer stays empty, and so does what ReadOutput returns. A chunk ends
    // wherever the read did, possibly inside a character.
    if (m_options.onOutput)
        m_options.onOutput(chunk);
    else
        m_buffer += chunk;
}

void TWinProcess::finish()
{
    if (m_finished)
        return;
    // Set before pump, whose callback may call back into this object; a nested WaitSlice then
    // returns at once. The pump fetches what was still unread when the program ended.
    m_finished = true;
    pump();
    // An end by a signal is marked by m_crashed and by adding 128: a reported 9 (SIGKILL) gives
    // 137.
    if (m_process->exitStatus() == QProcess::CrashExit) {
        m_crashed = true;
        m_exitCode = 128 + m_process->exitCode();
    } else {
        m_exitCode = m_process->exitCode();
    }
}

bool TWinProcess::WaitSlice(int ms)
{
    if (!m_started || m_finished)
        return true;
    if (m_process->state() != QProcess::NotRunning) {
        QDeadlineTimer deadline(ms < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(ms));
        // Each round waits only for the time left until the deadline, so an early return of
        // waitForFinished does not lengthen the slice. A negative ms waits without limit; 0 only
        // checks the state and pumps.
        while (m_process->state() != QProcess::NotRunning) {
            const qint64 left = deadline.isForever() ? -1 : deadline.remainingTime();
            if (left == 0)
                break;
            m_process->waitForFinished(int(left));
        }
        pump();
    }
    if (m_process->state() != QProcess::NotRunning)
        return false;
    finish();
    return true;
}

bool TWinProcess::IsRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }

QByteArray TWinProcess::ReadOutput()
{
    pump();
    QByteArray out;
    out.swap(m_buffer);
    return out;
}

qint64 TWinProcess::OutputAvailable() const
{
    qint64 waiting = m_buffer.size();
    // Counts bytes QProcess has already read but pump has not yet fetched.
    if (m_process && m_options.output == TProcessOutput::Capture)
        waiting += m_process->bytesAvailable();
    return waiting;
}

void TWinProcess::Kill()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->kill();
    m_process->waitForFinished(-1);
    // Records the exit code here, so it is available without another WaitSlice.
    finish();
}

qint64 TWinProcess::ProcessId() const { return m_process ? m_process->processId() : 0; }

TRunResult RunProgram(const QString &commandLine, const TProcessOptions &options, int sliceMs,
                      const std::function<void(int slice)> &onSlice)
{
    TRunResult result;
    TWinProcess process;
    if (!process.Start(commandLine, options)) {
        result.errorText = process.ErrorText();
        return result;
    }
    result.started = true;
    int slices = 0;
    // onSlice runs after each slice that ends with the program still running. A program of 250 ms
    // with slices of 100 ms gives onSlice(1) and onSlice(2); the third wait sees the end. A
    // negative sliceMs waits to the end in one go, without a callback.
    while (!process.WaitSlice(sliceMs)) {
        ++slices;
        if (onSlice)
            onSlice(slices);
    }
    result.exitCode = process.ExitCode();
    // Read after the loop, since finish has by then moved the last output into the buffer. It is
    // empty when options.onOutput took the chunks.
    result.output = process.ReadOutput();
    return result;
}

void KillCurrentProcess()
{
    ::raise(SIGKILL);
    ::_exit(137); // not reached: SIGKILL cannot be caught
}

} // namespace Win
