#pragma once

// The metronome engine: the tempo clock, the two tick voices, tap tempo and
// the commands that change what it plays. It knows nothing of the panel: it
// tells it what to show through the Draw operations below, which the panel
// (CMetronomeView) implements.
//
// Two threads run its code: the window's thread (the commands, and the
// clock as it is shown: the tick that lights the lamps and the animation
// step) and the timer service's thread (what sounds, ahead of its time, and
// the auto-repeat). Its state and its lock are its own: every public
// operation takes the lock itself and runs whole under it, and what others
// may know of the state comes from one snapshot. The compiler checks the
// locking (see sync/Lockable.h).

#include "MetronomeSettings.h"
#include "ProfileLayout.h"
#include "TickSound.h"
#include "sound/SoundSystem.h"
#include "sync/Lockable.h"
#include "sync/WindowThreadTimers.h"
#include "sync/WindowThreadWaker.h"
#include "timer/TimerService.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// One tick voice as the engine plays it.
struct TickVoice {
    EngineVoice sound;
    int sounding = 0; // the MIDI key it sounds until silenced; 0 for none
    platform::WaveOutHandle waveOut = 0;
    unsigned beepFrequency = 0;
};

class CMetronomeEngine {
public:
    struct Services {
        platform::TimerService& timers;
        platform::SoundSystem& sound;
    };

    enum VoiceIndex : std::size_t { kMeasureVoice = 0, kOtherVoice = 1 };

    static constexpr auto kMinTempo = static_cast<unsigned>(ProfileLayout::kMinTempo);
    static constexpr auto kMaxTempo = static_cast<unsigned>(ProfileLayout::kMaxTempo);

    // Reads the settings from the profile. Nothing is opened until Create.
    explicit CMetronomeEngine(Services services);
    // A derived class runs Destroy first: it still draws.
    virtual ~CMetronomeEngine();

    CMetronomeEngine(const CMetronomeEngine&) = delete;
    CMetronomeEngine& operator=(const CMetronomeEngine&) = delete;

    // Opens the outputs the voices need. Window's thread.
    void Create() EXCLUDES(m_engineLock);
    // Stops the clock and closes the outputs; writes what is still waiting
    // for the profile. Runs once; window's thread.
    void Destroy() EXCLUDES(m_engineLock);

    // What others (the panel, the media-player service, the tests) may know
    // of the engine's state, read whole at one moment.
    struct Snapshot {
        bool running = false;
        bool metronomeMode = true;
        bool mute = false;
        unsigned tempo = 0;
        unsigned beats = 0;
        unsigned unit = 0;
        unsigned beatIndex = 0; // the beat last shown; 0 is the measure beat
        std::array<EngineVoice, 2> voices;
        std::array<bool, 2> waveOutOpen{};
        bool midiOutOpen = false;
    };
    Snapshot TakeSnapshot() EXCLUDES(m_engineLock);

    // Tick period in whole milliseconds: 60000 / (tempo x unit / 4, rounded
    // with halves upward), truncated.
    static unsigned TickPeriod(unsigned tempo, unsigned unit);
    // The stamp of a command given now. Operations that sound or silence a
    // voice take the time they belong to: a timer callback passes the stamp
    // it was handed, anything else Now().
    platform::EventStamp Now() const { return m_services.timers.stampNow(); }

    // --- Commands --------------------------------------------------------------
    // The clock's grid starts at `at`'s due time, with the first beat on it;
    // nothing changes if it runs.
    void Start(platform::EventStamp at) EXCLUDES(m_engineLock);
    void Stop(platform::EventStamp at) EXCLUDES(m_engineLock);
    void ToggleMute(platform::EventStamp at) EXCLUDES(m_engineLock);
    void SetMetronomeMode() EXCLUDES(m_engineLock);
    // Stops the clock for good.
    void SetTapMode(platform::EventStamp at) EXCLUDES(m_engineLock);
    // In metronome mode start or stop the clock; in tap mode a tap.
    void StartStopOrTap(platform::EventStamp at) EXCLUDES(m_engineLock);
    void NextBeat(platform::EventStamp at) EXCLUDES(m_engineLock);
    void TempoUp(platform::EventStamp at) EXCLUDES(m_engineLock);
    void TempoDown(platform::EventStamp at) EXCLUDES(m_engineLock);

    // --- Settings ----------------------------------------------------------
    // A settings dialog opens on a copy of the settings (they are what the
    // engine plays) and hands back what the user confirmed through the
    // Apply commands, while the clock stands.
    MetronomeSettings Settings() EXCLUDES(m_engineLock);
    // Stops a running clock, runs `edit` without the engine lock, and starts
    // the clock again if it ran, from the measure beat. Window's thread.
    void WithClockStopped(const std::function<void()>& edit) EXCLUDES(m_engineLock);
    // Set Beat's list and the index stored with it. With PlaySelected the
    // entry at the index becomes the signature played; with KeepPlayed the
    // signature in use stays (the list was edited, then cancelled).
    enum class BeatChoice { PlaySelected, KeepPlayed };
    void ApplyBeatList(const BeatList& list, int selected, BeatChoice choice) EXCLUDES(m_engineLock);
    // The user's tempo: a trained run (see ApplyTempoTrainer) goes on at it
    // untrained.
    void ApplyTempo(int tempo) EXCLUDES(m_engineLock);
    // The tempo trainer's settings and, when it is on, the tempo its runs
    // start from: the metronome's tempo, stored as Set Tempo stores it. A
    // clock that starts again (after the dialog) begins a trained run.
    void ApplyTempoTrainer(const TempoTrainer& trainer, int startTempo) EXCLUDES(m_engineLock);
    // Both voices, their outputs opened again; the device messages of a
    // newly chosen file are shown again.
    void ApplyTickSounds(const TickSound& measure, const TickSound& other) EXCLUDES(m_engineLock);
    // After a cancelled Set Tick Sound: the key index each voice's channel
    // does not use stays as the dialog last held it, and shows so at the
    // next opening. Nothing played changes.
    void KeepUnusedKeys(const TickSound& measure, const TickSound& other) EXCLUDES(m_engineLock);

    // Where relative names (the default sounds, the help file) are found:
    // the directory current at start. File dialogs may move the current
    // directory; it is put back there.
    void SetStartupDirectory(const QString& directory) EXCLUDES(m_engineLock);
    QString StartupDirectory() EXCLUDES(m_engineLock);

    // Writes now the tempo and signature that wait for the profile. Window's
    // thread.
    void WritePendingSettings();

protected:
    // --- What the engine shows -----------------------------------------------
    // Called with the engine lock held, on either thread; never allocating
    // on the timer thread. They must not call back into the engine.
    virtual void DrawModeSwitch(bool metronome) = 0;
    virtual void DrawMuteLamp(bool muted) = 0;
    virtual void DrawBeatLamp(bool on) = 0;
    virtual void DrawMeasureLamp(bool on) = 0;
    virtual void DrawBeatSignature(unsigned beats, unsigned unit) = 0;
    virtual void DrawTempo(unsigned tempo) = 0;
    // The progress bar at `phase` of the beat, and the ruler's `beats` dots
    // with the first `lit` of them lit.
    virtual void DrawProgress(double phase, unsigned beats, unsigned lit) = 0;
    // The error box with this text over the window. ShowErrorBox: on the
    // window's thread, without the engine lock; returns once the user has
    // closed it. PostErrorBox: from any thread, under the engine lock; it
    // only posts: the box shows on the window's thread after the caller has
    // returned, and `closed` runs there once it is closed.
    virtual void ShowErrorBox(const QString& text) = 0;
    virtual void PostErrorBox(const QString& text, std::function<void()> closed) = 0;
    // On the window's thread, after the clock started or stopped or the mode
    // changed, from whichever thread. A restart may show up as a change to
    // the same state.
    virtual void OnTransportChanged() {}
    // On the window's thread whenever anything woke it through Waker(),
    // after the engine's own work.
    virtual void OnWindowThreadWake() {}

    // Draws again everything the engine shows: mode, mute, signature, tempo,
    // ruler and an empty progress bar.
    void DrawState() EXCLUDES(m_engineLock);

    // Wakes the window's thread from any thread, without allocating.
    platform::WindowThreadWaker& Waker() { return m_waker; }
    // Who runs the shown clock and the animation step: the window's thread,
    // or a thread of their own that paints the window straight.
    platform::WindowThreadTimers& WindowTimers() { return m_windowTimers; }

    Services m_services;

private:
    // The lock every engine operation of both threads runs under.
    platform::Mutex m_engineLock;

    // --- The clock ---------------------------------------------------------
    // Each beat is sounded ahead of its time (the output writes ahead of
    // what is heard) and shown at its time, when it is heard.
    void StartMetronome(platform::EventStamp at) REQUIRES(m_engineLock);
    void StopMetronome(platform::EventStamp at) REQUIRES(m_engineLock);
    // A run the user starts or stops: with the trainer on, a started run is
    // trained; a stopped one shows the tempo set again.
    void StartRun(platform::EventStamp at) REQUIRES(m_engineLock);
    void StopRun(platform::EventStamp at) REQUIRES(m_engineLock);
    // A beat is heard now: the lamps light.
    void OnTick(platform::EventStamp at) REQUIRES(m_engineLock);
    // When the output placed the run later than it was stamped, the shown
    // clock (lamps, ruler, bar) moves as much later, so that it shows the
    // beat due at `next` when it is heard. Whether it moved.
    bool FollowHeardRun(platform::Nanos next) REQUIRES(m_engineLock);
    // The beat due at `at` is sounded, ahead of its time.
    void OnSoundTick(platform::EventStamp at) REQUIRES(m_engineLock);

    // --- The tempo trainer ---------------------------------------------------
    // The grids of a run, the one heard now first. A trainer step begins a
    // new grid on a measure beat when that beat is sounded, ahead of its
    // time; the grid, and its tempo, are shown when the beat is heard.
    struct ClockGrid {
        platform::Nanos start = 0; // sound time of its first beat, a measure beat
        unsigned period = 0;       // ms
        unsigned tempo = 0;
    };
    // At the measure beat due at `due`: when the trainer steps there, a new
    // grid begins with it and the sound tick follows it.
    void TrainerStep(platform::Nanos due) REQUIRES(m_engineLock);
    // The beat heard now begins the next grid: the shown tick, the tempo and
    // the progress bar follow it.
    void ShowNextGrid() REQUIRES(m_engineLock);
    // The trained run ends: the tempo set shows again.
    void EndTraining() REQUIRES(m_engineLock);
    // The tempo the user set: played, shown and stored.
    void SetTempo(int tempo) REQUIRES(m_engineLock);
    void OnAnimStep() REQUIRES(m_engineLock);
    void DrawRuler(double phase) REQUIRES(m_engineLock);

    // --- Tick sound output -------------------------------------------------
    // Silence both voices; with bSound, then sound this one once. False after
    // a device failure.
    bool PlayMeasureVoice(bool bSound, platform::EventStamp at) REQUIRES(m_engineLock);
    bool PlayOtherVoice(bool bSound, platform::EventStamp at) REQUIRES(m_engineLock);
    bool LoadMeasureWave() REQUIRES(m_engineLock);
    bool LoadOtherWave() REQUIRES(m_engineLock);
    void CloseMeasureWave() REQUIRES(m_engineLock);
    void CloseOtherWave() REQUIRES(m_engineLock);
    void OpenMidiOut() REQUIRES(m_engineLock);
    void CloseMidiOut() REQUIRES(m_engineLock);
    platform::SoundResult SendMidiMessage(unsigned status, int channel, int data1, int data2, platform::EventStamp at)
        REQUIRES(m_engineLock);
    // The error box; returns when the user has closed it. On the window's
    // thread it is modal there; inside a tick the timer thread waits for it.
    // Either way the engine lock is free while the box is up.
    void ShowDeviceError(unsigned id) REQUIRES(m_engineLock);
    // Opens again, quietly, the outputs that a vanished sound server took
    // away (its loss was reported once); at every start of the clock.
    void ReopenLostOutputs() REQUIRES(m_engineLock);
    // Takes over both voices: kind, file, channel, program, key, velocity.
    void TakeOverTickSounds(const TickSound& measure, const TickSound& other) REQUIRES(m_engineLock);

    // --- Tap tempo ---------------------------------------------------------
    void Tap(platform::EventStamp at) REQUIRES(m_engineLock);
    void TapFeedback(platform::EventStamp at) REQUIRES(m_engineLock);
    // Where the tick of a tap heard at `heard` ends (TapTempo.cpp).
    platform::Nanos TapSoundEnd(platform::Nanos heard) REQUIRES(m_engineLock);
    void OnTapOff() REQUIRES(m_engineLock);

    // --- Commands, under the lock ------------------------------------------
    void OnMute(platform::EventStamp at) REQUIRES(m_engineLock);
    void OnMetronomeMode() REQUIRES(m_engineLock);
    void OnTapMode(platform::EventStamp at) REQUIRES(m_engineLock);

    // --- State ---------------------------------------------------------------
    unsigned m_nBeats GUARDED_BY(m_engineLock) = BeatSignature{}.nBeats;
    unsigned m_nUnit GUARDED_BY(m_engineLock) = BeatSignature{}.nUnit;
    // The tempo heard and shown; the one set is m_settings.tempo, which a
    // trained run starts from.
    unsigned m_nTempo GUARDED_BY(m_engineLock) = ProfileLayout::kDefaultTempo;
    std::array<TickVoice, 2> m_voices GUARDED_BY(m_engineLock){
        {{.sound = {}, .sounding = 0, .waveOut = 0, .beepFrequency = 880},
         {.sound = {}, .sounding = 0, .waveOut = 0, .beepFrequency = 440}}};
    platform::MidiOutHandle m_hMidiOut GUARDED_BY(m_engineLock) = 0;
    bool m_bMetronomeMode GUARDED_BY(m_engineLock) = true;
    bool m_bRunning GUARDED_BY(m_engineLock) = false;
    platform::TimerId m_uTickTimer GUARDED_BY(m_engineLock) = 0;
    platform::TimerId m_uSoundTimer GUARDED_BY(m_engineLock) = 0;
    // The latest beat sounded ahead of its time.
    platform::EventStamp m_lastSounded GUARDED_BY(m_engineLock){};
    platform::TimerId m_uAnimTimer GUARDED_BY(m_engineLock) = 0;
    // The grids sounded but not all heard yet, oldest first; the first is
    // the one shown (its period and tempo are m_nPeriod and m_nTempo), the
    // last the one the sound tick runs on.
    std::array<ClockGrid, 8> m_grids GUARDED_BY(m_engineLock){};
    std::size_t m_nGrids GUARDED_BY(m_engineLock) = 0;
    // Sound time of the run's first beat: the start of every stamp it sounds.
    platform::Nanos m_runStart GUARDED_BY(m_engineLock) = 0;
    // How much later than its stamps the run is heard, and so the shown
    // clock runs behind the sounded one (FollowHeardRun).
    platform::Nanos m_heardLate GUARDED_BY(m_engineLock) = 0;
    // The trainer steps this run.
    bool m_bTraining GUARDED_BY(m_engineLock) = false;
    platform::TimerId m_uTapTimer GUARDED_BY(m_engineLock) = 0;
    platform::TimerId m_uTapFlashTimer GUARDED_BY(m_engineLock) = 0;
    // When the flashes of the latest taps end, in sound time; a ring.
    std::array<platform::Nanos, 4> m_tapFlashEnds GUARDED_BY(m_engineLock){};
    std::size_t m_nTapFlashes GUARDED_BY(m_engineLock) = 0;
    unsigned m_nPeriod GUARDED_BY(m_engineLock) = 0;
    unsigned m_nAnimStep GUARDED_BY(m_engineLock) = 0;
    unsigned m_nBeatIndex GUARDED_BY(m_engineLock) = 0;
    bool m_bMute GUARDED_BY(m_engineLock) = false;
    bool m_bTapSession GUARDED_BY(m_engineLock) = false;
    std::uint32_t m_dwTapFirst GUARDED_BY(m_engineLock) = 0;
    std::uint32_t m_dwTapLast GUARDED_BY(m_engineLock) = 0;
    unsigned m_nTapInterval GUARDED_BY(m_engineLock) = 0;
    unsigned m_nTapCount GUARDED_BY(m_engineLock) = 0;
    // The settings as stored; tempo and voices are the ones played.
    MetronomeSettings m_settings GUARDED_BY(m_engineLock);
    bool m_bErrFileShown GUARDED_BY(m_engineLock) = false;
    bool m_bErrFormatShown GUARDED_BY(m_engineLock) = false;
    bool m_bErrAllocatedShown GUARDED_BY(m_engineLock) = false;
    bool m_bErrDeviceShown GUARDED_BY(m_engineLock) = false;
    bool m_bErrMemoryShown GUARDED_BY(m_engineLock) = false;
    // An output failed as the sound server went away.
    bool m_bOutputLost GUARDED_BY(m_engineLock) = false;
    // When lost outputs were last tried again.
    std::uint32_t m_dwLastReopen GUARDED_BY(m_engineLock) = 0;

    bool PlayVoice(TickVoice& voice, bool bSound, platform::EventStamp at) REQUIRES(m_engineLock);
    // Resets a voice's wave output; false (device closed, message shown) when
    // the output failed.
    bool ResetWave(TickVoice& voice, platform::EventStamp at) REQUIRES(m_engineLock);
    // The output under a voice went with the sound server: closes it, marks
    // the outputs for reopening and says so once.
    void LoseWave(TickVoice& voice) REQUIRES(m_engineLock);
    bool LoadWave(TickVoice& voice) REQUIRES(m_engineLock);
    void CloseWave(TickVoice& voice) REQUIRES(m_engineLock);
    bool AnyVoiceIs(int kind) const REQUIRES(m_engineLock);
    void ShowOnce(bool& shown, unsigned id) REQUIRES(m_engineLock);
    // The timer thread's half of ShowDeviceError.
    void WaitForBox(const QString& text) REQUIRES(m_engineLock);

    static void TickTimerProc(platform::TimerId id, void* user, platform::EventStamp at);
    static void SoundTimerProc(platform::TimerId id, void* user, platform::EventStamp at);
    // Sounds the voice of the beat due at `due` on `grid`.
    void SoundBeat(platform::Nanos due, const ClockGrid& grid) REQUIRES(m_engineLock);
    static void AnimTimerProc(platform::TimerId id, void* user, platform::EventStamp at);
    // A periodic event of the shown clock (the tick, the animation step): on
    // the window's thread, which paints what it drew at once.
    platform::TimerId SetShownTimer(unsigned periodMs, platform::TimerProc proc, platform::Nanos start);
    static void TapFlashProc(platform::TimerId id, void* user, platform::EventStamp at);
    static void TapTimerProc(platform::TimerId id, void* user, platform::EventStamp at);

    void BeginTapSession(platform::EventStamp at) REQUIRES(m_engineLock);
    void StepTempo(int step, platform::EventStamp at) REQUIRES(m_engineLock);
    void TakeOverBeat(int index) REQUIRES(m_engineLock);

    // Tempo and signature are stored on one path: set under the engine lock
    // (so the newest value is the one left waiting), written by the window's
    // thread without it, never at key-repeat rate.
    void StoreSetting(std::atomic<int>& pending, int value);
    void OnWake();
    // Raises OnTransportChanged on the window's thread. Any thread; never
    // allocates.
    void NotifyTransport();

    static constexpr int kWriteDelayMs = 300;
    bool m_bWriteScheduled = false; // window's thread
    bool m_bCreated = false;
    bool m_bDestroyed = false;
    // A box the timer thread waits for: closed by the user, or given up when
    // the engine goes.
    struct BoxWait {
        std::mutex mutex;
        std::condition_variable changed;
        bool over = false;
        void end()
        {
            std::lock_guard lock(mutex);
            over = true;
            changed.notify_all();
        }
    };
    std::shared_ptr<BoxWait> m_boxWait GUARDED_BY(m_engineLock);
    std::atomic<int> m_pendingTempo{-1};
    std::atomic<int> m_pendingBeat{-1};
    std::atomic<bool> m_bTransportChanged{false};
    platform::WindowThreadWaker m_waker{[this] { OnWake(); }};
    platform::WindowThreadTimers m_windowTimers{m_services.timers, [this] { OnWindowThreadWake(); }};
};
