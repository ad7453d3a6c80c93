// The patch window offscreen, driven by its keys as a user would: the ready
// state, a run to success and one to failure, the save question's answers,
// the listener around the run, the status line while progress is reported,
// and the logon with the carried password, a typed one, a cancelled one and
// a stopped database.
//
// The window reads the patch it carries from the running program, so each
// test runs in a copy of this test program that carries the demo patch
// (built by nuv-pack), started with the test's own name as its filter.
#include "Brindlewick/cCMDPatchExecute.h"
#include "Brindlewick/cListenerControl.h"
#include "Brindlewick/cRunJournal.h"
#include "Brindlewick/fChangeLoginPassw.h"
#include "Brindlewick/fMainPatchExecute.h"
#include "Brindlewick/uInteractiveSession.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinResources.h"
#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Class/cCMDCommands.h"
#include "SharedCode6/Class/cDBBackup.h"
#include "SharedCode6/Lib/dataMain.h"
#include "SharedCode6/Lib/libDialogs.h"
#include "SharedCode6/Lib/libProgressBars.h"
#include "SharedCode6/Util/uUtilites.h"
#include "tests/Brindlewick/SessionTools.h"
#include "tests/Brindlewick/PatchExeTools.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// Acts on the next modal window of type W once it is up. The run keeps
// processing window messages, so a plain zero timer would fire before the
// window exists: this one looks again until it is there.
template <class W>
void WhenModal(std::function<void(W *)> act)
{
    // The timer lives on the heap and deletes itself, because WhenModal returns before the window
    // exists. The callback holds the pointer by value, but callers' act functions often capture
    // locals by reference, so the modal part must end before the test body does.
    auto *poll = new QTimer;
    // 400 looks at 50 ms apart give the window about 20 seconds to appear. The counter sits behind
    // a shared pointer because a plain int captured by value would be const inside the callback.
    auto deadline = std::make_shared<int>(400);
    QObject::connect(poll, &QTimer::timeout, [poll, deadline, act] {
        // The cast answers null both when no modal window is up and when the topmost one has
        // another type. A different dialog on top is therefore waited out, not acted on.
        W *window = qobject_cast<W *>(QApplication::activeModalWidget());
        if (!window) {
            if (--*deadline == 0) {
                ADD_FAILURE() << "the expected modal window is not shown";
                poll->deleteLater();
            }
            return;
        }
        // Stopped before act runs: act often opens a nested event loop, for instance by starting a
        // whole patch run, and a timer still ticking there would call act a second time on the
        // same window.
        poll->stop();
        poll->deleteLater();
        act(window);
    });
    poll->start(50);
}

const QString TextReady = QStringLiteral("Все готово для оновлення Тельмар до версії 1.0.0.3");

// The flag is set by RunsHere for the child process it starts. SetUp uses it to choose the light
// or the full preparation, and RunsHere uses it to end the recursion.
bool InBundledCopy() { return !qEnvironmentVariableIsEmpty("NUV_SESSION_BUNDLED"); }

// Ends any modal window still open after a while, failing the test, so
// that a dialog nobody expected cannot hang it.
void FailOnUnexpectedModal(QObject *context)
{
    // One look after 20 seconds, not a repeated watch: a modal window open at that moment fails
    // the test, even an expected one. If context is destroyed earlier, Qt drops the shot, so a
    // finished test is not disturbed.
    QTimer::singleShot(20000, context, [] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            // Null for windows other than the message dialog; those are reported by their title
            // alone.
            const auto *message = qobject_cast<TfrmMessageDlg *>(w);
            ADD_FAILURE() << "an unexpected modal window: " << w->windowTitle().toStdString() << " "
                          << (message ? message->Text().toStdString() : std::string());
            // The result -1 is neither Accepted nor Rejected, and done() ends the dialog's nested
            // event loop, so the blocked test goes on to its own expectations.
            if (auto *d = qobject_cast<QDialog *>(w))
                d->done(-1);
        }
    });
}

// The fixture works in two processes. In the test program itself it only prepares a folder, and
// RunsHere builds and starts the copy; in that copy SetUp brings up the database instance and the
// data module, and the test body really runs.
class PatchWindow : public nuvtest::XeTest {
protected:
    // Variants of the demo patch.
    enum class Patch { Demo, Failing, Verifying };

    void SetUp() override
    {
        // Only the base preparation is needed here: the parent process needs a folder to build in
        // but no database, so the XeTest step is passed over by naming its base directly.
        if (!InBundledCopy()) {
            nuvtest::NuvTest::SetUp();
            return;
        }
        // A fatal failure inside the called SetUp returns only from that function. The macro makes
        // this one return as well, so the data module is not created without its instance.
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        nuvtest::PutXeBinOnPath(xe);
        // A plain start without switches. A test that wants switches replaces the whole list, and
        // so repeats the first entry.
        SetCommandLineParams({QStringLiteral("demo-patch")});
        dm = std::make_unique<TdmMain>();
    }
    void TearDown() override
    {
        // Runs in both processes and after tests that ended early. The console mode is global, so
        // a test that left it on is undone here; resetting dm is harmless in the parent, where it
        // is null.
        SetConsoleExecuteMode(false);
        // The test's windows are locals and are already gone at this point, so the session they
        // work with outlives them.
        dm.reset();
        ResetCommandLineParams();
        nuvtest::NuvTest::TearDown();
    }

    // In the test program itself: runs this test in a copy that carries the
    // patch and answers false. In that copy: true (go on with the test).
    bool RunsHere(Patch patch = Patch::Demo)
    {
        // In the copy the environment flag is set, so the call ends here at once. Without this the
        // copy would pack and start a further copy of itself, without end.
        if (InBundledCopy())
            return true;
        // The demo patch is copied into the test's own folder, so that a variant can add scripts
        // without touching the source tree.
        const QString patchDir = Path("patch");
        EXPECT_TRUE(patchexetest::CopyTree(nuvtest::SourceDir() + QStringLiteral("/demo/patch"), patchDir));
        if (patch == Patch::Failing)
            nuvtest::WriteFile(patchDir + QStringLiteral("/Upd1.0.0.3/020_broken.sql"),
                               "insert into no_such_table (id) values (1);\n");
        const QString demo = nuvtest::SourceDir() + QStringLiteral("/demo");
        const QString packed = Path("demo-patch");
        // The verifying variant differs in two places: another parameter file here and the handler
        // library added below. Both are needed for the patch to carry an update handler.
        QStringList args = {QStringLiteral("--params"),
                            demo + (patch == Patch::Verifying ? QStringLiteral("/params-verify.ini")
                                                              : QStringLiteral("/params.ini")),
                            QStringLiteral("--patch"), patchDir, QStringLiteral("--version-info"),
                            demo + QStringLiteral("/version-info.ini"), QStringLiteral("--output"), packed};
        if (patch == Patch::Verifying)
            args << QStringLiteral("--verifier")
                 << QFileInfo(nuvtest::BinDir() + QStringLiteral("/../lib/libdemo_uh.so")).absoluteFilePath();
        // Failures from here on are recorded with EXPECT, not ASSERT: the function answers a bool,
        // and ASSERT can only be used where a plain return is valid.
        QProcess pack;
        pack.start(nuvtest::BinDir() + QStringLiteral("/nuv-pack"), args);
        EXPECT_TRUE(pack.waitForFinished(120000));
        EXPECT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().toStdString();
        // The packed program is used only as a source of resources. They are read out by name and
        // written, together with the running executable, into a new program, so the copy is this
        // test binary with the patch inside it.
        const Win::TResourceBundle bundle = Win::TResourceBundle::FromFile(packed);
        Win::TResourceList resources;
        for (const QString &name : bundle.Names())
            resources.append({name, bundle.Read(name)});
        const QString copy = Path("bundled-test");
        Win::WriteResourceBundle(Win::RunningExecutablePath(), copy, resources);

        // Suite and test name of the running test form the filter, so the copy runs exactly the
        // test that called this function.
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        // The child inherits the whole environment of the parent and gets just the flag on top,
        // which makes InBundledCopy true there.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NUV_SESSION_BUNDLED"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // Standard output and standard error are merged, so that one read yields the complete text
        // shown when the child fails.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(copy, {QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))});
        EXPECT_TRUE(child.waitForFinished(240000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // Exit code 0 alone would not prove much, since a filter that matches no test can also end
        // with success. The summary line must state that one test ran and passed.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        // The caller returns on false. The parent's result then consists of the expectations in
        // this function, and the child's failures show up as its exit code and output.
        return false;
    }

    // Reads through the data module's session, the one the window works with, so it needs that
    // session logged on. After a restore it therefore also shows that the session is usable again.
    QString InstalledVersion()
    {
        TOracleQuery q(dm->ossnMain);
        q.SetSQL(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO'"));
        q.Execute();
        return q.FieldAsString(0);
    }


    // Answers the first column of the first row as text, which is why counts are compared with the
    // strings 0 and 1.
    QString Scalar(const QString &sql)
    {
        TOracleQuery q(dm->ossnMain);
        q.SetSQL(sql);
        q.Execute();
        return q.FieldAsString(0);
    }

    // A run as a crash in its first version folder leaves it: its copy
    // taken and named by the journal, the listener stopped, the folder's
    // table created. Answers the copy's path.
    QString LeaveUnfinishedRun()
    {
        // Console mode keeps the preparation free of outcome message boxes. It is switched off
        // again before returning, because the recovery tests answer dialogs.
        SetConsoleExecuteMode(true);
        TfrmPatchExecutor run;
        EXPECT_TRUE(run.Prepare(true));
        TSilentBackupHelper *helper = run.CopyHelper();
        EXPECT_TRUE(TcRunJournal::MakeStateFolder());
        const QString copy = TcRunJournal::NewCopyPath();
        // The name is set before the preparation and goes into the journal before the copy is
        // written, so the journal already names the file at the time the copying begins.
        helper->Backup()->SetArchiveName(copy);
        EXPECT_TRUE(helper->PrepareCopy());
        TcRunJournal journal;
        EXPECT_TRUE(journal.Begin(run.Params().FormCaption(), copy));
        journal.CopyStarted();
        EXPECT_TRUE(helper->TakeCopy());
        // The helper belongs to the local window, whose end would otherwise delete the copy.
        // Keeping it is what leaves the file on disk for the recovery to find.
        helper->SetKeepCopy(true);
        // The digest is calculated from the finished file, so this step can only follow TakeCopy.
        // The journal now records a complete copy.
        EXPECT_TRUE(journal.CopyTaken(TcRunJournal::ManifestDigestOf(copy)));
        journal.ListenerStopping();
        // This stops the real listener, as no recording tool stands in its place here. The
        // recovery tests can therefore check whether it is running again.
        EXPECT_TRUE(TcListenerControl::StopListener(QString()));
        // The folder name noted here comes back in the recovery question as the step during which
        // the run broke off.
        journal.FolderStarted(QStringLiteral("UPD1.0.0.2"));
        TOracleQuery q(dm->ossnMain);
        // Created after the copy was taken, so the table tells the two outcomes apart: a count of
        // 0 means the copy was restored, 1 means the database was left as it was.
        q.SetSQL(QStringLiteral("create table dict_district (district_id number(5) not null)"));
        q.Execute();
        SetConsoleExecuteMode(false);
        return copy;
    }

    // Null in the parent process; created at the end of SetUp in the copy and released in
    // TearDown.
    std::unique_ptr<TdmMain> dm;
};

TEST_F(PatchWindow, ReadyThenRunToSuccessStoppingAndRestartingTheListener)
{
    if (!RunsHere())
        return;
    // Stands in for the listener tool and records its calls, so that the test can compare the
    // exact commands and their order.
    sessiontest::RecordingTool lsnrctl(Dir(), QStringLiteral("lsnrctl"));
    TfrmPatchExecutor w;
    int asked = 0;
    // The comma expression counts the call and answers false, as a cancelled question would. With
    // the count still 0 later, the logon cannot have used the dialog.
    w.OnAskCredentials = [&asked](QString &, QString &) { return ++asked, false; };
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Інсталяція оновлення програми \"Тельмар\""));
    EXPECT_EQ(w.lblDetail()->text(),
              QStringLiteral("Інформація про оновлення:\r\n - нові довідники;\r\n - звіти з обліку."));
    EXPECT_EQ(w.pcMain()->currentWidget(), w.tsInfo());
    ASSERT_TRUE(w.Prepare(false));
    EXPECT_EQ(asked, 0) << "the carried password is accepted without a dialog";
    EXPECT_EQ(w.lblStatus()->text(), TextReady);
    EXPECT_TRUE(w.btnExecute()->isEnabled());
    EXPECT_TRUE(w.GetNeedBackup());

    bool successShown = false;
    // Both the guard and the handlers are armed before ShowModal, which blocks in its own event
    // loop until the window closes.
    FailOnUnexpectedModal(&w);
    WhenModal<TfrmPatchExecutor>([&](TfrmPatchExecutor *win) {
        // The focus is on the run button, so a user can start with the space bar straight away,
        // which is what the handler does below.
        EXPECT_EQ(win->focusWidget(), win->btnExecute());
        EXPECT_FALSE(win->lblWarning()->isVisible());
        // Armed before the key press: the press runs the whole patch and returns only after the
        // outcome message has been answered.
        WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *d) {
            successShown = true;
            EXPECT_EQ(d->Kind(), mtInformation);
            EXPECT_EQ(d->Text(), QStringLiteral("Модифікація успішно виконана."));
            EXPECT_FALSE(win->isVisible()) << "the window hides before the message";
            // The button's mnemonic is the Cyrillic К, which shares its key with R on the
            // Ukrainian layout. The key presses for the other message buttons work by position in
            // the same way.
            QTest::keyClick(d, Qt::Key_R);
        });
        QTest::keyClick(win->btnExecute(), Qt::Key_Space);
    });
    w.PrepareModal();
    ShowModal(&w);
    EXPECT_TRUE(successShown);
    EXPECT_TRUE(w.Succeeded());
    EXPECT_FALSE(w.HasErrors());
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.3"));
    // The whole list is compared, so a second stop, a missing start or the reverse order would
    // fail. The extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(lsnrctl.Log(), (QStringList{QStringLiteral("lsnrctl[stop]"), QStringLiteral("lsnrctl[start]")}));
    // The copy was taken before the run, into the state folder where the
    // run's journal would find it after a crash; the run ended normally, so
    // the journal is gone.
    EXPECT_TRUE(w.GetLogText().contains(QStringLiteral("Підготовано резервну копію БД."))) << w.GetLogText().toStdString();
    EXPECT_TRUE(w.CopyHelper()->ArchiveName().startsWith(TcRunJournal::StateFolder()))
        << w.CopyHelper()->ArchiveName().toStdString();
    // The file is still there because the window is alive; the window deletes its copy when it is
    // destroyed.
    EXPECT_TRUE(QFile::exists(w.CopyHelper()->ArchiveName()));
    EXPECT_FALSE(TcRunJournal::Exists());
    EXPECT_FALSE(patchexetest::ArchiveEntries(w.GetLogFileName()).isEmpty());

    const QString work = w.WorkFolder();
    EXPECT_TRUE(QDir(work).exists());
}

TEST_F(PatchWindow, KeepListenerLeavesTheListenerAlone)
{
    if (!RunsHere())
        return;
    sessiontest::RecordingTool lsnrctl(Dir(), QStringLiteral("lsnrctl"));
    // The switches are set before the window is built: the need for a backup is asked directly
    // after construction, before Prepare.
    SetCommandLineParams({QStringLiteral("demo-patch"), QStringLiteral("-keeplistener"), QStringLiteral("/fast")});
    SetConsoleExecuteMode(true); // no outcome message boxes
    TfrmPatchExecutor w;
    EXPECT_FALSE(w.GetNeedBackup()) << "the fast switch";
    ASSERT_TRUE(w.Prepare(true));
    FailOnUnexpectedModal(&w);
    // Called directly, without showing the window; the same run is behind the button.
    w.RunPatch();
    EXPECT_TRUE(w.Succeeded());
    // An empty record covers both directions: the switch prevents the stop as well as the start.
    EXPECT_TRUE(lsnrctl.Log().isEmpty()) << lsnrctl.Log().join(' ').toStdString();
}

TEST_F(PatchWindow, ListenerThatCannotBeRestartedFailsTheRun)
{
    if (!RunsHere())
        return;
    sessiontest::RecordingTool lsnrctl(Dir(), QStringLiteral("lsnrctl"));
    // Console mode suppresses the outcome message, but not the report of a failed listener
    // restart, so one dialog is still expected below.
    SetConsoleExecuteMode(true);
    TfrmPatchExecutor w;
    ASSERT_TRUE(w.Prepare(true));
    // The stop works, the start does not: the restart error, then failure.
    lsnrctl.FailOn(QStringLiteral("start"));
    int messages = 0;
    QStringList texts;
    // Handles one message only. A second one would stay open until the guard fails the test.
    WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *d) {
        ++messages;
        texts << d->Text();
        QTest::keyClick(d, Qt::Key_R);
    });
    FailOnUnexpectedModal(&w);
    w.RunPatch();
    // The patch scripts themselves have succeeded; the failed restart alone turns the result into
    // a failure.
    EXPECT_FALSE(w.Succeeded());
    EXPECT_EQ(lsnrctl.Log(), (QStringList{QStringLiteral("lsnrctl[stop]"), QStringLiteral("lsnrctl[start]")}));
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(texts.value(0),
              QStringLiteral("Сталася критична помилка при спробі відновити сервіс підключення до бази даних."));
    // The second line shows that this failure also led to a restore from the copy, just as a
    // broken script would.
    EXPECT_EQ(w.lblStatus()->text(),
              QStringLiteral("При модифікації виникли помилки!\r\nБазу данних успішно відновлено з резервної копії."));
}

TEST_F(PatchWindow, FailedRunShowsTheLogPageAndExitQuestionAnsweredExit)
{
    if (!RunsHere(Patch::Failing))
        return;
    sessiontest::RecordingTool lsnrctl(Dir(), QStringLiteral("lsnrctl"));
    TfrmPatchExecutor w;
    ASSERT_TRUE(w.Prepare(false));
    const QString work = w.WorkFolder();
    bool failureShown = false;
    bool questionShown = false;
    FailOnUnexpectedModal(&w);
    WhenModal<TfrmPatchExecutor>([&](TfrmPatchExecutor *win) {
        // The handlers are nested in the order of the windows: the outer one waits for the main
        // window, and this one for the failure message that the run raises while the key press
        // below is still being processed.
        WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *d) {
            failureShown = true;
            EXPECT_EQ(d->Kind(), mtError);
            // The copy taken before the run put the database back.
            EXPECT_TRUE(d->Text().startsWith(QStringLiteral("При модифікації виникли помилки!")));
            // Only the start and the end of the dialog text are compared, since its line breaks
            // may differ from those passed in. The status label below is compared exactly.
            EXPECT_TRUE(d->Text().endsWith(QStringLiteral("Базу данних успішно відновлено з резервної копії.")));
            QTest::keyClick(d, Qt::Key_R);
        });
        // Returns after the run has failed and its message has been answered, so the lines that
        // follow see the window in its failed state, still modal.
        QTest::keyClick(win->btnExecute(), Qt::Key_Space);
        // The failed state: the window stays open on its log page.
        EXPECT_TRUE(win->isVisible());
        EXPECT_EQ(win->pcMain()->currentWidget(), win->tsLog());
        EXPECT_TRUE(win->btnDetails()->isChecked());
        // The details button stays pressed and locked, so the log page cannot be folded away after
        // a failure, and the run cannot be started again.
        EXPECT_FALSE(win->btnDetails()->isEnabled());
        EXPECT_FALSE(win->btnExecute()->isEnabled());
        EXPECT_TRUE(win->pnlClient()->isVisible());
        EXPECT_EQ(win->lblStatus()->text(),
                  QStringLiteral("При модифікації виникли помилки!\r\nБазу данних успішно відновлено з резервної копії."));
        // The closing line of the log names the log archive by its full path, so the user knows
        // which file to hand over.
        EXPECT_TRUE(win->GetLogText().endsWith(QStringLiteral("Для подолання проблеми передайте файл ") +
                                               win->GetLogFileName() + QStringLiteral(" до технічної підтримки.")))
            << win->GetLogText().toStdString();
        EXPECT_TRUE(win->HasErrors());
        // Leaving asks first; "&Вихід" (key D) closes.
        WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *q) {
            questionShown = true;
            EXPECT_EQ(q->Kind(), mtConfirmation);
            // Guards the two index accesses below. A failure returns only from this handler and
            // leaves the question open, which the guard timer then ends.
            ASSERT_EQ(q->Buttons().size(), 2);
            EXPECT_EQ(q->Buttons().at(0)->text(), QStringLiteral("&Зберегти"));
            EXPECT_EQ(q->Buttons().at(1)->text(), QStringLiteral("&Вихід"));
            QTest::keyClick(q, Qt::Key_D);
        });
        QTest::keyClick(win, Qt::Key_Escape);
    });
    // Comes back only when the exit question has been answered with leaving; every check inside
    // the handler has run by then.
    ShowModal(&w);
    EXPECT_TRUE(failureShown);
    EXPECT_TRUE(questionShown);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.ErrorFileSaved());
    // The listener came back after the failure too.
    EXPECT_EQ(lsnrctl.Log(), (QStringList{QStringLiteral("lsnrctl[stop]"), QStringLiteral("lsnrctl[start]")}));
}

TEST_F(PatchWindow, SaveQuestionKeepsTheWindowUntilTheErrorFileIsSaved)
{
    if (!RunsHere(Patch::Failing))
        return;
    // With the listener left alone, this test needs no recording tool.
    SetCommandLineParams({QStringLiteral("demo-patch"), QStringLiteral("-keeplistener")});
    // On for the run, so that it fails without a message box, and off again afterwards, because
    // the question on closing is the subject here.
    SetConsoleExecuteMode(true);
    TfrmPatchExecutor w;
    ASSERT_TRUE(w.Prepare(true));
    w.RunPatch();
    ASSERT_TRUE(w.HasErrors());
    SetConsoleExecuteMode(false);
    const QString saved = Path("support/patch.pdt.out");
    QDir().mkpath(Path("support"));
    // Replaces the file dialog. The window proposes a name, and the path returned here is where
    // the error file goes.
    w.OnChooseErrorFile = [&](const QString &, const QString &proposed) {
        EXPECT_EQ(proposed, QStringLiteral("patch.pdt.out"));
        return saved;
    };
    FailOnUnexpectedModal(&w);
    int questions = 0;
    WhenModal<TfrmPatchExecutor>([&](TfrmPatchExecutor *win) {
        // The question's close box keeps the window open.
        WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *q) {
            ++questions;
            // Rejecting is what the close box does. It counts as neither answer, so the window
            // must stay.
            q->reject();
        });
        // The click returns after the first question is closed. Only then is the second handler
        // armed; armed together, both would find the same first question.
        win->btnExit()->click();
        EXPECT_TRUE(win->isVisible());
        // "&Зберегти" (key P) saves the error file and closes.
        WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *q) {
            ++questions;
            QTest::keyClick(q, Qt::Key_P);
        });
        QTest::keyClick(win, Qt::Key_Escape);
    });
    ShowModal(&w);
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(w.ErrorFileSaved());
    EXPECT_FALSE(w.isVisible());
    ASSERT_TRUE(QFile::exists(saved));
    // Compares the lists of entries, so the saved file holds the same contents by name as the log
    // archive.
    EXPECT_EQ(patchexetest::ArchiveEntries(saved), patchexetest::ArchiveEntries(w.GetLogFileName()));
    EXPECT_TRUE(w.GetLogText().contains(QStringLiteral("Файл помилки збережено в ") + saved));
    // Closing again does not ask: the error file is saved.
    w.show();
    // With a question still pending, the close would be refused or the guard timer would report
    // the dialog.
    EXPECT_TRUE(w.close());
}

// A text as the lines a user reads: the dialog and the log page keep the
// line breaks, not necessarily as CR LF.
QStringList Lines(const QString &text)
{
    // The pair CR LF comes first in the pattern, so it counts as one break, and empty parts are
    // dropped. The last alternative is the Unicode paragraph separator, which Qt's rich text uses.
    // For example, "A\r\nB\n" gives the two lines A and B.
    return text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n|\\x{2029}")), Qt::SkipEmptyParts);
}

// The space the unpacked patch needs, counted from the carried archive the
// way the check must count it: the entries' sizes summed, then megabytes.
uint64_t NeededMBytes(const QString &archivePath)
{
    // Works on the archive itself rather than asking the window, which makes the expected number
    // independent of the check under test.
    TVCLUnZip zip;
    zip.SetZipName(archivePath);
    zip.ReadZip();
    qint64 total = 0;
    for (int i = 0; i < zip.Count(); ++i)
        total += zip.UnCompressedSize(i);
    return SizeInMBytes(static_cast<uint32_t>(total));
}

TEST_F(PatchWindow, FreeSpaceMustExceedWhatThePatchNeeds)
{
    if (!RunsHere())
        return;
    SetConsoleExecuteMode(true);
    TfrmPatchExecutor w;
    ASSERT_TRUE(w.Prepare(true));
    // The archive is found in the work folder only after Prepare. WorkFolder already ends with its
    // separator, so the name is simply appended.
    const uint64_t needed = NeededMBytes(w.WorkFolder() + QStringLiteral("patch.pdt"));
    // The cases below use needed - 1 in unsigned arithmetic: with 0 it would wrap round to a huge
    // number and turn a too-small case into a sufficient one.
    ASSERT_GT(needed, 0u);
    const QString drive = Win::IncludeTrailingSeparator(Win::ExtractFileDrive(xe.OracleHome));
    QString askedDrive;
    uint64_t available = 0;
    // Notes the drive asked for, then answers the current value of available. It is captured by
    // reference, so each case changes the answer without setting the hook again.
    w.OnDiskFreeMBytes = [&](const QString &d) { return askedDrive = d, available; };

    struct Case {
        uint64_t available;
        bool enough;
    };
    // The comparison is strict. If 5 MB were needed, 6 would be enough, while exactly 5, 4 and 0
    // would be refused.
    for (const Case &c : {Case{needed + 1, true}, Case{needed, false}, Case{needed - 1, false}, Case{0, false}}) {
        // Adds the case's value to any failure inside the loop, where the line number alone would
        // not tell the cases apart.
        SCOPED_TRACE(c.available);
        available = c.available;
        QString message;
        EXPECT_EQ(w.IsHaveFreeSpaceForModification(message), c.enough);
        EXPECT_EQ(askedDrive, drive) << "the drive of the server's Oracle home";
        if (c.enough)
            EXPECT_TRUE(message.isEmpty());
        else
            EXPECT_EQ(message, QStringLiteral("Не вистачає місця на диску %1 для розпакування файлiв модифiкацiї\r\n"
                                              "Необхідно: %2 Mb\r\nДоступно: %3 Mb")
                                   .arg(drive)
                                   .arg(needed)
                                   .arg(c.available));
    }
    // Without the replacement the drive's real free space is read.
    w.OnDiskFreeMBytes = nullptr;
    QString message;
    // The expected answer is calculated from the drive's real state, so the check holds on a
    // nearly full disk as well as on an empty one.
    EXPECT_EQ(w.IsHaveFreeSpaceForModification(message), needed < DiskFreeSpace(drive, 20));
}

TEST_F(PatchWindow, ShortDiskSpaceStopsTheRunBeforeTheListenerAndThePatch)
{
    if (!RunsHere())
        return;
    sessiontest::RecordingTool lsnrctl(Dir(), QStringLiteral("lsnrctl"));
    SetCommandLineParams({QStringLiteral("demo-patch"), QStringLiteral("/fast")});
    SetConsoleExecuteMode(true);
    TfrmPatchExecutor w;
    ASSERT_TRUE(w.Prepare(true));
    // Zero is below any need, so the check fails whatever the size of the demo patch. The type is
    // spelled out to match the hook's 64-bit result.
    w.OnDiskFreeMBytes = [](const QString &) { return uint64_t{0}; };
    QStringList shown;
    // The refusal is shown as a dialog although console mode is on.
    WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *d) {
        shown << d->Text();
        EXPECT_EQ(d->Kind(), mtError);
        QTest::keyClick(d, Qt::Key_R);
    });
    FailOnUnexpectedModal(&w);
    w.RunPatch();
    EXPECT_FALSE(w.Succeeded());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).startsWith(QStringLiteral("Не вистачає місця на диску "))) << shown.at(0).toStdString();
    // The log holds the check's own message (the dialog may add its full stop).
    QString message;
    // The hook still answers zero, so asking again yields the same text that the run reported,
    // without repeating it here.
    ASSERT_FALSE(w.IsHaveFreeSpaceForModification(message));
    const QStringList logLines = Lines(w.GetLogText());
    // Compared line by line, because the log page may keep its line breaks in another form.
    for (const QString &line : Lines(message))
        EXPECT_TRUE(logLines.contains(line)) << line.toStdString();
    EXPECT_TRUE(lsnrctl.Log().isEmpty()) << "the listener is not stopped for a run that cannot start";
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.1"));
    // The short form of the status, without the line about a restore: with the fast switch no copy
    // exists to go back to.
    EXPECT_EQ(w.lblStatus()->text(), QStringLiteral("При модифікації виникли помилки."));
}

TEST_F(PatchWindow, ErrorFileThatCannotBeCopiedIsReportedAndLogged)
{
    if (!RunsHere())
        return;
    TfrmPatchExecutor w;
    ASSERT_TRUE(w.Prepare(true));
    // No log archive to copy: the copy of the error file fails.
    QFile::remove(w.GetLogFileName());
    // Makes sure the cause of the failure is in place; with the archive still there the save would
    // succeed and the test would prove nothing.
    ASSERT_FALSE(QFile::exists(w.GetLogFileName()));
    const QString chosen = Path("support/patch.pdt.out");
    QDir().mkpath(Path("support"));
    w.OnChooseErrorFile = [&](const QString &, const QString &) { return chosen; };
    const QString text =
        QStringLiteral("Помилка збереження файлу помилки!\r\nФайл помилки %1 не збережено.").arg(chosen);
    QStringList shown;
    WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *d) {
        shown << d->Text();
        EXPECT_EQ(d->Kind(), mtError);
        // Checked while the message is open, since a busy window left on top could cover it. The
        // check at the end of the save would come too late to notice that.
        EXPECT_EQ(TProgressHelper::BusyWindow(), nullptr) << "the busy window closes before the message";
        QTest::keyClick(d, Qt::Key_R);
    });
    FailOnUnexpectedModal(&w);
    EXPECT_FALSE(w.SaveErrorFile());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(Lines(shown.at(0)), Lines(text));
    // The expected text has two lines, so only the last two of the log are compared; whatever
    // Prepare wrote before them does not matter.
    EXPECT_EQ(Lines(w.GetLogText()).mid(Lines(w.GetLogText()).size() - 2), Lines(text));
    EXPECT_FALSE(QFile::exists(chosen));
    EXPECT_EQ(TProgressHelper::BusyWindow(), nullptr);
    // A cancelled choice answers false and shows nothing.
    w.OnChooseErrorFile = [](const QString &, const QString &) { return QString(); };
    EXPECT_FALSE(w.SaveErrorFile());
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(PatchWindow, HeartbeatAndThePercentStatusLine)
{
    if (!RunsHere())
        return;
    TfrmPatchExecutor w;
    TProgressParam item;
    item.Kind = ProgressKindItem;
    item.Text = QStringLiteral("Upd1.0.0.2\\010_dict_district.sql");
    // The dots follow the number of calls: none on the first, one more with each of the next four,
    // then back to none. Calls 0 to 5 thus cover one full cycle and its wrap.
    const QString beats[] = {QStringLiteral("Оновлення триває"), QStringLiteral("Оновлення триває."),
                             QStringLiteral("Оновлення триває.."), QStringLiteral("Оновлення триває..."),
                             QStringLiteral("Оновлення триває...."), QStringLiteral("Оновлення триває")};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Start and Step take turns to show that both advance the same counter: call 1 is a Step
        // and shows one dot, call 2 is a Start and shows two.
        if (i % 2)
            w.Step(item);
        else
            w.Start(item);
        EXPECT_EQ(w.lblStatus()->text(), beats[i]);
    }

    // From here the window is used through its progress interface, as code that reports progress
    // sees it.
    IShowProgress *progress = &w;
    progress->StartProgress(QStringLiteral("Копіювання бази"), QString());
    progress->SetTotalPosition(45);
    // Without a detail text the brackets are left out, but the space after the percent sign stays.
    EXPECT_EQ(w.lblStatus()->text(), QStringLiteral("Копіювання бази: 45% "));
    progress->SetDetailCaption(QStringLiteral("USERS.DBF"));
    // The position is set again before the label is read, so this test does not require the detail
    // caption alone to refresh the line.
    progress->SetTotalPosition(45);
    EXPECT_EQ(w.lblStatus()->text(), QStringLiteral("Копіювання бази: 45% (USERS.DBF)"));
    EXPECT_FALSE(progress->IsCancelled());
    EXPECT_FALSE(w.IsStopRequested());
}

TEST_F(PatchWindow, LayoutCollapsedAndExpanded)
{
    if (!RunsHere())
        return;
    TfrmPatchExecutor w;
    w.show();
    EXPECT_EQ(w.width(), 482);
    EXPECT_FALSE(w.pnlClient()->isVisible());
    const int collapsed = w.height();
    // The collapsed height is 78 + 15 + 2 = 95. Opening the details adds 195, which makes 290.
    EXPECT_EQ(collapsed, 78 + 15 + 2);
    w.btnDetails()->setFocus();
    QTest::keyClick(w.btnDetails(), Qt::Key_Space);
    EXPECT_TRUE(w.pnlClient()->isVisible());
    EXPECT_EQ(w.height(), 78 + 15 + 2 + 195);
    w.SetWarningVisible(true);
    // Only growth is required here, not an exact height for the warning.
    EXPECT_GT(w.height(), 78 + 15 + 2 + 195);
    w.SetWarningVisible(false);
    QTest::keyClick(w.btnDetails(), Qt::Key_Space);
    // Back to exactly 95, so neither the details nor the warning leaves any height behind.
    EXPECT_EQ(w.height(), collapsed);
}

TEST_F(PatchWindow, LogonWithATypedPasswordAfterTheCarriedOneIsRefused)
{
    if (!RunsHere())
        return;
    TfrmPatchExecutor w;
    // The carried password no longer fits the schema.
    dm->ossnMain->SetLogonPassword(QStringLiteral("outdated"));
    FailOnUnexpectedModal(&w);
    // Three dialogs follow one another: the password dialog, the message about the wrong password
    // and the password dialog again. Each handler arms the next one before its own key press
    // closes its window.
    WhenModal<TfrmChangeLoginPassw>([](TfrmChangeLoginPassw *d) {
        // A wrong one first: the message, then the dialog again.
        QTest::keyClicks(d->edtPassword(), QStringLiteral("wrong"));
        WhenModal<TfrmMessageDlg>([](TfrmMessageDlg *m) {
            EXPECT_EQ(m->Text(), QStringLiteral("Введено невірний пароль. Будь ласка, спробуйте ще раз."));
            WhenModal<TfrmChangeLoginPassw>([](TfrmChangeLoginPassw *again) {
                // A user name typed under "Більше >>" does not change who logs on.
                QTest::keyClick(again->btnMore(), Qt::Key_Space);
                again->edtUser()->selectAll();
                QTest::keyClicks(again->edtUser(), QStringLiteral("SYSTEM"));
                // Selected first, so the typed text replaces whatever the field holds from the
                // refused attempt.
                again->edtPassword()->selectAll();
                QTest::keyClicks(again->edtPassword(), QStringLiteral("demo"));
                QTest::keyClick(again, Qt::Key_Return);
            });
            QTest::keyClick(m, Qt::Key_R);
        });
        QTest::keyClick(d, Qt::Key_Return);
    });
    // Starts with the opposite of the expected answer, so the check below fails if the logon does
    // not write it.
    bool cancelled = true;
    EXPECT_TRUE(w.InteractiveLogon(cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(w.CredentialsEntered());
    // SYSTEM was typed into the user field, yet the session still belongs to the schema's own
    // user.
    EXPECT_EQ(dm->ossnMain->LogonUsername(), QStringLiteral("DEMO"));
    // The next credentials question is answered once without asking.
    QString user, password;
    // Hands over the credentials from the logon and clears the mark in the same step, so they
    // serve for one question only.
    EXPECT_TRUE(w.AskCredentialsCallback(user, password));
    EXPECT_EQ(user, QStringLiteral("DEMO"));
    EXPECT_EQ(password, QStringLiteral("demo"));
    EXPECT_FALSE(w.CredentialsEntered());
    EXPECT_EQ(w.GetConnectionString(), QStringLiteral("DEMO/demo@"));
}

TEST_F(PatchWindow, LogonCancelledShowsNothingMore)
{
    if (!RunsHere())
        return;
    TfrmPatchExecutor w;
    // Set between construction and Prepare, because Prepare tries the password the session holds
    // at that moment. The refusal then leads to the password dialog.
    dm->ossnMain->SetLogonPassword(QStringLiteral("outdated"));
    FailOnUnexpectedModal(&w);
    WhenModal<TfrmChangeLoginPassw>([](TfrmChangeLoginPassw *d) { QTest::keyClick(d, Qt::Key_Escape); });
    // Prepare: no connection message after a cancel.
    EXPECT_FALSE(w.Prepare(false));
    EXPECT_FALSE(dm->ossnMain->Connected());
    EXPECT_TRUE(w.GetLogText().isEmpty());
    const QStringList entries = patchexetest::ArchiveEntries(w.GetLogFileName());
    // Even a start that went no further than the logon has a log archive, with a single entry. The
    // count also guards the index below.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.at(0).endsWith(QStringLiteral("Error.txt")));
}

TEST_F(PatchWindow, StoppedDatabaseAsksNoPasswordAndShowsTheConnectionMessage)
{
    if (!RunsHere())
        return;
    // Asserted, since with a running database the logon would succeed and every later check would
    // be about something else.
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    TfrmPatchExecutor w;
    int asked = 0;
    w.OnAskCredentials = [&asked](QString &, QString &) { return ++asked, false; };
    bool cancelled = true;
    // False together with cancelled being false means that the connection failed by itself.
    // Prepare depends on this difference: it shows the connection message here, but shows none
    // after the user's own cancel.
    EXPECT_FALSE(w.InteractiveLogon(cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(asked, 0);
    bool shown = false;
    FailOnUnexpectedModal(&w);
    WhenModal<TfrmMessageDlg>([&shown](TfrmMessageDlg *m) {
        shown = true;
        EXPECT_EQ(m->Kind(), mtError);
        EXPECT_TRUE(m->Text().startsWith(QStringLiteral("Неможливо встановити з'єднання з БД")));
        EXPECT_TRUE(m->Text().contains(QStringLiteral("обслуговування Тельмар.")));
        QTest::keyClick(m, Qt::Key_R);
    });
    // Prepare makes its own attempt to log on, and this one ends in the message that the handler
    // above answers.
    EXPECT_FALSE(w.Prepare(false));
    EXPECT_TRUE(shown);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(w.btnExecute()->isEnabled());
    // Puts the service back into the state in which SetUp handed it over.
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
}

TEST_F(PatchWindow, UpdateHandlerRefusingTheRunKeepsTheWindowReady)
{
    if (!RunsHere(Patch::Verifying))
        return;
    sessiontest::RecordingTool lsnrctl(Dir(), QStringLiteral("lsnrctl"));
    const QString handlerLog = Path("uh.log");
    // Tells the demo handler to refuse event 0, the question asked before the run; the second
    // variable names the file where it records its calls.
    qputenv("NUV_DEMO_UH_ANSWERS", "0=false");
    qputenv("NUV_DEMO_UH_LOG", handlerLog.toUtf8());
    TfrmPatchExecutor w;
    ASSERT_TRUE(w.Prepare(true));
    FailOnUnexpectedModal(&w);
    w.RunPatch();
    // The variables belong to the whole process, so they are removed before any check can end the
    // test.
    qunsetenv("NUV_DEMO_UH_ANSWERS");
    qunsetenv("NUV_DEMO_UH_LOG");
    // Asked once, before anything ran; the library got the connect string.
    EXPECT_TRUE(QFile::exists(w.WorkFolder() + QStringLiteral("uh.dll")));
    const QString calls = QString::fromUtf8(nuvtest::ReadFile(handlerLog));
    EXPECT_TRUE(calls.contains(QStringLiteral("connect DEMO@"))) << calls.toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("event 0 0 -1 -> false"))) << calls.toStdString();
    // The absence of event 1 shows that the run went no further after the refusal.
    EXPECT_FALSE(calls.contains(QStringLiteral("event 1"))) << calls.toStdString();
    EXPECT_TRUE(lsnrctl.Log().isEmpty());
    EXPECT_FALSE(w.Succeeded());
    // A refusal is a third outcome, neither success nor error: both answers are false, so the
    // window does not switch to its failed state.
    EXPECT_FALSE(w.HasErrors());
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.1"));
    EXPECT_TRUE(w.btnExecute()->isEnabled()) << "the user may try again";
}

TEST_F(PatchWindow, PlainPatchWritesNoUpdateHandler)
{
    if (!RunsHere())
        return;
    SetConsoleExecuteMode(true);
    SetCommandLineParams({QStringLiteral("demo-patch"), QStringLiteral("-keeplistener")});
    TfrmPatchExecutor w;
    ASSERT_TRUE(w.Prepare(true));
    // With no handler carried in the patch, there is nobody to refuse, and the verification
    // answers true.
    EXPECT_TRUE(w.Verify());
    w.RunPatch();
    EXPECT_TRUE(w.Succeeded());
    EXPECT_FALSE(QFile::exists(w.WorkFolder() + QStringLiteral("uh.dll")));
}

TEST_F(PatchWindow, InteractiveStartShowsARefusalAsAnError)
{
    if (!RunsHere())
        return;
    // Puts the database at the version the patch would install, which makes the session refuse to
    // start. This has to happen before the session reads it.
    ASSERT_EQ(nuvtest::RunXeSql(xe, QStringLiteral("update dict_setting set setting_value = '1.0.0.3' "
                                                   "where setting_id = 'PROGRAM_VERSION_DEMO'"))
                  .ExitCode,
              0);
    bool shown = false;
    WhenModal<TfrmMessageDlg>([&shown](TfrmMessageDlg *m) {
        shown = true;
        EXPECT_EQ(m->Kind(), mtError);
        EXPECT_TRUE(m->Text().contains(QStringLiteral("Поточна версія \"1.0.0.3\""))) << m->Text().toStdString();
        QTest::keyClick(m, Qt::Key_R);
    });
    // The session creates its own window, so there is none here to serve as context; the
    // application object takes its place.
    FailOnUnexpectedModal(qApp);
    StartInteractiveSession();
    EXPECT_TRUE(shown);
    EXPECT_EQ(TProgressHelper::BusyWindow(), nullptr);
    // The refused session left no work folder behind.
    EXPECT_TRUE(QDir(qEnvironmentVariable("TEMP")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace

// ---- The pre-update copy -------------------------------------------------------

TEST_F(PatchWindow, FailingRunWithTheCopySavesItBesideTheErrorFileAndDeletesItAtTheEnd)
{
    if (!RunsHere(Patch::Failing))
        return;
    SetCommandLineParams({QStringLiteral("demo-patch"), QStringLiteral("-keeplistener")});
    SetConsoleExecuteMode(true);
    // Held by pointer, so that the window can be destroyed in the middle of the test and the fate
    // of its copy checked afterwards.
    auto w = std::make_unique<TfrmPatchExecutor>();
    ASSERT_TRUE(w->Prepare(true));
    ASSERT_TRUE(w->GetNeedBackup());
    w->RunPatch();
    ASSERT_TRUE(w->HasErrors());
    // In the state folder; the run ended with its restore done, so no
    // journal holds it any more.
    const QString copy = w->CopyHelper()->ArchiveName();
    EXPECT_TRUE(copy.startsWith(TcRunJournal::StateFolder())) << copy.toStdString();
    EXPECT_FALSE(TcRunJournal::Exists());
    EXPECT_TRUE(w->GetLogText().contains(QStringLiteral("Підготовано резервну копію БД."))) << w->GetLogText().toStdString();
    EXPECT_TRUE(w->CopyHelper()->CopyTaken());
    ASSERT_TRUE(QFile::exists(copy));
    // Rolled back from the copy: the first version again, and what the run
    // created (the table of its first version folder) is gone.
    EXPECT_TRUE(w->CopyHelper()->Restored()) << w->GetLogText().toStdString();
    EXPECT_EQ(w->lblStatus()->text(),
              QStringLiteral("При модифікації виникли помилки!\r\nБазу данних успішно відновлено з резервної копії."));
    // Asserted before the queries below, which need the session: the restore must have left it
    // connected.
    ASSERT_TRUE(w->GetSession()->Connected());
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.1"));
    {
        TOracleQuery q(dm->ossnMain);
        // Oracle stores unquoted names in capitals, so the table is looked up that way although
        // the script writes it in small letters.
        q.SetSQL(QStringLiteral("select count(*) from user_tables where table_name = 'DICT_DISTRICT'"));
        q.Execute();
        EXPECT_EQ(q.FieldAsString(0), QStringLiteral("0"));
    }

    const QString saved = Path("support/patch.pdt.out");
    QDir().mkpath(Path("support"));
    w->OnChooseErrorFile = [&](const QString &, const QString &) { return saved; };
    ASSERT_TRUE(w->SaveErrorFile());
    // The name of the saved copy is found by pattern first, then compared with what CopyFileBeside
    // answers, so the file on disk and the path the window reports must agree.
    const QStringList copies = QDir(Path("support")).entryList({QStringLiteral("Backup_*.bkp")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(Path("support/") + copies.first(), w->CopyFileBeside(saved));
    EXPECT_EQ(QFileInfo(Path("support/") + copies.first()).size(), QFileInfo(copy).size());
    EXPECT_TRUE(w->GetLogText().contains(QStringLiteral("Резервна копія БД збережена в ") + w->CopyFileBeside(saved)));
    // Destroying the window deletes its own copy in the state folder. The one saved for the user
    // is a separate file and must survive this.
    w.reset();
    EXPECT_FALSE(QFile::exists(copy));
    // The saved copy stays where the user put it.
    EXPECT_TRUE(QFile::exists(Path("support/") + copies.first()));
}

TEST_F(PatchWindow, FastTakesNoCopyAndAFailedRunRestoresNothing)
{
    if (!RunsHere(Patch::Failing))
        return;
    SetCommandLineParams({QStringLiteral("demo-patch"), QStringLiteral("-keeplistener"), QStringLiteral("/fast")});
    SetConsoleExecuteMode(true);
    TfrmPatchExecutor w;
    ASSERT_FALSE(w.GetNeedBackup());
    ASSERT_TRUE(w.Prepare(true));
    w.RunPatch();
    ASSERT_TRUE(w.HasErrors());
    EXPECT_TRUE(w.GetLogText().contains(QStringLiteral("Резервне копіювання не виконано.")));
    EXPECT_FALSE(w.CopyHelper()->CopyTaken());
    EXPECT_FALSE(w.CopyHelper()->Restored());
    EXPECT_EQ(w.lblStatus()->text(), QStringLiteral("При модифікації виникли помилки."));
    // The usual name in the work folder is checked on disk too, so the absence of a copy does not
    // rest on the helper's own answer.
    EXPECT_FALSE(QFile::exists(w.WorkFolder() + QStringLiteral("/UpdateBackup.bkp")));
    // Without a copy the save answers false and must not leave an empty file at the target either.
    EXPECT_FALSE(w.CopyHelper()->SaveCopyTo(Path("Backup_x.bkp")));
    EXPECT_FALSE(QFile::exists(Path("Backup_x.bkp")));
}

TEST_F(PatchWindow, ChosenCopyFileInCapitalsIsRefused)
{
    if (!RunsHere())
        return;
    TfrmPatchExecutor w;
    ASSERT_TRUE(w.Prepare(true));
    const QString before = w.CopyHelper()->ArchiveName();
    w.CopyHelper()->OnChooseCopyFile = [&](const QString &folder, const QString &proposed) {
        // The dialog opens in the folder of the current copy file, whatever name the helper
        // proposes.
        EXPECT_EQ(folder, QFileInfo(before).absolutePath());
        EXPECT_EQ(proposed, QStringLiteral("UpdateBackup.bkp"));
        // Differs from the accepted extension only in case, so the comparison must be
        // case-sensitive for the refusal to come.
        return Path("mine.BKP");
    };
    QString shown;
    WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *d) {
        shown = d->Text();
        EXPECT_EQ(d->Kind(), mtError);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(w.CopyHelper()->ChooseCopyFile());
    // As the dialog shows it, its end normalised.
    EXPECT_EQ(shown, QStringLiteral("Операцію перервано. Розширення файла має бути .bkp."));
    // A refused choice changes nothing: the helper still holds the earlier name and could go on
    // with it.
    EXPECT_EQ(w.CopyHelper()->ArchiveName(), before);
}

TEST_F(PatchWindow, CopyFileChosenOutsideTheWorkFolderIsDeletedAtTheEnd)
{
    if (!RunsHere())
        return;
    auto w = std::make_unique<TfrmPatchExecutor>();
    ASSERT_TRUE(w->Prepare(true));
    // Neither of the two folders exists yet; choosing the file has to create the whole path.
    const QString chosen = Path("elsewhere/deep/mine.bkp");
    w->CopyHelper()->OnChooseCopyFile = [&](const QString &, const QString &) { return chosen; };
    ASSERT_TRUE(w->CopyHelper()->ChooseCopyFile());
    EXPECT_EQ(w->CopyHelper()->ArchiveName(), QFileInfo(chosen).absoluteFilePath());
    // The folder check made the folder and left no probe behind.
    EXPECT_TRUE(QDir(Path("elsewhere/deep")).entryList(QDir::Files).isEmpty());
    // The order is fixed: the file is chosen, its place prepared, then the copy written. The
    // session must be connected again afterwards.
    ASSERT_TRUE(w->CopyHelper()->PrepareCopy());
    ASSERT_TRUE(w->CopyHelper()->TakeCopy());
    ASSERT_TRUE(QFile::exists(chosen));
    EXPECT_TRUE(w->GetSession()->Connected());
    w.reset();
    EXPECT_FALSE(QFile::exists(chosen));
}

TEST_F(PatchWindow, CopyThatCouldNotBeWrittenIsNeverRestored)
{
    if (!RunsHere())
        return;
    TfrmPatchExecutor w;
    ASSERT_TRUE(w.Prepare(true));
    const QString chosen = Path("full/mine.bkp");
    w.CopyHelper()->OnChooseCopyFile = [&](const QString &, const QString &) { return chosen; };
    ASSERT_TRUE(w.CopyHelper()->ChooseCopyFile());
    ASSERT_TRUE(w.CopyHelper()->PrepareCopy());
    // The place runs out between preparation and copy: its folder is gone
    // and a file stands in its way.
    ASSERT_TRUE(QDir(Path("full")).removeRecursively());
    // A plain file under the folder's name keeps the folder from being made again, so the copy
    // cannot write its file.
    nuvtest::WriteFile(Path("full"), "in the way");
    // The backup explains its failure; every message is answered with Esc.
    QStringList messages;
    // A repeating timer instead of WhenModal, because the number of messages is not fixed: each
    // tick answers whichever message is on top.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&messages] {
        if (auto *d = qobject_cast<TfrmMessageDlg *>(QApplication::activeModalWidget())) {
            messages << d->Text();
            QTest::keyClick(d, Qt::Key_Escape);
        }
    });
    answer.start(50);
    EXPECT_FALSE(w.CopyHelper()->TakeCopy());
    // Stopped right after the call, so the later steps get no automatic answers and the list holds
    // only the messages of the copy.
    answer.stop();
    EXPECT_FALSE(messages.isEmpty());
    EXPECT_FALSE(w.CopyHelper()->CopyTaken());
    EXPECT_TRUE(w.GetSession()->Connected());
    // Nothing to go back to: no restore is attempted.
    EXPECT_FALSE(w.CopyHelper()->RestoreCopy());
    EXPECT_FALSE(w.CopyHelper()->Restored());
}

TEST_F(PatchWindow, CopyFolderThatCannotBeWrittenEndsAConsoleRunBeforeAnyChange)
{
    if (!RunsHere())
        return;
    sessiontest::RecordingTool lsnrctl(Dir(), QStringLiteral("lsnrctl"));
    SetConsoleExecuteMode(true);
    TfrmPatchExecutor w;
    ASSERT_TRUE(w.Prepare(true));
    w.SetNeedBackup(true);
    // The copy's folder would have to be made below a plain file.
    nuvtest::WriteFile(Path("plain"), "a file, not a folder");
    // Set on the backup directly, past the folder check that choosing a file would make. The run
    // itself must therefore discover that the folder cannot be written.
    w.CopyHelper()->Backup()->SetArchiveName(Path("plain/copy/UpdateBackup.bkp"));
    QStringList messages;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&messages] {
        if (auto *d = qobject_cast<TfrmMessageDlg *>(QApplication::activeModalWidget())) {
            messages << d->Text();
            QTest::keyClick(d, Qt::Key_Escape);
        }
    });
    answer.start(50);
    w.RunPatch();
    answer.stop();
    EXPECT_FALSE(w.Succeeded());
    // Looks for this message among all that were shown, since others may come with it.
    EXPECT_TRUE(messages.contains(
        QStringLiteral("Директорiя \"%1\" не icнyє або вона недоступна для запису.\nОберiть директорiю для збереження "
                       "файла резевної копiї.")
            .arg(Path("plain/copy"))))
        << messages.join(u'|').toStdString();
    // Nothing ran: no copy, the listener untouched, the first version.
    EXPECT_FALSE(w.CopyHelper()->CopyTaken());
    EXPECT_TRUE(lsnrctl.Log().isEmpty());
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.1"));
}

namespace {

TEST_F(PatchWindow, UnfinishedRunIsShownAtTheStartAndYesRestoresItsCopy)
{
    if (!RunsHere())
        return;
    const QString copy = LeaveUnfinishedRun();
    // The two preconditions are asserted, because a restored database or a running listener would
    // mean nothing if they had not been disturbed first.
    ASSERT_TRUE(TcRunJournal::Exists());
    ASSERT_FALSE(TcListenerControl::IsListenerRunning(QString()));

    TfrmPatchExecutor w;
    QString question, outcome;
    // Starts as an error, so the later check for an information message cannot pass if the second
    // dialog was not shown.
    TMsgDlgType outcomeKind = mtError;
    FailOnUnexpectedModal(&w);
    WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *q) {
        question = q->Text();
        EXPECT_EQ(q->Kind(), mtConfirmation);
        ASSERT_EQ(q->Buttons().size(), 2);
        EXPECT_EQ(q->Buttons().at(0)->text(), QStringLiteral("Т&ак"));
        EXPECT_EQ(q->Buttons().at(1)->text(), QStringLiteral("Н&і"));
        // Armed before the answer is given, as the restore and its closing message both happen
        // while the key press is being processed.
        WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *done) {
            outcome = done->Text();
            outcomeKind = done->Kind();
            QTest::keyClick(done, Qt::Key_R); // "О&К"
        });
        QTest::keyClick(q, Qt::Key_F); // "Т&ак"
    });
    // Called on a window that was not prepared. The recovery has to reach the database by itself,
    // and the session is connected afterwards.
    EXPECT_EQ(w.RecoverUnfinishedRun(true), TfrmPatchExecutor::TRecovery::Restored);
    // The question says what was found and what was started again.
    EXPECT_TRUE(question.contains(QStringLiteral("Знайдено незавершене оновлення \"Інсталяція оновлення програми"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("під час виконання UPD1.0.0.2"))) << question.toStdString();
    // The listener is started before the question is asked, which is why the question can already
    // report it.
    EXPECT_TRUE(question.contains(QStringLiteral("Сервіс підключення до бази даних запущено."))) << question.toStdString();
    EXPECT_TRUE(question.endsWith(QStringLiteral("Відновити базу даних з резервної копії?"))) << question.toStdString();
    EXPECT_EQ(outcomeKind, mtInformation);
    EXPECT_EQ(outcome, QStringLiteral("Базу даних відновлено з резервної копії."));
    EXPECT_TRUE(TcListenerControl::IsListenerRunning(QString()));
    ASSERT_TRUE(dm->ossnMain->Connected());
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from user_tables where table_name = 'DICT_DISTRICT'")),
              QStringLiteral("0"));
    // After a restore both traces of the broken run are removed: the journal, which would block
    // the next run, and the copy, which has served its purpose.
    EXPECT_FALSE(TcRunJournal::Exists());
    EXPECT_FALSE(QFile::exists(copy));
}

TEST_F(PatchWindow, UnfinishedRunAnsweredNoKeepsTheDatabaseAndTheCopy)
{
    if (!RunsHere())
        return;
    const QString copy = LeaveUnfinishedRun();
    TfrmPatchExecutor w;
    FailOnUnexpectedModal(&w);
    WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *q) { QTest::keyClick(q, Qt::Key_S); }); // "Н&і"
    EXPECT_EQ(w.RecoverUnfinishedRun(true), TfrmPatchExecutor::TRecovery::NotRestored);
    // The listener is up whatever the answer; the database stays as the run
    // left it and the copy where it is, named in the log.
    EXPECT_TRUE(TcListenerControl::IsListenerRunning(QString()));
    // The table made after the copy is still there, so nothing was rolled back.
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from user_tables where table_name = 'DICT_DISTRICT'")),
              QStringLiteral("1"));
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(w.GetLogText().contains(QStringLiteral("Резервну копію БД збережено в ") + copy)) << w.GetLogText().toStdString();
    // Dealt with: the next run may start.
    EXPECT_FALSE(TcRunJournal::Exists());
}

TEST_F(PatchWindow, RunRefusesWhileAnotherRunIsUnfinished)
{
    if (!RunsHere())
        return;
    LeaveUnfinishedRun();
    TfrmPatchExecutor w;
    // Preparing succeeds despite the journal; the refusal comes only when the run is started.
    ASSERT_TRUE(w.Prepare(true));
    QString refusal;
    FailOnUnexpectedModal(&w);
    WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *d) {
        refusal = d->Text();
        QTest::keyClick(d, Qt::Key_R);
    });
    w.RunPatch();
    EXPECT_TRUE(refusal.contains(QStringLiteral("Знайдено незавершене оновлення"))) << refusal.toStdString();
    // The refusal names the switch that deals with the unfinished run, so a user without the
    // dialog has a way forward.
    EXPECT_TRUE(refusal.contains(QStringLiteral("-recover"))) << refusal.toStdString();
    EXPECT_FALSE(w.Succeeded());
    // No new copy was taken, so the database in its half-updated state has not been saved over
    // anything.
    EXPECT_FALSE(w.CopyHelper()->CopyTaken());
    // The unfinished run's journal is untouched.
    EXPECT_TRUE(TcRunJournal::Exists());
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from user_tables where table_name = 'DICT_DISTRICT'")),
              QStringLiteral("1"));
}

} // namespace
