// CanWriteFile and its questions, answered through the dialog's keys.
#include "SharedCode6/Lib/libDialogs.h"
#include "SharedCode6/Util/uUtilites.h"
#include "Platform/Win/WinFiles.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

// Readable failures.

namespace {

// Presses one key in each message dialog that comes up, in order, and keeps
// what the dialogs said.
class DialogAnswers {
public:
    explicit DialogAnswers(QList<int> keys) : m_keys(std::move(keys))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    QStringList texts;
    QList<TMsgDlgType> kinds;

private:
    void poll()
    {
        auto *dlg = qobject_cast<TfrmMessageDlg *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        if (dlg == m_last) {
            // A key that did not close the dialog fails the test instead of
            // hanging it.
            if (++m_stuck == 250) {
                ADD_FAILURE() << "the dialog stayed open: " << dlg->Text().toStdString();
                dlg->done(mrNone);
            }
            return;
        }
        m_stuck = 0;
        m_last = dlg;
        texts << dlg->Text();
        kinds << dlg->Kind();
        const int key = m_keys.isEmpty() ? Qt::Key_Escape : m_keys.takeFirst();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg, &release);
    }
    QList<int> m_keys;
    QTimer m_timer;
    QPointer<TfrmMessageDlg> m_last;
    int m_stuck = 0;
};

// The dialog shows a CR LF as one line break.
std::string shown(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString(); }

// О&К is on R, Від&міна on V.
constexpr int OkKey = Qt::Key_R;
constexpr int CancelKey = Qt::Key_V;

using UtilitesCanWrite = nuvtest::NuvTest;

TEST_F(UtilitesCanWrite, MissingFolderCancelledCreatesNothing)
{
    const QString file = Path("new/deeper/out.bkp");
    for (const int key : {CancelKey, int(Qt::Key_Escape)}) {
        DialogAnswers answers({key});
        EXPECT_FALSE(CanWriteFile(file));
        ASSERT_EQ(answers.texts.size(), 1);
        EXPECT_EQ(answers.kinds.first(), mtConfirmation);
        EXPECT_EQ(answers.texts.first().toStdString(),
                  shown(QStringLiteral("Директорія %1/ не існує.\r\nСтворити директорію?").arg(Path("new/deeper"))));
        EXPECT_FALSE(QFileInfo::exists(Path("new")));
    }
}

TEST_F(UtilitesCanWrite, MissingFolderCreatedOnOk)
{
    const QString file = Path("new/deeper/out.bkp");
    DialogAnswers answers({OkKey});
    EXPECT_TRUE(CanWriteFile(file));
    EXPECT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(QFileInfo(Path("new/deeper")).isDir());
    // The probe file is gone again.
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(UtilitesCanWrite, ExistingFileIsOnlyReplacedWhenTheUserAgrees)
{
    const QString file = Path("out.bkp");
    nuvtest::WriteFile(file, "keep me");
    {
        DialogAnswers answers({CancelKey});
        EXPECT_FALSE(CanWriteFile(file));
        ASSERT_EQ(answers.texts.size(), 1);
        EXPECT_EQ(answers.texts.first().toStdString(),
                  shown(QStringLiteral("Файл %1 вже існує.\r\nБажаєте перезаписати?").arg(file)));
        EXPECT_EQ(nuvtest::ReadFile(file), QByteArray("keep me"));
    }
    {
        DialogAnswers answers({OkKey});
        EXPECT_TRUE(CanWriteFile(file));
        EXPECT_EQ(answers.texts.size(), 1);
    }
}

TEST_F(UtilitesCanWrite, NewFileInAnExistingFolderAsksNothing)
{
    DialogAnswers answers({});
    EXPECT_TRUE(CanWriteFile(Path("fresh.bkp")));
    EXPECT_TRUE(answers.texts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path("fresh.bkp")));
}

TEST_F(UtilitesCanWrite, FailuresAreShownAsErrors)
{
    // A folder that cannot be made (a file is in the way).
    nuvtest::WriteFile(Path("blocker"), "x");
    {
        DialogAnswers answers({OkKey, OkKey});
        EXPECT_FALSE(CanWriteFile(Path("blocker/sub/out.bkp")));
        ASSERT_EQ(answers.texts.size(), 2);
        EXPECT_EQ(answers.kinds.at(1), mtError);
        EXPECT_EQ(answers.texts.at(1), QStringLiteral("Неможливо створити директорію."));
    }
    // A target that cannot be created (a folder of that name).
    QDir().mkpath(Path("taken.bkp"));
    {
        DialogAnswers answers({OkKey});
        EXPECT_FALSE(CanWriteFile(Path("taken.bkp")));
        ASSERT_EQ(answers.texts.size(), 1);
        EXPECT_EQ(answers.kinds.first(), mtError);
        EXPECT_EQ(answers.texts.first(), QStringLiteral("Неможливо створити або редагувати файл %1.").arg(Path("taken.bkp")));
        EXPECT_TRUE(QFileInfo(Path("taken.bkp")).isDir());
    }
}

TEST_F(UtilitesCanWrite, AFullVolumeIsTheOneThatHoldsTheFile)
{
    // /proc has no space at all, and no drive root is registered for it: the
    // check must ask the volume of the file, not "/".
    ASSERT_EQ(Win::DiskFreeBytes(QStringLiteral("/proc/self")), 0u);
    ASSERT_GT(Win::DiskFreeBytes(QStringLiteral("/")), 0u);
    const QString file = QStringLiteral("/proc/nuv-out.bkp");
    DialogAnswers answers({OkKey});
    EXPECT_FALSE(CanWriteFile(file));
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_EQ(answers.kinds.first(), mtError);
    EXPECT_EQ(answers.texts.first(), QStringLiteral("Диск %1 заповнено або він захищений від запису.").arg(file));
}

} // namespace
