/*
 * Checks reading and writing of ini data through TMemIniFile, which writes its file only on
 * UpdateFile, and TIniFile, which saves with each write. Text or bytes go in, values are read back
 * by section and key, and saved files are compared byte for byte, so that comments, order, line
 * ends and code page are seen to survive. Reads that find nothing usable give the default. Refused
 * writes throw EIniFileException and leave both the file and the values in memory as they were.
 */
#include "Platform/Vcl/IniFiles.h"

#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using nuvtest::Cp1251;

class IniFiles : public nuvtest::NuvTest {};

struct QuoteCase {
    const char *written; // value as it stands in the file
    const char *read;
};

TEST_F(IniFiles, OnePairOfQuotesIsRemoved)
{
    // Blanks around the value go first, then one pair of quotes, and only if the first and last
    // characters are the same mark. A lone quote is no pair, while two quotes with nothing between
    // give an empty value. Blanks inside the quotes stay. The value starts after the first "=", so
    // later ones belong to it, and "#13#10" is passed on as plain text.
    const QuoteCase cases[] = {
        {"'Оновлення'", "Оновлення"},
        {"\"quoted\"", "quoted"},
        {"\"a\"b\"", "a\"b"},              // inner quote stays
        {"\"\"twice\"\"", "\"twice\""},    // only one pair goes
        {"'unmatched", "'unmatched"},
        {"\"mixed'", "\"mixed'"},
        {"tail'", "tail'"},
        {"''", ""},
        {"\"", "\""},
        {"   blanks around   ", "blanks around"},
        {"\"  inner blanks  \"", "  inner blanks  "},
        {"a=b=c", "a=b=c"},
        {"#13#10", "#13#10"},
    };
    QString text = QStringLiteral("[Form]\r\n");
    int n = 0;
    // Keys are numbered K0 to K12 by position in the table. The counter restarts at 0 before the
    // second loop so that each read meets its own case.
    for (const QuoteCase &c : cases)
        text += QStringLiteral("K%1=%2\r\n").arg(n++).arg(QString::fromUtf8(c.written));
    TMemIniFile ini;
    ini.SetText(text);
    n = 0;
    for (const QuoteCase &c : cases)
        EXPECT_EQ(ini.ReadString(QStringLiteral("Form"), QStringLiteral("K%1").arg(n++)), QString::fromUtf8(c.read))
            << c.written;
}

TEST_F(IniFiles, ValuesAreReadUpTo2047Characters)
{
    const QString longValue(3000, u'x');
    const QString exact(2047, u'y');
    TMemIniFile ini;
    // The quoted value takes 2049 characters in the file. Cutting it to 2047 first would lose the
    // closing quote, and the opening one would then stay in the result.
    ini.SetText(QStringLiteral("[Form]\nLong=%1\nExact=%2\nQuoted=\"%2\"\n").arg(longValue, exact));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Form"), QStringLiteral("Long")), longValue.left(2047));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Form"), QStringLiteral("Exact")), exact);
    // The quotes go before the limit applies.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Form"), QStringLiteral("Quoted")), exact);
}

TEST_F(IniFiles, NamesIgnoreCaseAndCommentsAreNoKeys)
{
    TMemIniFile ini;
    // Holds a key before any section, a commented key, blanks around a name and its value, and a
    // line without "=". The first gives no section, the second and last give no key, and the
    // blanks are dropped.
    ini.SetText(QStringLiteral("Orphan=1\r\n[Form]\r\n;IsNeedVerify=1\r\n  FormCaption = Оновлення  \r\n"
                               "ПараМетр=так\r\nno separator\r\n[PREFERENCE]\r\nICON_SIZE=24\r\n"));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("form")));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("preference")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Orphan")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("FORM"), QStringLiteral("formcaption")), QStringLiteral("Оновлення"));
    // Ignoring case covers Cyrillic letters too, not just Latin ones.
    EXPECT_EQ(ini.ReadString(QStringLiteral("form"), QStringLiteral("ПАРАМЕТР")), QStringLiteral("так"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Form"), QStringLiteral("IsNeedVerify")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Form"), QStringLiteral("no separator")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Form"), QStringLiteral("ICON_SIZE")));
    // Lists give the names as spelled in the file and in file order, whatever case was used to ask
    // for them.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("form")), (QStringList{"FormCaption", "ПараМетр"}));
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Form", "PREFERENCE"}));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("Preference")), QStringList{"ICON_SIZE=24"});
    EXPECT_EQ(ini.ReadString(QStringLiteral("Form"), QStringLiteral("Missing"), QStringLiteral("dflt")),
              QStringLiteral("dflt"));
}

TEST_F(IniFiles, TypedReadsFallBackToTheDefault)
{
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[S]\nOne=1\nZero=0\nWord=True\nHex=0x1F\nHexMax=0xFFFFFFFF\nDollar=$10\n"
                               "Neg=-5\nJunk=12abc\nHuge=99999999999\nF=24\nF2=1.5\nF3=1,5\nEmpty=\n"
                               "D=2024-02-29\nT=13:05:09\nDT=2024-02-29 13:05:09\n"));
    const QString s = QStringLiteral("S");
    // A boolean is read as a number. The defaults are the opposite of the stored values here, so a
    // read that fell back would be noticed.
    EXPECT_TRUE(ini.ReadBool(s, QStringLiteral("One"), false));
    EXPECT_FALSE(ini.ReadBool(s, QStringLiteral("Zero"), true));
    EXPECT_FALSE(ini.ReadBool(s, QStringLiteral("Word"), false)); // not a number
    EXPECT_FALSE(ini.ReadBool(s, QStringLiteral("Missing"), false));
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Hex"), 0), 31);
    // Hexadecimal text may use all 32 bits, and the top bit becomes the sign: 0xFFFFFFFF reads as
    // -1. A "$" prefix means hexadecimal as well, so $10 is 16.
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("HexMax"), 0), -1);
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Dollar"), 0), 16);
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Neg"), 0), -5);
    // The whole text must be a number that fits. "12abc" is not cut to 12, 99999999999 is beyond
    // 32 bits, and an empty value counts as none; each gives the default of 7.
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Junk"), 7), 7);
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Huge"), 7), 7);
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Empty"), 7), 7);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(s, QStringLiteral("F"), 0), 24);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(s, QStringLiteral("F2"), 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(s, QStringLiteral("Word"), 3.25), 3.25);
    EXPECT_EQ(ini.ReadDate(s, QStringLiteral("D")), QDate(2024, 2, 29));
    EXPECT_EQ(ini.ReadTime(s, QStringLiteral("T")), QTime(13, 5, 9));
    EXPECT_EQ(ini.ReadDateTime(s, QStringLiteral("DT")), QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9)));
    // Without a default, text that is no date gives an invalid QDate, which the caller has to
    // check for.
    EXPECT_FALSE(ini.ReadDate(s, QStringLiteral("Word")).isValid());
}

TEST_F(IniFiles, TypedWritesReadBack)
{
    const QString path = Path(QStringLiteral("prog.ini"));
    {
        // The inner block ends this object's life, so the values below are read from the file by a
        // new one and not from memory.
        TIniFile ini(path);
        ini.WriteFloat(QStringLiteral("PREFERENCE"), QStringLiteral("ICON_SIZE"), 24);
        ini.WriteFloat(QStringLiteral("PREFERENCE"), QStringLiteral("RATIO"), 0.1);
        ini.WriteInteger(QStringLiteral("PREFERENCE"), QStringLiteral("N"), -42);
        ini.WriteBool(QStringLiteral("PREFERENCE"), QStringLiteral("B"), true);
        ini.WriteDateTime(QStringLiteral("PREFERENCE"), QStringLiteral("DT"),
                          QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
        // A backslash has no special meaning, so a path may end in one and is stored unchanged.
        ini.WriteString(QStringLiteral("PREFERENCE"), QStringLiteral("EXCEL_DIRECTORY"), QStringLiteral("D:\\"));
    }
    // A new file is UTF-8 with CR LF line ends.
    EXPECT_EQ(nuvtest::ReadFile(path),
              QByteArray("[PREFERENCE]\r\nICON_SIZE=24\r\nRATIO=0.1\r\nN=-42\r\nB=1\r\nDT=2023-12-31 23:59:58\r\n"
                         "EXCEL_DIRECTORY=D:\\\r\n"));
    TIniFile ini(path);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("preference"), QStringLiteral("RATIO"), 0), 0.1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("preference"), QStringLiteral("N"), 0), -42);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("preference"), QStringLiteral("B"), false));
    EXPECT_EQ(ini.ReadDateTime(QStringLiteral("preference"), QStringLiteral("DT")),
              QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
}

TEST_F(IniFiles, Windows1251FileReadsAndWritesBackByteIdentical)
{
    // Has a comment, a blank line, quotes and a last line without a line end: details that are
    // easily lost when a file is parsed and written again.
    const QByteArray original =
        Cp1251(QStringLiteral("; Параметри патча\r\n[Form]\r\nFormCaption='Оновлення бази даних'\r\n"
                              "VersionDetail=Звіти ґ, є, ї, і#13#10Друга\r\nIsNeedVerify=1\r\n\r\n[Other]\r\nX=1"));
    const QString path = Path(QStringLiteral("PatchParams.ini"));
    nuvtest::WriteFile(path, original);

    // Naming the code page and letting it be detected must agree. These Cyrillic bytes are not
    // valid UTF-8, so Auto settles on Windows-1251.
    for (TIniCodePage page : {TIniCodePage::Windows1251, TIniCodePage::Auto}) {
        TIniFile ini(path, page);
        EXPECT_EQ(ini.CodePage(), TIniCodePage::Windows1251);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Form"), QStringLiteral("FormCaption")),
                  QStringLiteral("Оновлення бази даних"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Form"), QStringLiteral("VersionDetail")),
                  QStringLiteral("Звіти ґ, є, ї, і#13#10Друга"));
        EXPECT_EQ(ini.ToBytes(), original);
    }

    // Names given in another case find the existing entry, and the spelling in the file is kept.
    TIniFile ini(path, TIniCodePage::Windows1251);
    // Rewriting a value with its own text changes no byte.
    ini.WriteString(QStringLiteral("form"), QStringLiteral("isneedverify"), QStringLiteral("1"));
    EXPECT_EQ(nuvtest::ReadFile(path),
              Cp1251(QStringLiteral("; Параметри патча\r\n[Form]\r\nFormCaption='Оновлення бази даних'\r\n"
                                    "VersionDetail=Звіти ґ, є, ї, і#13#10Друга\r\nIsNeedVerify=1\r\n\r\n"
                                    "[Other]\r\nX=1")));
    // A new key goes after the section's last key, in the file's code page;
    // every other line stays as it was.
    ini.WriteString(QStringLiteral("Form"), QStringLiteral("ProgName"), QStringLiteral("Облік"));
    // The last line had no line end. It must get one before "Y" is added, or the new key would
    // become part of X's value. ProgName, for its part, goes before the blank line that ends its
    // section.
    ini.WriteString(QStringLiteral("Other"), QStringLiteral("Y"), QStringLiteral("Ї"));
    EXPECT_EQ(nuvtest::ReadFile(path),
              Cp1251(QStringLiteral("; Параметри патча\r\n[Form]\r\nFormCaption='Оновлення бази даних'\r\n"
                                    "VersionDetail=Звіти ґ, є, ї, і#13#10Друга\r\nIsNeedVerify=1\r\n"
                                    "ProgName=Облік\r\n\r\n[Other]\r\nX=1\r\nY=Ї\r\n")));
}

TEST_F(IniFiles, TextOutsideTheCodePageIsRefused)
{
    const QString path = Path(QStringLiteral("PatchParams.ini"));
    const QByteArray original = Cp1251(QStringLiteral("[Form]\r\nProgName=Облік\r\n"));
    nuvtest::WriteFile(path, original);
    TIniFile ini(path, TIniCodePage::Windows1251);
    // These characters do not exist in Windows-1251. The write is refused as a whole instead of
    // storing substitutes, and the old value remains in the file and in memory.
    EXPECT_THROW(ini.WriteString(QStringLiteral("Form"), QStringLiteral("ProgName"), QStringLiteral("日本")),
                 EIniFileException);
    EXPECT_EQ(nuvtest::ReadFile(path), original);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Form"), QStringLiteral("ProgName")), QStringLiteral("Облік"));
}

TEST_F(IniFiles, AutoPicksUtf8ForValidUtf8AndKeepsTheMark)
{
    const QByteArray withBom = QByteArray("\xEF\xBB\xBF") + QStringLiteral("[S]\nK=Значення\n").toUtf8();
    const QString path = Path(QStringLiteral("u.ini"));
    nuvtest::WriteFile(path, withBom);
    // No code page is given, so it is detected. The byte order mark is no part of the first
    // section name, yet it is written back on saving.
    TIniFile ini(path);
    EXPECT_EQ(ini.CodePage(), TIniCodePage::Utf8);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("Значення"));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("L"), QStringLiteral("ще"));
    // LF files stay LF.
    EXPECT_EQ(nuvtest::ReadFile(path),
              QByteArray("\xEF\xBB\xBF") + QStringLiteral("[S]\nK=Значення\nL=ще\n").toUtf8());
}

TEST_F(IniFiles, ReadOnlyFileIsDetectedAndNeverWritten)
{
    const QString path = Path(QStringLiteral("prog.ini"));
    const QByteArray original("[PREFERENCE]\r\nICON_SIZE=16\r\n");
    nuvtest::WriteFile(path, original);
    // Takes the write permission from everyone. Reading still works, but a change must fail before
    // the value in memory is touched, or the object would show a value the file never got.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    TIniFile ini(path);
    EXPECT_TRUE(ini.FileIsReadOnly());
    EXPECT_FALSE(ini.CanWrite());
    EXPECT_THROW(ini.WriteFloat(QStringLiteral("PREFERENCE"), QStringLiteral("ICON_SIZE"), 24), EIniFileException);
    EXPECT_THROW(ini.EraseSection(QStringLiteral("PREFERENCE")), EIniFileException);
    // Neither the file nor what the object reads has changed.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("PREFERENCE"), QStringLiteral("ICON_SIZE"), 0), 16);
    // Write permission is given back so that a new object can be seen to find the same file
    // writable.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(nuvtest::ReadFile(path), original);

    TIniFile writable(path);
    EXPECT_FALSE(writable.FileIsReadOnly());
    EXPECT_TRUE(writable.CanWrite());
}

TEST_F(IniFiles, FolderThatCannotTakeTheFileRaisesTheIniError)
{
    TIniFile ini(Path(QStringLiteral("missing/folder/prog.ini")));
    // A missing file is not a read-only one, so the two questions differ here: nothing is
    // protected, yet nothing can be written. Building the object does not throw; only the write
    // does, and it leaves no key behind.
    EXPECT_FALSE(ini.FileIsReadOnly());
    EXPECT_FALSE(ini.CanWrite());
    EXPECT_THROW(ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")), EIniFileException);
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("S"), QStringLiteral("K")));
}

TEST_F(IniFiles, ContentsNeverReadAreNeverReplaced)
{
    // Something that exists under the name but cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("prog.ini"))));
    // A folder has the file's name. Reads act as if there were no values, but writes must be
    // refused, because saving would replace something whose contents were never loaded.
    TIniFile ini(Path(QStringLiteral("prog.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 5), 5);
    EXPECT_FALSE(ini.CanWrite());
    EXPECT_THROW(ini.WriteInteger(QStringLiteral("S"), QStringLiteral("K"), 1), EIniFileException);
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("prog.ini"))).isDir());
}

TEST_F(IniFiles, SavingKeepsTheFilePermissions)
{
    const QString path = Path(QStringLiteral("prog.ini"));
    nuvtest::WriteFile(path, "[S]\n");
    // Gives the group read access and others none. Saving has to carry these permissions over to
    // the written file.
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, mode));
    TIniFile ini(path);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
    // Owner, group and other bits; the "user" bits describe this process.
    EXPECT_EQ(QFile::permissions(path) & 0xF0FF, mode & 0xF0FF);
}

TEST_F(IniFiles, EraseSectionAndDeleteKey)
{
    const QString path = Path(QStringLiteral("e.ini"));
    // Section A appears twice, in different case, and its key K does too. DeleteKey removes both
    // spellings but leaves the K in B alone, and EraseSection removes both parts of A, including
    // the blank line after the first.
    nuvtest::WriteFile(path, "[A]\r\nK=1\r\nk=2\r\nL=3\r\n\r\n[B]\r\nK=4\r\n[a]\r\nM=5\r\n");
    TIniFile ini(path);
    ini.DeleteKey(QStringLiteral("a"), QStringLiteral("K"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("K")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("K")), QStringLiteral("4"));
    ini.EraseSection(QStringLiteral("A"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("A")));
    EXPECT_EQ(nuvtest::ReadFile(path), QByteArray("[B]\r\nK=4\r\n"));
}

TEST_F(IniFiles, InvalidNamesAndValuesAreRefused)
{
    TMemIniFile ini;
    // Each of these would read back as something else: a line break starts a new line, "=" ends
    // the key early, a line needs a name, and "]" closes the section header.
    EXPECT_THROW(ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a\r\nb")), EIniFileException);
    EXPECT_THROW(ini.WriteString(QStringLiteral("S"), QStringLiteral("K=1"), QStringLiteral("v")), EIniFileException);
    EXPECT_THROW(ini.WriteString(QStringLiteral("S"), QString(), QStringLiteral("v")), EIniFileException);
    EXPECT_THROW(ini.WriteString(QStringLiteral("S]"), QStringLiteral("K"), QStringLiteral("v")), EIniFileException);
    // A refused write leaves nothing behind, not even an empty section S.
    EXPECT_EQ(ini.ToText(), QString());
}

TEST_F(IniFiles, MemoryFileIsWrittenOnlyWhenAsked)
{
    const QString path = Path(QStringLiteral("app_1.ini"));
    TMemIniFile ini(path);
    ini.LoadFromBytes(QByteArray("[BackUpInfo]\r\nDrive=C:\r\nIsOraXE=-1\r\n[0]\r\nSYSTEM.DBF=C:\\oraclexe\\oradata\\XE\r\n"));
    // Every number but zero is true, so -1 is.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("BackUpInfo"), QStringLiteral("IsOraXE"), false));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("0")), QStringList{"SYSTEM.DBF=C:\\oraclexe\\oradata\\XE"});
    // The change stays in memory, and no file exists until UpdateFile. The key then lands at the
    // end of its own section, before "[0]".
    ini.WriteString(QStringLiteral("BackUpInfo"), QStringLiteral("Comment"), QStringLiteral("x"));
    EXPECT_FALSE(QFile::exists(path));
    ini.UpdateFile();
    EXPECT_EQ(nuvtest::ReadFile(path), QByteArray("[BackUpInfo]\r\nDrive=C:\r\nIsOraXE=-1\r\nComment=x\r\n[0]\r\n"
                                                  "SYSTEM.DBF=C:\\oraclexe\\oradata\\XE\r\n"));
    // Without a file name the object works in memory only, and UpdateFile throws since it has
    // nowhere to write.
    TMemIniFile unnamed;
    EXPECT_THROW(unnamed.UpdateFile(), EIniFileException);
}

TEST_F(IniFiles, FileNameResolvesWithoutCase)
{
    nuvtest::WriteFile(Path(QStringLiteral("Conf/Prog.INI")), "[S]\r\nK=v\r\n");
    // Both the folder and the file differ in case from the name asked for. The existing file is
    // found, and the write goes to it as well, instead of creating a second one beside it.
    TIniFile ini(Path(QStringLiteral("conf/prog.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("v"));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("w"));
    EXPECT_EQ(nuvtest::ReadFile(Path(QStringLiteral("Conf/Prog.INI"))), QByteArray("[S]\r\nK=w\r\n"));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("conf/prog.ini"))));
}

} // namespace
