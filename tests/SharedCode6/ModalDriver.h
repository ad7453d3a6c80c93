// Answers a modal window the way a user would: once the window is up, the
// given action runs on it (pressing keys, clicking). A window the action
// leaves open is ended with result -1 after a while, so a wrong dialog fails
// the test instead of hanging it.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace nuvtest {

template <class W>
void WhenModal(std::function<void(W *)> act)
{
    QTimer::singleShot(0, [act] {
        QWidget *active = QApplication::activeModalWidget();
        W *window = qobject_cast<W *>(active);
        if (!window) {
            ADD_FAILURE() << "the expected modal window is not shown";
            if (active)
                active->close();
            return;
        }
        // Bound to the window: dropped when the window is gone.
        QTimer::singleShot(10000, window, [window] {
            ADD_FAILURE() << "the modal window stayed open";
            if (auto *dialog = qobject_cast<QDialog *>(window))
                dialog->done(-1);
        });
        act(window);
    });
}

} // namespace nuvtest
