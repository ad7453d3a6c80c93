// The update algorithm's reading of the ALGORITHM section (priority table,
// version folder mask, the checks and their messages), its priorities for
// directory names and the item kinds by extension.
#include "Brindlewick/cAlgorithmPatch.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Xml/XMLDoc.h"
#include "Platform/Zip/VCLUnZip.h"
#include "tests/Brindlewick/test_runner_support.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <optional>

using namespace runnertest;

namespace {

// A settings document whose ALGORITHM element is given as raw XML
// (nullopt: no element at all).
std::shared_ptr<TXMLDocument> Document(const std::optional<QString> &algorithm)
{
    QByteArray xml = Settings().Xml();
    // The section is spliced in front of the closing PATCH tag as UTF-8 bytes, because the
    // document is parsed from bytes. A settings text without that tag would come back unchanged,
    // and the case would silently run with no section.
    if (algorithm)
        xml.replace("</PATCH>", algorithm->toUtf8() + "\n</PATCH>");
    auto doc = std::make_shared<TXMLDocument>();
    doc->LoadFromBytes(xml);
    return doc;
}

// Builds one algorithm object per piece of ALGORITHM XML. Make only constructs it, and a test
// calls ReadAlgorithm itself where it needs the table, so a refusal there can be caught by
// Failure.
class AlgorithmSettings : public nuvtest::NuvTest {
protected:
    // All six parameters are filled in, since the constructor refuses a set with one of them
    // missing. The archive and the progress are handed over by address and stay owned by the
    // fixture, so the result must not outlive the test.
    std::unique_ptr<TcAlgorithmPatch> Make(const std::optional<QString> &algorithm)
    {
        TParamStruct params;
        params.SettingsDocument = Document(algorithm);
        params.Archive = &zip;
        params.CurrentVersion = QStringLiteral("1.0.0.1");
        params.IniFileName = QStringLiteral("Init.ini");
        params.UpdateName = QStringLiteral("Demo");
        params.TargetVersion = QStringLiteral("1.0.0.3");
        return std::make_unique<TcAlgorithmPatch>(params, &progress);
    }

    // The message of the EAssertionFailed that f raises, without the
    // source location; "<none>" when nothing is raised.
    template <typename F>
    static QString Failure(F f)
    {
        try {
            f();
        } catch (const EAssertionFailed &e) {
            // The cut is made at the last " (", so an earlier bracket inside the message survives.
            // Without any " (" the index is -1, and left(-1) returns the whole message.
            return e.Message().left(e.Message().lastIndexOf(QStringLiteral(" (")));
        }
        // An exception of another type is not caught above; it leaves the helper and fails the
        // test.
        return QStringLiteral("<none>");
    }

    // Flattens the table to one line such as "\VER_DIR=10 \VER_DIR\SQL=20", so the order of the
    // rows and the spelling of the keys are compared as well as the numbers.
    static QString Table(const TcAlgorithmPatch &a)
    {
        QStringList pairs;
        for (const auto &p : a.PriorityTable())
            pairs << QStringLiteral("%1=%2").arg(p.first).arg(p.second);
        return pairs.join(QLatin1Char(' '));
    }

    // No test here opens an archive; the constructor just insists on a non-null pointer.
    TVCLUnZip zip;
    NullProgress progress;
};

TEST_F(AlgorithmSettings, SectionBecomesThePriorityTable)
{
    struct Case {
        std::optional<QString> algorithm;
        QString table;
        QString mask;
    };
    // The key is the path of element names below ALGORITHM: 10 directly in VER_DIR becomes
    // \VER_DIR, and 20 in its child SQL becomes \VER_DIR\SQL. An element without a number of its
    // own gives no row, which is why the last case shows neither \VER_DIR nor \VER_DIR\SQL. Keys
    // keep the letter case of the XML.
    const Case cases[] = {
        {std::nullopt, QString(), QString()},
        {QStringLiteral("<ALGORITHM/>"), QString(), QString()},
        {QStringLiteral("<ALGORITHM><VER_DIR MASK=\"Upd*\">10<SQL>20</SQL><RPT>30</RPT></VER_DIR></ALGORITHM>"),
         QStringLiteral("\\VER_DIR=10 \\VER_DIR\\SQL=20 \\VER_DIR\\RPT=30"), QStringLiteral("Upd*")},
        {QStringLiteral("<ALGORITHM><VER_DIR MASK=\"Upd*\">10</VER_DIR></ALGORITHM>"), QStringLiteral("\\VER_DIR=10"),
         QStringLiteral("Upd*")},
        // Comments are skipped, nested folders give longer keys, blanks
        // around a value and a negative priority are fine, the last mask wins.
        {QStringLiteral("<ALGORITHM><!-- folders --><VER_DIR MASK=\"A*\"><SQL><PART2> -5 </PART2></SQL></VER_DIR>"
                        "<ver_dir MASK=\"Upd*\"><RPT>7</RPT></ver_dir></ALGORITHM>"),
         QStringLiteral("\\VER_DIR\\SQL\\PART2=-5 \\ver_dir\\RPT=7"), QStringLiteral("Upd*")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.algorithm.value_or(QStringLiteral("(none)")).toStdString());
        auto a = Make(c.algorithm);
        a->ReadAlgorithm();
        EXPECT_EQ(Table(*a), c.table);
        EXPECT_EQ(a->VersionFolderMask(), c.mask);
        // Only an empty table is lenient in this way; once it has rows, a directory that neither a
        // row nor the mask covers is refused.
        if (c.table.isEmpty()) {
            // Every directory then has priority 0 and the run goes on.
            EXPECT_EQ(a->GetPriority(QStringLiteral("UPD1.0.0.2")), 0);
            EXPECT_EQ(a->GetPriority(QStringLiteral("SQL")), 0);
        }
    }
}

TEST_F(AlgorithmSettings, RefusedSections)
{
    // The trailing line break belongs to the message and is compared too.
    const QString invalid = QStringLiteral("Приоритет директории \"%1\" задан в недопустимом формате: %2\r\n");
    const QString twice = QStringLiteral("Директория \"%1\" в настроечном файле задана больше 1-го раза\r\n");
    struct Case {
        QString algorithm;
        QString failure;
    };
    // The first three break the shape of the section: no MASK, a foreign folder beside VER_DIR,
    // and a comment with no element, although a wholly empty ALGORITHM is accepted. Then come bad
    // values: "1O" ends in a letter, and -20000 is refused where -5 passes. Duplicates are found
    // regardless of letter case, and the message quotes the later spelling, \VER_DIR\sql.
    const Case cases[] = {
        {QStringLiteral("<VER_DIR>10</VER_DIR>"), QStringLiteral("Assertion failure")},
        {QStringLiteral("<VER_DIR MASK=\"Upd*\">10</VER_DIR><OTHER>5</OTHER>"), QStringLiteral("Assertion failure")},
        {QStringLiteral("<!-- only a comment -->"), QStringLiteral("Assertion failure")},
        {QStringLiteral("<VER_DIR MASK=\"Upd*\"><SQL>1O</SQL></VER_DIR>"), invalid.arg(QStringLiteral("\\VER_DIR\\SQL"), QStringLiteral("1O"))},
        {QStringLiteral("<VER_DIR MASK=\"Upd*\"><SQL>-20000</SQL></VER_DIR>"),
         invalid.arg(QStringLiteral("\\VER_DIR\\SQL"), QStringLiteral("-20000"))},
        {QStringLiteral("<VER_DIR MASK=\"Upd*\"><SQL>1</SQL><SQL>2</SQL></VER_DIR>"), twice.arg(QStringLiteral("\\VER_DIR\\SQL"))},
        {QStringLiteral("<VER_DIR MASK=\"Upd*\"><SQL>1</SQL><sql>2</sql></VER_DIR>"), twice.arg(QStringLiteral("\\VER_DIR\\sql"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.algorithm.toStdString());
        auto a = Make(QStringLiteral("<ALGORITHM>%1</ALGORITHM>").arg(c.algorithm));
        // Make stays outside the lambda, so only a refusal by ReadAlgorithm itself can match.
        EXPECT_EQ(Failure([&] { a->ReadAlgorithm(); }), c.failure);
    }
}

TEST_F(AlgorithmSettings, PrioritiesOfDirectories)
{
    const QString unlisted = QStringLiteral("Директория \"%1\", входящая в патч, не указана в настроечном файле\r\n");
    auto a = Make(QStringLiteral("<ALGORITHM><VER_DIR MASK=\"Upd*\">10<SQL>20</SQL></VER_DIR></ALGORITHM>"));
    a->ReadAlgorithm();
    // A plain directory name is looked up below \VER_DIR, ignoring letter case.
    EXPECT_EQ(a->GetPriority(QStringLiteral("SQL")), 20);
    EXPECT_EQ(a->GetPriority(QStringLiteral("sql")), 20);
    // This name has no row but fits the mask Upd*, again ignoring case, so it takes the 10 of
    // \VER_DIR.
    EXPECT_EQ(a->GetPriority(QStringLiteral("UPD1.0.0.2")), 10);
    EXPECT_EQ(Failure([&] { a->GetPriority(QStringLiteral("RPT")); }), unlisted.arg(QStringLiteral("RPT")));
    // A nested folder does not inherit from its parent: the 20 of SQL does not cover SQL\PART2.
    EXPECT_EQ(Failure([&] { a->GetPriority(QStringLiteral("SQL\\PART2")); }), unlisted.arg(QStringLiteral("SQL\\PART2")));

    // A mask that also admits the sub-folder gives it the folder's priority;
    // without a \VER_DIR value that is 0.
    auto wide = Make(QStringLiteral("<ALGORITHM><VER_DIR MASK=\"*\"><RPT>30</RPT></VER_DIR></ALGORITHM>"));
    wide->ReadAlgorithm();
    EXPECT_EQ(wide->GetPriority(QStringLiteral("SQL")), 0);
    // RPT fits the mask "*" as well, yet its own row decides.
    EXPECT_EQ(wide->GetPriority(QStringLiteral("RPT")), 30);
}

TEST_F(AlgorithmSettings, ItemKindsByExtension)
{
    auto a = Make(std::nullopt);
    // Only the text after the last dot counts, in either letter case: "a.b.BFB" is a BFB item.
    const QPair<const char *, const char *> cases[] = {
        {"x.rbz", "RBZ"}, {"x.RbZ", "RBZ"}, {"x.sql", "SCRIPT"}, {"x.bin", "SCRIPT"}, {"x.pck", "SCRIPT"},
        {"lib.dll", "DLL"}, {"lob.bfb", "BFB"}, {"a.b.BFB", "BFB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(a->ItemKind(QString::fromLatin1(c.first)), QString::fromLatin1(c.second)) << c.first;
    // A name without an extension has no kind and is refused, not given a default.
    EXPECT_EQ(Failure([&] { a->ItemKind(QStringLiteral("README")); }), QStringLiteral("Assertion failure"));
}

TEST_F(AlgorithmSettings, KeysAndRequiredParameters)
{
    auto a = Make(std::nullopt);
    // The update name "Demo" goes into both keys in capitals.
    EXPECT_EQ(a->ProgramVersionKey(), QStringLiteral("PROGRAM_VERSION_DEMO"));
    EXPECT_EQ(a->UpdateVersionKey(), QStringLiteral("UPDATE_VERSION_DEMO"));
    EXPECT_EQ(a->GetLevelCount(), 1);
    EXPECT_TRUE(a->IsServiceScript(QStringLiteral("930_OBJ_RECOMPILE.SQL")));
    EXPECT_EQ(a->GetCurrentVersion(), QStringLiteral("1.0.0.1"));

    // Starts from a complete set and lets clear spoil one field, so each refusal can be traced to
    // that field.
    const auto without = [&](auto clear) {
        TParamStruct params;
        params.SettingsDocument = Document(std::nullopt);
        params.Archive = &zip;
        params.CurrentVersion = QStringLiteral("1.0.0.1");
        params.IniFileName = QStringLiteral("Init.ini");
        params.UpdateName = QStringLiteral("Demo");
        params.TargetVersion = QStringLiteral("1.0.0.3");
        clear(params);
        return Failure([&] { TcAlgorithmPatch(params, &progress); });
    };
    EXPECT_EQ(without([](TParamStruct &p) { p.Archive = nullptr; }), QStringLiteral("Assertion failure"));
    EXPECT_EQ(without([](TParamStruct &p) { p.CurrentVersion.clear(); }), QStringLiteral("Assertion failure"));
    EXPECT_EQ(without([](TParamStruct &p) { p.SettingsDocument.reset(); }), QStringLiteral("Assertion failure"));
    EXPECT_EQ(without([](TParamStruct &p) { p.IniFileName.clear(); }), QStringLiteral("Assertion failure"));
    EXPECT_EQ(without([](TParamStruct &p) { p.UpdateName.clear(); }), QStringLiteral("Assertion failure"));
    EXPECT_EQ(without([](TParamStruct &p) { p.TargetVersion.clear(); }), QStringLiteral("Assertion failure"));
    // The control case: with nothing cleared the constructor accepts the set, so the refusals
    // above come from the missing field alone.
    EXPECT_EQ(without([](TParamStruct &) {}), QStringLiteral("<none>"));
}

} // namespace
