/*
 * Starts the helper program in its different modes and checks what the process classes report:
 * exit codes, captured output, start errors, waiting in slices, working folder, program lookup and
 * command line splitting. Tests that need a child to be still running use its waitfile mode: the
 * child prints one text, blocks until a file named "go" appears, then prints the second. The test
 * thus decides when the child may end, without relying on timing.
 */
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinProcess.h"

#include "tests/Platform/Win/WinTestPaths.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>

using namespace Win;

namespace {

// Quoted because the folder may contain spaces, which would otherwise split the path into several
// arguments.
QString helper() { return QuoteArgument(WinTestBinary(QStringLiteral("helper_win"))); }

// Capture has to be asked for; with default options the output is discarded.
TProcessOptions captured()
{
    TProcessOptions o;
    o.output = TProcessOutput::Capture;
    return o;
}

using WinProcessTest = nuvtest::NuvTest;

class ExitCodeTest : public WinProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExitCodeTest, ExitCodeIsPassedOn)
{
    const TRunResult r = RunProgram(helper() + QStringLiteral(" exit %1").arg(GetParam()));
    ASSERT_TRUE(r.started) << r.errorText.toStdString();
    EXPECT_EQ(r.exitCode, GetParam());
}

// 255 is the largest exit status a Unix child can hand to its parent.
INSTANTIATE_TEST_SUITE_P(Codes, ExitCodeTest, ::testing::Values(0, 1, 3, 255));

TEST_F(WinProcessTest, CapturedOutputKeepsTheOrderOfBothStreams)
{
    // The helper sends words starting with "o" to standard output and the others to standard
    // error, flushing each. The sequence survives only if both streams are collected together. The
    // quoted "e 2" must arrive as one word.
    const TRunResult r = RunProgram(helper() + QStringLiteral(" print o1 e1 o2 \"e 2\" o3"), captured());
    ASSERT_TRUE(r.started) << r.errorText.toStdString();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "o1\ne1\no2\ne 2\no3\n");
}

TEST_F(WinProcessTest, DiscardedOutputDoesNotReachUs)
{
    const TRunResult r = RunProgram(helper() + QStringLiteral(" print o1 e1"));
    ASSERT_TRUE(r.started) << r.errorText.toStdString();
    EXPECT_TRUE(r.output.isEmpty());
}

TEST_F(WinProcessTest, ChildStandardInputIsClosed)
{
    const TRunResult r = RunProgram(helper() + QStringLiteral(" stdin"), captured());
    ASSERT_TRUE(r.started) << r.errorText.toStdString();
    // The helper reads until end of input, so an inherited open input could block it for good.
    EXPECT_EQ(r.output, "0\n");
}

TEST_F(WinProcessTest, CouldNotStartIsNotAnExitCode)
{
    // A name not found on the path, a path with no file behind it, and an empty command.
    for (const QString &command : {QStringLiteral("no-such-program-xyz arg"), Path("missing/prog"), QString()}) {
        SCOPED_TRACE(command.toStdString());
        TWinProcess p;
        EXPECT_FALSE(p.Start(command));
        EXPECT_FALSE(p.ErrorText().isEmpty());
        // -1 lies outside 0 to 255, so it cannot be mistaken for a real exit code.
        EXPECT_EQ(p.ExitCode(), -1);
        // True means there is nothing to wait for; a loop that waits for the end would otherwise
        // spin forever after a failed start.
        EXPECT_TRUE(p.WaitSlice(10));
    }
    TWinProcess p;
    EXPECT_FALSE(p.Start(QStringLiteral("no-such-program-xyz")));
    EXPECT_TRUE(p.ErrorText().contains(QStringLiteral("No such file or directory"))) << p.ErrorText().toStdString();

    // A file that is not executable.
    nuvtest::WriteFile(Path("plain.txt"), "text");
    TWinProcess q;
    EXPECT_FALSE(q.Start(QuoteArgument(Path("plain.txt"))));
    EXPECT_TRUE(q.ErrorText().contains(QStringLiteral("Permission denied"))) << q.ErrorText().toStdString();

    const TRunResult r = RunProgram(QStringLiteral("no-such-program-xyz"));
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.errorText.isEmpty());
}

TEST_F(WinProcessTest, WaitsInSlicesAndHandsOutChunksAsTheyCome)
{
    const QString go = Path("go");
    QList<QByteArray> chunks;
    TProcessOptions o = captured();
    // The callback keeps a reference to chunks, which is declared before the process and so
    // outlives it.
    o.onOutput = [&](const QByteArray &chunk) { chunks << chunk; };
    TWinProcess p;
    ASSERT_TRUE(p.Start(helper() + QStringLiteral(" waitfile %1 first second").arg(QuoteArgument(go)), o));
    // The child cannot end before "go" exists: every slice sees it running.
    int slices = 0;
    // The cap ends the loop after about 20 seconds (1000 slices of 20 ms) if no output ever comes.
    while (chunks.isEmpty() && slices < 1000) {
        EXPECT_FALSE(p.WaitSlice(20));
        ++slices;
    }
    ASSERT_EQ(chunks, QList<QByteArray>{"first\n"});
    EXPECT_TRUE(p.IsRunning());
    nuvtest::WriteFile(go, "");
    p.WaitForEnd();
    EXPECT_EQ(p.ExitCode(), 0);
    EXPECT_EQ(chunks.join(), "first\nsecond\n");
    // Chunks handed to the callback are not stored a second time for ReadOutput.
    EXPECT_TRUE(p.ReadOutput().isEmpty());
}

TEST_F(WinProcessTest, RunProgramReportsEachSlice)
{
    const QString go = Path("go");
    QList<int> seen;
    // Slices are 10 ms long and counted from 1. The callback of the third one creates the file, so
    // the child cannot end earlier, and RunProgram returns only because the callback runs while it
    // waits.
    const TRunResult r = RunProgram(helper() + QStringLiteral(" waitfile %1 a b").arg(QuoteArgument(go)), captured(),
                                    10, [&](int slice) {
                                        seen << slice;
                                        if (slice == 3)
                                            nuvtest::WriteFile(go, "");
                                    });
    ASSERT_TRUE(r.started) << r.errorText.toStdString();
    ASSERT_GE(seen.size(), 3);
    // More slices may follow while the child notices the file and exits, so only the first three
    // are compared.
    EXPECT_EQ(seen.mid(0, 3), (QList<int>{1, 2, 3}));
    EXPECT_EQ(r.output, "a\nb\n");
}

TEST_F(WinProcessTest, PolledOutputWithoutCallback)
{
    const QString go = Path("go");
    TWinProcess p;
    ASSERT_TRUE(p.Start(helper() + QStringLiteral(" waitfile %1 one two").arg(QuoteArgument(go)), captured()));
    QByteArray got;
    for (int i = 0; i < 1000 && got.isEmpty(); ++i) {
        p.WaitSlice(20);
        // Reading takes the bytes away: after "one" has been fetched here, the last read returns
        // just "two".
        got = p.ReadOutput();
    }
    EXPECT_EQ(got, "one\n");
    nuvtest::WriteFile(go, "");
    p.WaitForEnd();
    EXPECT_EQ(p.ReadOutput(), "two\n");
}

TEST_F(WinProcessTest, WorkingFolderIsResolved)
{
    ASSERT_TRUE(ForceDirectories(Path("Work Dir")));
    TProcessOptions o = captured();
    o.workingDirectory = Path("WORK DIR");
    const TRunResult r = RunProgram(helper() + QStringLiteral(" pwd"), o);
    ASSERT_TRUE(r.started) << r.errorText.toStdString();
    // The child reports its folder with symbolic links resolved, so the expected path is made
    // canonical as well.
    EXPECT_EQ(QString::fromUtf8(r.output).trimmed(), QDir(Path("Work Dir")).canonicalPath());

    o.workingDirectory = Path("nowhere");
    // A missing working folder prevents the start; the program does not run in some other folder
    // instead.
    EXPECT_FALSE(RunProgram(helper() + QStringLiteral(" pwd"), o).started);
}

TEST_F(WinProcessTest, ProgramIsFoundOnPathAlsoUnderItsExeName)
{
    const QByteArray oldPath = qgetenv("PATH");
    ASSERT_TRUE(ForceDirectories(Path("bin")));
    // QFile::copy also copies the permissions, so the new file can be executed.
    ASSERT_TRUE(QFile::copy(WinTestBinary(QStringLiteral("helper_win")), Path("bin/tool")));
    // Put in front so that this copy wins over another program called tool, while the old folders
    // stay reachable.
    qputenv("PATH", QFile::encodeName(Path("bin")) + ':' + oldPath);
    EXPECT_EQ(FindProgram(QStringLiteral("tool")), Path("bin/tool"));
    // No tool.exe exists, so the lookup has to try the name without its extension.
    EXPECT_EQ(FindProgram(QStringLiteral("tool.exe")), Path("bin/tool"));
    EXPECT_EQ(RunProgram(QStringLiteral("tool.exe exit 7")).exitCode, 7);
    qputenv("PATH", oldPath);
}

TEST_F(WinProcessTest, KilledChildReportsTheSignal)
{
    const TRunResult r = RunProgram(helper() + QStringLiteral(" crash"));
    ASSERT_TRUE(r.started) << r.errorText.toStdString();
    // A signal is reported in the shell's way, as 128 plus its number: 134 for SIGABRT.
    EXPECT_EQ(r.exitCode, 128 + 6);  // SIGABRT
}

TEST(WinCommandLine, SplitsLikeAShell)
{
    EXPECT_EQ(SplitCommandLine(QStringLiteral("net start OracleServiceXE")),
              (QStringList{QStringLiteral("net"), QStringLiteral("start"), QStringLiteral("OracleServiceXE")}));
    // Quotes group text without ending the argument: the @ and the quoted path after it become one
    // argument, and its space is kept.
    EXPECT_EQ(SplitCommandLine(QStringLiteral("sqlplus.exe \"/nolog\" @\"/a b/c.sql\"")),
              (QStringList{QStringLiteral("sqlplus.exe"), QStringLiteral("/nolog"), QStringLiteral("@/a b/c.sql")}));
    const QString word = QStringLiteral("say \"hi\"");
    // Quoting and splitting must undo each other, even for a word that contains quotes and a
    // space.
    EXPECT_EQ(SplitCommandLine(QuoteArgument(word)), QStringList{word});
}

} // namespace
