// nuv-pack, the patch builder: what it carries, how the archive is made, and
// what it refuses.
#include "Platform/Win/WinResources.h"
#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Util/uUtilites.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <functional>

namespace {

// Builds a small patch folder and parameter file, runs the real nuv-pack as a child process and
// judges it by exit code, error text and the file it leaves. Results are opened again with
// TResourceBundle, and the archive inside with TVCLUnZip, so the tests see what a reader of the
// patch would see. A test changes the inputs between SetUp and Pack; a later Pack in the same test
// works on whatever the earlier steps left in the folder.
class PackBuilder : public nuvtest::NuvTest {
protected:
    void SetUp() override
    {
        nuvtest::NuvTest::SetUp();
        // Cyrillic on purpose, so that the change from UTF-8 to Windows-1251 shows in the carried
        // bytes. IsNeedVerify=0 allows packing without --verifier; with 1 the builder refuses.
        m_params = QStringLiteral("[Form]\r\nFormCaption=Оновлення \"Тельмар\"\r\nProgName=Тельмар\r\n"
                                  "PackagePassword=Пароль7\r\nIsNeedVerify=0\r\n");
        nuvtest::WriteFile(Path("params.ini"), m_params.toUtf8());
        nuvtest::WriteFile(Path("patch/b.txt"), "b");
        // An .ini directly in the patch folder is required; one further down does not count, as
        // the "noini" case shows.
        nuvtest::WriteFile(Path("patch/A.ini"), "[DATABASE]\r\n");
        // Long and uniform, so that compression is certain to make it smaller.
        nuvtest::WriteFile(Path("patch/c.dat"), QByteArray(5000, 'c'));
        nuvtest::WriteFile(Path("patch/Upd1.0.0.3/x.sql"), "x");
        nuvtest::WriteFile(Path("patch/Upd1.0.0.2/020.sql"), "20");
        nuvtest::WriteFile(Path("patch/Upd1.0.0.2/010.sql"), "10");
        // A folder inside a version folder, to show that nested folders are walked and come after
        // the files beside them.
        nuvtest::WriteFile(Path("patch/Upd1.0.0.2/sub/z.txt"), "z");
        nuvtest::WriteFile(Path("patch/Upd1.0.0.2/a-last.sql"), "a");
    }

    // The -1 is a code that neither success (0) nor a refusal (1) gives.
    struct Result {
        int exitCode = -1;
        QString err;
    };
    // Runs the builder to its end and returns the exit code with the error text, which is read as
    // UTF-8 because messages quote characters such as "✓". The check inside is EXPECT, not ASSERT:
    // ASSERT returns without a value, which a function with a result does not allow.
    Result Pack(QStringList args)
    {
        QProcess p;
        p.start(nuvtest::BinDir() + QStringLiteral("/nuv-pack"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    }
    // Option and value alternate, and BadInputWritesNothingAndSaysWhatToFix relies on that when it
    // replaces the element after an option. Further options can be appended with <<.
    QStringList Standard(const QString &output)
    {
        return {"--params", Path("params.ini"), "--patch", Path("patch"), "--output", output};
    }

    QString m_params;
};

TEST_F(PackBuilder, CarriesPatchParametersAndVersion)
{
    nuvtest::WriteFile(Path("uh.so"), "library bytes");
    nuvtest::WriteFile(Path("version.ini"), "[VersionInfo]\nFileVersion=2.3.4.5\nProductName=P\nCompanyName=C\n");
    const Result r = Pack(Standard(Path("out/patch")) << "--verifier" << Path("uh.so") << "--version-info"
                                                      << Path("version.ini"));
    // The builder does not create the output folder: the same arguments fail here and succeed once
    // the folder is made.
    ASSERT_EQ(r.exitCode, 1) << "the output folder does not exist yet";
    EXPECT_TRUE(r.err.contains(QStringLiteral("does not exist")));
    QDir().mkpath(Path("out"));
    const Result ok = Pack(Standard(Path("out/patch")) << "--verifier" << Path("uh.so") << "--version-info"
                                                       << Path("version.ini"));
    ASSERT_EQ(ok.exitCode, 0) << ok.err.toStdString();

    const QFileInfo info(Path("out/patch"));
    EXPECT_TRUE(info.isExecutable());
    const Win::TResourceBundle bundle = Win::TResourceBundle::FromFile(Path("out/patch"));
    // The file was written as UTF-8 but is carried as Windows-1251.
    EXPECT_EQ(bundle.Read(Win::RES_PATCH_PARAMS), nuvtest::Cp1251(m_params));
    EXPECT_EQ(bundle.Read(Win::RES_PATCH_VERIFIER), QByteArray("library bytes"));
    const auto version = Win::DecodeVersionResource(bundle.Read(Win::RES_VERSION_INFO));
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->value(QStringLiteral("FileVersion")), QStringLiteral("2.3.4.5"));
    EXPECT_EQ(version->major, 2);
    EXPECT_EQ(version->build, 5);
    // The program part is the base's.
    EXPECT_EQ(bundle.BaseSize(), quint64(QFileInfo(nuvtest::BinDir() + QStringLiteral("/nuv")).size()));

    // Without --verifier nothing of that name is carried; without
    // --version-info the base's own (here: none).
    ASSERT_EQ(Pack(Standard(Path("plain"))).exitCode, 0);
    // This pack had neither option, so both resources must be absent altogether, not present and
    // empty.
    const Win::TResourceBundle plain = Win::TResourceBundle::FromFile(Path("plain"));
    EXPECT_FALSE(plain.Contains(Win::RES_PATCH_VERIFIER));
    EXPECT_FALSE(plain.Contains(Win::RES_VERSION_INFO));

    // A patch executable as the base: its version goes on, its patch does not.
    nuvtest::WriteFile(Path("patch/b.txt"), "changed");
    // out/patch already carries a patch, parameters, a verifier and a version, so this run shows
    // which of them survive when it serves as the base.
    ASSERT_EQ(Pack(Standard(Path("second")) << "--base" << Path("out/patch")).exitCode, 0);
    const Win::TResourceBundle second = Win::TResourceBundle::FromFile(Path("second"));
    // No --version-info was given, so the base's version must come through byte for byte.
    EXPECT_EQ(second.Read(Win::RES_VERSION_INFO), bundle.Read(Win::RES_VERSION_INFO));
    EXPECT_NE(second.Read(Win::RES_PATCH), bundle.Read(Win::RES_PATCH));
    // The verifier belongs to the old patch, so it is dropped together with it.
    EXPECT_FALSE(second.Contains(Win::RES_PATCH_VERIFIER));
    // The size counts the program part alone. If it grew here, packing on top of a patch would
    // pile the old resources up inside the new file.
    EXPECT_EQ(second.BaseSize(), bundle.BaseSize());
}

TEST_F(PackBuilder, ArchiveOrderAndEncryption)
{
    ASSERT_EQ(Pack(Standard(Path("patch.bin"))).exitCode, 0);
    TVCLUnZip zip;
    // The archive is read straight from the resource bytes, with no temporary file in between.
    zip.SetArchiveBytes(Win::TResourceBundle::FromFile(Path("patch.bin")).Read(Win::RES_PATCH));
    QStringList names;
    for (int i = 0; i < zip.Count(); ++i) {
        names << zip.FullName(i);
        // Asked of each entry, since zip encryption is set per file and one plain entry would not
        // show in the others.
        EXPECT_TRUE(zip.IsEncrypted(i)) << zip.FullName(i).toStdString();
    }
    // Files of a folder first, in name order, then its folders in name order.
    EXPECT_EQ(names, (QStringList{"A.ini", "b.txt", "c.dat", "Upd1.0.0.2\\010.sql", "Upd1.0.0.2\\020.sql",
                                  "Upd1.0.0.2\\a-last.sql", "Upd1.0.0.2\\sub\\z.txt", "Upd1.0.0.3\\x.sql"}));

    // The position depends on the order checked above, so it is looked up by name.
    const int big = zip.IndexOf(QStringLiteral("c.dat"));
    EXPECT_LT(zip.CompressedSize(big), zip.UnCompressedSize(big));  // deflated

    // The runner's password opens it; the package password alone does not
    // (once in 256 a wrong password passes the scheme's one-byte check and
    // fails on the data instead, hence any zip error).
    zip.SetPassword(QStringLiteral("Пароль7"));
    EXPECT_THROW(zip.UnZipToBuffer(QStringLiteral("b.txt")), EZipError);
    // The derived text comes first, then the password itself. For these 7 characters the
    // derivation takes positions 1, 3, 5 and 7 and adds two characters for each, so the whole is 8
    // + 7 = 15 characters.
    zip.SetPassword(DerivePassword(QStringLiteral("Пароль7")) + QStringLiteral("Пароль7"));
    // Names inside the archive use backslashes, also when they are looked up.
    EXPECT_EQ(zip.UnZipToBuffer(QStringLiteral("Upd1.0.0.2\\sub\\z.txt")), QByteArray("z"));
    EXPECT_EQ(zip.UnZipToBuffer(QStringLiteral("c.dat")), QByteArray(5000, 'c'));
    // Goes beyond the two entries read above and tests the archive as a whole under this password.
    EXPECT_TRUE(zip.TestZip());
}

TEST_F(PackBuilder, ParametersInWindows1251AreCarriedUnchanged)
{
    // The same text as in SetUp, now already in the target encoding. The result must not depend on
    // which of the two encodings the author's file has.
    nuvtest::WriteFile(Path("params.ini"), nuvtest::Cp1251(m_params));
    ASSERT_EQ(Pack(Standard(Path("p"))).exitCode, 0);
    EXPECT_EQ(Win::TResourceBundle::FromFile(Path("p")).Read(Win::RES_PATCH_PARAMS), nuvtest::Cp1251(m_params));
    // A UTF-8 byte-order mark is not carried.
    nuvtest::WriteFile(Path("params.ini"), "\xEF\xBB\xBF" + m_params.toUtf8());
    ASSERT_EQ(Pack(Standard(Path("p"))).exitCode, 0);
    // The expected bytes start directly with "[Form]"; a mark left in front would spoil the first
    // section line.
    EXPECT_EQ(Win::TResourceBundle::FromFile(Path("p")).Read(Win::RES_PATCH_PARAMS), nuvtest::Cp1251(m_params));
}

TEST_F(PackBuilder, BadInputWritesNothingAndSaysWhatToFix)
{
    // Stands at the output path in each case below. Finding it unchanged proves that a refused run
    // neither replaced nor truncated it.
    nuvtest::WriteFile(Path("existing"), "untouched");
    const struct {
        QString params;          // empty: keep the good one
        QStringList changeArgs;  // replaces pairs of the standard arguments
        QString expect;          // part of the message
        // Files made here stay for the later cases; the last case overwrites the version.ini of
        // the one before it.
        std::function<void()> prepare;
    } cases[] = {
        {QStringLiteral("[Form]\nFormCaption=Знак ✓\nPackagePassword=x\n"), {}, QStringLiteral("\"✓\" (U+2713) in line 2"), {}},
        {QStringLiteral("[Form]\nFormCaption=x\nPackagePassword=\n"), {}, QStringLiteral("PackagePassword"), {}},
        {QStringLiteral("[Form]\nFormCaption=x\n"), {}, QStringLiteral("PackagePassword"), {}},
        {QStringLiteral("[Other]\nPackagePassword=x\n"), {}, QStringLiteral("[Form]"), {}},
        {QString(), {"--patch", "missing-folder"}, QStringLiteral("does not exist"), {}},
        {QString(), {"--params", "missing.ini"}, QStringLiteral("does not exist"), {}},
        {QString(), {"--verifier", "missing.so"}, QStringLiteral("does not exist"), {}},
        {QString(), {"--base", "missing-nuv"}, QStringLiteral("does not exist"), {}},
        {QString(), {"--patch", "noini"}, QStringLiteral(".ini"),
         [this] { nuvtest::WriteFile(Path("noini/Upd1.0.0.2/settings.ini"), "x"); }},
        {QString(), {"--version-info", "version.ini"}, QStringLiteral("FileVersion"),
         [this] { nuvtest::WriteFile(Path("version.ini"), "[VersionInfo]\nProductName=P\n"); }},
        {QString(), {"--version-info", "version.ini"}, QStringLiteral("FileVersion"),
         [this] { nuvtest::WriteFile(Path("version.ini"), "[VersionInfo]\nFileVersion=1.x\n"); }},
    };
    for (const auto &c : cases) {
        // Rewritten in each round, so that a bad parameter file does not reach the next case.
        nuvtest::WriteFile(Path("params.ini"), (c.params.isEmpty() ? m_params : c.params).toUtf8());
        if (c.prepare)
            c.prepare();
        QStringList args = Standard(Path("existing"));
        // Goes through the changes in pairs; the bound i + 1 keeps the value's index inside the
        // list.
        for (int i = 0; i + 1 < c.changeArgs.size(); i += 2) {
            // "--patch" is found at 2, so element 3 gets the new value. "--verifier", "--base" and
            // "--version-info" are not among the standard arguments: the search gives -1 and the
            // pair is appended.
            const int at = args.indexOf(c.changeArgs.at(i));
            // Values become full paths in the test's folder, so the outcome does not depend on the
            // working directory.
            const QString value = Path(c.changeArgs.at(i + 1));
            if (at >= 0)
                args[at + 1] = value;
            else
                args << c.changeArgs.at(i) << value;
        }
        const Result r = Pack(args);
        EXPECT_EQ(r.exitCode, 1) << c.expect.toStdString();
        EXPECT_TRUE(r.err.contains(c.expect)) << r.err.toStdString();
        EXPECT_EQ(nuvtest::ReadFile(Path("existing")), QByteArray("untouched")) << c.expect.toStdString();
    }

    // Missing options and unknown ones: the usage comes with the message.
    for (const QStringList &args : {QStringList{"--params", Path("params.ini")}, QStringList{"--frobnicate"},
                                    QStringList{"--params", Path("params.ini"), "--patch", Path("patch"), "--output",
                                                Path("existing"), "extra"}}) {
        const Result r = Pack(args);
        EXPECT_EQ(r.exitCode, 1);
        // "--output" serves as the sign that the usage text was printed. The third list has the
        // three standard options, so it is the extra word alone that is refused.
        EXPECT_TRUE(r.err.contains(QStringLiteral("--output"))) << r.err.toStdString();
        EXPECT_EQ(nuvtest::ReadFile(Path("existing")), QByteArray("untouched"));
    }
}

TEST_F(PackBuilder, WhatCannotBeCarriedFaithfullyIsRefused)
{
    nuvtest::WriteFile(Path("existing"), "untouched");
    // Runs a script with the given folder as working directory and tells whether it succeeded. It
    // is needed for a file name that is not valid UTF-8, which a QString path cannot be relied on
    // to express: printf turns octal 351 into the single byte E9.
    const auto shell = [](const QString &script, const QString &folder) {
        QProcess sh;
        sh.setWorkingDirectory(folder);
        sh.start(QStringLiteral("/bin/sh"), {"-c", script});
        sh.waitForFinished(10000);
        return sh.exitCode() == 0;
    };
    // These names are legal on Linux but would change their meaning on Windows: "C:" reads as a
    // drive, a backslash as a folder separator, and names that differ in case alone are one file.
    // The last case has no name problem; it asks for verification while no --verifier is given.
    const struct {
        const char *what;
        // The cases share one patch folder, so each must take its own entry away again. Otherwise
        // the next round could be refused for the previous reason.
        std::function<void()> prepare, undo;
        QString params;  // empty: the good one
        QString expect;  // part of the message
    } cases[] = {
        {"a Windows-1251 file name",
         [&] { ASSERT_TRUE(shell("printf x > \"$(printf '\\351').sql\"", Path("patch/Upd1.0.0.2"))); },
         [&] { shell("rm -f \"$(printf '\\351').sql\"", Path("patch/Upd1.0.0.2")); }, QString(),
         QStringLiteral("Upd1.0.0.2/\\xe9.sql")},
        {"a drive-qualified name", [&] { nuvtest::WriteFile(Path("patch/C:evil.sql"), "x"); },
         [&] { QFile::remove(Path("patch/C:evil.sql")); }, QString(), QStringLiteral("C:evil.sql")},
        {"a backslash in a name", [&] { nuvtest::WriteFile(Path("patch/Upd1.0.0.3/a\\b.sql"), "x"); },
         [&] { QFile::remove(Path("patch/Upd1.0.0.3/a\\b.sql")); }, QString(), QStringLiteral("a\\b.sql")},
        {"case twins", [&] { nuvtest::WriteFile(Path("patch/Upd1.0.0.2/010.SQL"), "x"); },
         [&] { QFile::remove(Path("patch/Upd1.0.0.2/010.SQL")); }, QString(), QStringLiteral("010.SQL")},
        {"folders that differ in case", [&] { nuvtest::WriteFile(Path("patch/UPD1.0.0.3/y.sql"), "y"); },
         [&] { QDir(Path("patch/UPD1.0.0.3")).removeRecursively(); }, QString(), QStringLiteral("UPD1.0.0.3")},
        {"verification without a library", {}, {},
         QStringLiteral("[Form]\nFormCaption=x\nPackagePassword=x\nIsNeedVerify=1\n"), QStringLiteral("IsNeedVerify")},
    };
    for (const auto &c : cases) {
        nuvtest::WriteFile(Path("params.ini"), (c.params.isEmpty() ? m_params : c.params).toUtf8());
        if (c.prepare)
            c.prepare();
        const Result r = Pack(Standard(Path("existing")));
        EXPECT_EQ(r.exitCode, 1) << c.what;
        // The message must show the offending name. The byte E9 appears escaped as \xe9, since it
        // cannot be printed as UTF-8 text.
        EXPECT_TRUE(r.err.contains(c.expect)) << c.what << ": " << r.err.toStdString();
        EXPECT_EQ(nuvtest::ReadFile(Path("existing")), QByteArray("untouched")) << c.what;
        if (c.undo)
            c.undo();
    }
    // The patch folder is good again: it packs.
    nuvtest::WriteFile(Path("params.ini"), m_params.toUtf8());
    // The counterpart to the refusals: with the additions undone the same arguments succeed, so it
    // was the added entries that were refused.
    EXPECT_EQ(Pack(Standard(Path("existing"))).exitCode, 0);
}

TEST_F(PackBuilder, AFolderThatCannotBeReadIsRefused)
{
    nuvtest::WriteFile(Path("existing"), "untouched");
    nuvtest::WriteFile(Path("patch/Upd1.0.0.3/closed/inside.sql"), "x");
    // An empty permission set takes away reading, writing and entering, for the owner too.
    QFile::setPermissions(Path("patch/Upd1.0.0.3/closed"), QFileDevice::Permissions());
    // Permissions do not stop root, and then there is nothing to test. The folder is opened again
    // before the skip, as GTEST_SKIP leaves the function at once.
    if (QDir(Path("patch/Upd1.0.0.3/closed")).isReadable()) {
        QFile::setPermissions(Path("patch/Upd1.0.0.3/closed"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner);
        GTEST_SKIP() << "this user reads every folder (root)";
    }
    const Result r = Pack(Standard(Path("existing")));
    // Restored before the checks, so that the folder can be cleaned up whatever they find.
    QFile::setPermissions(Path("patch/Upd1.0.0.3/closed"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(r.exitCode, 1);
    // The folder has to be named in the error. Passing over it in silence would give a patch that
    // lacks inside.sql.
    EXPECT_TRUE(r.err.contains(QStringLiteral("closed"))) << r.err.toStdString();
    EXPECT_EQ(nuvtest::ReadFile(Path("existing")), QByteArray("untouched"));
}

} // namespace
