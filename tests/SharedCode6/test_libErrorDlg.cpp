// The memo dialog and the error dialog.
#include "SharedCode6/Lib/libDialogs.h"
#include "SharedCode6/Lib/libErrorDlg.h"
#include "SharedCode6/Lib/libMessageMemo.h"
#include "tests/SharedCode6/ModalDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using nuvtest::WhenModal;

namespace {

// Console mode is the one global setting these tests change. Left on, it would keep the next test
// from getting a dialog to work with.
class TextDialogTest : public ::testing::Test {
protected:
    void TearDown() override { Application()->SetConsoleMode(false); }
};

// With NUV_TEST_BIN_DIR unset this is just "/helper_ui". The start then fails, and the caller sees
// waitForFinished return false.
QString HelperPath() { return qEnvironmentVariable("NUV_TEST_BIN_DIR") + QStringLiteral("/helper_ui"); }

} // namespace

TEST_F(TextDialogTest, MemoShowsTextReadOnlyAndCloses)
{
    // Nothing in the callback closes the memo except this key, so each pass shows that its key
    // ends the modal call.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QString text, title;
        QSize size;
        bool readOnly = false;
        QString selected;
        WhenModal<TfrmMessageMemo>([&](TfrmMessageMemo *d) {
            title = d->windowTitle();
            size = d->size();
            text = d->Memo()->toPlainText();
            readOnly = d->Memo()->isReadOnly();
            // A read-only memo still has to allow selecting, so that the text can be copied out of
            // it.
            QTest::keyClick(d->Memo(), Qt::Key_A, Qt::ControlModifier);
            selected = d->Memo()->textCursor().selectedText();
            // The memo has the focus; the key reaches the window through it.
            QTest::keyClick(d->Memo(), key);
        });
        ShowMemoMessage(QStringLiteral("Журнал"), QStringLiteral("рядок 1\r\nрядок 2"));
        EXPECT_EQ(title, QStringLiteral("Журнал"));
        EXPECT_EQ(size, QSize(483, 398));
        EXPECT_EQ(text, QStringLiteral("рядок 1\nрядок 2"));
        EXPECT_TRUE(readOnly);
        // Qt's selectedText() puts U+2029 between paragraphs where toPlainText() puts a line feed,
        // so the same two lines look different here.
        EXPECT_EQ(selected, QStringLiteral("рядок 1\u2029рядок 2"));
    }
}

TEST_F(TextDialogTest, ErrorDialogDetailIsHiddenUntilAsked)
{
    // The flags start out as false and the heights as equal, so the checks fail if the callback
    // never runs.
    bool hiddenAtStart = false, shownAfterClick = false, hiddenAgain = false, onTop = false;
    bool enabled = false;
    int heightHidden = 0, heightShown = 0;
    QString message, detail, selectedDetail;
    WhenModal<TfrmErrorDlg>([&](TfrmErrorDlg *d) {
        onTop = d->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        message = d->Memo()->toPlainText();
        detail = d->DetailMemo()->toPlainText();
        enabled = d->DetailsButton()->isEnabled();
        // The order matters from here on: state and height are read before the click, then after
        // it, and then the second click has to hide the detail again.
        hiddenAtStart = !d->DetailMemo()->isVisible();
        heightHidden = d->height();
        QTest::mouseClick(d->DetailsButton(), Qt::LeftButton);
        shownAfterClick = d->DetailMemo()->isVisible();
        heightShown = d->height();
        // The key goes straight to the detail memo, which is on screen by now. Its selection must
        // hold the full detail text.
        QTest::keyClick(d->DetailMemo(), Qt::Key_A, Qt::ControlModifier);
        selectedDetail = d->DetailMemo()->textCursor().selectedText();
        QTest::mouseClick(d->DetailsButton(), Qt::LeftButton);
        hiddenAgain = !d->DetailMemo()->isVisible();
        // The stop box is left unticked, so Ok closes the dialog and the application goes on, as
        // the last check confirms.
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    ShowErrorDialog(QStringLiteral("Помилка"), QStringLiteral("TVL-0002. Помилка збереження в базу даних."),
                    QStringLiteral("ORA-00001: unique constraint violated"));
    EXPECT_TRUE(onTop);
    EXPECT_EQ(message, QStringLiteral("TVL-0002. Помилка збереження в базу даних."));
    EXPECT_EQ(detail, QStringLiteral("ORA-00001: unique constraint violated"));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(hiddenAtStart);
    EXPECT_TRUE(shownAfterClick);
    EXPECT_GT(heightShown, heightHidden);
    EXPECT_EQ(selectedDetail, detail);
    EXPECT_TRUE(hiddenAgain);
    EXPECT_FALSE(Application()->Terminated());
}

TEST_F(TextDialogTest, ErrorDialogWithoutDetailAndEscDoesNotClose)
{
    // enabled starts as true because false is expected: an empty detail text leaves the button
    // with nothing to show.
    bool enabled = true, openAfterKeys = false;
    WhenModal<TfrmErrorDlg>([&](TfrmErrorDlg *d) {
        enabled = d->DetailsButton()->isEnabled();
        // Ok is neither the default nor the cancel button here.
        QTest::keyClick(d->Memo(), Qt::Key_Escape);
        QTest::keyClick(d->Memo(), Qt::Key_Return);
        openAfterKeys = d->isVisible();
        // The two keys have left the dialog open, so closing the window is what lets
        // ShowErrorDialog return.
        d->close();
    });
    ShowErrorDialog(QStringLiteral("Помилка"), QStringLiteral("Помилка, при спробі додати поле"), QString());
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(openAfterKeys);
}

TEST_F(TextDialogTest, ErrorDialogIsUsableFromTheKeyboard)
{
    QList<QWidget *> reached;
    bool checked = false, detailShown = false, closedBySpace = false;
    // Kept to compare addresses after the call. The dialog may be gone by then, so these must not
    // be dereferenced outside the callback.
    QWidget *stop = nullptr, *details = nullptr, *ok = nullptr;
    WhenModal<TfrmErrorDlg>([&](TfrmErrorDlg *d) {
        stop = d->StopCheck();
        details = d->DetailsButton();
        ok = d->OkButton();
        // The window is activated and the memo focused so that the walk starts from a known place.
        d->activateWindow();
        d->Memo()->setFocus();
        // Tab walks every control and comes back round.
        for (int i = 0; i < 6; ++i) {
            // The focus is noted before each Tab, so the starting memo is recorded too. With no
            // focus widget the key goes to the dialog itself.
            QWidget *focus = d->focusWidget();
            if (focus && !reached.contains(focus))
                reached << focus;
            QTest::keyClick(focus ? focus : d, Qt::Key_Tab);
        }
        // Space presses what has the focus.
        d->StopCheck()->setFocus();
        QTest::keyClick(d->StopCheck(), Qt::Key_Space);
        checked = d->StopCheck()->isChecked();
        QTest::keyClick(d->StopCheck(), Qt::Key_Space);  // unchecked again: Ok must not end the test program
        d->DetailsButton()->setFocus();
        QTest::keyClick(d->DetailsButton(), Qt::Key_Space);
        detailShown = d->DetailVisible();
        d->OkButton()->setFocus();
        QTest::keyClick(d->OkButton(), Qt::Key_Space);
        closedBySpace = !d->isVisible();
        // If Space did not close the dialog, this does, so the failure shows up in the check below
        // instead of leaving the modal call waiting.
        if (!closedBySpace)
            d->close();
    });
    ShowErrorDialog(QStringLiteral("Помилка"), QStringLiteral("Не збережено"), QStringLiteral("ORA-00001"));
    EXPECT_TRUE(reached.contains(stop));
    EXPECT_TRUE(reached.contains(details));
    EXPECT_TRUE(reached.contains(ok));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(detailShown);
    EXPECT_TRUE(closedBySpace);
    EXPECT_FALSE(Application()->Terminated());
}

// In console mode both calls return by themselves, so no callback is set up, and one capture
// collects both outputs in the order of the calls.
TEST_F(TextDialogTest, WithoutDisplayTextsGoToStdErr)
{
    Application()->SetConsoleMode(true);
    ::testing::internal::CaptureStderr();
    ShowMemoMessage(QStringLiteral("Журнал"), QStringLiteral("рядок 1\r\nрядок 2"));
    ShowErrorDialog(QStringLiteral("Помилка"), QStringLiteral("Не збережено"), QStringLiteral("ORA-01017"));
    const QString err = QString::fromLocal8Bit(::testing::internal::GetCapturedStderr().c_str());
    // CR LF becomes LF, and the detail follows the message on a line of its own. Unlike the
    // message dialogs, these add no full stop to the text.
    EXPECT_EQ(err, QStringLiteral("Журнал: рядок 1\nрядок 2\nПомилка: Не збережено\nORA-01017\n"));
    EXPECT_FALSE(Application()->Terminated());
}

// Ending the application ends every event loop for good, so it runs in a
// child program.
TEST(ErrorDialogStop, OkWithStopBoxEndsTheApplication)
{
    QProcess helper;
    helper.start(HelperPath(), {QStringLiteral("stop")});
    ASSERT_TRUE(helper.waitForFinished(60000)) << HelperPath().toStdString();
    const QString out = QString::fromUtf8(helper.readAllStandardOutput());
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    // Terminated, and a dialog asked afterwards answers cancel unseen.
    EXPECT_EQ(out, QStringLiteral("terminated=1 next=2\n"));
}

// The counterpart of the test above: the application is still running, so the next dialog is
// really answered, and 6 is the result of Yes.
TEST(ErrorDialogStop, OkWithoutStopBoxOnlyCloses)
{
    QProcess helper;
    helper.start(HelperPath(), {QStringLiteral("nostop")});
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(helper.readAllStandardOutput()), QStringLiteral("terminated=0 next=6\n"));
}

// A run without any windowing system: the program still starts, and its
// dialogs answer on standard error.
TEST(NoDisplay, ConsoleRunOnAServerAnswersOnStdErr)
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without an X11 or Wayland display and with no platform forced on Qt, the helper has nothing
    // to draw on. The removals affect the copy passed to the helper, not this process.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    helper.setProcessEnvironment(env);
    helper.start(HelperPath(), {QStringLiteral("headless")});
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0);
    // 7 is mrNo, the answer that Esc gives to a Yes and No question.
    EXPECT_EQ(QString::fromUtf8(helper.readAllStandardOutput()), QStringLiteral("display=0 answer=7 busy=0\n"));
    const QString err = QString::fromUtf8(helper.readAllStandardError());
    // A search and not a comparison, since Qt may write messages of its own to standard error.
    EXPECT_TRUE(err.contains(QStringLiteral("Підтвердження: Продовжити модифікацію?\n"))) << err.toStdString();
}
