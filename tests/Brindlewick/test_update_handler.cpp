// The update handler library binding, with the demo library
// (lib/libdemo_uh.so) and one that lacks HandleEvent: writing it into the
// work folder, loading, binding, the answers, the three load failures and an
// error raised by the library; the connect string's password never reaches
// a message or the library's own log.
#include "Brindlewick/cUpdatePatchHelpers.h"
#include "Platform/Vcl/Forms.h"
#include "Platform/Vcl/SysUtils.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The user name and the closing at sign matter as much as the password: the log expected in
// LoadsOnceAndAnswersEachEvent is what remains of this string without its password part, so a
// change here means changing that text too.
const QString Password = QStringLiteral("Sekret-4711");
const QString ConnectString = QStringLiteral("DEMO/") + Password + QStringLiteral("@");

QString DemoLibrary() { return nuvtest::BinDir() + QStringLiteral("/../lib/libdemo_uh.so"); }
// The folder comes from the environment. With the variable unset the path becomes
// "/libuh_noevent.so", the copy fails, and the "no HandleEvent" case then shows the copy error
// instead of the text it expects.
QString NoEventLibrary() { return qEnvironmentVariable("NUV_TEST_BIN_DIR") + QStringLiteral("/libuh_noevent.so"); }

// A writer that copies a library file into place, as the carried resource
// would be written.
TUpdateHandlerMethodMapper::TLibraryWriter CopyOf(const QString &library)
{
    // The path is captured by value, so the writer stays usable after CopyOf has returned and its
    // argument is gone.
    return [library](const QString &fileName) {
        // QFile::copy never overwrites, so an older file has to go first. When there is none,
        // remove just returns false, which is ignored here.
        QFile::remove(fileName);
        if (!QFile::copy(library, fileName))
            throw Exception(QStringLiteral("cannot copy ") + library);
    };
}

// Settings reach the demo library through environment variables, which belong to the whole
// process. SetUp therefore starts each test with a log path and no answers, and TearDown clears
// all three variables so that nothing leaks into the next test.
class UpdateHandler : public nuvtest::NuvTest {
protected:
    void SetUp() override
    {
        nuvtest::NuvTest::SetUp();
        work = Path(QStringLiteral("work"));
        QDir().mkpath(work);
        log = Path(QStringLiteral("uh.log"));
        qputenv("NUV_DEMO_UH_LOG", log.toUtf8());
        qunsetenv("NUV_DEMO_UH_ANSWERS");
        qunsetenv("NUV_DEMO_UH_FILE");
        Application()->SetConsoleMode(true);
    }
    void TearDown() override
    {
        qunsetenv("NUV_DEMO_UH_LOG");
        qunsetenv("NUV_DEMO_UH_ANSWERS");
        qunsetenv("NUV_DEMO_UH_FILE");
        Application()->SetConsoleMode(false);
        nuvtest::NuvTest::TearDown();
    }

    // Asks and captures what the error dialog wrote (standard error without
    // a display).
    bool AskCapturing(TUpdateHandlerMethodMapper &mapper, TUpdateHandlerEvent event, QString &shown)
    {
        ::testing::internal::CaptureStderr();
        // The answer is kept in a variable because the capture must be ended after the question
        // and before returning. The text replaces what shown held, so after several questions it
        // holds the output of the last one only.
        const bool answer = mapper.Ask(event, ConnectString);
        shown = QString::fromLocal8Bit(::testing::internal::GetCapturedStderr().c_str());
        return answer;
    }

    QString LibraryLog() { return QString::fromUtf8(nuvtest::ReadFile(log)); }

    QString work;
    QString log;
};

TEST_F(UpdateHandler, LoadsOnceAndAnswersEachEvent)
{
    // The number is the event's code and the list behind it is used up in turn, its last entry
    // repeating: event 2 answers true, false, false. Event 1 has no entry and answers true, while
    // "no" for event 5 counts as false.
    qputenv("NUV_DEMO_UH_ANSWERS", "0=true; 2=true,false; 5=no");
    int writes = 0;
    // The writer wraps CopyOf to count its calls. It holds writes by reference, so the counter is
    // declared before the mapper and outlives it.
    TUpdateHandlerMethodMapper mapper(work, [&](const QString &fileName) {
        ++writes;
        CopyOf(DemoLibrary())(fileName);
    });
    EXPECT_EQ(mapper.LibraryPath(), work + QStringLiteral("/uh.dll"));
    // Constructing the mapper only fixes the path; the file is written and loaded at the first
    // question.
    EXPECT_FALSE(mapper.IsLoaded());

    QString shown;
    EXPECT_TRUE(AskCapturing(mapper, TUpdateHandlerEvent::RunRequested, shown));
    EXPECT_TRUE(mapper.IsLoaded());
    EXPECT_TRUE(AskCapturing(mapper, TUpdateHandlerEvent::BeforeFolder, shown));
    EXPECT_FALSE(AskCapturing(mapper, TUpdateHandlerEvent::BeforeFolder, shown));
    EXPECT_FALSE(AskCapturing(mapper, TUpdateHandlerEvent::BeforeFolder, shown));
    EXPECT_TRUE(AskCapturing(mapper, TUpdateHandlerEvent::CopyTaken, shown));
    EXPECT_FALSE(AskCapturing(mapper, TUpdateHandlerEvent::Succeeded, shown));
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
    // Six questions were asked, yet the file was written once: later questions use the library
    // already loaded.
    EXPECT_EQ(writes, 1);

    // The library got the connect string once and every event with flag 0
    // and index -1; its log names the user, never the password.
    EXPECT_EQ(LibraryLog(), QStringLiteral("connect DEMO@\n"
                                           "event 0 0 -1 -> true\n"
                                           "event 2 0 -1 -> true\n"
                                           "event 2 0 -1 -> false\n"
                                           "event 2 0 -1 -> false\n"
                                           "event 1 0 -1 -> true\n"
                                           "event 5 0 -1 -> no\n"));
}

TEST_F(UpdateHandler, AnswersComeFromAFileReadAtEveryEvent)
{
    const QString answers = Path(QStringLiteral("answers.txt"));
    nuvtest::WriteFile(answers, "0=false\n");
    qputenv("NUV_DEMO_UH_FILE", answers.toUtf8());
    TUpdateHandlerMethodMapper mapper(work, CopyOf(DemoLibrary()));
    QString shown;
    EXPECT_FALSE(AskCapturing(mapper, TUpdateHandlerEvent::RunRequested, shown));
    // The same mapper and the same variable stay in use and only the file's content changes, so an
    // answer remembered from the first question would fail the next line.
    nuvtest::WriteFile(answers, "0=true\n");
    EXPECT_TRUE(AskCapturing(mapper, TUpdateHandlerEvent::RunRequested, shown));
}

TEST_F(UpdateHandler, LoadFailuresAnswerFalseWithTheirMessage)
{
    // The leading word and colon belong to the shown dialog text; LoadFailureText itself returns
    // the sentence without them, as MessageTextsBlotTheSecret expects. The reason follows with no
    // break in between.
    const QString notSatisfied = QStringLiteral("Помилка: Встановлена версія програми не задовольняє вимогам модифікації.");
    const QString path = work + QStringLiteral("/uh.dll");
    struct Case {
        const char *name;
        TUpdateHandlerMethodMapper::TLibraryWriter writer;
        QString message;
    };
    // Each writer stops the load one step later or in another way: no file at the path, a file
    // that cannot be loaded, a library that loads but lacks the function, and a writer that
    // throws, whose own message is then shown as the reason.
    const Case cases[] = {
        {"nothing written", [](const QString &) {}, QStringLiteral("Не знайдено файл ") + path},
        {"not a library", [](const QString &f) { nuvtest::WriteFile(f, "MZ this is no shared object"); },
         QStringLiteral("Невдалось завантажити бiблiотеку ") + path},
        {"no HandleEvent", CopyOf(NoEventLibrary()),
         QStringLiteral("Невдалося отримати адресу метода HandleEvent")},
        {"nothing carried", [](const QString &) { throw Exception(QStringLiteral("Resource \"PatchVerifier\" not found")); },
         QStringLiteral("Resource \"PatchVerifier\" not found")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a library left by an earlier case could be found by one that writes
        // nothing, and the result would depend on the order of the cases.
        QFile::remove(path);
        TUpdateHandlerMethodMapper mapper(work, c.writer);
        QString shown;
        EXPECT_FALSE(AskCapturing(mapper, TUpdateHandlerEvent::RunRequested, shown));
        // This holds for the "no HandleEvent" case as well: a library that opens but cannot be
        // bound does not count as loaded.
        EXPECT_FALSE(mapper.IsLoaded());
        EXPECT_EQ(shown, notSatisfied + c.message + QStringLiteral("\n"));
    }
}

TEST_F(UpdateHandler, RaisedErrorIsShownWithoutTheSecret)
{
    // The library quotes the connect string in its error.
    qputenv("NUV_DEMO_UH_ANSWERS", ("2=raise:login " + ConnectString + " refused - password " + Password).toUtf8());
    TUpdateHandlerMethodMapper mapper(work, CopyOf(DemoLibrary()));
    QString shown;
    EXPECT_FALSE(AskCapturing(mapper, TUpdateHandlerEvent::BeforeFolder, shown));
    // The whole connect string turns into one set of asterisks and the password standing alone
    // into another. Blotting the password alone first would leave the user name and the
    // punctuation around the asterisks, which this text does not allow.
    EXPECT_EQ(shown, QStringLiteral("Помилка: Встановлена версія програми не задовольняє вимогам модифікації.\n"
                                    "Валідація викликала неочікувану помилку:\n"
                                    "login *** refused - password ***\n"));
    EXPECT_FALSE(shown.contains(Password));
    EXPECT_FALSE(LibraryLog().contains(Password));
    // Still loaded: the next question is asked again.
    qputenv("NUV_DEMO_UH_ANSWERS", "2=true");
    EXPECT_TRUE(AskCapturing(mapper, TUpdateHandlerEvent::BeforeFolder, shown));
}

TEST_F(UpdateHandler, MessageTextsBlotTheSecret)
{
    EXPECT_EQ(TUpdateHandlerMethodMapper::LoadFailureText(QStringLiteral("bad ") + ConnectString, ConnectString),
              QStringLiteral("Встановлена версія програми не задовольняє вимогам модифікації.bad ***"));
    // The text is built with CR LF, while the captured dialog output in the test above has plain
    // LF. A message that holds no part of the connect string passes through unchanged.
    EXPECT_EQ(TUpdateHandlerMethodMapper::RaisedErrorText(QStringLiteral("x"), ConnectString),
              QStringLiteral("Встановлена версія програми не задовольняє вимогам модифікації.\r\n"
                             "Валідація викликала неочікувану помилку:\r\nx"));
}

} // namespace
