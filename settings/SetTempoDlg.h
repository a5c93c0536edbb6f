#pragma once

#include <QDialog>

// The Set Tempo dialog; it holds the tempo the program starts with.
class CSetTempoDlg : public QDialog {
    Q_OBJECT

public:
    // Reads the tempo from the profile, held within 30..250.
    CSetTempoDlg();

    int m_nSelectedTempo = 120;
};
