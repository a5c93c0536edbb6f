// The commands that change what the engine plays: start and stop, mute, the
// two modes, the Space action, the next beat signature, the tempo steps and
// the three settings dialogs. Every change of tempo, signature or voice is
// made on a stopped clock; tempo and signature are written to the profile at
// once.

#include "MetronomeView.h"

#include "resources/Profile.h"
#include "ProfileLayout.h"
#include "ResourceIds.h"
#include "TickSound.h"


namespace {

constexpr auto kMinTempo = static_cast<unsigned>(ProfileLayout::kMinTempo);
constexpr auto kMaxTempo = static_cast<unsigned>(ProfileLayout::kMaxTempo);

} // namespace

bool CMetronomeView::OnCmdMsg(unsigned id)
{
    // The dialogs take the engine lock around the modal loop, not across it.
    switch (id) {
    case ID_SET_BEAT:
        OnSetBeat();
        return true;
    case ID_SET_TEMPO:
        OnSetTempo();
        return true;
    case ID_SET_TICK_SOUND:
        OnSetTickSound();
        return true;
    default:
        break;
    }
    std::lock_guard lock(m_engineLock);
    const platform::EventStamp now = Now();
    switch (id) {
    case ID_START:
        StartMetronome(now);
        return true;
    case ID_STOP:
        StopMetronome(now);
        return true;
    case ID_MUTE:
        OnMute(now);
        return true;
    case ID_METRONOME_MODE:
        OnMetronomeMode();
        return true;
    case ID_TAP_MODE:
        OnTapMode(now);
        return true;
    case ID_NEXT_BEAT:
        OnNextBeat(now);
        return true;
    case ID_TEMPO_UP:
        OnTempoUp(now);
        return true;
    case ID_TEMPO_DOWN:
        OnTempoDown(now);
        return true;
    case ID_SPACE:
        OnSpace(now);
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

void CMetronomeView::OnMute(platform::EventStamp at)
{
    if (m_bMute) {
        m_bMute = false;
        DrawMuteLamp(false);
        return;
    }
    m_bMute = true;
    PlayMeasureVoice(false, at);
    PlayOtherVoice(false, at);
    DrawMuteLamp(true);
}

void CMetronomeView::OnMetronomeMode()
{
    if (m_bMetronomeMode)
        return;
    m_bMetronomeMode = true;
    NotifyTransport();
    DrawModeSwitch(true);
    m_services.timers.killEvent(m_uTapTimer);
    m_uTapTimer = 0;
    DrawBeatLamp(false);
}

void CMetronomeView::OnTapMode(platform::EventStamp at)
{
    if (!m_bMetronomeMode)
        return;
    m_bMetronomeMode = false;
    NotifyTransport();
    if (m_bRunning)
        StopMetronome(at);
    DrawModeSwitch(false);
    m_bTapSession = false; // the next tap begins a new session
}

void CMetronomeView::StartStopOrTap(platform::EventStamp at)
{
    if (!m_bMetronomeMode)
        Tap(at);
    else if (m_bRunning)
        StopMetronome(at);
    else
        StartMetronome(at);
}

void CMetronomeView::NextBeat(platform::EventStamp at)
{
    const bool wasRunning = m_bRunning;
    if (wasRunning)
        StopMetronome(at);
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
        StartMetronome(at);
}

void CMetronomeView::TempoUp(platform::EventStamp at)
{
    if (m_nTempo >= kMaxTempo)
        return; // the clock is not touched either
    StepTempo(+1, at);
}

void CMetronomeView::TempoDown(platform::EventStamp at)
{
    if (m_nTempo <= kMinTempo)
        return;
    StepTempo(-1, at);
}

void CMetronomeView::StepTempo(int step, platform::EventStamp at)
{
    const bool wasRunning = m_bRunning;
    if (wasRunning)
        StopMetronome(at);
    m_nTempo = static_cast<unsigned>(static_cast<int>(m_nTempo) + step);
    WriteSelectedTempo(static_cast<int>(m_nTempo));
    m_setTempoDlg.m_nSelectedTempo = static_cast<int>(m_nTempo);
    DrawTempo();
    if (wasRunning)
        StartMetronome(at);
}

void CMetronomeView::RunOnStoppedClock(platform::Dialog& dialog, const std::function<void()>& takeOver)
{
    bool wasRunning = false;
    {
        std::lock_guard lock(m_engineLock);
        wasRunning = m_bRunning;
        if (wasRunning)
            StopMetronome(Now());
        HandOverToDialogs();
    }
    const int result = dialog.DoModal(window());
    std::lock_guard lock(m_engineLock);
    if (result == platform::IDOK)
        takeOver();
    if (wasRunning)
        StartMetronome(Now()); // confirmed or not, from the measure beat
}

void CMetronomeView::HandOverToDialogs()
{
    // What a dialog shows when it opens is what the engine plays; what it
    // returns is taken over once it is confirmed.
    m_setBeatDlg.m_currentBeat = BeatSignature{static_cast<int>(m_nBeats), static_cast<int>(m_nUnit)};
    m_setTempoDlg.m_currentTempo = static_cast<int>(m_nTempo);
    m_setTickDlg.m_currentVoices =
        std::pair{EngineVoice{m_nMeasureKind, m_strMeasureWave, m_nMeasureChannel, m_nMeasureProgram, m_nMeasureKey,
                              m_nMeasureVelocity},
                  EngineVoice{m_nOtherKind, m_strOtherWave, m_nOtherChannel, m_nOtherProgram, m_nOtherKey,
                              m_nOtherVelocity}};
}

void CMetronomeView::OnSetBeat()
{
    RunOnStoppedClock(m_setBeatDlg, [this] {
        const BeatSignature& beat = m_setBeatDlg.m_beatList[static_cast<std::size_t>(m_setBeatDlg.m_nSelected)];
        m_nBeats = static_cast<unsigned>(beat.nBeats);
        m_nUnit = static_cast<unsigned>(beat.nUnit);
        WriteSelectedBeat(m_setBeatDlg.m_nSelected);
        DrawBeatSignature(m_nBeats, m_nUnit);
    });
}

void CMetronomeView::OnSetTempo()
{
    RunOnStoppedClock(m_setTempoDlg, [this] {
        m_nTempo = static_cast<unsigned>(m_setTempoDlg.m_nSelectedTempo);
        WriteSelectedTempo(static_cast<int>(m_nTempo));
        DrawTempo();
    });
}

void CMetronomeView::OnSetTickSound()
{
    RunOnStoppedClock(m_setTickDlg, [this] {
        CloseMeasureWave();
        CloseOtherWave();
        if (m_hMidiOut != 0)
            CloseMidiOut();
        TakeOverTickSounds(m_setTickDlg.m_measure, m_setTickDlg.m_other);
        if (m_nMeasureKind == TickSound::kWave) {
            if (m_nOtherKind == TickSound::kWave) {
                // Newly chosen files deserve their own messages.
                m_bErrFileShown = false;
                m_bErrFormatShown = false;
                m_bErrDeviceShown = false;
                m_bErrMemoryShown = false;
            }
            LoadMeasureWave();
        }
        if (m_nOtherKind == TickSound::kWave)
            LoadOtherWave();
        if (m_nMeasureKind == TickSound::kMidi || m_nOtherKind == TickSound::kMidi)
            OpenMidiOut();
    });
}

void CMetronomeView::OnNextBeat(platform::EventStamp at)
{
    NextBeat(at);
    PressByKey(m_bNextPressed, &CMetronomeView::DrawNextButton);
}

void CMetronomeView::OnTempoUp(platform::EventStamp at)
{
    TempoUp(at);
    PressByKey(m_bUpPressed, &CMetronomeView::DrawTempoUpButton);
}

void CMetronomeView::OnTempoDown(platform::EventStamp at)
{
    TempoDown(at);
    PressByKey(m_bDownPressed, &CMetronomeView::DrawTempoDownButton);
}

void CMetronomeView::OnSpace(platform::EventStamp at)
{
    StartStopOrTap(at);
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
    // later. Both threads set values under the engine lock, so a value still
    // waiting when the window's thread sets a new one is older and is dropped.
    if (m_waker.onWindowThread()) {
        pending.store(-1);
        write(platform::profile(), value);
        return;
    }
    pending.store(value);
    m_waker.wake();
}

void CMetronomeView::NotifyTransport()
{
    m_bTransportChanged.store(true);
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
