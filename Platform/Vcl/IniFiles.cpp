/*
 * Holds an ini file as a list of lines, each with its own line ending, so that a write alters the
 * lines concerned and the rest goes back as it was read. Lookups parse the lines afresh on each
 * call; there is no separate index to keep in step. A write checks its input, copies the lines,
 * edits them and calls Modify, which restores the copy if Changed throws. TIniFile saves in
 * Changed, while TMemIniFile waits for UpdateFile. The code page and byte order mark found on
 * loading are used again on saving.
 */
#include "Platform/Vcl/IniFiles.h"

#include "Platform/Win/WinFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <limits>

namespace {

// The profile functions return at most a buffer of 2048 characters with its
// terminating zero.
constexpr qsizetype kMaxValueLength = 2047;

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// Every path of this module goes through here.
QString ResolveIniPath(const QString &path) { return Win::ResolvePath(path); }

// Section and key names match whatever their letter case: [Main] and [MAIN] are one section.
bool SameName(const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

// Takes off one matching pair only: "'a'" becomes 'a', and "abc without a closing quote stays as
// it is. The size check keeps a lone quote from being taken for both ends of a pair.
QString StripOneQuotePair(const QString &value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// Reads an optional sign, then either hexadecimal digits after $ or 0x, or plain decimal digits.
// On failure out is left untouched, so callers must look at the result.
bool ParseInteger(const QString &text, int &out)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    bool negative = false;
    if (s.front() == u'-' || s.front() == u'+') {
        negative = s.front() == u'-';
        s.remove(0, 1);
    }
    bool ok = false;
    if (s.startsWith(u'$') || s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = s.mid(s.startsWith(u'$') ? 1 : 2);
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        const quint32 v = digits.toUInt(&ok, 16);
        if (!ok)
            return false;
        // Hexadecimal text gives a 32-bit pattern, so $FFFFFFFF is -1. The negation below is done
        // unsigned because negating the lowest int would overflow.
        const qint32 value = static_cast<qint32>(v);
        out = negative ? static_cast<int>(0u - v) : value;
        return true;
    }
    // isDigit() also accepts the digits of other scripts, hence the second test. A lone sign
    // leaves an empty string, which passes this loop and is turned down by toLongLong.
    for (QChar c : s)
        if (!c.isDigit() || c.unicode() > u'9')
            return false;
    const qlonglong v = s.toLongLong(&ok, 10);
    if (!ok)
        return false;
    // The sign is applied in 64 bits before the range check, so -2147483648 is accepted and
    // 2147483648 is not.
    const qlonglong signedValue = negative ? -v : v;
    if (signedValue < std::numeric_limits<int>::min() || signedValue > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(signedValue);
    return true;
}

bool ParseFloat(const QString &text, double &out)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    bool ok = false;
    // The C locale comes first, so 1.5 is one and a half whatever the system's decimal sign is.
    // The system's own format is tried only when that fails.
    double v = QLocale::c().toDouble(s, &ok);
    if (!ok)
        v = QLocale::system().toDouble(s, &ok);
    if (!ok)
        return false;
    out = v;
    return true;
}

// The ISO form that WriteDate produces is tried before the system's formats, so dates written here
// read back the same under another locale. An invalid date means that no form fitted.
QDate ParseDate(const QString &text)
{
    const QString s = text.trimmed();
    QDate d = QDate::fromString(s, Qt::ISODate);
    if (!d.isValid())
        d = QLocale::system().toDate(s, QLocale::ShortFormat);
    if (!d.isValid())
        d = QLocale::system().toDate(s, QLocale::LongFormat);
    return d;
}

QTime ParseTime(const QString &text)
{
    const QString s = text.trimmed();
    QTime t = QTime::fromString(s, Qt::ISODate);
    if (!t.isValid())
        t = QLocale::system().toTime(s, QLocale::LongFormat);
    if (!t.isValid())
        t = QLocale::system().toTime(s, QLocale::ShortFormat);
    return t;
}

QDateTime ParseDateTime(const QString &text)
{
    const QString s = text.trimmed();
    // This is the form WriteDateTime produces; the others serve text that came from elsewhere.
    QDateTime dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid())
        dt = QLocale::system().toDateTime(s, QLocale::ShortFormat);
    if (!dt.isValid())
        dt = QLocale::system().toDateTime(s, QLocale::LongFormat);
    if (!dt.isValid()) {
        // A date alone is that day at midnight.
        const QDate d = ParseDate(s);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

// Refuses names that would not read back as written. A line break would split the line, a key a=b
// would be cut at its first equals sign, and a section a]b would end at the bracket. Section names
// may contain an equals sign, because ParseLine recognises a header before it looks for one.
void CheckName(const QString &what, const QString &name, bool allowEquals)
{
    if (name.trimmed().isEmpty())
        throw EIniFileException(QStringLiteral("Empty %1 name").arg(what));
    if (name.contains(u'\r') || name.contains(u'\n') || (!allowEquals && name.contains(u'=')) ||
        (what == QLatin1String("section") && name.contains(u']')))
        throw EIniFileException(QStringLiteral("Invalid %1 name \"%2\"").arg(what, name));
}

} // namespace

// ---------------------------------------------------------------------------

TCustomIniFile::TCustomIniFile(const QString &fileName, TIniCodePage codePage)
    : m_fileName(fileName),
      m_requested(codePage),
      m_codePage(codePage == TIniCodePage::Windows1251 ? TIniCodePage::Windows1251 : TIniCodePage::Utf8)
{
}

TCustomIniFile::~TCustomIniFile() = default;

// A missing name or file gives empty contents and no error, so a new file can be started by
// writing to it. Only a file that exists but cannot be opened sets m_unreadable, which CanWrite
// and SaveToDisk respect.
void TCustomIniFile::LoadFromDisk()
{
    m_unreadable = false;
    if (m_fileName.isEmpty()) {
        LoadBytes(QByteArray());
        return;
    }
    QFile file(ResolveIniPath(m_fileName));
    if (!file.exists()) {
        LoadBytes(QByteArray());
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        // Reads give their defaults, as the profile functions do; a later
        // save must not replace contents it never saw.
        LoadBytes(QByteArray());
        m_unreadable = true;
        return;
    }
    LoadBytes(file.readAll());
}

// m_requested keeps what the caller asked for and m_codePage what is in use, so Auto is decided
// anew on each load.
void TCustomIniFile::LoadBytes(const QByteArray &bytes)
{
    QByteArrayView body(bytes);
    m_bom = false;
    switch (m_requested) {
    case TIniCodePage::Windows1251:
        m_codePage = TIniCodePage::Windows1251;
        break;
    case TIniCodePage::Utf8:
        m_codePage = TIniCodePage::Utf8;
        break;
    case TIniCodePage::Auto: {
        if (bytes.startsWith(kUtf8Bom)) {
            m_codePage = TIniCodePage::Utf8;
        } else {
            QStringDecoder probe(QStringConverter::Utf8);
            // The decoder does its work when the result is converted to a QString, so this must
            // come before hasError() is asked. Bytes CF F0, for example, are not valid UTF-8 and
            // select Windows-1251. Plain ASCII and empty contents count as UTF-8.
            const QString probed = probe.decode(bytes);
            m_codePage = probe.hasError() ? TIniCodePage::Windows1251 : TIniCodePage::Utf8;
        }
        break;
    }
    }
    QString text;
    if (m_codePage == TIniCodePage::Utf8) {
        if (bytes.startsWith(kUtf8Bom)) {
            // Remembered so that ToBytes can put the mark back; left in the text, it would become
            // part of the first line.
            m_bom = true;
            body = body.sliced(kUtf8Bom.size());
        }
        // The BOM is handled here, so the decoder must not eat it as well.
        QStringDecoder decoder(QStringConverter::Utf8);
        text = decoder.decode(body);
    } else {
        QStringDecoder decoder("windows-1251");
        text = decoder.decode(body);
    }
    LoadText(text);
}

// Splits at CR LF, a lone LF or a lone CR. Each line keeps its own ending, so ToText gives back
// exactly the same text even when endings are mixed.
void TCustomIniFile::LoadText(const QString &text)
{
    m_lines.clear();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        Line line;
        line.text = text.mid(start, i - start);
        // CR and LF together are one ending; taken separately they would add a blank line after
        // each line.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
            line.eol = QStringLiteral("\r\n");
            ++i;
        } else {
            line.eol = QString(c);
        }
        m_lines.push_back(std::move(line));
        start = i + 1;
    }
    // Text after the last ending becomes a line with an empty ending. Text that ends with a line
    // break adds no extra line.
    if (start < n)
        m_lines.push_back({text.mid(start), QString()});
}

QString TCustomIniFile::ToText() const
{
    QString out;
    for (const Line &line : m_lines) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

// Encodes with the code page in use, not the requested one, so a file opened with Auto keeps its
// encoding.
QByteArray TCustomIniFile::ToBytes() const
{
    const QString text = ToText();
    if (m_codePage == TIniCodePage::Windows1251) {
        QStringEncoder encoder("windows-1251");
        return encoder.encode(text);
    }
    QStringEncoder encoder(QStringConverter::Utf8);
    QByteArray bytes = encoder.encode(text);
    if (m_bom)
        bytes.prepend(kUtf8Bom);
    return bytes;
}

// A file that does not exist yet is not read-only, which lets a save create it.
bool TCustomIniFile::FileIsReadOnly() const
{
    if (m_fileName.isEmpty())
        return false;
    const QString path = ResolveIniPath(m_fileName);
    return QFileInfo::exists(path) && Win::IsReadOnly(path);
}

bool TCustomIniFile::CanWrite() const
{
    if (m_fileName.isEmpty() || m_unreadable || FileIsReadOnly())
        return false;
    const QFileInfo info(ResolveIniPath(m_fileName));
    if (info.exists())
        return info.isFile() && info.isWritable();
    // A new file needs a folder that is already there, as saving does not create one.
    const QFileInfo folder(info.absolutePath());
    return folder.isDir() && folder.isWritable();
}

void TCustomIniFile::SaveToDisk() const
{
    if (m_fileName.isEmpty())
        throw EIniFileException(QStringLiteral("Unable to write an ini file without a name"));
    const QString path = ResolveIniPath(m_fileName);
    if (m_unreadable)
        throw EIniFileException(QStringLiteral("Unable to write to %1: the file could not be read").arg(path));
    if (FileIsReadOnly())
        throw EIniFileException(QStringLiteral("Unable to write to %1: the file is read-only").arg(path));
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed save
    // leaves the old contents whole. In the fallback below it writes straight into the target and
    // that protection is gone.
    QSaveFile file(path);
    // A folder that refuses new files may still hold a writable file.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw EIniFileException(QStringLiteral("Unable to write to %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = ToBytes();
    // Disk errors may show up only in commit(), so its result counts as much as that of write().
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EIniFileException(QStringLiteral("Unable to write to %1: %2").arg(path, file.errorString()));
}

// ---------------------------------------------------------------------------

TCustomIniFile::Parsed TCustomIniFile::ParseLine(const QString &text)
{
    Parsed p;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        p.kind = Kind::Blank;
    } else if (t.front() == u';') {
        p.kind = Kind::Comment;
    } else if (t.front() == u'[') {
        p.kind = Kind::Section;
        const qsizetype close = t.indexOf(u']');
        // A header without its closing bracket is accepted, so "[Main" names Main. Text after the
        // bracket is ignored.
        p.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    } else {
        const qsizetype eq = t.indexOf(u'=');
        // The first equals sign divides the line: path=a=b has the name path and the value a=b. A
        // line that starts with the sign has no name and is not a key. A semicolon inside a value
        // belongs to it; it marks a comment only at the start of a line.
        if (eq > 0) {
            p.name = t.left(eq).trimmed();
            p.value = t.mid(eq + 1).trimmed();
            p.kind = p.name.isEmpty() ? Kind::Other : Kind::Key;
        }
    }
    return p;
}

// Finds the first header of that name, or -1. Reads therefore do not see the keys of a second
// section with the same name.
int TCustomIniFile::FindSection(const QString &section) const
{
    const QString wanted = section.trimmed();
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Parsed p = ParseLine(m_lines[i].text);
        if (p.kind == Kind::Section && SameName(p.name, wanted))
            return static_cast<int>(i);
    }
    return -1;
}

// Gives the index just past the section's last line, which is the next header or the end of the
// list. With headers at 2 and 6 the result for 2 is 6, and the section's own lines are 3 to 5.
int TCustomIniFile::SectionEnd(int header) const
{
    size_t i = static_cast<size_t>(header) + 1;
    while (i < m_lines.size() && ParseLine(m_lines[i].text).kind != Kind::Section)
        ++i;
    return static_cast<int>(i);
}

int TCustomIniFile::FindKey(int header, const QString &ident) const
{
    // Lets callers pass the result of FindSection straight in; a missing section then means a
    // missing key.
    if (header < 0)
        return -1;
    const QString wanted = ident.trimmed();
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Parsed p = ParseLine(m_lines[i].text);
        if (p.kind == Kind::Key && SameName(p.name, wanted))
            return i;
    }
    return -1;
}

bool TCustomIniFile::SectionExists(const QString &section) const { return FindSection(section) >= 0; }

bool TCustomIniFile::ValueExists(const QString &section, const QString &ident) const
{
    return FindKey(FindSection(section), ident) >= 0;
}

QString TCustomIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    const int line = FindKey(FindSection(section), ident);
    if (line < 0)
        return defaultValue;
    // ParseLine trims the value before the quotes come off, so spaces inside the quotes survive.
    // The length limit applies to the text without its quotes. A key with nothing after the equals
    // sign gives an empty string, not the default.
    return StripOneQuotePair(ParseLine(m_lines[line].text).value).left(kMaxValueLength);
}

int TCustomIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const
{
    int value = 0;
    // Text that is not a whole number in range, such as 12abc, gives the default.
    return ParseInteger(ReadString(section, ident), value) ? value : defaultValue;
}

bool TCustomIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const
{
    // Any number other than 0 is true, including -1. The word "true" is not a number and gives the
    // default.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

double TCustomIniFile::ReadFloat(const QString &section, const QString &ident, double defaultValue) const
{
    double value = 0;
    return ParseFloat(ReadString(section, ident), value) ? value : defaultValue;
}

QDate TCustomIniFile::ReadDate(const QString &section, const QString &ident, const QDate &defaultValue) const
{
    const QDate d = ParseDate(ReadString(section, ident));
    return d.isValid() ? d : defaultValue;
}

QTime TCustomIniFile::ReadTime(const QString &section, const QString &ident, const QTime &defaultValue) const
{
    const QTime t = ParseTime(ReadString(section, ident));
    return t.isValid() ? t : defaultValue;
}

QDateTime TCustomIniFile::ReadDateTime(const QString &section, const QString &ident,
                                       const QDateTime &defaultValue) const
{
    const QDateTime dt = ParseDateTime(ReadString(section, ident));
    return dt.isValid() ? dt : defaultValue;
}

QStringList TCustomIniFile::ReadSection(const QString &section) const
{
    QStringList names;
    const int header = FindSection(section);
    if (header < 0)
        return names;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Parsed p = ParseLine(m_lines[i].text);
        // Of keys that differ only in letter case the first spelling is kept, matching FindKey,
        // which also takes the first.
        if (p.kind == Kind::Key && !names.contains(p.name, Qt::CaseInsensitive))
            names.append(p.name);
    }
    return names;
}

QStringList TCustomIniFile::ReadSections() const
{
    QStringList names;
    for (const Line &line : m_lines) {
        const Parsed p = ParseLine(line.text);
        if (p.kind == Kind::Section && !names.contains(p.name, Qt::CaseInsensitive))
            names.append(p.name);
    }
    return names;
}

QStringList TCustomIniFile::ReadSectionValues(const QString &section) const
{
    QStringList lines;
    // Values go through ReadString, so they appear without their outer quotes and cut to its
    // length limit.
    for (const QString &name : ReadSection(section))
        lines.append(name + u'=' + ReadString(section, name));
    return lines;
}

// ---------------------------------------------------------------------------

QString TCustomIniFile::DefaultEol() const
{
    // New lines take the first ending found in the file, so a file with LF endings keeps them. CR
    // LF is used when there is none to follow.
    for (const Line &line : m_lines)
        if (!line.eol.isEmpty())
            return line.eol;
    return QStringLiteral("\r\n");
}

void TCustomIniFile::CheckEncodable(const QString &text) const
{
    // UTF-8 has room for every script, so only Windows-1251 needs the trial encoding.
    if (m_codePage != TIniCodePage::Windows1251)
        return;
    QStringEncoder encoder("windows-1251");
    const QByteArray probed = encoder.encode(text);
    if (encoder.hasError())
        throw EIniFileException(
            QStringLiteral("The text \"%1\" cannot be written to %2 in the Windows-1251 code page").arg(text, m_fileName));
}

// The lines are already edited on entry, and before is the copy taken ahead of the edit. Restoring
// it keeps memory in agreement with the file when a save fails, and the caller still gets the
// exception.
void TCustomIniFile::Modify(const std::vector<Line> &before)
{
    try {
        Changed();
    } catch (...) {
        // A change that could not be saved is not kept either.
        m_lines = before;
        throw;
    }
}

void TCustomIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    // All checks come before the first change to m_lines, so a refused write needs no undoing.
    CheckName(QStringLiteral("section"), section, true);
    CheckName(QStringLiteral("key"), ident, false);
    if (value.contains(u'\r') || value.contains(u'\n'))
        throw EIniFileException(QStringLiteral("A value with a line break cannot be written to %1").arg(m_fileName));
    CheckEncodable(section + ident + value);

    const std::vector<Line> before = m_lines;
    const QString eol = DefaultEol();
    const int header = FindSection(section);
    if (header < 0) {
        if (!m_lines.empty()) {
            // Without an ending on the last line the new header would be joined to it, as in
            // x=1[B].
            if (m_lines.back().eol.isEmpty())
                m_lines.back().eol = eol;
            // One blank line sets the new section apart, unless the file already ends with one.
            if (ParseLine(m_lines.back().text).kind != Kind::Blank)
                m_lines.push_back({QString(), eol});
        }
        m_lines.push_back({u'[' + section.trimmed() + u']', eol});
        m_lines.push_back({ident.trimmed() + u'=' + value, eol});
    } else if (const int key = FindKey(header, ident); key >= 0) {
        // Keep the key's spelling in the file.
        m_lines[key].text = ParseLine(m_lines[key].text).name + u'=' + value;
    } else {
        // After the section's last non-blank line, so blank lines that
        // separate it from the next section stay where they are.
        int insertAt = SectionEnd(header);
        // With a header at 0, a key at 1, blank lines at 2 and 3 and the next header at 4, the
        // position moves from 4 to 2. The comparison with header stops the search in a section
        // that holds only blank lines.
        while (insertAt - 1 > header && ParseLine(m_lines[insertAt - 1].text).kind == Kind::Blank)
            --insertAt;
        if (m_lines[insertAt - 1].eol.isEmpty())
            m_lines[insertAt - 1].eol = eol;
        m_lines.insert(m_lines.begin() + insertAt, Line{ident.trimmed() + u'=' + value, eol});
    }
    Modify(before);
}

void TCustomIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

void TCustomIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TCustomIniFile::WriteFloat(const QString &section, const QString &ident, double value)
{
    // Writes the fewest digits that read back as the same double, with a point as decimal sign:
    // 0.1 stays 0.1.
    WriteString(section, ident, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void TCustomIniFile::WriteDate(const QString &section, const QString &ident, const QDate &value)
{
    // An invalid date leaves the key in place with an empty value, which ReadDate answers with its
    // default.
    WriteString(section, ident, value.isValid() ? value.toString(Qt::ISODate) : QString());
}

void TCustomIniFile::WriteTime(const QString &section, const QString &ident, const QTime &value)
{
    // Whole seconds only; milliseconds are dropped.
    WriteString(section, ident, value.isValid() ? value.toString(QStringLiteral("HH:mm:ss")) : QString());
}

void TCustomIniFile::WriteDateTime(const QString &section, const QString &ident, const QDateTime &value)
{
    WriteString(section, ident,
                value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString());
}

void TCustomIniFile::EraseSection(const QString &section)
{
    const std::vector<Line> before = m_lines;
    bool changed = false;
    // Removes every section of that name, with its comments and blank lines. Each erase shifts the
    // lines behind it, so the header is looked up again each time. Modify runs once after the
    // loop, and not at all when nothing was found.
    for (int header = FindSection(section); header >= 0; header = FindSection(section)) {
        const int end = SectionEnd(header);
        m_lines.erase(m_lines.begin() + header, m_lines.begin() + end);
        changed = true;
    }
    if (changed)
        Modify(before);
}

void TCustomIniFile::DeleteKey(const QString &section, const QString &ident)
{
    const int header = FindSection(section);
    if (header < 0)
        return;
    const std::vector<Line> before = m_lines;
    bool changed = false;
    // Repeated keys are all removed, since otherwise the next one would come to light as the
    // value. The header's index stays valid because the erased lines lie after it.
    for (int key = FindKey(header, ident); key >= 0; key = FindKey(header, ident)) {
        m_lines.erase(m_lines.begin() + key);
        changed = true;
    }
    if (changed)
        Modify(before);
}

// ---------------------------------------------------------------------------

TIniFile::TIniFile(const QString &fileName, TIniCodePage codePage) : TCustomIniFile(fileName, codePage)
{
    // The file is read once, here; later reads are answered from the lines in memory.
    LoadFromDisk();
}

TIniFile::~TIniFile() = default;

// Saves even when nothing has changed since the last write.
void TIniFile::UpdateFile() { SaveToDisk(); }

// Each successful write is on disk when the call returns. An exception from here makes Modify take
// the change back.
void TIniFile::Changed() { SaveToDisk(); }

// ---------------------------------------------------------------------------

TMemIniFile::TMemIniFile(const QString &fileName, TIniCodePage codePage) : TCustomIniFile(fileName, codePage)
{
    LoadFromDisk();
}

TMemIniFile::~TMemIniFile() = default;

// Replaces the lines but keeps the code page and byte order mark of the last load, and saves
// nothing. The caller now supplies the whole content, so there is no unseen text left to protect.
void TMemIniFile::SetText(const QString &text)
{
    LoadText(text);
    ForgetUnreadable();
}

// Unlike SetText, this settles the code page and byte order mark again from the bytes given.
void TMemIniFile::LoadFromBytes(const QByteArray &bytes)
{
    LoadBytes(bytes);
    ForgetUnreadable();
}

void TMemIniFile::Clear()
{
    LoadText(QString());
    ForgetUnreadable();
}

// Changes reach the disk only through this call; the destructor does not save them.
void TMemIniFile::UpdateFile() { SaveToDisk(); }

// Does nothing, so a write here changes memory only and Modify has no failure to undo.
void TMemIniFile::Changed() {}
