#pragma once

#include "ui/Dialog.h"

// Composes one beat signature from two drop-down lists; every opening starts
// at 4 / 4.
class CAddBeatDlg : public platform::Dialog {
    Q_OBJECT

public:
    CAddBeatDlg();

    // After IDOK: beats = m_nBeatsIndex + 2; unit 2, 4, 8 for index 0, 1, 2.
    int m_nBeatsIndex = -1;
    int m_nUnitIndex = -1;

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    void TakeSelection();
};
