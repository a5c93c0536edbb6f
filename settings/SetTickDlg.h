#pragma once

#include "TickSound.h"

#include <QDialog>

// The Set Tick Sound dialog and the two voices it edits.
class CSetTickDlg : public QDialog {
    Q_OBJECT

public:
    // Reads both voices from the profile.
    CSetTickDlg();

    TickSound m_measure;
    TickSound m_other;
};
