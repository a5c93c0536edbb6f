#pragma once

#include "MetronomeSettings.h"
#include "TempoTrainer.h"
#include "ui/Dialog.h"

// The Tempo Trainer dialog: on or off, the tempo a run starts from (the
// metronome's own), the target, the step and how many measures each step
// lasts. OK checks the fields in order and writes the trainer's section of
// the profile; the caller applies the start tempo as Set Tempo's.
class CTempoTrainerDlg : public platform::Dialog {
    Q_OBJECT

public:
    // On the settings' trainer, starting from their tempo.
    explicit CTempoTrainerDlg(const MetronomeSettings& settings);

    TempoTrainer m_trainer;
    int m_nStartTempo;

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    // The number fields follow the check box.
    void EnableFields();
    // Reads field `id` within min..max into `value`; else warns with the
    // field's message and puts the focus back on it.
    bool ReadField(int id, int& value, int min, int max, unsigned message);
};
