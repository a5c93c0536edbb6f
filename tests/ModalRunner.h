#pragma once

// Runs a modal dialog the way a user meets it: `actions` run once the dialog
// is up and active, with real key and mouse events; whatever they leave open
// is cancelled.

#include "ui/Dialog.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

// Waits for a modal dialog to come up (up to about five seconds) without
// running an event loop of its own, which would nest under the dialog's.
inline void WhenModalUp(std::function<void(QWidget&)> actions, int triesLeft = 500)
{
    QTimer::singleShot(triesLeft == 500 ? 0 : 10, [actions, triesLeft] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr && triesLeft > 0) {
            WhenModalUp(actions, triesLeft - 1);
            return;
        }
        QVERIFY(modal != nullptr);
        modal->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(modal));
        actions(*modal);
        if (modal->isVisible())
            static_cast<QDialog*>(modal)->reject();
    });
}

template <class D> int RunModal(D& dialog, std::function<void(D&)> actions, QWidget* parent = nullptr)
{
    WhenModalUp([&dialog, actions](QWidget&) { actions(dialog); });
    return dialog.DoModal(parent);
}
