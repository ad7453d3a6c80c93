// The listener control: the utility's command line and how its exit code is
// read.
#include "Brindlewick/cListenerControl.h"
#include "tests/Brindlewick/SessionTools.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// A recording tool named lsnrctl takes the place of the real utility, so the tests can choose its
// exit code and read back how it was called.
class ListenerControl : public nuvtest::NuvTest {};

TEST_F(ListenerControl, RunsTheUtilityOnItsDefaultListenerAndReadsItsExitCode)
{
    sessiontest::RecordingTool tool(Dir(), QStringLiteral("lsnrctl"));
    EXPECT_TRUE(TcListenerControl::StopListener(QString()));
    EXPECT_TRUE(TcListenerControl::StartListener(QString()));
    // The same two calls now have to return false, and the four log entries show that the utility
    // was still started each time.
    tool.SetExitCode(1);
    EXPECT_FALSE(TcListenerControl::StopListener(QString()));
    EXPECT_FALSE(TcListenerControl::StartListener(QString()));
    // An empty name leaves the verb as the only argument.
    EXPECT_EQ(tool.Log(), (QStringList{QStringLiteral("lsnrctl[stop]"), QStringLiteral("lsnrctl[start]"),
                                       QStringLiteral("lsnrctl[stop]"), QStringLiteral("lsnrctl[start]")}));
}

TEST_F(ListenerControl, NamedListenerIsOneArgument)
{
    sessiontest::RecordingTool tool(Dir(), QStringLiteral("lsnrctl"));
    EXPECT_TRUE(TcListenerControl::StopListener(QStringLiteral("LISTENER")));
    // Each argument has its own brackets, so a verb and name joined into one argument would not
    // match.
    EXPECT_EQ(tool.Log(), QStringList{QStringLiteral("lsnrctl[stop][LISTENER]")});
}

TEST_F(ListenerControl, MissingUtilityIsAFailure)
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", Path("empty").toUtf8());
    EXPECT_FALSE(TcListenerControl::StopListener(QString()));
    EXPECT_FALSE(TcListenerControl::StartListener(QString()));
    // The environment belongs to the whole process, so later tests need the old PATH back.
    qputenv("PATH", path);
}

} // namespace
