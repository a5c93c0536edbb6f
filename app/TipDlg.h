#pragma once

#include "ui/Dialog.h"

// The Tip of the Day: fifteen tips in turn. Which tip comes next and whether
// the dialog opens at start are kept in the profile ("Tips": "Number",
// "ShowTips").
class CTipDlg : public platform::Dialog {
    Q_OBJECT

public:
    CTipDlg();

    static constexpr int kTipCount = 15;

    bool m_bShowTips = false;
    int m_nTipNumber = 1; // the tip shown next, 1..15

    // Shows tip m_nTipNumber (an empty text for a number outside 1..15)
    // and moves on to the next.
    void ShowNextTip();

protected:
    void OnInitDialog() override;
    void OnCancel() override;
};
