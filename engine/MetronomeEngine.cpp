// The engine's life and its tempo clock: start and stop, the tick, the 20 ms
// animation step, the tempo trainer's steps.

#include "MetronomeEngine.h"

#include "resources/Profile.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned kAnimStepMs = 20;
constexpr unsigned kLampOnMs = 80;

} // namespace

CMetronomeEngine::CMetronomeEngine(Services services)
    : m_services(services)
{
    platform::MutexLock lock(m_engineLock);
    m_settings = MetronomeSettings::Read(platform::profile());
    TakeOverBeat(m_settings.selectedBeat);
    m_nTempo = static_cast<unsigned>(m_settings.tempo);
    TakeOverTickSounds(m_settings.measure, m_settings.other);
}

CMetronomeEngine::~CMetronomeEngine()
{
    // A callback that found the engine before its timers were killed may
    // still be on its way; the engine stays until it is done.
    m_services.timers.quiesce();
}

void CMetronomeEngine::Create()
{
    platform::MutexLock lock(m_engineLock);
    if (m_voices[kMeasureVoice].sound.nKind == TickSound::kWave)
        LoadMeasureWave();
    if (m_voices[kOtherVoice].sound.nKind == TickSound::kWave)
        LoadOtherWave();
    if (AnyVoiceIs(TickSound::kMidi) && m_hMidiOut == 0)
        OpenMidiOut();
    m_bCreated = true;
}

void CMetronomeEngine::Destroy()
{
    if (!m_bCreated || m_bDestroyed)
        return;
    {
        platform::MutexLock lock(m_engineLock);
        m_bDestroyed = true;
        if (m_boxWait)
            m_boxWait->end(); // the timer thread waits for a box no one will close
        m_services.timers.killEvent(m_uTapTimer);
        StopMetronome(Now());
        CloseMeasureWave();
        CloseOtherWave();
        if (m_hMidiOut != 0) {
            m_services.sound.midiOutClose(m_hMidiOut);
            m_hMidiOut = 0;
        }
    }
    WritePendingSettings();
}

CMetronomeEngine::Snapshot CMetronomeEngine::TakeSnapshot()
{
    platform::MutexLock lock(m_engineLock);
    return {.running = m_bRunning,
            .metronomeMode = m_bMetronomeMode,
            .mute = m_bMute,
            .tempo = m_nTempo,
            .beats = m_nBeats,
            .unit = m_nUnit,
            .beatIndex = m_nBeatIndex,
            .voices = {m_voices[kMeasureVoice].sound, m_voices[kOtherVoice].sound},
            .waveOutOpen = {m_voices[kMeasureVoice].waveOut != 0, m_voices[kOtherVoice].waveOut != 0},
            .midiOutOpen = m_hMidiOut != 0};
}

void CMetronomeEngine::DrawState()
{
    platform::MutexLock lock(m_engineLock);
    DrawModeSwitch(m_bMetronomeMode);
    DrawMuteLamp(m_bMute);
    DrawBeatSignature(m_nBeats, m_nUnit);
    DrawTempo(m_nTempo);
    DrawRuler(0.0);
}

void CMetronomeEngine::DrawRuler(double phase)
{
    // The dots of the beats heard so far in the measure are lit.
    DrawProgress(phase, m_nBeats, m_bRunning ? m_nBeatIndex + 1 : 0);
}

void CMetronomeEngine::Start(platform::EventStamp at)
{
    platform::MutexLock lock(m_engineLock);
    StartRun(at);
}

void CMetronomeEngine::Stop(platform::EventStamp at)
{
    platform::MutexLock lock(m_engineLock);
    StopRun(at);
}

void CMetronomeEngine::SetStartupDirectory(const QString& directory)
{
    platform::MutexLock lock(m_engineLock);
    m_settings.startupDir = directory;
}

QString CMetronomeEngine::StartupDirectory()
{
    platform::MutexLock lock(m_engineLock);
    return m_settings.startupDir;
}

unsigned CMetronomeEngine::TickPeriod(unsigned tempo, unsigned unit)
{
    // The tempo counts quarter notes; with units 2, 4 and 8 the rate is a
    // whole number or a half, and a half rounds upward.
    const double rate = std::floor(tempo * unit / 4.0 + 0.5);
    return static_cast<unsigned>(60000.0 / rate);
}

platform::TimerId CMetronomeEngine::SetShownTimer(unsigned periodMs, platform::TimerProc proc, platform::Nanos start)
{
    return m_services.timers.setEvent(periodMs, platform::TimerKind::Periodic, proc, this, start,
                                      platform::TimerTiming::AtDueOnWindowThread);
}

void CMetronomeEngine::TickTimerProc(platform::TimerId id, void* user, platform::EventStamp at)
{
    auto* engine = static_cast<CMetronomeEngine*>(user);
    platform::MutexLock lock(engine->m_engineLock);
    // A tick dispatched just before a stop finds the clock stopped (or a new
    // timer in place) once it has the lock. Behind a box that a failed sound
    // waits for, nothing lights.
    if (engine->m_bRunning && id == engine->m_uTickTimer && !engine->m_boxWait)
        engine->OnTick(at);
}

void CMetronomeEngine::SoundTimerProc(platform::TimerId id, void* user, platform::EventStamp at)
{
    auto* engine = static_cast<CMetronomeEngine*>(user);
    platform::MutexLock lock(engine->m_engineLock);
    if (engine->m_bRunning && id == engine->m_uSoundTimer)
        engine->OnSoundTick(at);
}

void CMetronomeEngine::AnimTimerProc(platform::TimerId id, void* user, platform::EventStamp)
{
    auto* engine = static_cast<CMetronomeEngine*>(user);
    platform::MutexLock lock(engine->m_engineLock);
    if (engine->m_bRunning && id == engine->m_uAnimTimer && !engine->m_boxWait)
        engine->OnAnimStep();
}

void CMetronomeEngine::StartMetronome(platform::EventStamp at)
{
    if (m_bRunning)
        return;
    m_bRunning = true;
    NotifyTransport();
    m_nAnimStep = 0;
    m_nPeriod = TickPeriod(m_nTempo, m_nUnit);
    m_grids[0] = {at.due, m_nPeriod, m_nTempo};
    m_runStart = at.due;
    m_heardLate = 0;
    m_nGrids = 1;
    // The clock's grid starts at the moment of the start (or at the due time
    // of the timer event that restarts it), and the first beat is on it. The
    // lamps show each beat when it is heard, the first one too: the shown
    // clock's first tick falls on the start, and it counts from the measure
    // beat.
    const platform::EventStamp start{at.due, at.due};
    m_nBeatIndex = m_nBeats - 1;
    m_uTickTimer =
        SetShownTimer(m_nPeriod, &TickTimerProc, start.due - platform::Nanos{m_nPeriod} * platform::kNanosPerMs);
    m_uSoundTimer = m_services.timers.setEvent(m_nPeriod, platform::TimerKind::Periodic, &SoundTimerProc, this,
                                               start.due, platform::TimerTiming::AheadForSound);
    m_uAnimTimer = SetShownTimer(kAnimStepMs, &AnimTimerProc, start.due);
    ReopenLostOutputs();
    // The first beat sounds at once, one period before the first sound tick.
    m_lastSounded = start;
    if (!m_bMute)
        PlayMeasureVoice(true, start);
    FollowHeardRun(start.due);
}

void CMetronomeEngine::StopMetronome(platform::EventStamp at)
{
    m_bRunning = false;
    NotifyTransport();
    for (platform::TimerId* timer : {&m_uTickTimer, &m_uSoundTimer, &m_uAnimTimer}) {
        if (*timer != 0)
            m_services.timers.killEvent(*timer);
        *timer = 0;
    }
    m_nBeatIndex = 0;
    m_nAnimStep = 0;
    m_nGrids = 0; // steps sounded ahead are taken back with the beats
    // Beats sounded ahead of the stop are taken back with it.
    if (!m_bMute) {
        PlayMeasureVoice(false, at);
        PlayOtherVoice(false, at);
    }
    DrawMeasureLamp(false);
    DrawBeatLamp(false);
    DrawRuler(0.0);
}

void CMetronomeEngine::StartRun(platform::EventStamp at)
{
    if (m_bRunning)
        return;
    m_bTraining = m_settings.trainer.on && m_bMetronomeMode;
    StartMetronome(at);
}

void CMetronomeEngine::StopRun(platform::EventStamp at)
{
    StopMetronome(at);
    EndTraining();
}

void CMetronomeEngine::OnTick(platform::EventStamp at)
{
    // An output that takes its commands on a thread of its own may place a
    // late Start only after the clock was set.
    if (FollowHeardRun(at.due))
        return;
    if (m_nGrids > 1 && at.due >= m_grids[1].start + m_heardLate)
        ShowNextGrid();
    if (++m_nBeatIndex >= m_nBeats)
        m_nBeatIndex = 0;
    if (m_nBeatIndex == 0)
        DrawMeasureLamp(true);
    DrawBeatLamp(true);
    m_nAnimStep = 0;
}

bool CMetronomeEngine::FollowHeardRun(platform::Nanos next)
{
    const platform::Nanos late = m_services.sound.heardLate(m_runStart);
    if (late == m_heardLate)
        return false;
    const platform::Nanos shown = next + late - m_heardLate;
    m_heardLate = late;
    m_services.timers.killEvent(m_uTickTimer);
    m_uTickTimer = SetShownTimer(m_nPeriod, &TickTimerProc, shown - platform::Nanos{m_nPeriod} * platform::kNanosPerMs);
    // The steps stay on the run's 20 ms grid, moved as the beats are.
    const platform::Nanos origin = m_runStart + late;
    const platform::Nanos step = platform::Nanos{kAnimStepMs} * platform::kNanosPerMs;
    m_services.timers.killEvent(m_uAnimTimer);
    m_uAnimTimer = SetShownTimer(kAnimStepMs, &AnimTimerProc,
                                 origin + std::max<platform::Nanos>(0, (next - origin) / step) * step);
    return true;
}

void CMetronomeEngine::OnSoundTick(platform::EventStamp at)
{
    if (m_bTraining)
        TrainerStep(at.due);
    m_lastSounded = at;
    if (!m_bMute)
        SoundBeat(at.due, m_grids[m_nGrids - 1]);
}

void CMetronomeEngine::SoundBeat(platform::Nanos due, const ClockGrid& grid)
{
    const platform::Nanos period = platform::Nanos{grid.period} * platform::kNanosPerMs;
    const auto beat = static_cast<unsigned>((due - grid.start + period / 2) / period);
    // Every beat of the run, the trainer's grids too, is stamped with the
    // run's start: the output places them all from the frame it sounded
    // that start at, even when it came late.
    const platform::EventStamp at{m_runStart, due};
    if (beat % m_nBeats == 0)
        PlayMeasureVoice(true, at);
    else
        PlayOtherVoice(true, at);
}

void CMetronomeEngine::OnAnimStep()
{
    ++m_nAnimStep;
    const unsigned elapsed = m_nAnimStep * kAnimStepMs;
    const double phase = static_cast<double>(elapsed) / m_nPeriod;
    if (elapsed > kLampOnMs || phase > 0.5) {
        DrawMeasureLamp(false);
        DrawBeatLamp(false);
    }
    DrawRuler(phase);
}

void CMetronomeEngine::TrainerStep(platform::Nanos due)
{
    const ClockGrid& grid = m_grids[m_nGrids - 1];
    const TempoTrainer& trainer = m_settings.trainer;
    // Every so many full measures of the grid; should the grids in flight be
    // too many, at the next such measure beat.
    const platform::Nanos every = platform::Nanos{grid.period} * platform::kNanosPerMs * m_nBeats * trainer.measures;
    if (due <= grid.start || (due - grid.start) % every != 0 || m_nGrids == m_grids.size())
        return;
    const auto tempo = static_cast<unsigned>(trainer.NextTempo(static_cast<int>(grid.tempo)));
    if (tempo == grid.tempo)
        return; // at the target: it holds
    const unsigned period = TickPeriod(tempo, m_nUnit);
    m_grids[m_nGrids++] = {due, period, tempo};
    // The new grid's first beat is this one; the sound tick goes on from it.
    m_services.timers.killEvent(m_uSoundTimer);
    m_uSoundTimer = m_services.timers.setEvent(period, platform::TimerKind::Periodic, &SoundTimerProc, this, due,
                                               platform::TimerTiming::AheadForSound);
}

void CMetronomeEngine::ShowNextGrid()
{
    std::move(m_grids.begin() + 1, m_grids.begin() + static_cast<std::ptrdiff_t>(m_nGrids), m_grids.begin());
    --m_nGrids;
    const ClockGrid& grid = m_grids[0];
    m_nPeriod = grid.period;
    m_nTempo = grid.tempo;
    DrawTempo(m_nTempo);
    // This tick shows the grid's first beat; the next ones follow its period.
    m_services.timers.killEvent(m_uTickTimer);
    m_uTickTimer = SetShownTimer(grid.period, &TickTimerProc, grid.start + m_heardLate);
}

void CMetronomeEngine::EndTraining()
{
    m_bTraining = false;
    if (m_nTempo != static_cast<unsigned>(m_settings.tempo)) {
        m_nTempo = static_cast<unsigned>(m_settings.tempo);
        DrawTempo(m_nTempo);
    }
}
