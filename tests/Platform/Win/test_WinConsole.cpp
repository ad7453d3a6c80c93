/*
 * Checks that console text is UTF-8 in both directions, even under the plain C locale, and that
 * one line can be read from standard input. The conversions run in this process, while reading
 * runs in the helper program, whose input the test can feed and close. The helper prints the line
 * in brackets and adds "eof" when the read reports failure.
 */
#include "Platform/Win/WinConsole.h"

#include "tests/Platform/Win/WinTestPaths.h"
#include "tests/support/TestEnv.h"

#include <QProcess>

using namespace Win;

namespace {

class WinConsoleTest : public nuvtest::NuvTest {
protected:
    void TearDown() override
    {
        // The variable belongs to the whole process, so it is removed here, where it also happens
        // after a failed check.
        qunsetenv("LC_ALL");
        NuvTest::TearDown();
    }
};

TEST_F(WinConsoleTest, AsciiLocaleStillWritesUtf8)
{
    qputenv("LC_ALL", "C");
    EXPECT_EQ(ConsoleCodeSet(), QStringLiteral("UTF-8"));
    EXPECT_EQ(ToConsoleBytes(QStringLiteral("Версія")), QStringLiteral("Версія").toUtf8());
    // The bytes D0 86 decode to U+0406: 0x10 shifted left by six gives 0x400, plus 0x06.
    EXPECT_EQ(FromConsoleBytes("\xd0\x86"), QStringLiteral("І"));
}

TEST_F(WinConsoleTest, LineIsReadFromStandardInputInTheConsoleCodeSet)
{
    QProcess child;
    child.start(WinTestBinary(QStringLiteral("helper_win")), {QStringLiteral("readline")});
    ASSERT_TRUE(child.waitForStarted());
    // The CR LF ending must be stripped whole, and "rest" must stay out of the first line.
    child.write(QStringLiteral("так\r\nrest\n").toUtf8());
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()), QStringLiteral("[так]\n"));

    QProcess empty;
    empty.start(WinTestBinary(QStringLiteral("helper_win")), {QStringLiteral("readline")});
    ASSERT_TRUE(empty.waitForStarted());
    // Closing without writing gives the child an immediate end of input; with the channel open it
    // would wait for a line.
    empty.closeWriteChannel();
    ASSERT_TRUE(empty.waitForFinished());
    EXPECT_EQ(empty.readAllStandardOutput(), "[]eof\n");
}

} // namespace
