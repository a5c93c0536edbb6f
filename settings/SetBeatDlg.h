#pragma once

#include "BeatList.h"

#include <QDialog>

// The Set Beat dialog and the beat list it owns.
class CSetBeatDlg : public QDialog {
    Q_OBJECT

public:
    // Reads the beat list and the selected entry from the profile.
    CSetBeatDlg();

    BeatList m_beatList; // never empty
    int m_nSelected = 0; // a valid index into m_beatList
};
