// The commands that change what the engine plays: start and stop, mute, the
// two modes, the Space action, the next beat signature and the tempo steps.
// Every change of tempo or signature is made on a stopped clock and written
// to the profile at once.

#include "MetronomeView.h"

#include "Profile.h"
#include "ProfileLayout.h"
#include "ResourceIds.h"

#include <QThread>

namespace {

constexpr unsigned kMinTempo = 30;
constexpr unsigned kMaxTempo = 250;

} // namespace

bool CMetronomeView::OnCmdMsg(unsigned id)
{
    std::lock_guard lock(m_engineLock);
    switch (id) {
    case ID_START:
        StartMetronome();
        return true;
    case ID_STOP:
        StopMetronome();
        return true;
    case ID_MUTE:
        OnMute();
        return true;
    case ID_METRONOME_MODE:
        OnMetronomeMode();
        return true;
    case ID_TAP_MODE:
        OnTapMode();
        return true;
    case ID_NEXT_BEAT:
        OnNextBeat();
        return true;
    case ID_TEMPO_UP:
        OnTempoUp();
        return true;
    case ID_TEMPO_DOWN:
        OnTempoDown();
        return true;
    case ID_SPACE:
        OnSpace();
        return true;
    default:
        return false;
    }
}

CommandState CMetronomeView::OnUpdateCmdUI(unsigned id)
{
    std::lock_guard lock(m_engineLock);
    switch (id) {
    case ID_START:
    case ID_STOP:
        return {m_bMetronomeMode, false};
    case ID_MUTE:
        return {true, m_bMute};
    case ID_METRONOME_MODE:
        return {true, m_bMetronomeMode};
    case ID_TAP_MODE:
        return {true, !m_bMetronomeMode};
    default:
        return {};
    }
}

void CMetronomeView::OnMute()
{
    if (m_bMute) {
        m_bMute = false;
        DrawMuteLamp(false);
        return;
    }
    m_bMute = true;
    PlayMeasureVoice(false);
    PlayOtherVoice(false);
    DrawMuteLamp(true);
}

void CMetronomeView::OnMetronomeMode()
{
    if (m_bMetronomeMode)
        return;
    m_bMetronomeMode = true;
    DrawModeSwitch(true);
    m_services.timers.killEvent(m_uTapTimer);
    m_uTapTimer = 0;
    DrawBeatLamp(false);
}

void CMetronomeView::OnTapMode()
{
    if (!m_bMetronomeMode)
        return;
    m_bMetronomeMode = false;
    if (m_bRunning)
        StopMetronome();
    DrawModeSwitch(false);
    m_bTapSession = false; // the next tap begins a new session
}

void CMetronomeView::StartStopOrTap()
{
    if (!m_bMetronomeMode)
        Tap();
    else if (m_bRunning)
        StopMetronome();
    else
        StartMetronome();
}

void CMetronomeView::NextBeat()
{
    const bool wasRunning = m_bRunning;
    if (wasRunning)
        StopMetronome();
    BeatList& list = m_setBeatDlg.m_beatList;
    int& selected = m_setBeatDlg.m_nSelected;
    if (list.empty() || ++selected >= static_cast<int>(list.size()))
        selected = 0;
    m_nBeats = static_cast<unsigned>(list[static_cast<std::size_t>(selected)].nBeats);
    m_nUnit = static_cast<unsigned>(list[static_cast<std::size_t>(selected)].nUnit);
    WriteSelectedBeat(selected);
    DrawBeatSignature(m_nBeats, m_nUnit);
    DrawProgress(0.0);
    if (wasRunning)
        StartMetronome();
}

void CMetronomeView::TempoUp()
{
    if (m_nTempo >= kMaxTempo)
        return; // the clock is not touched either
    StepTempo(+1);
}

void CMetronomeView::TempoDown()
{
    if (m_nTempo <= kMinTempo)
        return;
    StepTempo(-1);
}

void CMetronomeView::StepTempo(int step)
{
    const bool wasRunning = m_bRunning;
    if (wasRunning)
        StopMetronome();
    m_nTempo = static_cast<unsigned>(static_cast<int>(m_nTempo) + step);
    WriteSelectedTempo(static_cast<int>(m_nTempo));
    m_setTempoDlg.m_nSelectedTempo = static_cast<int>(m_nTempo);
    DrawTempo();
    if (wasRunning)
        StartMetronome();
}

void CMetronomeView::OnNextBeat()
{
    NextBeat();
    PressByKey(m_bNextPressed, &CMetronomeView::DrawNextButton);
}

void CMetronomeView::OnTempoUp()
{
    TempoUp();
    PressByKey(m_bUpPressed, &CMetronomeView::DrawTempoUpButton);
}

void CMetronomeView::OnTempoDown()
{
    TempoDown();
    PressByKey(m_bDownPressed, &CMetronomeView::DrawTempoDownButton);
}

void CMetronomeView::OnSpace()
{
    StartStopOrTap();
    PressByKey(m_bStartPressed, &CMetronomeView::DrawStartButton);
}

void CMetronomeView::PressByKey(bool& pressed, void (CMetronomeView::*draw)(bool))
{
    // A held key repeats the action; the button is drawn pressed once and
    // stays so until a key is released.
    {
        std::lock_guard lock(m_panelLock);
        if (pressed)
            return;
        pressed = true;
    }
    (this->*draw)(true);
}

void CMetronomeView::WriteSelectedTempo(int tempo)
{
    WriteSetting(m_pendingTempo, &ProfileLayout::WriteSelectedTempo, tempo);
}

void CMetronomeView::WriteSelectedBeat(int index)
{
    WriteSetting(m_pendingBeat, &ProfileLayout::WriteSelectedBeat, index);
}

void CMetronomeView::WriteSetting(std::atomic<int>& pending, void (*write)(platform::Profile&, int), int value)
{
    // The auto-repeat steps tempo and signature on the timer thread, which
    // must not wait for the disk: the window's thread writes them a moment
    // later.
    if (QThread::currentThread() == thread()) {
        write(platform::profile(), value);
        return;
    }
    pending.store(value);
    m_waker.wake();
}

void CMetronomeView::WritePendingSettings()
{
    for (const auto& [pending, write] : {std::pair{&m_pendingTempo, &ProfileLayout::WriteSelectedTempo},
                                         std::pair{&m_pendingBeat, &ProfileLayout::WriteSelectedBeat}}) {
        const int value = pending->exchange(-1);
        if (value >= 0)
            write(platform::profile(), value);
    }
}
