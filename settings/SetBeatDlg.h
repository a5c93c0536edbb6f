#pragma once

#include "AddBeatDlg.h"
#include "BeatList.h"
#include "ui/Dialog.h"

#include <optional>

// The Set Beat dialog and the beat list it owns. The list is edited in place
// and written to the profile whenever the dialog closes, by OK or by Cancel.
class CSetBeatDlg : public platform::Dialog {
    Q_OBJECT

public:
    // Reads the beat list and the selected entry from the profile.
    CSetBeatDlg();

    BeatList m_beatList; // never empty
    int m_nSelected = 0; // a valid index into m_beatList after every refresh
    CAddBeatDlg m_addBeatDlg;

    // The signature the metronome plays, handed over before each opening:
    // its entry is selected.
    std::optional<BeatSignature> m_currentBeat;

    // "    %2d / %d": 4/4 is five blanks then "4 / 4".
    static QString LineText(const BeatSignature& beat);

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    int FindCurrentBeat() const;
    // Writes the list and the index of the entry chosen in it.
    void SaveList(int selected);
    void RefreshBeatList();
    void OnMoveUp();
    void OnMoveDown();
    void OnRemove();
    void OnReset();
    void OnAddNew();
};
