// Child program of the dialog tests, for what must not happen inside a test
// program: ending the application, and starting without a display.
//   helper_ui stop|nostop   the error dialog answered with Ok, the stop box
//                           ticked or not; prints "terminated=N next=R" with
//                           the answer of a yes/no question asked afterwards
//                           (pressed F when it is shown)
//   helper_ui headless      started as the program starts; prints
//                           "display=N answer=R busy=N"
//   helper_ui icons         prints "WxH@R" of each kind's icon as the
//                           dialog loads it (run with QT_SCALE_FACTOR)
#include "Platform/Vcl/Forms.h"
#include "SharedCode6/Lib/libDialogs.h"
#include "SharedCode6/Lib/libErrorDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QTimer>
#include <cstdio>

static void WhenShown(std::function<void(QWidget *)> act)
{
    QTimer::singleShot(0, [act] {
        if (QWidget *w = QApplication::activeModalWidget())
            act(w);
    });
}

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("headless")) {
        auto app = CreateApplication(argc, argv);
        const int answer = ShowMessageDialog(QStringLiteral("Продовжити модифікацію?"), mtConfirmation, {mbYes, mbNo});
        TProgressHelper::ShowBusy(QStringLiteral("Підготовка до запуску..."));
        std::printf("display=%d answer=%d busy=%d\n", Application()->HasDisplay() ? 1 : 0, answer,
                    TProgressHelper::BusyWindow() ? 1 : 0);
        return 0;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = CreateApplication(argc, argv);
    if (mode == QLatin1String("icons")) {
        for (TMsgDlgType kind : {mtWarning, mtError, mtInformation, mtConfirmation}) {
            const QPixmap icon = TfrmMessageDlg::KindIcon(kind);
            std::printf("%dx%d@%g\n", icon.width(), icon.height(), icon.devicePixelRatio());
        }
        return 0;
    }
    const bool stop = mode == QLatin1String("stop");
    WhenShown([stop](QWidget *w) {
        auto *dialog = qobject_cast<TfrmErrorDlg *>(w);
        if (!dialog)
            return;
        dialog->StopCheck()->setChecked(stop);
        dialog->OkButton()->click();
    });
    ShowErrorDialog(QStringLiteral("Помилка"), QStringLiteral("Збій"), QString());
    const bool terminated = Application()->Terminated();
    WhenShown([](QWidget *w) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier, QStringLiteral("f"));
        QApplication::sendEvent(w, &press);
    });
    const int next = ShowMessageDialog(QStringLiteral("Далі?"), mtConfirmation, {mbYes, mbNo});
    std::printf("terminated=%d next=%d\n", terminated ? 1 : 0, next);
    return 0;
}
