// The commands that change what the engine plays: start and stop, mute, the
// two modes, the Space action, the next beat signature, the tempo steps and
// what the settings dialogs confirm. Every change of tempo, signature or
// voice is made on a stopped clock; tempo and signature go to the profile a
// moment later, written by the window's thread.

#include "MetronomeEngine.h"

#include "ProfileLayout.h"
#include "resources/Profile.h"

#include <QTimer>

#include <algorithm>
#include <cassert>

void CMetronomeEngine::ToggleMute(platform::EventStamp at)
{
    platform::MutexLock lock(m_engineLock);
    OnMute(at);
}

void CMetronomeEngine::SetMetronomeMode()
{
    platform::MutexLock lock(m_engineLock);
    OnMetronomeMode();
}

void CMetronomeEngine::SetTapMode(platform::EventStamp at)
{
    platform::MutexLock lock(m_engineLock);
    OnTapMode(at);
}

void CMetronomeEngine::OnMute(platform::EventStamp at)
{
    if (m_bMute) {
        m_bMute = false;
        DrawMuteLamp(false);
        // The beats already due to be sounded while muted, from now on, are
        // sounded after all, each on its grid.
        if (m_bRunning) {
            for (std::size_t i = 0; i < m_nGrids; ++i) {
                const ClockGrid& grid = m_grids[i];
                const platform::Nanos period = platform::Nanos{grid.period} * platform::kNanosPerMs;
                const platform::Nanos end = i + 1 < m_nGrids ? m_grids[i + 1].start : m_lastSounded.due + 1;
                for (platform::Nanos due = grid.start + std::max<platform::Nanos>(0, (at.due - grid.start + period - 1) / period) * period;
                     due < end && due <= m_lastSounded.due; due += period)
                    SoundBeat(due, grid);
            }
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
    // A flash still to come goes with the end of it, or a quick return to
    // tap mode would find the lamp lit for good.
    for (platform::TimerId* timer : {&m_uTapFlashTimer, &m_uTapTimer}) {
        m_services.timers.killEvent(*timer);
        *timer = 0;
    }
    DrawBeatLamp(false);
}

void CMetronomeEngine::OnTapMode(platform::EventStamp at)
{
    if (!m_bMetronomeMode)
        return;
    m_bMetronomeMode = false;
    NotifyTransport();
    if (m_bRunning)
        StopRun(at);
    DrawModeSwitch(false);
    m_bTapSession = false; // the next tap begins a new session
}

void CMetronomeEngine::StartStopOrTap(platform::EventStamp at)
{
    platform::MutexLock lock(m_engineLock);
    if (!m_bMetronomeMode)
        Tap(at);
    else if (m_bRunning)
        StopRun(at);
    else
        StartRun(at);
}

void CMetronomeEngine::NextBeat(platform::EventStamp at)
{
    platform::MutexLock lock(m_engineLock);
    const bool wasRunning = m_bRunning;
    if (wasRunning)
        StopMetronome(at);
    int& selected = m_settings.selectedBeat;
    if (++selected >= static_cast<int>(m_settings.beatList.size()))
        selected = 0;
    TakeOverBeat(selected);
    StoreSetting(m_pendingBeat, selected);
    DrawBeatSignature(m_nBeats, m_nUnit);
    DrawRuler(0.0);
    if (wasRunning)
        StartMetronome(at);
}

void CMetronomeEngine::TempoUp(platform::EventStamp at)
{
    platform::MutexLock lock(m_engineLock);
    if (m_nTempo >= kMaxTempo)
        return; // the clock is not touched either
    StepTempo(+1, at);
}

void CMetronomeEngine::TempoDown(platform::EventStamp at)
{
    platform::MutexLock lock(m_engineLock);
    if (m_nTempo <= kMinTempo)
        return;
    StepTempo(-1, at);
}

void CMetronomeEngine::StepTempo(int step, platform::EventStamp at)
{
    // A step of the user's own, from the tempo heard, ends any training.
    m_bTraining = false;
    const bool wasRunning = m_bRunning;
    if (wasRunning)
        StopMetronome(at);
    m_nTempo = static_cast<unsigned>(static_cast<int>(m_nTempo) + step);
    m_settings.tempo = static_cast<int>(m_nTempo);
    StoreSetting(m_pendingTempo, m_settings.tempo);
    DrawTempo(m_nTempo);
    if (wasRunning)
        StartMetronome(at);
}

MetronomeSettings CMetronomeEngine::Settings()
{
    platform::MutexLock lock(m_engineLock);
    return m_settings;
}

void CMetronomeEngine::WithClockStopped(const std::function<void()>& edit)
{
    assert(m_waker.onWindowThread());
    bool wasRunning = false;
    {
        platform::MutexLock lock(m_engineLock);
        wasRunning = m_bRunning;
        if (wasRunning)
            StopMetronome(Now());
    }
    edit();
    platform::MutexLock lock(m_engineLock);
    if (wasRunning)
        StartMetronome(Now()); // changed or not, from the measure beat
}

void CMetronomeEngine::TakeOverBeat(int index)
{
    // The list's loader and the dialogs keep the index inside the list; should
    // one fail to, the signature stays as it is rather than read past the end.
    if (index < 0 || index >= static_cast<int>(m_settings.beatList.size()))
        return;
    const BeatSignature& beat = m_settings.beatList[static_cast<std::size_t>(index)];
    m_nBeats = static_cast<unsigned>(beat.nBeats);
    m_nUnit = static_cast<unsigned>(beat.nUnit);
}

void CMetronomeEngine::ApplyBeatList(const BeatList& list, int selected, BeatChoice choice)
{
    platform::MutexLock lock(m_engineLock);
    if (list.empty())
        return; // a list is never empty; the one in use stays
    m_settings.beatList = list;
    m_settings.selectedBeat = selected;
    if (choice == BeatChoice::PlaySelected) {
        TakeOverBeat(selected);
        DrawBeatSignature(m_nBeats, m_nUnit);
    }
}

void CMetronomeEngine::ApplyTempo(int tempo)
{
    platform::MutexLock lock(m_engineLock);
    m_bTraining = false;
    SetTempo(tempo);
}

void CMetronomeEngine::ApplyTempoTrainer(const TempoTrainer& trainer, int startTempo)
{
    platform::MutexLock lock(m_engineLock);
    m_settings.trainer = trainer;
    if (!trainer.on) {
        EndTraining();
        return;
    }
    SetTempo(startTempo);
    m_bTraining = m_bMetronomeMode;
}

void CMetronomeEngine::SetTempo(int tempo)
{
    m_nTempo = static_cast<unsigned>(std::clamp(tempo, ProfileLayout::kMinTempo, ProfileLayout::kMaxTempo));
    m_settings.tempo = static_cast<int>(m_nTempo);
    StoreSetting(m_pendingTempo, m_settings.tempo);
    DrawTempo(m_nTempo);
}

void CMetronomeEngine::ApplyTickSounds(const TickSound& measure, const TickSound& other)
{
    platform::MutexLock lock(m_engineLock);
    CloseMeasureWave();
    CloseOtherWave();
    if (m_hMidiOut != 0)
        CloseMidiOut();
    TakeOverTickSounds(measure, other);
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
}

void CMetronomeEngine::KeepUnusedKeys(const TickSound& measure, const TickSound& other)
{
    platform::MutexLock lock(m_engineLock);
    m_settings.measure = m_settings.measure.WithUnusedKeyOf(measure);
    m_settings.other = m_settings.other.WithUnusedKeyOf(other);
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
