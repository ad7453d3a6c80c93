// nuv-pack --zip: report archives and LOB packages made from folders.
#include "Platform/Zip/VCLUnZip.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Runs the built nuv-pack as a child process on folders made for the test, and judges it by exit
// code, standard error and the files it leaves. Each test writes its input first and then hands
// the arguments to Pack. The good archive is read back through TVCLUnZip, so names and contents
// are checked apart from the tool that wrote them.
class PackZip : public nuvtest::NuvTest {
protected:
    struct Result {
        int exitCode = -1;
        QString err;
    };
    Result Pack(const QStringList &args)
    {
        QProcess p;
        p.start(nuvtest::BinDir() + QStringLiteral("/nuv-pack"), args);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning Result cannot do.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    }
};

TEST_F(PackZip, ZipsTheFolderPlainWithRelativePaths)
{
    nuvtest::WriteFile(Path("rpt/Info.txt"), "[R1]\r\n");
    nuvtest::WriteFile(Path("rpt/R1/Main.txt"), "DFM_ID=R1\r\n");
    nuvtest::WriteFile(Path("rpt/R1/Pipelines/S1_P1/SQL_TEXT.txt"), QByteArray(3000, 's'));
    // Written after Main.txt but expected before it, so the order of creation cannot pass for name
    // order.
    nuvtest::WriteFile(Path("rpt/R1/DFM.txt"), "object");
    const Result r = Pack({"--zip", Path("rpt"), "--output", Path("out.rbz")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    TVCLUnZip zip;
    zip.SetZipName(Path("out.rbz"));
    zip.ReadZip();
    QStringList names;
    for (int i = 0; i < zip.Count(); ++i) {
        names << zip.FullName(i);
        EXPECT_FALSE(zip.IsEncrypted(i)) << zip.FullName(i).toStdString();
    }
    // The files of a folder before its subfolders, each in name order.
    EXPECT_EQ(names, (QStringList{"Info.txt", "R1\\DFM.txt", "R1\\Main.txt", "R1\\Pipelines\\S1_P1\\SQL_TEXT.txt"}));
    EXPECT_EQ(zip.UnZipToBuffer(QStringLiteral("R1\\Pipelines\\S1_P1\\SQL_TEXT.txt")), QByteArray(3000, 's'));
    EXPECT_TRUE(zip.TestZip());
}

TEST_F(PackZip, RefusesWhatItCannotZipAndKeepsTheOldOutput)
{
    nuvtest::WriteFile(Path("old.bfb"), "old");
    nuvtest::WriteFile(Path("lobs/lobs.xml"), "<lobs/>");
    // The link leads to a file in the same folder, so it is refused for being a link and not for a
    // missing target.
    ASSERT_TRUE(QFile::link(Path("lobs/lobs.xml"), Path("lobs/link.vbv")));
    nuvtest::WriteFile(Path("params.ini"), "[Form]\r\n");
    // A subfolder alone does not count as content.
    ASSERT_TRUE(QDir().mkpath(Path("empty/sub")));
    // The lobs folder holds the link in each of these runs, yet the last three expect their own
    // message about the arguments.
    const struct {
        QStringList args;
        const char *says;
    } cases[] = {
        {{"--zip", Path("lobs"), "--output", Path("old.bfb")}, "symbolic link"},
        {{"--zip", Path("missing"), "--output", Path("old.bfb")}, "does not exist"},
        {{"--zip", Path("empty"), "--output", Path("old.bfb")}, "holds no files"},
        {{"--zip", Path("lobs")}, "--output is required"},
        {{"--zip", Path("lobs"), "--output", Path("old.bfb"), "--params", Path("params.ini")}, "--zip does not go with --params"},
        {{"--zip", Path("lobs"), "--output", Path("lobs")}, "is a folder"},
    };
    for (const auto &c : cases) {
        const Result r = Pack(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.says;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_EQ(nuvtest::ReadFile(Path("old.bfb")), QByteArray("old")) << c.says;
    }
    // A good run replaces the old output.
    QFile::remove(Path("lobs/link.vbv"));
    // The same arguments as the first case: the link was all that stood in the way.
    ASSERT_EQ(Pack({"--zip", Path("lobs"), "--output", Path("old.bfb")}).exitCode, 0);
    EXPECT_TRUE(nuvtest::ReadFile(Path("old.bfb")).startsWith("PK"));
}

} // namespace
