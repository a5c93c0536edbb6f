#pragma once

#include "AddBeatDlg.h"
#include "BeatList.h"
#include "MetronomeSettings.h"
#include "ui/Dialog.h"

#include <optional>

// The Set Beat dialog. It edits a copy of the beat list, which is written to
// the profile whenever the dialog closes, by OK or by Cancel: the caller
// takes the list back either way.
class CSetBeatDlg : public platform::Dialog {
    Q_OBJECT

public:
    // On the settings' beat list and selected entry.
    explicit CSetBeatDlg(const MetronomeSettings& settings);

    BeatList m_beatList; // never empty
    int m_nSelected = 0; // a valid index into m_beatList after every refresh
    CAddBeatDlg m_addBeatDlg;

    // The signature the metronome plays: its entry is selected at the
    // opening.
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
