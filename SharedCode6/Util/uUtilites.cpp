/*
 * Gathers helpers for sizes, version numbers, derived passwords, Windows services, child processes
 * and output files. The parts build on each other: starting or stopping a service first checks its
 * state and then runs a command through RunAndWait, and CanWriteFile begins with DiskFreeSpace.
 * Most failures come back as 0, false or -1, so a caller has to test the result; CompareVersions
 * is an exception and can throw.
 */
#include "SharedCode6/Util/uUtilites.h"

#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinConsole.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinProcess.h"
#include "Platform/Win/WinServices.h"
#include "SharedCode6/Lib/libDialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <limits>

// Adds 4095 before dividing by 1024, so a small non-zero size never becomes 0: 1 byte gives 4,
// 4096 bytes give 7 and 4097 give 8.
uint32_t SizeInKBytes(uint32_t bytes)
{
    if (bytes == 0)
        return 0;
    // Unsigned 32-bit on purpose: the backup's estimates were made with it.
    return static_cast<uint32_t>(bytes + 4095u) >> 10;
}

// The margin is added in both passes: 1048576 bytes become 1027 and then 5.
uint32_t SizeInMBytes(uint32_t bytes) { return SizeInKBytes(SizeInKBytes(bytes)); }

// Same rounding as SizeInMBytes, but the sum cannot wrap near 4 GB: 4294967296 bytes become
// 4194307 and then 4100.
uint64_t SizeInMBytes64(uint64_t bytes)
{
    auto kb = [](uint64_t n) { return n == 0 ? 0 : (n + 4095u) >> 10; };
    return kb(kb(bytes));
}

// The shift picks the unit, 10 for KB or 20 for MB, and rounds down; zero or a negative shift
// gives bytes.
uint64_t DiskFreeSpace(const QString &path, int shift)
{
    if (path.isEmpty())
        return 0;
    const uint64_t free = Win::DiskFreeBytes(path);
    if (shift <= 0)
        return free;
    // Shifting a 64-bit value by 64 or more is undefined in C++, so it is answered here.
    if (shift >= 64)
        return 0;
    return free >> shift;
}

// A missing file, an empty one and a failed size query all give 0. A negative size must not reach
// the cast, which would turn it into a huge number.
uint64_t GetFileSizeOf(const QString &fileName)
{
    if (!Win::FileExists(fileName))
        return 0;
    const qint64 size = Win::FileSize(fileName);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

QString GetLocalComputerName() { return Win::LocalComputerName().left(255); }

QString GetTempDir(bool withTrailingDelimiter)
{
    const QString dir = Win::ExcludeTrailingSeparator(Win::TempDir());
    return withTrailingDelimiter ? Win::IncludeTrailingSeparator(dir) : dir;
}

namespace {

// Delphi's StrToInt on a decimal text: leading blanks, optional sign,
// digits, 32-bit range; nothing after the digits.
bool parseInt32(const QString &text, int64_t &value)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char(' '))
        ++start;
    const QString body = text.mid(start);
    // Only plain spaces may lead: a tab in front or a blank at the end, as in "12 ", is refused.
    if (body.isEmpty() || body.at(body.size() - 1).isSpace() || body.at(0).isSpace())
        return false;
    bool ok = false;
    const int v = body.toInt(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

// An unreadable segment counts as 0, so "1.x.3" equals "1.0.3"; lastValue throws instead.
int64_t segmentValue(const QString &segment)
{
    int64_t v = 0;
    return parseInt32(segment, v) ? v : 0;
}

int64_t lastValue(const QString &text)
{
    int64_t v = 0;
    if (!parseInt32(text, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

// The difference of two 32-bit numbers may not fit in an int: 2147483647 minus -1 is 2147483648,
// which becomes the largest int and keeps its sign.
int clampToInt(int64_t v)
{
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Needs a dot in text. Without one the whole text is returned and nothing is removed, so a loop
// over it would not advance.
QString cutSegment(QString &text)
{
    const int dot = text.indexOf(QLatin1Char('.'));
    const QString head = text.left(dot);
    text.remove(0, dot + 1);
    return head;
}

} // namespace

// Compares number by number and returns the first difference, negative when a is lower: "1.10.3"
// against "1.9.7" gives 1, where a text comparison would put 10 before 9.
int CompareVersions(const QString &a, const QString &b)
{
    QString x = a;
    QString y = b;
    while (x.contains(QLatin1Char('.')) && y.contains(QLatin1Char('.'))) {
        const int64_t d = segmentValue(cutSegment(x)) - segmentValue(cutSegment(y));
        if (d != 0)
            return clampToInt(d);
    }
    // At least one side is down to its last number here. Further segments of the longer one are
    // not compared, so "1.2" equals "1.2.5". A last number that cannot be read, or an empty text,
    // raises EConvertError.
    const int64_t vx = x.contains(QLatin1Char('.')) ? segmentValue(cutSegment(x)) : lastValue(x);
    const int64_t vy = y.contains(QLatin1Char('.')) ? segmentValue(cutSegment(y)) : lastValue(y);
    return clampToInt(vx - vy);
}

// Uses every second byte, starting with the first, and wraps each pair around the result so far.
// For "abcd" the outcome is c raised, a raised, a lowered, c lowered. An even length is kept, an
// odd one grows by one, and empty stays empty.
QByteArray DerivePassword(const QByteArray &ansiText)
{
    QByteArray result;
    for (int i = 0; i < ansiText.size(); i += 2) {  // positions 1, 3, 5, ... counted from 1
        const auto c = static_cast<unsigned char>(ansiText.at(i));
        // The casts keep the sum modulo 256, so any byte value can be shifted.
        const char up = static_cast<char>(static_cast<unsigned char>(c + DerivePasswordOffset));
        const char down = static_cast<char>(static_cast<unsigned char>(c - DerivePasswordOffset));
        result = up + result + down;
    }
    return result;
}

namespace {
// Windows-1251 is single-byte and ICU maps all 256 byte values both ways, so
// a password text and its bytes are one and the same thing.
QByteArray toAnsi(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}

QString fromAnsi(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1251");
    return decoder.decode(bytes);
}
} // namespace

QString DerivePassword(const QString &text) { return fromAnsi(DerivePassword(toAnsi(text))); }

// The derived text goes in front of the original, so a package password of 8 characters gives 16.
QString PatchArchivePassword(const QString &packagePassword)
{
    return DerivePassword(packagePassword) + packagePassword;
}

bool CheckServiceState(const QString &serviceName, uint32_t mode, uint32_t *errorCode)
{
    if (errorCode)
        *errorCode = 0;
    // errorCode stays 0 here, as it does when the state merely does not suit the mode, so false
    // with 0 does not tell the two apart.
    if (!Win::OpenServiceManager())
        return false;
    quint32 error = 0;
    if (!Win::OpenService(serviceName, &error)) {
        if (errorCode)
            *errorCode = error;
        return false;
    }
    quint32 state = 0;
    if (!Win::QueryServiceState(serviceName, state, &error)) {
        // The service exists; its state is unknown, the mode is not tested.
        if (errorCode)
            *errorCode = error;
        return true;
    }
    // A paused service passes both tests.
    switch (mode) {
    case ServiceCanStart:
        return state == Win::SERVICE_STOPPED || state == Win::SERVICE_PAUSED;
    case ServiceCanStop:
        return state == Win::SERVICE_RUNNING || state == Win::SERVICE_PAUSED;
    default:
        NUV_ASSERT(false, QStringLiteral("Разработнику: данный режим проверки для сервиса не предусмотрен\r\n"));
    }
    return false;
}

// Returns the child's exit code, or -1 when it could not be started; in that case progress is not
// called at all.
int RunAndWait(const QString &commandLine, const TStartupInfo *startupInfo, const TProgressEvent &progress)
{
    Win::TProcessOptions options;
    // Without a start-up record the child gets a hidden console of its own;
    // with one it inherits ours.
    const bool showFlag = startupInfo && (startupInfo->dwFlags & STARTF_USESHOWWINDOW) != 0;
    // wShowWindow counts only with its flag set. SW_HIDE is 0, so a zeroed record would otherwise
    // hide the window.
    options.hidden = !startupInfo || (showFlag && startupInfo->wShowWindow == SW_HIDE);
    options.output = startupInfo ? Win::TProcessOutput::Forward : Win::TProcessOutput::Discard;

    Win::TWinProcess process;
    if (!process.Start(commandLine, options))
        return -1;
    // The first five seconds pass without a report. A run of 12 seconds reports 0 at ten seconds,
    // 0 again at its end, and then 100.
    if (!process.WaitSlice(5000)) {
        bool ended = false;
        do {
            ended = process.WaitSlice(5000);
            if (progress)
                progress(0);
        } while (!ended);
    }
    if (progress)
        progress(100);
    return process.ExitCode();
}

int ExecAndWait(const QString &commandLine) { return RunAndWait(commandLine); }

namespace {
bool runNet(const QString &verb, const QString &serviceName, uint32_t mode)
{
    // A service whose state cannot be read passes this check, and the command is still tried.
    if (!CheckServiceState(serviceName, mode))
        return false;
    // The name comes from the patch's settings: quoted as one word so that
    // it can never add arguments of its own.
    const QString commandLine = QStringLiteral("net %1 %2").arg(verb, Win::QuoteArgument(serviceName));
    return ExecAndWait(commandLine) == 0;
}
} // namespace

bool NetStartService(const QString &serviceName) { return runNet(QStringLiteral("start"), serviceName, ServiceCanStart); }

bool NetStopService(const QString &serviceName) { return runNet(QStringLiteral("stop"), serviceName, ServiceCanStop); }

// Appends to output without clearing it, and returns 0 only for exit code 0; any other code or a
// failed start gives -1.
int RunCaptured(const QString &commandLine, QStringList *output, const TProgressEvent &progress)
{
    NUV_ASSERT(output != nullptr, QString());
    int result = -1;
    if (progress)
        progress(0);

    Win::TProcessOptions options;
    options.hidden = true;
    options.output = Win::TProcessOutput::Capture;
    Win::TWinProcess process;
    if (process.Start(commandLine, options)) {
        // One decoder for the whole run: a character may straddle two reads.
        Win::TConsoleStreamDecoder decoder;
        const auto take = [&] {
            const QByteArray chunk = process.ReadOutput();
            if (!chunk.isEmpty())
                output->append(decoder.Decode(chunk));
            return !chunk.isEmpty();
        };
        int counter = 0;
        // progress gets the number of the slice, not a percentage: a run of 5 seconds reports 0,
        // 0, 1 and 100.
        while (!process.WaitSlice(2000)) {
            if (process.OutputAvailable() > 0)
                take();
            if (progress)
                progress(counter);
            ++counter;
        }
        result = process.ExitCode() == 0 ? 0 : -1;
        // Collects what was written after the last read in the loop; without it the end of the
        // output would be lost.
        while (take()) {
        }
    }
    if (progress)
        progress(100);
    return result;
}

// Asks about everything that stands in the way, then proves the path writable by opening it. The
// questions must come before the probe, which empties and deletes an existing file: after true
// that file is gone.
bool CanWriteFile(const QString &fileName)
{
    // The volume that will hold the file, whether or not a drive root is
    // registered for it.
    if (DiskFreeSpace(fileName, 10) == 0) {
        // Fewer than 1024 free bytes shift down to 0 and count as full.
        ShowMessageDialog(QStringLiteral("Диск %1 заповнено або він захищений від запису.").arg(fileName), mtError,
                          {mbOK});
        return false;
    }

    const QString folder = QFileInfo(Win::NormalizePath(fileName)).path();
    if (!Win::DirectoryExists(folder)) {
        const QString shown = Win::IncludeTrailingSeparator(folder);
        if (ShowMessageDialog(QStringLiteral("Директорія %1 не існує.\r\nСтворити директорію?").arg(shown),
                              mtConfirmation, {mbOK, mbCancel}) != mrOk)
            return false;
        if (!Win::ForceDirectories(folder)) {
            ShowMessageDialog(QStringLiteral("Неможливо створити директорію."), mtError, {mbOK});
            return false;
        }
    }

    if (Win::FileExists(fileName)) {
        if (ShowMessageDialog(QStringLiteral("Файл %1 вже існує.\r\nБажаєте перезаписати?").arg(fileName),
                              mtConfirmation, {mbOK, mbCancel}) != mrOk)
            return false;
    }

    QFile probe(Win::ResolvePath(fileName));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ShowMessageDialog(QStringLiteral("Неможливо створити або редагувати файл %1.").arg(fileName), mtError, {mbOK});
        return false;
    }
    probe.close();
    // Leaves no empty file behind if the caller never writes; a folder created above stays.
    probe.remove();
    return true;
}
