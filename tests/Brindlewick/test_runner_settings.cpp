// The patch runner's construction: opening the archive with the derived
// password, reading and checking the settings document, choosing the
// version condition checker; and the version folder helpers.
#include "Brindlewick/cRunnerPath.h"
#include "Brindlewick/cVerConditionChecker.h"
#include "Platform/Xml/XMLDoc.h"
#include "tests/Brindlewick/test_runner_support.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <functional>

using namespace runnertest;

namespace {

// "text (cRunnerPath.cpp, line N)": the check's message and where it failed.
bool IsCheck(const Exception &e, const QString &text)
{
    // Anchored at both ends, with any line number accepted, so edits that move the checks within
    // cRunnerPath.cpp do not break the tests.
    static const QRegularExpression suffix(QStringLiteral("^ \\(cRunnerPath\\.cpp, line \\d+\\)$"));
    const QString &m = e.Message();
    return m.startsWith(text) && suffix.match(m.mid(text.size())).hasMatch();
}

// Each test describes a settings document, packs it into an encrypted archive and constructs a
// runner on it; most of the expectations are about what construction reads or which exception it
// raises. The zip, progress and connection objects are lent to the runner by address and outlive
// it.
class RunnerSettings : public nuvtest::NuvTest {
protected:
    QString Archive(const QList<QPair<QString, QByteArray>> &entries, const QString &password = PackagePassword)
    {
        const QString path = Path(QStringLiteral("patch.pdt"));
        // Every call within a test uses the same path, so the earlier archive is removed first and
        // its entries cannot mix with the new ones.
        QFile::remove(path);
        WriteArchive(path, entries, password);
        return path;
    }
    // Adds one script beside the settings, so the archive resembles a small patch.
    QString Archive(const Settings &s)
    {
        return Archive({{QStringLiteral("Init.ini"), s.Xml()}, {QStringLiteral("Upd1.0.0.2/010_a.sql"), "select 1 from dual;"}});
    }
    std::unique_ptr<TcRunnerPath> Open(const QString &archive, const QString &password = PackagePassword)
    {
        return std::make_unique<TcRunnerPath>(&zip, &progress, &connection, password, archive);
    }
    // The message of the error construction raises ("" when it succeeds).
    QString Refusal(const Settings &s)
    {
        try {
            // The runner is dropped at once; only whether its construction raised matters here.
            Open(Archive(s));
        } catch (const Exception &e) {
            return e.Message();
        }
        return QString();
    }

    TVCLZip zip;
    NullProgress progress;
    SessionConnection connection;
};

TEST_F(RunnerSettings, ReadsEverySetting)
{
    Settings s;
    s.ProgramName = QStringLiteral("  Тельмар ");
    // Type 2 is the module update. With the default type 3 the module settings below would be
    // ignored, as the next test shows.
    s.Type = QStringLiteral("2");
    s.User = QStringLiteral("OWNER");
    s.Begin = QStringLiteral("0.0.0.0");
    s.End = QStringLiteral("1.0.0.9");
    s.UpdProgramVersion = QStringLiteral("2.1");
    s.ParamName = QStringLiteral("PROGRAM_VERSION_CASH");
    s.Module = QStringLiteral("Cash");
    s.MainModule = QStringLiteral(" 1.0.0.1, 1.0.0.2 ");
    auto r = Open(Archive(s));
    EXPECT_EQ(r->ProgramName(), QStringLiteral("Тельмар"));
    EXPECT_EQ(r->UpdateType(), 2);
    EXPECT_EQ(r->SchemaUser(), QStringLiteral("OWNER"));
    EXPECT_EQ(r->RangeBegin(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(r->RangeEnd(), QStringLiteral("1.0.0.9"));
    EXPECT_EQ(r->GetTargetVersion(), QStringLiteral("1.0.0.9"));
    EXPECT_EQ(r->UpdProgramVersion(), QStringLiteral("2.1"));
    EXPECT_EQ(r->VersionParamName(), QStringLiteral("PROGRAM_VERSION_CASH"));
    EXPECT_EQ(r->ModuleName(), QStringLiteral("Cash"));
    EXPECT_EQ(r->MainModuleVersions(), QStringLiteral("1.0.0.1,1.0.0.2"));
    // A module update is named after its module; a main program update is named after the program.
    EXPECT_EQ(r->UpdateName(), QStringLiteral("Cash"));
    EXPECT_EQ(r->IniFileName(), QStringLiteral("Init.ini"));
    ASSERT_TRUE(r->SettingsDocument());
    EXPECT_TRUE(r->SettingsDocument()->Active());
    EXPECT_EQ(r->Archive(), &zip);
    EXPECT_EQ(r->GetLastMessage(), QString());
}

// Settings keeps its default type 3 here, so both module values are present in the document but
// read back empty.
TEST_F(RunnerSettings, MainProgramPatchIgnoresModuleSettings)
{
    Settings s;
    s.Module = QStringLiteral("Cash");
    s.MainModule = QStringLiteral("1.0.0.1");
    auto r = Open(Archive(s));
    EXPECT_EQ(r->ModuleName(), QString());
    EXPECT_EQ(r->MainModuleVersions(), QString());
    EXPECT_EQ(r->UpdateName(), QStringLiteral("DEMO"));
}

TEST_F(RunnerSettings, TypeChoosesTheChecker)
{
    enum Expect { Main, Module, NoHandler, NotANumber };
    struct Case {
        const char *type;
        Expect expect;
    };
    // 258 is 256 + 2 and 259 is 256 + 3, and they select the same checkers as 2 and 3, so a higher
    // bit in the type does not change the choice. " 3 " shows that spaces are trimmed. 5 and 0 are
    // numbers without a handler, while "x" and the empty text fail earlier, at the conversion.
    const Case cases[] = {{"3", Main}, {"2", Module}, {"258", Module}, {"259", Main}, {" 3 ", Main},
                          {"5", NoHandler}, {"0", NoHandler}, {"x", NotANumber}, {"", NotANumber}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Settings s;
        s.Type = QString::fromLatin1(c.type);
        switch (c.expect) {
        case Main:
        case Module: {
            // The checker is a plain pointer obtained from the runner, so the runner is kept in a
            // variable while the checker is examined.
            auto r = Open(Archive(s));
            IVersionConditionChecker *checker = r->VersionChecker();
            if (c.expect == Main)
                EXPECT_TRUE(dynamic_cast<TMainProgrVerConditionChecker *>(checker));
            else
                EXPECT_TRUE(dynamic_cast<TExtModuleConditionChecker *>(checker));
            break;
        }
        case NoHandler:
            try {
                Open(Archive(s));
                ADD_FAILURE() << "accepted";
            } catch (const EAssertionFailed &e) {
                // The message quotes the type as trimmed text, with a line break inside it and
                // another before the source position.
                const QString text = QStringLiteral("Для данного режима обновления \"%1\"\r\nобработчик не предусмотрен\r\n")
                                         .arg(s.Type->trimmed());
                EXPECT_TRUE(IsCheck(e, text)) << e.Message().toStdString();
            }
            break;
        case NotANumber:
            EXPECT_THROW(Open(Archive(s)), EConvertError);
            break;
        }
    }
}

TEST_F(RunnerSettings, RangeEndsMustBeOneDigitPerComponent)
{
    struct Case {
        const char *value;
        bool valid;
    };
    const Case cases[] = {{"1.0.0.9", true}, {" 1.0.0.9 ", true}, {"0.0.0.0", true}, {"1.0.0.10", false},
                          {"1.0.0", false},  {"1.0.0.a", false},  {"", false},       {"1,0,0,9", false}};
    for (const Case &c : cases) {
        for (bool atEnd : {false, true}) {
            SCOPED_TRACE(std::string(c.value) + (atEnd ? " as END" : " as BEGIN"));
            Settings s;
            (atEnd ? s.End : s.Begin) = QString::fromLatin1(c.value);
            const QString refusal = Refusal(s);
            if (c.valid) {
                EXPECT_EQ(refusal, QString());
            } else {
                // The message quotes the trimmed value, so an empty setting appears as a pair of
                // quotes with nothing between them.
                const QString text = QStringLiteral("\"%1\" - невірний формат номера версії.\r\n")
                                         .arg(QString::fromLatin1(c.value).trimmed());
                EXPECT_TRUE(refusal.startsWith(text + QStringLiteral(" (cRunnerPath.cpp, line "))) << refusal.toStdString();
            }
        }
    }
}

TEST_F(RunnerSettings, MissingVersionSettingNameIsRefused)
{
    Settings s;
    // An unset value leaves the whole element out of the document, so this is a missing setting
    // and not an empty one.
    s.ParamName.reset();
    try {
        Open(Archive(s));
        FAIL() << "accepted";
    } catch (const EAssertionFailed &e) {
        EXPECT_TRUE(IsCheck(e, QStringLiteral("Не задано имя параметра, который отвечает за номер версии\r\n")))
            << e.Message().toStdString();
    }
}

TEST_F(RunnerSettings, EmptySettingsFileIsRefused)
{
    try {
        // The entry exists but has no bytes. This is told apart from an archive without a settings
        // file and from malformed XML, each of which has its own test.
        Open(Archive({{QStringLiteral("Init.ini"), QByteArray()}}));
        FAIL() << "accepted";
    } catch (const EAssertionFailed &e) {
        EXPECT_TRUE(IsCheck(e, QStringLiteral("Файл настроек не заполнен\r\n"))) << e.Message().toStdString();
    }
}

TEST_F(RunnerSettings, MalformedSettingsRaiseTheParserError)
{
    // TYPE is not closed before PATCH ends. The XML parser's own exception reaches the caller and
    // is not turned into an assertion failure.
    EXPECT_THROW(Open(Archive({{QStringLiteral("Init.ini"), "<PATCH><TYPE>3</PATCH>"}})), EDOMParseError);
}

TEST_F(RunnerSettings, ArchiveWithoutSettingsFileIsRefused)
{
    try {
        Open(Archive({{QStringLiteral("Upd1.0.0.2/010_a.sql"), "select 1 from dual;"},
                      {QStringLiteral("readme.txt"), "x"}}));
        FAIL() << "accepted";
    } catch (const EAssertionFailed &e) {
        // Only the mention of the extension is required here, not the full wording.
        EXPECT_TRUE(e.Message().contains(QStringLiteral(".ini"))) << e.Message().toStdString();
    }
}

// The first entry with the extension .INI in archive order is the settings
// file, wherever it lies; later ones are not read.
TEST_F(RunnerSettings, FirstIniEntryIsTheSettingsFile)
{
    // The two documents differ only in the program name, which therefore tells which one was read.
    Settings a;
    a.ProgramName = QStringLiteral("FIRST");
    Settings b;
    b.ProgramName = QStringLiteral("SECOND");
    {
        // The block ends this runner before the next archive is written to the same path.
        auto r = Open(Archive({{QStringLiteral("a.ini"), a.Xml()}, {QStringLiteral("Init.ini"), b.Xml()}}));
        EXPECT_EQ(r->ProgramName(), QStringLiteral("FIRST"));
        EXPECT_EQ(r->IniFileName(), QStringLiteral("a.ini"));
    }
    {
        // The match ignores letter case and depth: Patch.INI in a sub-folder wins over Init.ini at
        // the root because it comes first. IniFileName drops the folder part.
        auto r = Open(Archive({{QStringLiteral("Upd1.0.0.3/Patch.INI"), a.Xml()}, {QStringLiteral("Init.ini"), b.Xml()}}));
        EXPECT_EQ(r->ProgramName(), QStringLiteral("FIRST"));
        EXPECT_EQ(r->IniFileName(), QStringLiteral("Patch.INI"));
    }
}

// The settings document keeps its own encoding.
TEST_F(RunnerSettings, SettingsInWindows1251AreDecoded)
{
    // The root element is ROOT here and PATCH in the other documents; its name makes no difference
    // to reading the settings.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                                       "<ROOT><PROGRAM_NAME>Тельмар</PROGRAM_NAME><TYPE>3</TYPE>"
                                       "<VERSION><RANGE><BEGIN>1.0.0.1</BEGIN><END>1.0.0.3</END></RANGE></VERSION>"
                                       "<PROG_VER_PARAM_NAME>PROGRAM_VERSION_DEMO</PROG_VER_PARAM_NAME></ROOT>");
    QStringEncoder encoder("windows-1251");
    const QByteArray bytes = encoder.encode(xml);
    // Confirms that every character could be encoded, so a wrong name below would point to the
    // decoding and not to the test data.
    ASSERT_FALSE(encoder.hasError());
    auto r = Open(Archive({{QStringLiteral("Init.ini"), bytes}}));
    EXPECT_EQ(r->ProgramName(), QStringLiteral("Тельмар"));
    // DATABASE/USER is missing: empty, and the walk made it in memory.
    EXPECT_EQ(r->SchemaUser(), QString());
    // A path that does not exist reads as an empty string and raises nothing.
    EXPECT_EQ(r->ReadSettingValue({QStringLiteral("NO"), QStringLiteral("SUCH"), QStringLiteral("PATH")}), QString());
}

TEST_F(RunnerSettings, EntriesOpenOnlyWithTheDerivedPassword)
{
    Settings s;
    // Encrypted under the bare package password: the runner's derived
    // password does not open it.
    const QString plain = Path(QStringLiteral("plain.pdt"));
    {
        // The block destroys this zip object before the runner opens the file it wrote.
        TVCLZip z;
        z.SetZipName(plain);
        z.SetPassword(PackagePassword);
        z.ZipFromBuffer(QStringLiteral("Init.ini"), s.Xml());
    }
    // The traditional scheme checks one byte of the key: a wrong password
    // slips past it once in 256 and then fails on the data instead, so any
    // zip error is the right answer here.
    EXPECT_THROW(Open(plain), EZipError);
    // The control case: the same settings open when the archive was encrypted under the derived
    // password, so the refusal above comes from the password alone.
    EXPECT_NO_THROW(Open(Archive(s)));
    EXPECT_THROW(Open(Archive(s), QStringLiteral("other")), EZipError);
}

TEST_F(RunnerSettings, ConstructionChecks)
{
    // A valid archive, so that each case below has exactly one bad argument and its message can
    // come only from that check.
    const QString archive = Archive(Settings());
    struct Case {
        std::function<void()> create;
        QString text;
    };
    // The texts must match to the character, including the spaces inside the brackets and the
    // closing line break. A null progress object has no message of its own and raises the general
    // "Assertion failure".
    const Case cases[] = {
        {[&] { TcRunnerPath(nullptr, &progress, &connection, PackagePassword, archive); },
         QStringLiteral("TcRunnerPath.Create: not Assigned(AzpExtract)\r\n")},
        {[&] { TcRunnerPath(&zip, &progress, &connection, PackagePassword, QString()); },
         QStringLiteral("TcRunnerPath.Create: AArchivName = ''\r\n")},
        {[&] { TcRunnerPath(&zip, &progress, &connection, QString(), archive); },
         QStringLiteral("TcRunnerPath.Create: APasswod = ''\r\n")},
        {[&] { TcRunnerPath(&zip, &progress, nullptr, PackagePassword, archive); },
         QStringLiteral("TcRunnerPath.Create: not Assigned( AIParamServerConnection ) \r\n")},
        {[&] { TcRunnerPath(&zip, nullptr, &connection, PackagePassword, archive); },
         QStringLiteral("Assertion failure")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        try {
            // The temporary runner would be destroyed at once if construction succeeded; reaching
            // the next line is the failure.
            c.create();
            ADD_FAILURE() << "accepted";
        } catch (const EAssertionFailed &e) {
            EXPECT_TRUE(IsCheck(e, c.text)) << e.Message().toStdString();
        }
    }
}

TEST(FolderVersion, ExtractFolderVersion)
{
    struct Case {
        const char *folder, *version;
    };
    // The version starts at the first digit or dot and runs to the end of the name: "Upd_v2.1"
    // gives "2.1" and "Upd.1" gives ".1". The tail is not validated, so "'x" stays in the last
    // case.
    const Case cases[] = {{"Upd1.0.0.2", "1.0.0.2"}, {"UPD1.0.0.3", "1.0.0.3"}, {"Rel12.3.4.5", "12.3.4.5"},
                          {"1.0.0.2", "1.0.0.2"},    {"Upd_v2.1", "2.1"},       {"Upd.1", ".1"},
                          {"Upd1.0.0.2'x", "1.0.0.2'x"}};
    for (const Case &c : cases)
        EXPECT_EQ(ExtractFolderVersion(QString::fromLatin1(c.folder)), QLatin1String(c.version)) << c.folder;

    try {
        // Neither a digit nor a dot in the name: there is no version to return, and the function
        // raises instead of giving an empty string.
        ExtractFolderVersion(QStringLiteral("Upd"));
        FAIL() << "accepted";
    } catch (const EAssertionFailed &e) {
        EXPECT_TRUE(IsCheck(e, QStringLiteral("Assertion failure"))) << e.Message().toStdString();
    }
}

TEST(FolderVersion, IsValidVersion)
{
    struct Case {
        const char *text;
        bool valid;
    };
    const Case cases[] = {{"1.0.0.9", true},  {"9.9.9.9", true},   {"1.0.0.10", false}, {"1.0.0", false},
                          {"1.0.0.9.", false}, {"a.0.0.9", false}, {"", false},         {"1.0.0.9 ", false}};
    for (const Case &c : cases)
        EXPECT_EQ(IsValidVersion(QString::fromLatin1(c.text)), c.valid) << c.text;
}

} // namespace
