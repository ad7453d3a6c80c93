// The console command registry and the command-line helpers, in process.
#include "SharedCode6/Class/cCMDCommands.h"
#include "Platform/Vcl/SysUtils.h"
#include "tests/support/TestEnv.h"

#include "tests/support/TestText.h"

#include <gtest/gtest.h>

// Readable failures.

namespace {

// Both counters belong to the process and are not reset between tests. Runs are therefore compared
// with a value taken beforehand, while the instance count has to be back at 0 after each run.
int g_probeRuns = 0;
int g_liveInstances = 0;

// The name and description are static, so the registry can read them from the class without making
// an object. An object is needed just for the run, and the constructor and destructor count how
// long it lives.
class TProbeCommand : public TCustomCMDCommand {
public:
    TProbeCommand() { ++g_liveInstances; }
    ~TProbeCommand() override { --g_liveInstances; }
    static QString CommandName() { return QStringLiteral("probe"); }
    static QString Description() { return QStringLiteral("probe"); }
    void Execute() override
    {
        ++g_probeRuns;
        ConsoleWriteLn(QStringLiteral("probe ran"));
    }
};

class TRefusingCommand : public TCustomCMDCommand {
public:
    static QString CommandName() { return QStringLiteral("refusing"); }
    static QString Description() { return QString(); }
    // This answer alone must keep Execute from running; the text in Execute would show up in the
    // captured output otherwise.
    bool CanExecute() override { return false; }
    void Execute() override { ConsoleWriteLn(QStringLiteral("must not run")); }
};

class TThrowingCommand : public TCustomCMDCommand {
public:
    TThrowingCommand() { ++g_liveInstances; }
    ~TThrowingCommand() override { --g_liveInstances; }
    static QString CommandName() { return QStringLiteral("throwing"); }
    static QString Description() { return QString(); }
    // The error leaves Execute with the object still alive, so the count tells whether the caller
    // frees it on that path too.
    void Execute() override { throw Exception(QStringLiteral("boom")); }
};

// Each number makes a class of its own: 1 and 2 are called "named1" and "named2", 3 is called
// "alpha".
template <int N>
class TNamed : public TCustomCMDCommand {
public:
    static QString CommandName() { return N == 3 ? QStringLiteral("alpha") : QStringLiteral("named%1").arg(N); }
    static QString Description() { return QStringLiteral("v%1").arg(N); }
    void Execute() override {}
};

// Runs while the program's static objects are being set up, before main, so registering has to
// work that early. The commands are thereby known to every test here, whichever runs first.
const bool registered = [] {
    RegisterCommand(ClassOf<TProbeCommand>());
    RegisterCommand(ClassOf<TRefusingCommand>());
    RegisterCommand(ClassOf<TThrowingCommand>());
    return true;
}();

class CmdRegistryTest : public nuvtest::NuvTest {
protected:
    void TearDown() override
    {
        // The parameters are global, so a line left behind would be seen by the next test.
        ResetCommandLineParams();
        nuvtest::NuvTest::TearDown();
    }
    static void Params(QStringList rest)
    {
        // Parameter 0 is the program itself; what a test passes therefore starts at 1, as on a
        // real command line.
        rest.prepend(QStringLiteral("/opt/x/nuv"));
        SetCommandLineParams(rest);
    }
    // The work must not throw: the capture would stay open then. The test of the throwing command
    // captures by hand for that reason.
    static QString Captured(const std::function<void()> &work)
    {
        testing::internal::CaptureStdout();
        work();
        return QString::fromUtf8(testing::internal::GetCapturedStdout());
    }
};

// The cases fill these fields by position, so a new field or another order means changing each
// row.
struct LineCase {
    QStringList params;     // after parameter 0
    bool switchParam1;      // IsSwitchParam(1)
    bool helpRequested;     // IsCommandRequested(index of help)
    bool probeRequested;
    bool fast;              // HasKeyParam("fast")
};

TEST_F(CmdRegistryTest, CommandLineCases)
{
    // A command counts in the first place only, behind '-' or '/', and in its exact spelling:
    // "-HELP", "--help" and "-help " with a blank are switches but not help. A key such as fast
    // may stand in any place, as in {"x", "y", "-fast"}, yet needs the dash or slash and the exact
    // case too.
    const QList<LineCase> cases = {
        {{"-help"}, true, true, false, false},
        {{"/help"}, true, true, false, false},
        {{"-help", "extract", "x"}, true, true, false, false},
        {{"-HELP"}, true, false, false, false},
        {{"--help"}, true, false, false, false},
        {{"help"}, false, false, false, false},
        {{"-help "}, true, false, false, false},
        {{"x", "-help"}, false, false, false, false},
        {{"/fast", "-probe"}, true, false, false, true},
        {{"-probe", "fast"}, true, false, true, false},
        {{"-probe", "-FAST", "/keeplistener"}, true, false, true, false},
        {{"x", "y", "-fast"}, false, false, false, true},
        {{"-"}, true, false, false, false},
        {{""}, false, false, false, false},
        {{}, false, false, false, false},
    };
    const int help = CMDCommandsList()->IndexOfName(QStringLiteral("help"));
    const int probe = CMDCommandsList()->IndexOfName(QStringLiteral("probe"));
    // The indexes are used in every case below, so the test stops if one is wrong. Help is at 0
    // although this program registered its own commands before main.
    ASSERT_EQ(help, 0);
    ASSERT_GT(probe, 0);
    for (const LineCase &c : cases) {
        Params(c.params);
        const std::string label = c.params.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(IsSwitchParam(1), c.switchParam1) << label;
        EXPECT_EQ(IsCommandRequested(help), c.helpRequested) << label;
        EXPECT_EQ(IsCommandRequested(probe), c.probeRequested) << label;
        EXPECT_EQ(HasKeyParam(QStringLiteral("fast")), c.fast) << label;
    }
}

TEST_F(CmdRegistryTest, ParametersBeyondTheCountAreEmpty)
{
    Params({"-probe"});
    // The program name is not counted: "-probe" alone makes 1.
    EXPECT_EQ(ParamCount(), 1);
    EXPECT_EQ(ParamStr(2), QString());
    EXPECT_FALSE(IsSwitchParam(2));
    // The index is outside the line and the name is empty; even so, nothing may match.
    EXPECT_FALSE(IsKeyParam(-1, QString()));
}

TEST_F(CmdRegistryTest, HelpComesFirstAndRegisteringAgainReplacesInPlace)
{
    TCMDCommandsList *list = CMDCommandsList();
    EXPECT_EQ(list->Items(0), ClassOf<TCMDHelpCommand>());

    // The order 1, 3, 2 is deliberately not alphabetical, so a list that sorted itself would fail
    // below. The classes stay registered after this test, because the list lives as long as the
    // program.
    RegisterCommand(ClassOf<TNamed<1>>());
    RegisterCommand(ClassOf<TNamed<3>>());  // "alpha"
    RegisterCommand(ClassOf<TNamed<2>>());
    // Taken after the three classes are in, so the comparison below sees just the effect of the
    // replacement.
    const int count = list->Count();
    const int alpha = list->IndexOfName(QStringLiteral("alpha"));
    ASSERT_GE(alpha, 0);

    // A different class under the same name takes the old one's place.
    class TOtherAlpha : public TCustomCMDCommand {
    public:
        static QString CommandName() { return QStringLiteral("alpha"); }
        static QString Description() { return QStringLiteral("other"); }
        void Execute() override {}
    };
    RegisterCommand(ClassOf<TOtherAlpha>());
    EXPECT_EQ(list->Count(), count);
    EXPECT_EQ(list->IndexOfName(QStringLiteral("alpha")), alpha);
    EXPECT_EQ(list->Items(alpha), ClassOf<TOtherAlpha>());
    EXPECT_EQ(list->Items(alpha)->Description(), QStringLiteral("other"));
    // The neighbour registered after "alpha" still follows it: replacing moved nothing.
    EXPECT_EQ(list->IndexOfName(QStringLiteral("named2")), alpha + 1);

    // Names compare exactly: "Alpha" is another command.
    EXPECT_EQ(list->IndexOfName(QStringLiteral("Alpha")), -1);
}

TEST_F(CmdRegistryTest, ASecondListIsAProgrammingError)
{
    // Makes sure the one permitted list exists, also when this test runs alone; without it the
    // next one might be the first.
    CMDCommandsList();
    try {
        TCMDCommandsList second;
        FAIL() << "a second registry was made";
    } catch (const EAssertionFailed &e) {
        // The comparison ends before the line number, so that edits in the source do not break it.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Single using only (cCMDCommands.cpp, line ")))
            << e.Message().toStdString();
    }
}

TEST_F(CmdRegistryTest, RunCommandLineRunsTheNamedCommandAfterTheHeaderPlace)
{
    Params({"/probe", "arg"});
    // Other tests may have run the command already, so only the growth by one is checked.
    const int before = g_probeRuns;
    bool ran = false;
    const QString out = Captured([&] { ran = RunCommandLine(); });
    EXPECT_TRUE(ran);
    EXPECT_EQ(g_probeRuns, before + 1);
    // The object made for this run is freed before RunCommandLine returns.
    EXPECT_EQ(g_liveInstances, 0);
    // No version resource in a test program: no header lines, but the empty
    // line after their place.
    EXPECT_EQ(out, QStringLiteral("\nprobe ran\n"));
}

TEST_F(CmdRegistryTest, NothingRunsAndNothingIsPrintedWithoutACommand)
{
    // In turn: wrong case, no dash, not in first place, unknown name, and no parameter at all.
    for (const QStringList &p : {QStringList{"-PROBE"}, QStringList{"probe"}, QStringList{"x", "-probe"},
                                 QStringList{"-unknown"}, QStringList{}}) {
        Params(p);
        const int before = g_probeRuns;
        // Starts as true, so that the false below can come from RunCommandLine alone.
        bool ran = true;
        const QString out = Captured([&] { ran = RunCommandLine(); });
        EXPECT_FALSE(ran) << p.join(' ').toStdString();
        // Not even the empty line of the header place is printed when no command was found.
        EXPECT_EQ(out, QString());
        EXPECT_EQ(g_probeRuns, before);
    }
}

TEST_F(CmdRegistryTest, ACommandThatCannotRunIsReported)
{
    Params({"-refusing"});
    const QString out = Captured([] { RunCommandLine(); });
    // The empty line still comes first, since the command was found; the message then stands in
    // for its output.
    EXPECT_EQ(out, QStringLiteral("\nКоманда не була виконана\n"));
}

TEST_F(CmdRegistryTest, AnErrorOfACommandPassesOnAfterTheInstanceIsFreed)
{
    Params({"-throwing"});
    testing::internal::CaptureStdout();
    EXPECT_THROW(RunCommandLine(), Exception);
    // Ends the capture and drops the text. EXPECT_THROW has caught the error by now, so this line
    // is reached.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_liveInstances, 0);
}

TEST_F(CmdRegistryTest, ConsoleLinesReplaceTheUkrainianI)
{
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("Інформація"), QStringLiteral("Iнформацiя\n")},
        {QStringLiteral("ІІ іі Її"), QStringLiteral("II ii Її\n")},
        {QStringLiteral("Для завершення натисніть [Enter]"), QStringLiteral("Для завершення натиснiть [Enter]\n")},
        {QString(), QStringLiteral("\n")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Captured([&] { ConsoleWriteLn(c.in); }), c.out) << c.in.toStdString();
}

TEST_F(CmdRegistryTest, UsageLineIsInAsciiCapitals)
{
    // The folder is dropped and the extension kept: /opt/Оновлення/patch-1.exe gives PATCH-1.EXE.
    SetCommandLineParams({QStringLiteral("/opt/Оновлення/patch-1.exe"), QStringLiteral("-help")});
    EXPECT_EQ(CommandUsageLine(QStringLiteral("COMMAND")), QStringLiteral("PATCH-1.EXE -COMMAND [-PARAMS]"));
    SetCommandLineParams({QStringLiteral("/x/нова.exe")});
    // Only a-z are raised.
    EXPECT_EQ(CommandUsageLine(QStringLiteral("extract")), QStringLiteral("нова.EXE -EXTRACT [-PARAMS]"));
    // The whole range a..z, and nothing beside it ('`' and '{' sit right
    // before 'a' and after 'z').
    SetCommandLineParams({QStringLiteral("/x/abcdefghijklmnopqrstuvwxyz`{@[.exe")});
    EXPECT_EQ(CommandUsageLine(QStringLiteral("zap")), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ`{@[.EXE -ZAP [-PARAMS]"));
}

TEST_F(CmdRegistryTest, VersionResourceParsing)
{
    TFileVersionInfo info;
    ASSERT_TRUE(ParseFileVersionInfo(
        "FileVersion=1.2.3.4\nProductName=Продукт\nCompanyName=Veltro\nFileDescription=Опис\n", info));
    // Major is the first and Build the last of the four numbers in 1.2.3.4.
    EXPECT_EQ(info.Major, 1);
    EXPECT_EQ(info.Build, 4);
    EXPECT_EQ(info.ProductName, QStringLiteral("Продукт"));
    EXPECT_EQ(info.CompanyName, QStringLiteral("Veltro"));
    // The version line is required: a product name alone is refused.
    EXPECT_FALSE(ParseFileVersionInfo("ProductName=x\n", info));
}

} // namespace
