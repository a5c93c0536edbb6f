#pragma once

// Runs a modal dialog the way a user meets it: `actions` run once the dialog
// is up and active, with real key and mouse events; whatever they leave open
// is cancelled.

#include "Dialog.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

inline void WhenModalUp(std::function<void(QWidget&)> actions)
{
    QTimer::singleShot(0, [actions] {
        QWidget* modal = QApplication::activeModalWidget();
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
