#pragma once

#include "MetronomeSettings.h"
#include "TickSound.h"
#include "ui/Dialog.h"

// The Set Tick Sound dialog and the two voices it edits on three pages: the
// kind of sound for both voices, and the MIDI settings of each voice. OK
// writes both voices to the profile; Cancel writes nothing.
class CSetTickDlg : public platform::Dialog {
    Q_OBJECT

public:
    // On copies of the settings' two voices.
    explicit CSetTickDlg(const MetronomeSettings& settings);

    TickSound m_measure;
    TickSound m_other;

    // Where the current directory is put back after a file dialog.
    QString m_startupDir;

protected:
    void OnInitDialog() override;
    void OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Voice { Measure, Other };
    TickSound& Record(Voice voice) { return voice == Voice::Measure ? m_measure : m_other; }

    // Controls into fields, in binding order; stops at a velocity that fails
    // its check, after the message.
    bool TakeValues();
    // Fields into controls.
    void ShowValues();
    void ShowTab(int page);
    void FillNoteList(Voice voice);
    void FillPercussionList(Voice voice);
    void UpdateKeyList(Voice voice);
    void OnKindClicked(Voice voice);
    void OnCustomWavefile(Voice voice);
    void OnKeyChanged(Voice voice);
    void OnReset();
};
