// The settings dialogs and the error boxes, over the panel's window.

#include "MetronomeView.h"

#include "SetBeatDlg.h"
#include "SetTempoDlg.h"
#include "SetTickDlg.h"
#include "TempoTrainerDlg.h"
#include "ui/Shell.h"

namespace {

// Builds the one request that both error paths use, so a box shown directly and a posted one have
// the same title and icon; only the text and owner vary.
platform::MessageBoxRequest ErrorBox(QWidget* owner, const QString& text)
{
    return {owner, text, QStringLiteral("ERROR"), platform::MessageIcon::Error};
}

} // namespace

void CMetronomeView::OnSetBeat()
{
    WithClockStopped([this] {
        // The signature being played is read from a snapshot and handed to the dialog separately
        // from the settings copy, since it need not be the list's selected entry.
        const Snapshot played = TakeSnapshot();
        CSetBeatDlg dialog(Settings());
        dialog.m_currentBeat = BeatSignature{static_cast<int>(played.beats), static_cast<int>(played.unit)};
        const bool confirmed = dialog.DoModal(window()) == platform::IDOK;
        // The list's edits stand either way (the dialog has written them);
        // only OK plays the entry chosen.
        ApplyBeatList(dialog.m_beatList, dialog.m_nSelected,
                      confirmed ? BeatChoice::PlaySelected : BeatChoice::KeepPlayed);
    });
}

void CMetronomeView::OnSetTempo()
{
    WithClockStopped([this] {
        CSetTempoDlg dialog(Settings());
        // Any result other than OK skips the apply call, and the dialog's copy is dropped with the
        // chosen tempo.
        if (dialog.DoModal(window()) == platform::IDOK)
            ApplyTempo(dialog.m_nSelectedTempo);
    });
}

void CMetronomeView::OnSetTickSound()
{
    WithClockStopped([this] {
        CSetTickDlg dialog(Settings());
        if (dialog.DoModal(window()) == platform::IDOK)
            ApplyTickSounds(dialog.m_measure, dialog.m_other);
        else
            KeepUnusedKeys(dialog.m_measure, dialog.m_other);
    });
}

void CMetronomeView::OnTempoTrainer()
{
    WithClockStopped([this] {
        CTempoTrainerDlg dialog(Settings());
        if (dialog.DoModal(window()) == platform::IDOK)
            ApplyTempoTrainer(dialog.m_trainer, dialog.m_nStartTempo);
    });
}

void CMetronomeView::ShowErrorBox(const QString& text)
{
    platform::showMessageBox(ErrorBox(this, text));
}

void CMetronomeView::PostErrorBox(const QString& text, std::function<void()> closed)
{
    // The callback is moved into the request, so `closed` must not be used here afterwards.
    platform::postMessageBox(ErrorBox(this, text), std::move(closed));
}
