/*
 * Converts text between QString and the code set of the environment's locale, and moves it through
 * stdin, stdout and stderr. ConsoleCodeSet is asked anew for each conversion and falls back to
 * UTF-8. The write calls encode first and then write and flush through writeTo; ReadConsoleLine
 * gathers raw bytes and decodes the finished line. TConsoleStreamDecoder is the part that keeps
 * state: it settles its code set when constructed.
 */
#include "Platform/Win/WinConsole.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdio>
#include <langinfo.h>
#include <locale.h>

namespace Win {

namespace {

// The code set of the environment's locale, read without touching the
// process's own locale setting.
QString localeCodeSet()
{
    locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
    if (loc == locale_t(nullptr))
        return QString();
    // The string nl_langinfo_l returns belongs to loc, so it is copied into name before
    // freelocale.
    const QString name = QString::fromLatin1(nl_langinfo_l(CODESET, loc));
    freelocale(loc);
    return name;
}

void writeTo(FILE *stream, const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

bool AllocConsole() { return true; }

void FreeConsole() {}

QString ConsoleCodeSet()
{
    const QString name = localeCodeSet();
    // The "C" locale reports ASCII; a terminal today shows UTF-8.
    if (name.isEmpty() || name == QLatin1String("ANSI_X3.4-1968") || name.compare(QLatin1String("ASCII"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("US-ASCII"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("UTF-8");
    // The locale may name a code set Qt has no converter for; UTF-8 then serves both directions.
    if (!QStringEncoder(name.toLatin1().constData()).isValid())
        return QStringLiteral("UTF-8");
    return name;
}

QByteArray ToConsoleBytes(const QString &text)
{
    QStringEncoder encoder(ConsoleCodeSet().toLatin1().constData());
    if (!encoder.isValid())
        return text.toUtf8();
    return encoder.encode(text);
}

QString FromConsoleBytes(const QByteArray &bytes)
{
    QStringDecoder decoder(ConsoleCodeSet().toLatin1().constData());
    if (!decoder.isValid())
        return QString::fromUtf8(bytes);
    return decoder.decode(bytes);
}

struct TConsoleStreamDecoder::Impl {
    QStringDecoder decoder;
    bool valid = false;
};

TConsoleStreamDecoder::TConsoleStreamDecoder() : m_impl(new Impl)
{
    // The decoder is kept between calls because it holds back an incomplete character: in UTF-8,
    // D0 at the end of one piece yields nothing yet, and 96 at the start of the next completes
    // "Ж".
    m_impl->decoder = QStringDecoder(ConsoleCodeSet().toLatin1().constData());
    m_impl->valid = m_impl->decoder.isValid();
    if (!m_impl->valid)
        m_impl->decoder = QStringDecoder(QStringDecoder::Utf8);
}

TConsoleStreamDecoder::~TConsoleStreamDecoder() { delete m_impl; }

QString TConsoleStreamDecoder::Decode(const QByteArray &piece) { return m_impl->decoder.decode(piece); }

void WriteConsoleLine(const QString &text) { writeTo(stdout, ToConsoleBytes(text) + '\n'); }

void WriteConsoleErrorLine(const QString &text) { writeTo(stderr, ToConsoleBytes(text) + '\n'); }

void WriteConsole(const QString &text) { writeTo(stdout, ToConsoleBytes(text)); }

bool ReadConsoleLine(QString &line)
{
    line.clear();
    std::fflush(stdout);
    QByteArray bytes;
    // Tells an empty line from the end of input: a last line without "\n" still answers true, and
    // the call after it false.
    bool any = false;
    for (;;) {
        // Kept as int, since EOF must stay distinct from the byte FF.
        const int c = std::fgetc(stdin);
        if (c == EOF)
            break;
        any = true;
        if (c == '\n')
            break;
        bytes += char(c);
    }
    if (!any)
        return false;
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    line = FromConsoleBytes(bytes);
    return true;
}

} // namespace Win
