// Ini files with the Windows profile rules the program was written against.
//
// Used for the carried parameters file (section "Form", Windows-1251), the
// backup description "backup.inf" (written by the backup, read in memory by
// the restore), the report archive's "Info.txt" and the preferences file
// beside the executable (section "PREFERENCE").
//
// Reading rules:
//   - Section and key names are compared without regard to case; blanks
//     around names and values are ignored.
//   - A value enclosed in one pair of matching quotes (both ' or both ") loses
//     that one pair; an unmatched quote, or quotes inside, stay.
//   - A value is read up to 2047 characters (after the quotes are removed).
//   - Lines starting with ';' are comments; lines before the first section
//     and lines without '=' are kept but are no keys.
//   - When a section or key occurs twice, the first one is read and written.
// Typed reads give the default when the key is missing or its text is not of
// the kind: integers are decimal or hexadecimal with "0x"/"0X"/"$" (32-bit;
// hexadecimal wraps, "0xFFFFFFFF" is -1); Booleans are integers, non-zero is
// true ("True" is not a number and gives the default); floats take "." (and
// the locale's decimal separator); dates and times take ISO 8601
// ("yyyy-MM-dd", "HH:mm:ss", "yyyy-MM-dd HH:mm:ss") and the locale's short
// formats. Typed writes write what the reads take back: integers in decimal,
// Booleans as "1"/"0", floats in the shortest exact form with ".", dates and
// times in ISO 8601.
//
// Code page: chosen per file. TIniCodePage::Auto (the default) reads a file
// as UTF-8 when its bytes are valid UTF-8 (a UTF-8 byte-order mark counts and
// is kept) and as Windows-1251 otherwise; a new file is UTF-8. The parameters
// file is opened with TIniCodePage::Windows1251 explicitly. Saving keeps the
// file's code page, line ends and unchanged lines byte for byte (a new file
// gets CR LF line ends, as the Windows tools write them); a text that
// the code page cannot hold is refused (EIniFileException) instead of being
// written as '?'.
//
// Writing: TIniFile writes through (every Write*, EraseSection, DeleteKey
// saves the file at once, as the profile functions do); TMemIniFile keeps
// changes in memory until UpdateFile. Saving replaces the file atomically
// (temporary file and rename; in place only when the folder cannot take a new
// file). A save raises EIniFileException and leaves the contents as they were
// when the file is read-only (Win::IsReadOnly), its folder is missing or not
// writable, or the file existed but could not be read. Names and values with
// line breaks, empty key names or keys with '=' are refused the same way.
//
// Paths are resolved case-insensitively (Win::ResolvePath).
//
// Owner: Platform/Vcl.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <vector>

// The platform's ini-file error: a file that cannot be written.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

enum class TIniCodePage { Auto, Utf8, Windows1251 };

class TCustomIniFile {
public:
    virtual ~TCustomIniFile();
    TCustomIniFile(const TCustomIniFile &) = delete;
    TCustomIniFile &operator=(const TCustomIniFile &) = delete;

    // The path as given (resolved case-insensitively when the file is read
    // or written).
    const QString &FileName() const { return m_fileName; }
    // The code page in use: Utf8 or Windows1251 (never Auto).
    TIniCodePage CodePage() const { return m_codePage; }

    // --- reading ------------------------------------------------------------
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue = QString()) const;
    int ReadInteger(const QString &section, const QString &ident, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &ident, bool defaultValue) const;
    double ReadFloat(const QString &section, const QString &ident, double defaultValue) const;
    QDate ReadDate(const QString &section, const QString &ident, const QDate &defaultValue = QDate()) const;
    QTime ReadTime(const QString &section, const QString &ident, const QTime &defaultValue = QTime()) const;
    QDateTime ReadDateTime(const QString &section, const QString &ident,
                           const QDateTime &defaultValue = QDateTime()) const;
    // Key names of the section, in file order, each once.
    QStringList ReadSection(const QString &section) const;
    // Section names in file order, each once.
    QStringList ReadSections() const;
    // "key=value" per key of the section (values read as ReadString does).
    QStringList ReadSectionValues(const QString &section) const;

    // --- writing ------------------------------------------------------------
    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteInteger(const QString &section, const QString &ident, int value);
    void WriteBool(const QString &section, const QString &ident, bool value);
    void WriteFloat(const QString &section, const QString &ident, double value);
    void WriteDate(const QString &section, const QString &ident, const QDate &value);
    void WriteTime(const QString &section, const QString &ident, const QTime &value);
    void WriteDateTime(const QString &section, const QString &ident, const QDateTime &value);
    // Removes every section of that name with its lines.
    void EraseSection(const QString &section);
    // Removes the key (every line of it in the section).
    void DeleteKey(const QString &section, const QString &ident);
    // Writes the contents to FileName now.
    virtual void UpdateFile() = 0;

    // The file exists and carries the read-only attribute (Win::IsReadOnly).
    bool FileIsReadOnly() const;
    // A save would be allowed: the file is not read-only and it, or for a new
    // file its folder, is writable.
    bool CanWrite() const;

    // The whole contents as the file would be written.
    QByteArray ToBytes() const;
    QString ToText() const;

protected:
    TCustomIniFile(const QString &fileName, TIniCodePage codePage);

    // Replaces the contents with the file's bytes (missing file: empty).
    void LoadFromDisk();
    // Replaces the contents with bytes in the requested code page rule.
    void LoadBytes(const QByteArray &bytes);
    void LoadText(const QString &text);
    // Saves atomically; raises EIniFileException.
    void SaveToDisk() const;
    // The contents were given by the caller: a save may replace a file that
    // could not be read.
    void ForgetUnreadable() { m_unreadable = false; }
    // Called after every change; TIniFile saves here.
    virtual void Changed() = 0;

private:
    struct Line {
        QString text;
        QString eol; // "\r\n", "\n", "\r" or "" for a last line without end
    };
    enum class Kind { Other, Blank, Comment, Section, Key };
    struct Parsed {
        Kind kind = Kind::Other;
        QString name;  // section or key name, trimmed
        QString value; // raw value, trimmed (keys only)
    };

    static Parsed ParseLine(const QString &text);
    int FindSection(const QString &section) const;    // header line or -1
    int SectionEnd(int header) const;                 // first line after it
    int FindKey(int header, const QString &ident) const;
    QString DefaultEol() const;
    void CheckEncodable(const QString &text) const;
    void Modify(const std::vector<Line> &before);

    QString m_fileName;
    TIniCodePage m_requested;
    TIniCodePage m_codePage;
    bool m_bom = false;
    bool m_unreadable = false; // the file exists but could not be read
    std::vector<Line> m_lines;
};

// An ini file on disk; every change is saved at once.
class TIniFile : public TCustomIniFile {
public:
    explicit TIniFile(const QString &fileName, TIniCodePage codePage = TIniCodePage::Auto);
    ~TIniFile() override;

    void UpdateFile() override;

protected:
    void Changed() override;
};

// An ini file in memory. Loaded from FileName when that exists (or from text
// or bytes); never written unless UpdateFile is called.
class TMemIniFile : public TCustomIniFile {
public:
    explicit TMemIniFile(const QString &fileName = QString(), TIniCodePage codePage = TIniCodePage::Auto);
    ~TMemIniFile() override;

    // Replace the contents (FileName stays).
    void SetText(const QString &text);
    void LoadFromBytes(const QByteArray &bytes);
    void Clear();

    // Writes to FileName (atomically); raises EIniFileException, also when
    // there is no file name.
    void UpdateFile() override;

protected:
    void Changed() override;
};
