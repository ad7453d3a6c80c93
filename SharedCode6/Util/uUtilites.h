// uUtilites: stateless process, service, disk and version routines shared by
// the backup and restore, the listener control, the patch window and the
// patch engine. Every routine runs on the caller's thread and keeps nothing
// between calls; expected failures come back as results (-1, false, 0), not
// as exceptions.
//
// Owned by the console/entry work; others call it.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// The conversion error of a text that is not a number ("'x' is not a valid
// integer value").
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A progress callback: RunAndWait passes 0 while it keeps waiting and 100 at
// the end; RunCaptured passes 0 before the start, a slice counter while it
// waits and 100 at the end.
using TProgressEvent = std::function<void(int32_t)>;

// The process start-up record a caller may hand to RunAndWait. Giving one
// means "the child inherits my handles" (its standard streams stay this
// process's); without one the child's output is dropped, as a hidden console
// would swallow it.
struct TStartupInfo {
    uint32_t dwFlags = 0;
    uint16_t wShowWindow = 0;
};
constexpr uint32_t STARTF_USESHOWWINDOW = 0x00000001;
constexpr uint16_t SW_HIDE = 0;

// Modes of CheckServiceState.
constexpr uint32_t ServiceCanStart = 16;
constexpr uint32_t ServiceCanStop = 32;

// Sizes: 0 for 0, otherwise (n + 4095) >> 10 in unsigned 32-bit arithmetic.
uint32_t SizeInKBytes(uint32_t bytes);
// SizeInKBytes applied twice.
uint32_t SizeInMBytes(uint32_t bytes);
// The same rounding in 64 bits, for sizes past 4 GiB (database files): equal
// to SizeInMBytes wherever the 32-bit addition does not wrap.
uint64_t SizeInMBytes64(uint64_t bytes);

// Free bytes available to this user on the volume (drive root) of path,
// shifted right by shift bits; 0 for an empty path or a failed query.
uint64_t DiskFreeSpace(const QString &path, int shift);

// Size of the file in bytes, 0 when it does not exist. 64 bits: a data file
// of 4 GiB or more counts whole in the free-space estimates.
uint64_t GetFileSizeOf(const QString &fileName);

// The computer's name.
QString GetLocalComputerName();

// The TEMP folder (environment TEMP, else TMPDIR, else /tmp), with exactly
// one trailing separator when asked for, none otherwise.
QString GetTempDir(bool withTrailingDelimiter);

// > 0 when a is the higher version, < 0 lower, 0 equal. Only as many
// segments as the shorter version has are compared. A non-numeric segment
// between dots counts as 0; a non-numeric last segment raises EConvertError.
int CompareVersions(const QString &a, const QString &b);

// The offset DerivePassword raises and lowers characters by. The patch
// builder and the runner both go through DerivePassword, so it is only
// ever defined here.
constexpr int DerivePasswordOffset = 5;

// Password derivation on single-byte characters (the ANSI code page,
// Windows-1251): for the odd positions 1, 3, 5, ... the result becomes
// chr(c + offset) + result + chr(c - offset), wrapping within a byte.
QByteArray DerivePassword(const QByteArray &ansiText);
// The same on a text: taken in Windows-1251, derived, and the resulting
// bytes read back as Windows-1251 (every byte value round-trips). The zip
// component turns such a text back into exactly those bytes, so
//     zip.SetPassword(DerivePassword(packagePassword) + packagePassword)
// opens what the builder encrypted.
QString DerivePassword(const QString &text);

// The real password of a patch archive: DerivePassword(packagePassword)
// followed by packagePassword itself. The builder encrypts under it and the
// runner opens with it.
QString PatchArchivePassword(const QString &packagePassword);

// Whether the service can be started (mode ServiceCanStart: stopped or
// paused) or stopped (ServiceCanStop: running or paused). An unknown service
// answers false with *errorCode = 1060. Any other mode fails an assertion.
bool CheckServiceState(const QString &serviceName, uint32_t mode, uint32_t *errorCode = nullptr);

// Runs the command line (split like a shell splits words, program found on
// PATH) and waits in slices of 5000 ms. Returns the exit code, or -1 when the
// program could not be started (then the callback is never called).
int RunAndWait(const QString &commandLine, const TStartupInfo *startupInfo = nullptr,
               const TProgressEvent &progress = {});
// RunAndWait without start-up record and callback.
int ExecAndWait(const QString &commandLine);

// "net start <name>" / "net stop <name>" when the service is in a state that
// allows it; true when that ran and ended with exit code 0. The name is
// passed to net as one argument, never through a shell.
bool NetStartService(const QString &serviceName);
bool NetStopService(const QString &serviceName);

// Runs the command line hidden with standard output and error captured;
// each read of the pipe becomes one entry of *output. 0 when the program
// ended with exit code 0, -1 otherwise or when it could not be started.
// output must be given (assertion).
int RunCaptured(const QString &commandLine, QStringList *output, const TProgressEvent &progress = {});

// Asks the user (message dialogs) whether the file may be written: full
// disk, missing folder (offers to create it), existing file (offers to
// overwrite), and probes by creating the file. Never raises.
bool CanWriteFile(const QString &fileName);
