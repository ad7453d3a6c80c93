/*
 * Checks the progress window: its sizes, flags and texts, and how it runs work. A test puts a
 * callable into OnWork and calls ShowModal, which shows the window, runs the callable and returns
 * when it has finished, so code inside the callable sees the window as the work does.
 * ProgressTotalPos and ProgressDetailText take no window and reach the one that became the current
 * display when it was constructed. ShowProgressRange and ShowProgressText act on the window given
 * to RegisterProgressWindow. Both links are shared by the whole program, so the fixture clears
 * them after each test.
 */
#include "SharedCode6/Lib/libProgressBars.h"
#include "SharedCode6/Class/cProgressControler.h"
#include "SharedCode6/Lib/libDialogs.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

class ProgressWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Registering null also deletes the window registered before, so a test may leave its
        // window registered. The current display is ended after that.
        RegisterProgressWindow(nullptr);
        ProgressDone();
        Application()->SetConsoleMode(false);
    }

    // Returns a window that has not been shown yet, owned by the caller. A test that hands the
    // window to another owner calls release() on the result.
    static std::unique_ptr<TfrmProgress> Make(bool cancelable, bool showTotal = true,
                                              TCommonAVI animation = aviCopyFile)
    {
        return std::make_unique<TfrmProgress>(QStringLiteral("Резервне копіювання"), QStringLiteral("Перервати"),
                                              QStringLiteral("Підготування до модифікації"),
                                              QStringLiteral("Прогрес загалом"), animation, showTotal, cancelable);
    }
};

} // namespace

TEST_F(ProgressWindowTest, WidthFollowsCancelable)
{
    auto fixed = Make(false);
    EXPECT_EQ(fixed->width(), 320);
    EXPECT_FALSE(fixed->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(fixed->windowFlags().testFlag(Qt::WindowSystemMenuHint));
    // The window is not on screen, so isVisible() would be false for all its children. isHidden()
    // tells whether the button itself has been hidden.
    EXPECT_TRUE(fixed->CancelButton()->isHidden());
    EXPECT_FALSE(fixed->CancelButton()->isEnabled());

    auto cancelable = Make(true);
    EXPECT_EQ(cancelable->width(), 410);
    EXPECT_TRUE(cancelable->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(cancelable->CancelButton()->isHidden());
    EXPECT_TRUE(cancelable->CancelButton()->isEnabled());
    EXPECT_TRUE(cancelable->CancelButton()->isDefault());
    // The button stays inside the window.
    EXPECT_LE(cancelable->CancelButton()->geometry().right(), cancelable->width());

    // Changing the option later must give the same result as passing it to the constructor: the 90
    // pixels for the button go away again.
    cancelable->SetCancelable(false);
    EXPECT_EQ(cancelable->width(), 320);
    EXPECT_TRUE(cancelable->CancelButton()->isHidden());
}

TEST_F(ProgressWindowTest, HeightFollowsShowTotal)
{
    auto window = Make(true, true);
    EXPECT_EQ(window->height(), 190);
    EXPECT_FALSE(window->TotalBar()->isHidden());
    EXPECT_FALSE(window->TotalLabel()->isHidden());
    // The line for the total and its bar account for 40 pixels, 190 - 150.
    window->SetShowTotal(false);
    EXPECT_EQ(window->height(), 150);
    EXPECT_TRUE(window->TotalBar()->isHidden());
    EXPECT_TRUE(window->TotalLabel()->isHidden());
}

TEST_F(ProgressWindowTest, ConstructorTextsAndControlerOverOwnLines)
{
    auto window = Make(true);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Резервне копіювання"));
    EXPECT_EQ(window->DetailLabel()->text(), QStringLiteral("Підготування до модифікації"));
    EXPECT_EQ(window->TotalLabel()->text(), QStringLiteral("Прогрес загалом"));
    EXPECT_EQ(window->CancelButton()->text(), QStringLiteral("Перервати"));
    EXPECT_EQ(window->DetailBar()->width(), 300);
    EXPECT_EQ(window->DetailBar()->maximum(), 100);
    EXPECT_FALSE(window->CancelRequested());
    EXPECT_TRUE(window->Bevel()->isHidden());

    // Only a position is given, and the label gets the percentage as its text in place of the one
    // from the constructor. No window is named: the call finds this one as the current display.
    ProgressTotalPos(42);
    EXPECT_EQ(window->TotalLabel()->text(), QStringLiteral("42%"));
    EXPECT_EQ(window->TotalBar()->value(), 42);

    // Freeing the window ends the current display.
    window.reset();
    EXPECT_EQ(CurrentProgressControler(), nullptr);
}

TEST_F(ProgressWindowTest, AnimationStripShownAndRunningOnlyForAKind)
{
    auto window = Make(true, true, aviNone);
    EXPECT_TRUE(window->AnimationStrip()->isHidden());
    EXPECT_FALSE(window->AnimationStrip()->Active());
    window->SetAnimation(aviCopyFiles);
    EXPECT_FALSE(window->AnimationStrip()->isHidden());
    EXPECT_TRUE(window->AnimationStrip()->Active());
    // The lines sit below the strip.
    EXPECT_GE(window->BarsPanel()->y(), window->AnimationStrip()->height());
}

TEST_F(ProgressWindowTest, ShowModalRunsTheWorkAndCloses)
{
    auto window = Make(true);
    bool visibleDuringWork = false;
    window->OnWork = [&] {
        visibleDuringWork = window->isVisible();
        ProgressDetailText(QStringLiteral("крок"), 50);
    };
    window->ShowModal();
    EXPECT_TRUE(visibleDuringWork);
    EXPECT_TRUE(window->WorkDone());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->CancelRequested());
    // ShowModal closes the window without destroying it, so its labels can still be read here.
    EXPECT_EQ(window->DetailLabel()->text(), QStringLiteral("крок"));
}

namespace {
// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

TEST_F(ProgressWindowTest, TheWindowIsPaintedBeforeTheWorkStarts)
{
    for (const bool cancelable : {true, false}) {
        auto window = Make(cancelable);
        // Declared after the window and so destroyed before it. Qt removes the filter by itself
        // when the filter object goes away.
        PaintCounter counter;
        window->installEventFilter(&counter);
        window->DetailLabel()->installEventFilter(&counter);
        // Starts at -1 so that the check also fails if the work never ran.
        int paintsAtStart = -1;
        // The work never lets events run: whatever is on screen by then is
        // all the user sees until its first report.
        window->OnWork = [&] { paintsAtStart = counter.paints; };
        window->ShowModal();
        EXPECT_GT(paintsAtStart, 0) << cancelable;
    }
}

TEST_F(ProgressWindowTest, TheWindowKeepsItsSize)
{
    for (const bool cancelable : {true, false}) {
        auto window = Make(cancelable);
        const QSize size = window->size();
        EXPECT_EQ(window->minimumSize(), size) << cancelable;
        EXPECT_EQ(window->maximumSize(), size) << cancelable;
        // Minimum and maximum are the same, so Qt clamps this request back to the fixed size.
        window->resize(900, 700);
        EXPECT_EQ(window->size(), size) << cancelable;
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        // The size still follows the options.
        window->SetShowTotal(false);
        // The fixed size has to be set anew with each change of an option. With the old limits
        // still in force, the window could not shrink to 150.
        EXPECT_EQ(window->height(), 150);
        EXPECT_EQ(window->maximumSize(), window->size());
    }
}

TEST_F(ProgressWindowTest, CloseDuringTheWorkCancels)
{
    for (bool cancelable : {true, false}) {
        auto window = Make(cancelable);
        bool openAfterClose = false, cancelSeenByWork = false;
        window->OnWork = [&] {
            // The window refuses to close while the work runs. If it is cancelable the attempt
            // becomes a cancel request, otherwise it has no effect, and the work goes on to its
            // end in both cases.
            window->close(); // the close box, while the work runs
            openAfterClose = window->isVisible();
            // Lets waiting events be handled before the request is read, as a long piece of work
            // would do between its steps.
            Application()->ProcessMessages();
            cancelSeenByWork = window->CancelRequested();
        };
        window->ShowModal();
        EXPECT_TRUE(openAfterClose) << cancelable;
        EXPECT_EQ(cancelSeenByWork, cancelable);
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(ProgressWindowTest, CancelButtonAndEscDuringTheWork)
{
    // Both ways must set the same request, which the work reads while it is still running.
    for (bool esc : {false, true}) {
        auto window = Make(true);
        bool cancelled = false;
        window->OnWork = [&] {
            if (esc)
                QTest::keyClick(window.get(), Qt::Key_Escape);
            else
                QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
            cancelled = window->CancelRequested();
        };
        window->ShowModal();
        EXPECT_TRUE(cancelled) << esc;
    }
}

// An exception from the work passes through ShowModal to its caller, and the window is closed on
// the way out instead of staying on screen.
TEST_F(ProgressWindowTest, WorkErrorComesOutOfShowModal)
{
    auto window = Make(true);
    window->OnWork = [] { throw std::runtime_error("збій"); };
    EXPECT_THROW(window->ShowModal(), std::runtime_error);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ProgressWindowTest, WithoutDisplayWorkRunsUnseen)
{
    Application()->SetConsoleMode(true);
    auto window = Make(true);
    // visible starts as true, so the check proves that the work looked and found the window
    // hidden.
    bool ran = false, visible = true;
    window->OnWork = [&] {
        ran = true;
        visible = window->isVisible();
    };
    window->ShowModal();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(visible);
}

TEST_F(ProgressWindowTest, EmbeddedAsChild)
{
    QWidget host;
    host.resize(500, 200);
    // Ownership goes to the host: EmbedInto makes it the parent, and a QWidget deletes its
    // children when it is destroyed.
    auto *window = Make(false).release();
    window->EmbedInto(&host);
    EXPECT_FALSE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), &host);
    // The host may reshape the bars; they keep their roles.
    window->DetailBar()->resize(400, 15);
    // The embedded window is still the current display, so the reports reach its labels and bars
    // as before.
    ProgressDetailText(QStringLiteral("Підготування до модифікації"), 10);
    EXPECT_EQ(window->DetailLabel()->text(), QStringLiteral("Підготування до модифікації"));
    EXPECT_EQ(window->DetailBar()->value(), 10);
}

TEST_F(ProgressWindowTest, RegisteredWindowRoutines)
{
    // With no window registered both routines answer false, and the text is dropped.
    EXPECT_FALSE(ProgressWindowCancelled());
    EXPECT_FALSE(ShowProgressText(QStringLiteral("x"), 1, 0));

    // Released because RegisterProgressWindow takes the window over. Creating it is not enough for
    // ShowProgressRange, which needs the registration.
    auto *window = Make(true).release();
    ShowProgressRange(0, 100, 30, 1); // not registered yet: nothing
    EXPECT_EQ(window->DetailBar()->value(), 0);

    RegisterProgressWindow(window);
    ShowProgressRange(0, 50, 20, 1);
    EXPECT_EQ(window->DetailBar()->maximum(), 50);
    EXPECT_EQ(window->DetailBar()->value(), 20);
    // True means that a registered window took the text. It goes to the line for the total, with
    // 70 on its bar.
    EXPECT_TRUE(ShowProgressText(QStringLiteral("Звіти"), 70, 0));
    EXPECT_EQ(window->TotalLabel()->text(), QStringLiteral("Звіти"));
    EXPECT_EQ(window->TotalBar()->value(), 70);

    EXPECT_FALSE(ProgressWindowCancelled());
    // The click sets the request although ShowModal is not running, so the window can be cancelled
    // when it is used without OnWork.
    window->CancelButton()->click();
    EXPECT_TRUE(ProgressWindowCancelled());

    QPointer<TfrmProgress> watch(window);
    // The window is deleted within this call, so the raw pointer must not be used afterwards. The
    // QPointer is there to show the deletion.
    RegisterProgressWindow(nullptr);
    EXPECT_TRUE(watch.isNull());
    EXPECT_FALSE(ProgressWindowCancelled());
}
