// The console: allocating and releasing one, and its line input and output.
//
// Part of the Windows stand-in (Platform/Win, owned by the platform layer).
// A Linux program always has its terminal: allocating and releasing a console
// do nothing. Output is written in the terminal's code set (the OEM
// conversion of the Windows program): the code set of the locale
// (nl_langinfo(CODESET)), UTF-8 when that is unknown or ASCII-only, so that
// Cyrillic text shows. Letters the code set lacks become "?". Replacing
// characters before writing (the program's own "І"/"і" rule) is the caller's
// business.
#pragma once

#include <QByteArray>
#include <QString>

namespace Win {

// No-ops kept for the call sites; AllocConsole answers true.
bool AllocConsole();
void FreeConsole();

// Name of the terminal's code set used for the conversion ("UTF-8", "KOI8-R", ...).
QString ConsoleCodeSet();

// The text in the console's code set (no line end added).
QByteArray ToConsoleBytes(const QString &text);
QString FromConsoleBytes(const QByteArray &bytes);

// Decodes a stream of console output that arrives in pieces: a character
// whose bytes are split between two pieces comes out whole with the later
// one. One decoder per stream.
class TConsoleStreamDecoder {
public:
    TConsoleStreamDecoder();
    ~TConsoleStreamDecoder();
    QString Decode(const QByteArray &piece);

private:
    struct Impl;
    Impl *m_impl;
};

// Writes text and a line end ("\n") to standard output and flushes.
void WriteConsoleLine(const QString &text);
// Same for standard error.
void WriteConsoleErrorLine(const QString &text);
// Writes text without a line end and flushes.
void WriteConsole(const QString &text);

// Reads one line from standard input (without its line end; a trailing "\r"
// is dropped too). False at end of input (line is then empty).
bool ReadConsoleLine(QString &line);

} // namespace Win
