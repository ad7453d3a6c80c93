// The carried parameters: the ini section reader, TPatchExecutorParams, the
// placeholders and the session's file utilities.
#include "Brindlewick/cIniSectionContainer.h"
#include "Brindlewick/cUpdatePatchHelpers.h"
#include "Platform/Vcl/IniFiles.h"
#include "Platform/Vcl/SysUtils.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Checks how text in an ini section becomes typed values in an object, along with the helpers for
// placeholders, work folders, folder removal and carried resources. The reading tests share one
// path: Load writes the text to a file, LoadFromFile takes the properties listed by
// PublishedProperties in turn, and each setter receives the value found or its default. Where
// there is a table of cases, each row gets a fresh container. The probe container stands in for
// property types that TPatchExecutorParams leaves untested here.
class ParamsReading : public nuvtest::NuvTest {
protected:
    // Writes the lines as a Windows-1251 parameters file and loads it.
    void Load(const QString &lines, TIniSectionContainer &into, const QString &section = QStringLiteral("Form"))
    {
        // Each call writes the same file name, so a loop of cases replaces the previous text. The
        // file is in Windows-1251, so the Ukrainian values below also prove that the reader
        // decodes that code page.
        nuvtest::WriteFile(Path("PatchParams.ini"), nuvtest::Cp1251(lines));
        into.LoadFromFile(Path("PatchParams.ini"), section);
    }
};

TEST_F(ParamsReading, IsNeedVerifyAndStringValues)
{
    // The flag is read as a number and any non-zero value counts as true: 7 does, and so does
    // 0x10, which is 16. "True" is not a number and falls back to false, just as an empty value or
    // a missing key does. Key names match without regard to case.
    const struct {
        QString line;
        bool verify;
    } verifyCases[] = {
        {QStringLiteral("IsNeedVerify=1"), true},
        {QStringLiteral("IsNeedVerify=7"), true},
        {QStringLiteral("IsNeedVerify=0x10"), true},
        {QStringLiteral("IsNeedVerify=0"), false},
        {QStringLiteral("IsNeedVerify=True"), false},
        {QStringLiteral("IsNeedVerify="), false},
        {QStringLiteral("Other=1"), false},
        {QStringLiteral("isneedverify=1"), true},
    };
    for (const auto &c : verifyCases) {
        TPatchExecutorParams p;
        Load(QStringLiteral("[Form]\r\n") + c.line + QStringLiteral("\r\n"), p);
        EXPECT_EQ(p.IsNeedVerify(), c.verify) << c.line.toStdString();
    }

    // One pair of equal quotes around the whole value is dropped. Quotes that differ, or that
    // stand inside the value, stay. The #13#10 marks come through as plain text, 3000 characters
    // are cut to the first 2047, and a missing key gives an empty string.
    const struct {
        QString line;
        QString caption;
    } captionCases[] = {
        {QStringLiteral("FormCaption='Оновлення'"), QStringLiteral("Оновлення")},
        {QStringLiteral("FormCaption=\"Оновлення\""), QStringLiteral("Оновлення")},
        {QStringLiteral("FormCaption=\"Оновлення'"), QStringLiteral("\"Оновлення'")},
        {QStringLiteral("FormCaption=Програма \"Тельмар\""), QStringLiteral("Програма \"Тельмар\"")},
        {QStringLiteral("FormCaption=Рядок#13#10другий"), QStringLiteral("Рядок#13#10другий")},
        {QStringLiteral("FormCaption=") + QString(3000, QLatin1Char('x')), QString(2047, QLatin1Char('x'))},
        {QStringLiteral("ProgName=x"), QString()},
    };
    for (const auto &c : captionCases) {
        TPatchExecutorParams p;
        Load(QStringLiteral("[Form]\r\n") + c.line + QStringLiteral("\r\n"), p);
        EXPECT_EQ(p.FormCaption(), c.caption) << c.line.toStdString();
    }
}

TEST_F(ParamsReading, EveryKeyOfTheFormSection)
{
    TPatchExecutorParams p;
    // The FormCaption under [Other] comes first in the file and must not be picked up. The section
    // is written [FORM] but asked for as "Form", so section names also match without regard to
    // case.
    Load(QStringLiteral("; comment\r\n[Other]\r\nFormCaption=wrong\r\n[FORM]\r\n"
                        "ProgName=Тельмар\r\nFormCaption=Вікно\r\nVersionCaption=Заголовок\r\n"
                        "VersionDetail=a#13#10b#13#10c\r\nSchemeLogin=TELMAR\r\nSchemePassword='pw'\r\n"
                        "PackagePassword=Пакет\r\nIsNeedVerify=1\r\n"),
         p);
    EXPECT_EQ(p.ProgName(), QStringLiteral("Тельмар"));
    EXPECT_EQ(p.FormCaption(), QStringLiteral("Вікно"));
    EXPECT_EQ(p.VersionCaption(), QStringLiteral("Заголовок"));
    EXPECT_EQ(p.VersionDetail(), QStringLiteral("a#13#10b#13#10c"));
    // Turning the marks into line breaks is a separate step after reading: each #13#10 becomes CR
    // LF, so this value ends up as three lines.
    EXPECT_EQ(TUpdateUtils::DecodeLineBreaks(p.VersionDetail()), QStringLiteral("a\r\nb\r\nc"));
    EXPECT_EQ(p.SchemeLogin(), QStringLiteral("TELMAR"));
    EXPECT_EQ(p.SchemePassword(), QStringLiteral("pw"));
    EXPECT_EQ(p.PackagePassword(), QStringLiteral("Пакет"));
    EXPECT_TRUE(p.IsNeedVerify());

    // The declared order is independent of the file's order: ProgName is the first key in the text
    // above but the seventh property here.
    const QStringList order = [&] {
        QStringList names;
        for (const auto &prop : p.PublishedProperties())
            names << prop.Name;
        return names;
    }();
    EXPECT_EQ(order, (QStringList{"FormCaption", "VersionCaption", "VersionDetail", "SchemeLogin", "SchemePassword",
                                  "PackagePassword", "ProgName", "IsNeedVerify"}));
}

TEST_F(ParamsReading, MissingSectionKeepsTheDefaults)
{
    TPatchExecutorParams p;
    // Set beforehand so that the empty caption below proves the setter was called with the
    // default. [Form2] merely begins with the wanted name, so a match on the prefix would show up
    // as "x".
    p.SetFormCaption(QStringLiteral("before"));
    Load(QStringLiteral("[Form2]\r\nFormCaption=x\r\n"), p);
    // A missing key reads as the reader's default, not as what was there.
    EXPECT_EQ(p.FormCaption(), QString());
    EXPECT_FALSE(p.IsNeedVerify());
}

// A container with the other property types, recording the order of visits.
class TProbeParams : public TIniSectionContainer {
public:
    // Filled by the setters themselves, so it shows both which properties the reader assigned and
    // in what order.
    QStringList visits;
    // Starts at a value that is neither the default 42 nor found in a case below, so a setter that
    // was not called is noticed. Ratio does the same against 0.5.
    int Count = -1;
    double Ratio = -1;
    QString Name;
    void SetCount(int v) { visits << QStringLiteral("Count"); Count = v; }
    void SetRatio(double v) { visits << QStringLiteral("Ratio"); Ratio = v; }
    void SetName(const QString &v) { visits << QStringLiteral("Name"); Name = v; }
    // Keeps no value; the call alone would add "Other" to the visits and fail the comparison.
    void SetOther(const QString &) { visits << QStringLiteral("Other"); }
    QList<TPublishedProperty> PublishedProperties() const override
    {
        using T = TPropertyType;
        // The last argument, where given, is the default handed to the setter when the key is
        // missing or its text is not a number of that type.
        return {Published<TProbeParams>(QStringLiteral("Name"), T::String, &TProbeParams::SetName),
                Published<TProbeParams>(QStringLiteral("Count"), T::Integer, &TProbeParams::SetCount, 42),
                Published<TProbeParams>(QStringLiteral("Other"), T::Other, &TProbeParams::SetOther),
                Published<TProbeParams>(QStringLiteral("Ratio"), T::Float, &TProbeParams::SetRatio, 0.5)};
    }
};

TEST_F(ParamsReading, IntegerFloatAndOtherTypes)
{
    // Hexadecimal is taken with either 0x or 0X: 0x1F is 1 * 16 + 15 = 31. A number must fill the
    // whole value, so "12abc" gives the default 42 and not 12. Rows without a Ratio line expect
    // 0.5.
    const struct {
        QString lines;
        int count;
        double ratio;
    } cases[] = {
        {QStringLiteral("Count=12\r\nRatio=2.25"), 12, 2.25},
        {QStringLiteral("Count=0x1F"), 31, 0.5},
        {QStringLiteral("Count=0X10"), 16, 0.5},
        {QStringLiteral("Count=-3"), -3, 0.5},
        {QStringLiteral("Count=twelve\r\nRatio=much"), 42, 0.5},
        {QStringLiteral("Count=12abc"), 42, 0.5},
        {QString(), 42, 0.5},
    };
    for (const auto &c : cases) {
        TProbeParams p;
        // Other is present in the section, so its absence from the visits comes from its type and
        // not from a missing key. Name is not in the file, yet its setter is expected to run.
        Load(QStringLiteral("[S]\r\nOther=x\r\n") + c.lines + QStringLiteral("\r\n"), p, QStringLiteral("S"));
        EXPECT_EQ(p.Count, c.count) << c.lines.toStdString();
        EXPECT_DOUBLE_EQ(p.Ratio, c.ratio) << c.lines.toStdString();
        // Declaration order; a property of another type is not read.
        EXPECT_EQ(p.visits, (QStringList{"Name", "Count", "Ratio"}));
    }
}

TEST_F(ParamsReading, FileAndIniMustBeGiven)
{
    TPatchExecutorParams p;
    // A missing file is not treated as an empty one: it raises the same assertion error as a null
    // ini object, where a missing section merely gives the defaults.
    EXPECT_THROW(p.LoadFromFile(Path("missing.ini"), QStringLiteral("Form")), EAssertionFailed);
    EXPECT_THROW(p.LoadFromIni(nullptr, QStringLiteral("Form")), EAssertionFailed);
}

TEST_F(ParamsReading, Placeholders)
{
    // The two lists are parallel: the value at an index replaces the name at the same index.
    const QStringList names{PlaceholderProgName, PlaceholderNextVersion, PlaceholderLogFile};
    const QStringList values{QStringLiteral("Тельмар"), QStringLiteral("1.0.0.3"), QStringLiteral("/tmp/w/patch.pdt.out")};
    EXPECT_EQ(ReplacePlaceholders(QStringLiteral("Все готово для оновлення %PROG_NAME% до версії %NEXT_VERSION%"), names,
                                  values),
              QStringLiteral("Все готово для оновлення Тельмар до версії 1.0.0.3"));
    // Every occurrence is replaced, but only in the exact case, so %prog_name% stays in the text.
    EXPECT_EQ(ReplacePlaceholders(QStringLiteral("%PROG_NAME%/%PROG_NAME% %prog_name% %LOG_FILE%"), names, values),
              QStringLiteral("Тельмар/Тельмар %prog_name% /tmp/w/patch.pdt.out"));
    // In list order: a value may bring the next placeholder in.
    EXPECT_EQ(ReplacePlaceholders(QStringLiteral("%A%"), {QStringLiteral("%A%"), QStringLiteral("%B%")},
                                  {QStringLiteral("%B%"), QStringLiteral("b")}),
              QStringLiteral("b"));
    // An empty name must be skipped, because QString::replace with an empty search text would
    // insert the value around every character.
    EXPECT_EQ(ReplacePlaceholders(QStringLiteral("text"), {QString()}, {QStringLiteral("x")}), QStringLiteral("text"));
}

TEST_F(ParamsReading, WorkFoldersAndGuids)
{
    // 32 hexadecimal digits, four hyphens and two braces make the 38 characters expected below.
    // Lower-case digits do not match.
    const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    const QString g = TUpdateUtils::NewGuidString();
    EXPECT_EQ(g.size(), 38);
    EXPECT_TRUE(guid.match(g).hasMatch()) << g.toStdString();

    // This test does not create a/b itself, so the call has to make the missing parent folders as
    // well as its own.
    qputenv("TEMP", Path("a/b").toUtf8());
    const QString one = TUpdateUtils::GetTempWorkDir();
    const QString two = TUpdateUtils::GetTempWorkDir();
    EXPECT_NE(one, two);
    for (const QString &dir : {one, two}) {
        EXPECT_TRUE(dir.startsWith(Path("a/b/{"))) << dir.toStdString();
        // The closing slash is part of the result, so a file name can be appended directly.
        EXPECT_TRUE(dir.endsWith(QStringLiteral("}/")));
        EXPECT_TRUE(QFileInfo(dir).isDir());
        // Private to the user, whatever the umask lets others see.
        EXPECT_EQ(QFileInfo(dir).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            << dir.toStdString();
    }
}

TEST_F(ParamsReading, DeleteFolderRemovesTheWholeTree)
{
    nuvtest::WriteFile(Path("work/patch.pdt"), "x");
    nuvtest::WriteFile(Path("work/sub/deeper/file.txt"), "y");
    QDir().mkpath(Path("work/empty"));
    nuvtest::WriteFile(Path("outside.txt"), "z");
    // Without the link the later look at outside.txt would prove nothing, so a failure here ends
    // the test.
    ASSERT_TRUE(QFile::link(Path("outside.txt"), Path("work/link.txt")));
    EXPECT_TRUE(TUpdateUtils::DeleteFolder(Path("work")));
    EXPECT_FALSE(QFileInfo::exists(Path("work")));
    // A link is removed, not followed.
    EXPECT_EQ(nuvtest::ReadFile(Path("outside.txt")), QByteArray("z"));
    // A folder that is already gone is answered with false, so a caller cannot read false as
    // "still there".
    EXPECT_FALSE(TUpdateUtils::DeleteFolder(Path("work")));
}

TEST_F(ParamsReading, CarriedResourcesNeedABundle)
{
    // A test program carries nothing: the missing resource is an error, not
    // an empty caption, and no temporary file stays behind.
    EXPECT_THROW(ReadCarriedFormCaption(), Exception);
    EXPECT_TRUE(QDir(qEnvironmentVariable("TEMP")).entryList(QDir::Files).isEmpty());
    // The failed save must not leave an empty target behind that could pass for a saved resource.
    EXPECT_THROW(TUpdateUtils::SaveResourceToFile(QStringLiteral("Patch"), Path("p.pdt")), Exception);
    EXPECT_FALSE(QFileInfo::exists(Path("p.pdt")));
}

} // namespace
