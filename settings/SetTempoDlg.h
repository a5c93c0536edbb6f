#pragma once

#include "MetronomeSettings.h"
#include "ProfileLayout.h"
#include "ui/Dialog.h"

#include <QImage>

class QLineEdit;

// The Set Tempo dialog. It never writes the profile: the caller stores what
// OK returns.
class CSetTempoDlg : public platform::Dialog {
    Q_OBJECT

public:
    // Opens on the settings' tempo, the one the metronome plays.
    explicit CSetTempoDlg(const MetronomeSettings& settings);

    int m_nSelectedTempo = ProfileLayout::kDefaultTempo;

    static constexpr int kMinTempo = ProfileLayout::kMinTempo;
    static constexpr int kMaxTempo = ProfileLayout::kMaxTempo;
    static constexpr int kResetTempo = ProfileLayout::kDefaultTempo;

protected:
    void OnInitDialog() override;
    void OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The edit shows m_nSelectedTempo.
    void ShowTempo();
    // Reads the edit into m_nSelectedTempo; false, with the message shown,
    // when it holds no number.
    bool ReadTempo();
    void OnReset();
    // Reads the edit into the tempo and moves the slider to a tempo in
    // range; a text that is no number is refused with a message if
    // `complain`, else left for OK to refuse.
    void OnKillFocusEdit(bool complain);
    void ShowInvalidTempo();
    // The dialog's own keys; true when the key goes no further.
    bool OnTempoKey(int key);
    void MoveFocus(int step);

    QImage m_bmpNote; // drawn for the screen the dialog is on
    int m_nNoteScale = 0;
    QList<QWidget*> m_tabOrder; // the controls that take the focus, in order
};
