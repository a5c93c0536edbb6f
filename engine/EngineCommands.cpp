// The commands that change what the engine plays: start and stop, mute, the
// two modes, the Space action, the next beat signature, the tempo steps and
// the three settings dialogs. Every change of tempo, signature or voice is
// made on a stopped clock; tempo and signature go to the profile a moment
// later, written by the window's thread.

#include "MetronomeEngine.h"

#include "ProfileLayout.h"
#include "resources/Profile.h"
#include "ui/Dialog.h"

#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cassert>

void CMetronomeEngine::OnMute(platform::EventStamp at)
{
    if (m_bMute) {
        m_bMute = false;
        DrawMuteLamp(false);
        // The beats already due to be sounded while muted, from now on, are
        // sounded after all.
        if (m_bRunning) {
            const platform::Nanos period = platform::Nanos{m_nPeriod} * platform::kNanosPerMs;
            const platform::Nanos start = m_lastSounded.start;
            for (platform::Nanos due = start + std::max<platform::Nanos>(0, (at.due - start + period - 1) / period) * period;
                 due <= m_lastSounded.due; due += period)
                SoundBeat({start, due});
        }
        return;
    }
    m_bMute = true;
    PlayMeasureVoice(false, at);
    PlayOtherVoice(false, at);
    DrawMuteLamp(true);
}

void CMetronomeEngine::OnMetronomeMode()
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

void CMetronomeEngine::OnTapMode(platform::EventStamp at)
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

void CMetronomeEngine::StartStopOrTap(platform::EventStamp at)
{
    if (!m_bMetronomeMode)
        Tap(at);
    else if (m_bRunning)
        StopMetronome(at);
    else
        StartMetronome(at);
}

void CMetronomeEngine::NextBeat(platform::EventStamp at)
{
    const bool wasRunning = m_bRunning;
    if (wasRunning)
        StopMetronome(at);
    int& selected = m_setBeatDlg.m_nSelected;
    if (++selected >= static_cast<int>(m_setBeatDlg.m_beatList.size()))
        selected = 0;
    TakeOverBeat(selected);
    StoreSetting(m_pendingBeat, selected);
    DrawBeatSignature(m_nBeats, m_nUnit);
    DrawProgress(0.0);
    if (wasRunning)
        StartMetronome(at);
}

void CMetronomeEngine::TempoUp(platform::EventStamp at)
{
    if (m_nTempo >= kMaxTempo)
        return; // the clock is not touched either
    StepTempo(+1, at);
}

void CMetronomeEngine::TempoDown(platform::EventStamp at)
{
    if (m_nTempo <= kMinTempo)
        return;
    StepTempo(-1, at);
}

void CMetronomeEngine::StepTempo(int step, platform::EventStamp at)
{
    const bool wasRunning = m_bRunning;
    if (wasRunning)
        StopMetronome(at);
    m_nTempo = static_cast<unsigned>(static_cast<int>(m_nTempo) + step);
    StoreSetting(m_pendingTempo, static_cast<int>(m_nTempo));
    m_setTempoDlg.m_nSelectedTempo = static_cast<int>(m_nTempo);
    DrawTempo(m_nTempo);
    if (wasRunning)
        StartMetronome(at);
}

void CMetronomeEngine::RunOnStoppedClock(platform::Dialog& dialog, const std::function<void()>& takeOver)
{
    // The dialogs are touched without the engine lock only here, on the
    // window's thread, while the clock stands.
    assert(m_waker.onWindowThread());
    bool wasRunning = false;
    {
        platform::MutexLock lock(m_engineLock);
        wasRunning = m_bRunning;
        if (wasRunning)
            StopMetronome(Now());
        HandOverToDialogs();
    }
    QWidget* owner = OwnerWindow();
    const int result = dialog.DoModal(owner != nullptr ? owner->window() : nullptr);
    platform::MutexLock lock(m_engineLock);
    if (result == platform::IDOK)
        takeOver();
    if (wasRunning)
        StartMetronome(Now()); // confirmed or not, from the measure beat
}

void CMetronomeEngine::HandOverToDialogs()
{
    // What a dialog shows when it opens is what the engine plays; what it
    // returns is taken over once it is confirmed.
    m_setBeatDlg.m_currentBeat = BeatSignature{static_cast<int>(m_nBeats), static_cast<int>(m_nUnit)};
    m_setTempoDlg.m_currentTempo = static_cast<int>(m_nTempo);
    m_setTickDlg.m_currentVoices = std::pair{m_voices[kMeasureVoice].sound, m_voices[kOtherVoice].sound};
}

void CMetronomeEngine::TakeOverBeat(int index)
{
    // The list's loader and the dialogs keep the index inside the list; should
    // one fail to, the signature stays as it is rather than read past the end.
    if (index < 0 || index >= static_cast<int>(m_setBeatDlg.m_beatList.size()))
        return;
    const BeatSignature& beat = m_setBeatDlg.m_beatList[static_cast<std::size_t>(index)];
    m_nBeats = static_cast<unsigned>(beat.nBeats);
    m_nUnit = static_cast<unsigned>(beat.nUnit);
}

void CMetronomeEngine::OnSetBeat()
{
    RunOnStoppedClock(m_setBeatDlg, [this]() REQUIRES(m_engineLock) {
        TakeOverBeat(m_setBeatDlg.m_nSelected); // the dialog wrote its index with the list
        DrawBeatSignature(m_nBeats, m_nUnit);
    });
}

void CMetronomeEngine::OnSetTempo()
{
    RunOnStoppedClock(m_setTempoDlg, [this]() REQUIRES(m_engineLock) {
        m_nTempo = static_cast<unsigned>(m_setTempoDlg.m_nSelectedTempo);
        StoreSetting(m_pendingTempo, static_cast<int>(m_nTempo));
        DrawTempo(m_nTempo);
    });
}

void CMetronomeEngine::OnSetTickSound()
{
    RunOnStoppedClock(m_setTickDlg, [this]() REQUIRES(m_engineLock) {
        CloseMeasureWave();
        CloseOtherWave();
        if (m_hMidiOut != 0)
            CloseMidiOut();
        TakeOverTickSounds(m_setTickDlg.m_measure, m_setTickDlg.m_other);
        const bool measureWave = m_voices[kMeasureVoice].sound.nKind == TickSound::kWave;
        const bool otherWave = m_voices[kOtherVoice].sound.nKind == TickSound::kWave;
        if (measureWave) {
            if (otherWave) {
                // Newly chosen files deserve their own messages.
                m_bErrFileShown = false;
                m_bErrFormatShown = false;
                m_bErrDeviceShown = false;
                m_bErrMemoryShown = false;
            }
            LoadMeasureWave();
        }
        if (otherWave)
            LoadOtherWave();
        if (AnyVoiceIs(TickSound::kMidi))
            OpenMidiOut();
    });
}

void CMetronomeEngine::StoreSetting(std::atomic<int>& pending, int value)
{
    // Values are set under the engine lock, so the one left waiting is the
    // newest. The auto-repeat sets them on the timer thread, which must not
    // wait for the disk, and a held key sets them at its repeat rate: the
    // window's thread writes what waits a moment after it was woken.
    pending.store(value);
    m_waker.wake();
}

void CMetronomeEngine::NotifyTransport()
{
    m_bTransportChanged.store(true);
    m_waker.wake();
}

void CMetronomeEngine::OnWake()
{
    if ((m_pendingTempo.load() >= 0 || m_pendingBeat.load() >= 0) && !m_bWriteScheduled) {
        m_bWriteScheduled = true;
        QTimer::singleShot(kWriteDelayMs, &m_waker, [this] { WritePendingSettings(); });
    }
    if (m_bTransportChanged.exchange(false))
        OnTransportChanged();
    OnWindowThreadWake();
}

void CMetronomeEngine::WritePendingSettings()
{
    m_bWriteScheduled = false;
    for (const auto& [pending, write] : {std::pair{&m_pendingTempo, &ProfileLayout::WriteSelectedTempo},
                                         std::pair{&m_pendingBeat, &ProfileLayout::WriteSelectedBeat}}) {
        const int value = pending->exchange(-1);
        if (value >= 0)
            write(platform::profile(), value);
    }
}
