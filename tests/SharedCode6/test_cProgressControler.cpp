/*
 * Checks the progress display through its free functions, which all work on one current controler
 * shared by the whole process. ProgressInit ties that controler to bars, labels and a cancel
 * button; the position, text, caption and range functions then change what these show, and
 * ProgressDone clears them and leaves no controler. A click on the cancel button goes through a
 * question before a stop is recorded. Because the controler outlives a single call, the fixture
 * ends it after each test, before the widgets go. The shortening of long lines is also tested by
 * itself, with measured font widths.
 */
#include "SharedCode6/Class/cProgressControler.h"
#include "SharedCode6/Lib/libDialogs.h"
#include "tests/SharedCode6/ModalDriver.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using nuvtest::WhenModal;

namespace {

// Two lines of bars and labels in a window, as a progress display has them.
class ControlerTest : public ::testing::Test {
protected:
    // Everything is a child of the window, which deletes it; the plain pointers in the fixture own
    // nothing. The bar width of 200 matters later, since a line of text is cut to the width of its
    // bar.
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        totalBar = new QProgressBar(window.get());
        detailBar = new QProgressBar(window.get());
        totalBar->setGeometry(8, 8, 200, 19);
        detailBar->setGeometry(8, 60, 200, 19);
        totalLabel = new QLabel(window.get());
        detailLabel = new QLabel(window.get());
        cancel = new TFlatButton(QStringLiteral("Перервати"), window.get());
    }
    void TearDown() override
    {
        // The display is ended while its widgets still exist. For tests that ended it themselves
        // the call finds no controler and does nothing.
        ProgressDone();
        window.reset();
    }

    std::unique_ptr<QWidget> window;
    // These pointers are dangling once window is reset, so a test that drops the window must not
    // use them afterwards.
    QProgressBar *totalBar, *detailBar;
    QLabel *totalLabel, *detailLabel;
    TFlatButton *cancel;
};

} // namespace

TEST_F(ControlerTest, PositionShowsCaptionAndPercent)
{
    ProgressInit(totalBar, detailBar, totalLabel, detailLabel, nullptr, QStringLiteral("Архівація"), QString());
    EXPECT_EQ(totalLabel->text(), QStringLiteral("Архівація"));
    EXPECT_EQ(detailLabel->text(), QString());

    // A position is shown as caption, colon, blank and percent: "Архівація" with 42 gives
    // "Архівація: 42%".
    ProgressTotalPos(42);
    EXPECT_EQ(totalLabel->text(), QStringLiteral("Архівація: 42%"));
    EXPECT_EQ(totalBar->value(), 42);
    // No caption: the text alone, without a colon.
    ProgressDetailPos(7);
    EXPECT_EQ(detailLabel->text(), QStringLiteral("7%"));
    EXPECT_EQ(detailBar->value(), 7);

    // The text takes the place of the percentage, while the number still moves the bar.
    ProgressDetailText(QStringLiteral("CONTROL.DBF"), 30);
    EXPECT_EQ(detailLabel->text(), QStringLiteral("CONTROL.DBF"));
    EXPECT_EQ(detailBar->value(), 30);

    // A new caption stands alone at first: the earlier text CONTROL.DBF is dropped, and the
    // percentage comes back with the next position.
    ProgressDetailCaption(QStringLiteral("Файл"));
    EXPECT_EQ(detailLabel->text(), QStringLiteral("Файл"));
    ProgressDetailPos(50);
    EXPECT_EQ(detailLabel->text(), QStringLiteral("Файл: 50%"));
    ProgressTotalCaption(QStringLiteral("Відновлення"));
    ProgressTotalText(QStringLiteral("етап 2"), 60);
    EXPECT_EQ(totalLabel->text(), QStringLiteral("Відновлення: етап 2"));
}

TEST_F(ControlerTest, RangeSetsBarAndShowsPosition)
{
    ProgressInit(totalBar, detailBar, totalLabel, detailLabel, nullptr, QString(), QString());
    // The label prints the position itself and not its share of the range: 3 in 0..10 reads "3%",
    // not "30%".
    ProgressTotalRange(0, 10, 3);
    EXPECT_EQ(totalBar->minimum(), 0);
    EXPECT_EQ(totalBar->maximum(), 10);
    EXPECT_EQ(totalBar->value(), 3);
    EXPECT_EQ(totalLabel->text(), QStringLiteral("3%"));
    // Position 25 lies above the range 5..20. QProgressBar ignores a value outside its range, so
    // the position has to be limited to 20 before it reaches the bar, while the label still prints
    // 25.
    ProgressDetailRange(5, 20, 25);
    EXPECT_EQ(detailBar->maximum(), 20);
    EXPECT_EQ(detailBar->value(), 20); // outside the range: shown at its end
    EXPECT_EQ(detailLabel->text(), QStringLiteral("25%"));
}

TEST(ProgressText, ShortenedToFitWithDots)
{
    QLabel label;
    const QFontMetrics metrics(label.font());
    const QString longText = QStringLiteral("Архівація файлу C:/ORACLEXE/ORADATA/XE/SYSTEM.DBF у копію бази даних");
    // Half of the measured width forces a cut with whatever font the machine has; fixed pixel
    // numbers would not.
    const int width = metrics.horizontalAdvance(longText) / 2;

    const QString shown = ShortenProgressText(longText, metrics, width);
    ASSERT_TRUE(shown.endsWith(QStringLiteral("...")));
    // Without the three dots the rest has to be an unchanged beginning of the text.
    const QString kept = shown.chopped(3);
    EXPECT_TRUE(longText.startsWith(kept));
    EXPECT_LE(metrics.horizontalAdvance(shown), width);
    // As much as fits is kept: one more character would not fit.
    EXPECT_GT(metrics.horizontalAdvance(longText.left(kept.size() + 1) + QStringLiteral("...")), width);

    // A text that fits is unchanged.
    const QString shortText = QStringLiteral("42%");
    // The room equals the width of the text plus dots exactly, so the limit itself still counts as
    // fitting.
    EXPECT_EQ(ShortenProgressText(shortText, metrics, metrics.horizontalAdvance(shortText + QStringLiteral("..."))),
              shortText);
    // One that would fit only without the dots is shortened as well.
    const int exact = metrics.horizontalAdvance(longText);
    // The dots are always reckoned in: text width W plus the dots is more than the room W, so the
    // text is cut although it would fit bare.
    EXPECT_TRUE(ShortenProgressText(longText, metrics, exact).endsWith(QStringLiteral("...")));
    // Outer blanks go; a line that fits gets no dots for that.
    EXPECT_EQ(ShortenProgressText(QStringLiteral(" етап 1 "), metrics, 1000), QStringLiteral("етап 1"));
    // No room at all leaves only the dots.
    EXPECT_EQ(ShortenProgressText(longText, metrics, 0), QStringLiteral("..."));
}

TEST_F(ControlerTest, LineIsMeasuredAgainstTheBarInTheLabelsFont)
{
    // The doubled font makes the line too wide for the bar and differs from the font of the detail
    // label, so measuring with the wrong font would show.
    QFont big = totalLabel->font();
    big.setPointSize(big.pointSize() * 2);
    totalLabel->setFont(big);
    ProgressInit(totalBar, detailBar, totalLabel, detailLabel, nullptr, QStringLiteral("Етап"), QString());
    const QString text = QStringLiteral("Оновлення таблиць звітів і довідників");
    ProgressTotalText(text, 10);
    // Caption and text are joined first and shortened as one line, so a long caption leaves less
    // room for the text. The 200 is the width of totalBar.
    EXPECT_EQ(totalLabel->text(), ShortenProgressText(QStringLiteral("Етап: ") + text, QFontMetrics(big), 200));
    EXPECT_TRUE(totalLabel->text().endsWith(QStringLiteral("...")));
    // The normal font of the detail label fits more of the same text.
    ProgressDetailText(QStringLiteral("Етап: ") + text, 10);
    // Both bars are 200 wide and both lines hold the same characters, so the font is the one
    // difference left.
    EXPECT_GT(detailLabel->text().size(), totalLabel->text().size());
}

TEST_F(ControlerTest, DoneClearsLinesAndRoutinesWithoutControlerDoNothing)
{
    ProgressInit(totalBar, detailBar, totalLabel, detailLabel, nullptr, QStringLiteral("Загалом"),
                 QStringLiteral("Крок"));
    ProgressTotalPos(80);
    ProgressDetailPos(40);
    ProgressDone();
    EXPECT_EQ(CurrentProgressControler(), nullptr);
    EXPECT_EQ(totalLabel->text(), QString());
    EXPECT_EQ(detailLabel->text(), QString());
    EXPECT_EQ(totalBar->value(), 0);
    EXPECT_EQ(detailBar->value(), 0);

    // The label is written directly, past the controler, so that any of the following calls that
    // still reached it would change this text.
    totalLabel->setText(QStringLiteral("лишилось"));
    ProgressTotalPos(5);
    ProgressTotalRange(0, 100, 5);
    ProgressTotalText(QStringLiteral("x"), 5);
    ProgressTotalCaption(QStringLiteral("x"));
    EXPECT_EQ(totalLabel->text(), QStringLiteral("лишилось"));
    EXPECT_EQ(totalBar->value(), 0);
    // Without a controler the answer is "no stop", so a loop that polls this function runs on.
    EXPECT_FALSE(ProgressStopRequested());
}

TEST_F(ControlerTest, InitAgainReplacesTheControler)
{
    ProgressInit(totalBar, detailBar, totalLabel, detailLabel, nullptr, QStringLiteral("Перший"), QString());
    // This label lives on the stack but has the window as parent. It goes at the end of the test,
    // before TearDown, and takes itself out of the window's children; otherwise the window would
    // delete it too.
    QLabel other(window.get());
    // Any control may be null; here the total label is the only one given.
    ProgressInit(nullptr, nullptr, &other, nullptr, nullptr, QStringLiteral("Другий"), QString());
    // The first display was ended, the new one shows on its label only.
    EXPECT_EQ(totalLabel->text(), QString());
    EXPECT_EQ(other.text(), QStringLiteral("Другий"));
    ProgressTotalPos(10);
    EXPECT_EQ(other.text(), QStringLiteral("Другий: 10%"));
    ProgressDetailPos(10); // no detail label: nothing
    ProgressDone();
}

TEST_F(ControlerTest, ControlsGoneBeforeTheControler)
{
    ProgressInit(totalBar, detailBar, totalLabel, detailLabel, cancel, QStringLiteral("Загалом"), QString());
    // Deletes the bars, labels and button the controler was given, while the controler stays
    // current. The calls below must notice that their controls are gone.
    window.reset();
    ProgressTotalRange(0, 100, 50);
    ProgressTotalText(QStringLiteral("x"), 1);
    ProgressDone();
    EXPECT_EQ(CurrentProgressControler(), nullptr);
}

TEST_F(ControlerTest, CancelAsksBeforeStopping)
{
    int previousClicks = 0;
    // The handler has to be in place before ProgressInit, which takes over the button's click for
    // as long as the display lasts.
    cancel->OnClick = [&] { ++previousClicks; };
    ProgressInit(totalBar, detailBar, totalLabel, detailLabel, cancel, QString(), QString());

    QString question;
    TMsgDlgType kind = mtCustom;
    int buttons = 0;
    // The answer is prepared before the click, because click() does not return until the question
    // is closed.
    WhenModal<TfrmMessageDlg>([&](TfrmMessageDlg *d) {
        question = d->Text();
        kind = d->Kind();
        buttons = int(d->Buttons().size());
        QTest::keyClick(d, Qt::Key_S); // Ні
    });
    cancel->click();
    EXPECT_EQ(question, QStringLiteral("Ви справді бажаєте зупинити процес?"));
    EXPECT_EQ(kind, mtWarning);
    EXPECT_EQ(buttons, 2);
    // A "no" changes nothing, and the button's own handler is not run in the meantime either.
    EXPECT_FALSE(ProgressStopRequested());
    EXPECT_EQ(previousClicks, 0);

    WhenModal<TfrmMessageDlg>([](TfrmMessageDlg *d) { QTest::keyClick(d, Qt::Key_F); }); // Так
    cancel->click();
    // A "yes" merely records the wish. The controler stays current, and the running work has to
    // ask for the flag and end by itself.
    EXPECT_TRUE(ProgressStopRequested());
    EXPECT_TRUE(CurrentProgressControler()->StopRequested());

    // Ending the display gives the button its own handler back.
    ProgressDone();
    cancel->click();
    // One call in three clicks: the two made during the display never reached the button's own
    // handler.
    EXPECT_EQ(previousClicks, 1);
}

TEST_F(ControlerTest, DisplayEndedWhileTheQuestionIsOpen)
{
    ProgressInit(totalBar, detailBar, totalLabel, detailLabel, cancel, QString(), QString());
    // The display ends inside the open question, and only then comes the "yes". The click handler
    // continues after its controler is gone and must not record the answer in it.
    WhenModal<TfrmMessageDlg>([](TfrmMessageDlg *d) {
        ProgressDone();
        QTest::keyClick(d, Qt::Key_F);
    });
    cancel->click();
    EXPECT_EQ(CurrentProgressControler(), nullptr);
    // The button had no handler before ProgressInit, so it must be left without one.
    EXPECT_FALSE(cancel->OnClick);
}
