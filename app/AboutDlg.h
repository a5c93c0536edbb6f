#pragma once

#include "ui/Dialog.h"

// The about box: one picture, closed by a click anywhere on it, Enter or
// Escape. The hand
// cursor is the box's own; no other window shows it.
class CAboutDlg : public platform::Dialog {
    Q_OBJECT

public:
    CAboutDlg();

protected:
    void OnInitDialog() override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
