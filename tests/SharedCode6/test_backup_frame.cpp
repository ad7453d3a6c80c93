// The backup and restore frame against a stand-in instance: stopping and
// starting the service, the own session with its bounded questions, the
// restart after ORA-01033, the cancel in the zip progress event and the
// summary of a bad archive.
#include "SharedCode6/Class/cBackupRestoreNew.h"

#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Class/cDBInformation.h"
#include "tests/SharedCode6/BackupTools.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"

namespace {

// The frame with the stages of a simple operation: one stage, its percent
// passed through; the archive test raises the zip progress event once.
class Frame : public TcBaseBackupRestore {
public:
    using TcBaseBackupRestore::TcBaseBackupRestore;
    bool AcceptArchiveName(const QString &) override { return true; }
    // The made-up names let a test see that an index was turned into a name: index 2 gives
    // "entry2".
    void GetArchiveEntryName(int index, QString &name) override { name = QStringLiteral("entry%1").arg(index); }
    void UseInventory(const QString &dbName)
    {
        // Fixed values replace a query of the instance, so no logon is needed here. The map holds
        // one entry because the inventory refuses an empty one. The name matters most: "XE" leads
        // to the service OracleServiceXE.
        m_dbInfo = std::make_unique<TcStaticDBInformation>(m_params.get(), dbName, QStringLiteral("/h"),
                                                           QStringLiteral("10.2.0.1.0"), QStringLiteral("host"),
                                                           true, QStringList{QStringLiteral("A.DBF=/d,0")});
    }
    int cancels = 0;
    // Only handed to OnZipProgress as the archive at work; no test here gives it a file.
    TVCLZip zip;

protected:
    // Passing the percent through unchanged lets a test compare what reaches the progress window
    // with what the event was given.
    int StageTotalPercent(int, int p) override { return p; }
    int StageDetailPercent(int, int p) override { return p; }
    // Counts the requests to stop instead of touching an archive.
    void CancelZip() override { ++cancels; }
    bool TestArchive() override
    {
        // When the user has cancelled, this call leaves by an exception, so the success below is
        // reached only if the event let the work go on.
        OnZipProgress(zip, 10);
        return true;
    }
};

class BackupFrame : public backuptest::BackupTest {
protected:
    void SetUp() override
    {
        // The base makes params, progress and connection, which the frame takes in its
        // constructor. If that fails, the set-up must end here, before null pointers are passed
        // on.
        ASSERT_NO_FATAL_FAILURE(BackupTest::SetUp());
        // The frame shares these objects with the fixture, so a test can change an answer or the
        // cancel switch later and read the recorded messages.
        frame = std::make_unique<Frame>(progress, connection, params, std::make_shared<TNullStartupRequestControler>());
        frame->UseInventory(QStringLiteral("XE"));
    }
    bool Running()
    {
        // Asks the instance through sqlplus and not through the frame, so the frame's own view of
        // the service cannot hide a wrong result.
        return nuvtest::RunXeSql(xe, QStringLiteral("select 1 from dual")).ExitCode == 0;
    }

    std::unique_ptr<Frame> frame;
};

TEST_F(BackupFrame, StopAndStartTheService)
{
    QString name;
    frame->GetServiceName(name);
    EXPECT_EQ(name, QStringLiteral("OracleServiceXE"));

    EXPECT_TRUE(frame->StopServer());
    EXPECT_FALSE(Running());
    // Already stopped: nothing to do.
    EXPECT_TRUE(frame->StopServer());
    // Covers both stops: neither the real one nor the repeated one shows an error message.
    EXPECT_TRUE(params->aborts.isEmpty());

    EXPECT_TRUE(frame->StartServer());
    EXPECT_TRUE(Running());
    // Comparing the whole list also proves that the two stops before it logged nothing.
    EXPECT_EQ(params->log, QStringList{QStringLiteral("Запуск серверу БД виконано успішно")});
    // Already running: still a success.
    EXPECT_TRUE(frame->StartServer());
    // The log keeps growing within a test: one line from the first start and one from the repeated
    // start make 2.
    EXPECT_EQ(params->log.size(), 2);
}

TEST_F(BackupFrame, UnknownServiceIsRefusedSilently)
{
    frame->UseInventory(QStringLiteral("NOSUCH"));
    // The return value is the only sign of this failure, as the checks below find neither a
    // message nor a log line.
    EXPECT_FALSE(frame->StartServer());
    EXPECT_TRUE(frame->StopServer()); // nothing running that could be stopped
    EXPECT_TRUE(params->aborts.isEmpty());
    EXPECT_TRUE(params->log.isEmpty());
}

TEST_F(BackupFrame, WrongPasswordAsksAgainUntilTheUserGivesUp)
{
    connection->password = QStringLiteral("wrong");
    // A new frame is made after the password is changed, so that no session of the one from SetUp
    // plays a part.
    frame = std::make_unique<Frame>(progress, connection, params, std::make_shared<TNullStartupRequestControler>());
    int answers = 0;
    // The first logon uses "wrong" and fails without a question. Answers 1 and 2 give "still
    // wrong" and answer 3 gives the right password, so three questions are expected.
    connection->ask = [&](QString &u, QString &p) {
        ++answers;
        u = QStringLiteral("demo");
        p = answers < 3 ? QStringLiteral("still wrong") : QStringLiteral("demo");
        return true;
    };
    EXPECT_TRUE(frame->TestConnection());
    EXPECT_EQ(connection->asked, 3);
    // TestConnection only tries the logon: the own session is closed again after a success.
    EXPECT_FALSE(frame->GetSysSession(false)->Connected());

    connection->password = QStringLiteral("wrong");
    frame = std::make_unique<Frame>(progress, connection, params, std::make_shared<TNullStartupRequestControler>());
    connection->ask = [](QString &, QString &) { return false; };
    // Declining the question must end the retries with an exception of its own, not with a plain
    // false.
    EXPECT_THROW(frame->TestConnection(), EUserRejectQuest);

    // An exception thrown inside the question must reach the caller unchanged. The return type is
    // spelled out because a body that only throws would be deduced as void, which does not fit the
    // bool function.
    connection->ask = [](QString &, QString &) -> bool { throw EMustntQuest(); };
    EXPECT_THROW(frame->TestConnection(), EMustntQuest);
}

TEST(DataConnect, TheThousandthQuestionIsNotAsked)
{
    backuptest::Connection connection;
    connection.ask = [](QString &, QString &) { return true; };
    TcDataConnect data(&connection);
    // Each call counts as one wrong answer even though the question is answered with true, so 999
    // calls use up the limit.
    for (int i = 0; i < 999; ++i)
        data.AskAgain();
    EXPECT_EQ(connection.asked, 999);
    try {
        data.AskAgain();
        ADD_FAILURE() << "no EManyWrongAnswers";
    } catch (const EManyWrongAnswers &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Перевищений ліміт правильних спроб підключення"));
    }
    // Still 999: the limit is checked before the user is asked, so the last call throws without
    // showing a question.
    EXPECT_EQ(connection.asked, 999);
}

// The service takes a minute to open: every logon answers ORA-01033.
class SlowStart : public BackupFrame {
protected:
    nuvtest::XeInstanceOptions Options() const override
    {
        nuvtest::XeInstanceOptions o;
        // The delay has to outlast the test. If the instance opened in the meantime, the logon
        // would succeed and the expected failures would not come.
        o.StartDelayMs = 60000;
        return o;
    }
};

TEST_F(SlowStart, RestartWithTheDefaultControllerTestsOnceMore)
{
    // The restart puts the service into its opening phase just before the logon is tried.
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
    // ORA-01033 must not be taken for a wrong password: that would lead to the question, which
    // this connection declines, and to EUserRejectQuest instead.
    EXPECT_THROW(frame->TestConnection(), ESusspectedWaitStartupException);
    // Starts as true so that the false expected below must have been written by the call.
    bool connected = true;
    EXPECT_FALSE(frame->StartupController().RestartAndTest(connected));
    EXPECT_FALSE(connected);
    EXPECT_TRUE(params->aborts.isEmpty());
}

// Waiting is allowed: the loop tests until the controller calls it off.
struct WaitingController : TNullStartupRequestControler {
    int texts = 0, tests = 0;
    bool MayWaitForStartup() override { return true; }
    // Runs the loop in place, so RestartAndTest returns only after the loop has ended.
    void RunWaitLoop(const TProcedure &loop) override { loop(); }
    void ShowWaitText(const QString &) override { ++texts; }
    // The cancel depends on the loop showing its text: after three texts the answer is still
    // false, after the fourth it is true.
    bool IsWaitCancelled() override { return texts > 3; }
};

TEST_F(SlowStart, WaitLoopEndsWhenTheControllerCancels)
{
    auto controller = std::make_shared<WaitingController>();
    frame = std::make_unique<Frame>(progress, connection, params, controller);
    // SetUp gave the inventory to the earlier frame only, so the new one needs its own.
    frame->UseInventory(QStringLiteral("XE"));
    bool connected = true;
    EXPECT_FALSE(frame->StartupController().RestartAndTest(connected));
    EXPECT_FALSE(connected);
    // More than three texts show that the loop went on after failed tests and ended by the cancel,
    // not at the first failure.
    EXPECT_GT(controller->texts, 3);
}

TEST_F(BackupFrame, CancelInTheProgressEventEndsTheArchiveTest)
{
    progress->cancelWhen = [] { return true; };
    try {
        // Called directly, the event lets the exception out; CheckArchiveValid below catches it
        // and turns it into false and a log line.
        frame->OnZipProgress(frame->zip, 5);
        ADD_FAILURE() << "no EUserCanceled";
    } catch (const EUserCanceled &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Операцію відмінено"));
    }
    EXPECT_FALSE(frame->CheckArchiveValid());
    EXPECT_EQ(params->log, QStringList{QStringLiteral("Операцію перервано користувачем.")});
    // One request to stop is counted over both cancelled calls together.
    EXPECT_EQ(frame->cancels, 1);

    // The same frame is used again to show that an earlier cancel does not spoil the next check.
    progress->cancelWhen = [] { return false; };
    EXPECT_TRUE(frame->CheckArchiveValid());
    EXPECT_TRUE(frame->ArchiveValid());
    // The 10 comes from TestArchive and passes through StageTotalPercent unchanged. Ranges are
    // recorded in the same list, hence the look at the last value.
    EXPECT_EQ(progress->totals.last(), 10);
}

TEST(BadArchivHandler, SummaryListsWhatWentWrong)
{
    TcBadArchivHandler handler;
    EXPECT_TRUE(handler.Summary().isEmpty());

    handler.SkippingFile(srFileOpenError, QStringLiteral("/d/A.DBF"));
    EXPECT_EQ(handler.Summary(),
              QStringLiteral("Помилка при створенні архівного файлу\r\nПропущені файли:\r\n\"/d/A.DBF - помилка при спробі відкрити.\""));

    // Without this, A.DBF would appear again in the second summary.
    handler.Clear();
    handler.SkippingFile(srFileCreateError, QStringLiteral("B"));
    handler.SkippingFile(srBadPassword, QStringLiteral("C"));
    // No reference is set on this handler, so the entry can only be named by its index, 3.
    handler.BadCRC(3);
    handler.InCompleteZip(izAssumeNotAZip);
    // The groups follow one another in a fixed order under a single heading. Items are quoted and
    // joined by commas, and a reason other than open or create is given as "other error".
    EXPECT_EQ(handler.Summary(),
              QStringLiteral("Помилка при створенні архівного файлу"
                             "\r\nПропущені файли:\r\n\"B - помилка при створенні.\",\"C - інша помилка.\""
                             "\r\nНевірна контрольна сума:\r\n\"Помилка в файлі архіву з індексом 3\""
                             "\r\nНесподіваний кінець файла:\r\n\"Файл архіву має не zip-формат\""));
}

TEST_F(BackupFrame, BadArchiveStopsTheZipAtTheNextProgressEvent)
{
    // With the frame as reference, the handler can ask it for the entry's name, so index 2 is
    // recorded as "entry2".
    frame->BadArchivHandler().SetReference(frame.get());
    frame->BadArchivHandler().BadCRC(2);
    EXPECT_EQ(frame->BadArchivHandler().BadCrcFiles, QStringList{QStringLiteral("entry2")});
    // The user has not cancelled here; the recorded error alone leads to CancelZip. The event
    // returns without an exception and before any position is shown, so totals stays empty.
    frame->OnZipProgress(frame->zip, 50);
    EXPECT_EQ(frame->cancels, 1);
    EXPECT_TRUE(progress->totals.isEmpty());
}

} // namespace
