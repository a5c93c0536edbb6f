#pragma once

// The metronome panel: one object that holds the engine (tempo clock, tick
// voices, tap tempo, commands; implemented in engine/) and the skinned panel
// (skin, drawing, input; implemented in panel/).
//
// Two threads run its code: the window's thread and the timer service's
// thread. Every engine operation runs whole under the engine lock; every
// draw operation and the paint copy run under the panel lock, which is
// innermost.

#include "PanelLayout.h"
#include "SetBeatDlg.h"
#include "SetTempoDlg.h"
#include "SetTickDlg.h"
#include "resources/Profile.h"
#include "sound/SoundSystem.h"
#include "timer/TimerService.h"
#include "ui/WindowThreadWaker.h"

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

// The enabled and checked state of a menu command.
struct CommandState {
    bool enabled = true;
    bool checked = false;
};

class CMetronomeView : public QWidget {
    Q_OBJECT

public:
    struct Services {
        platform::TimerService& timers;
        platform::SoundSystem& sound;
    };

    // Reads the settings (through the dialogs), sets up the engine and loads
    // the skin. Nothing is drawn or opened until Create.
    explicit CMetronomeView(Services services);
    ~CMetronomeView() override;

    // The window's creation: output devices, the full redraw, the cursors.
    // False when the panel cannot be created.
    bool Create();
    // The window's destruction: stops the clock and closes the devices.
    // Runs once; the destructor runs it when nobody did.
    void Destroy();

    // Runs a command the panel handles; false for any other.
    bool OnCmdMsg(unsigned id);
    CommandState OnUpdateCmdUI(unsigned id);

    static constexpr int kWidth = panel_layout::kWidth;
    static constexpr int kHeight = panel_layout::kHeight;

    // --- Metronome engine --------------------------------------------------
    // The engine operations below expect the caller to hold m_engineLock;
    // OnCmdMsg, the mouse handlers and the timer callbacks take it.
    //
    // Tick period in whole milliseconds: 60000 / (tempo x unit / 4, rounded
    // with halves upward), truncated.
    //
    // Operations that sound or silence a voice take the time they belong to:
    // a timer callback passes the stamp it was handed, anything else Now().
    static unsigned TickPeriod(unsigned tempo, unsigned unit);
    platform::EventStamp Now() const { return m_services.timers.stampNow(); }
    // The clock's grid starts at `at`'s due time, with the first beat on it.
    void StartMetronome(platform::EventStamp at);
    void StopMetronome(platform::EventStamp at);
    void OnTick(platform::EventStamp at);
    void OnAnimStep();

    // --- Tick sound output -------------------------------------------------
    // Silence both voices; with bSound, then sound this one once. False after
    // a device failure.
    bool PlayMeasureVoice(bool bSound, platform::EventStamp at);
    bool PlayOtherVoice(bool bSound, platform::EventStamp at);
    bool LoadMeasureWave();
    bool LoadOtherWave();
    void CloseMeasureWave();
    void CloseOtherWave();
    void OpenMidiOut();
    void CloseMidiOut();
    platform::SoundResult SendMidiMessage(unsigned status, int channel, int data1, int data2, platform::EventStamp at);
    void ShowDeviceError(unsigned id);
    // Opens again, quietly, the outputs that a vanished sound server took
    // away (its loss was reported once); at every start of the clock.
    void ReopenLostOutputs();
    // Takes over both voices: kind, file, channel, program, key, velocity.
    void TakeOverTickSounds(const TickSound& measure, const TickSound& other);

    // --- Tap tempo -----------------------------------------------------------
    void Tap(platform::EventStamp at);
    void TapFeedback(platform::EventStamp at);
    void OnTapOff(platform::EventStamp at);

    // --- Engine commands (engine lock held) -----------------------------------
    void OnMute(platform::EventStamp at);
    void OnMetronomeMode();
    void OnTapMode(platform::EventStamp at);
    // In metronome mode start or stop the clock; in tap mode a tap.
    void StartStopOrTap(platform::EventStamp at);
    void NextBeat(platform::EventStamp at);
    void TempoUp(platform::EventStamp at);
    void TempoDown(platform::EventStamp at);
    // The settings dialogs. Window's thread, engine lock NOT held: each stops
    // the clock, runs its dialog, takes the result over and starts the clock
    // again if it ran.
    void OnSetBeat();
    void OnSetTempo();
    void OnSetTickSound();
    // The keyboard's forms: the action, then the button drawn pressed.
    void OnNextBeat(platform::EventStamp at);
    void OnTempoUp(platform::EventStamp at);
    void OnTempoDown(platform::EventStamp at);
    void OnSpace(platform::EventStamp at);

    // --- Panel input -----------------------------------------------------------
    // A left-button press at p (also the second press of a double click).
    void Press(QPoint p);
    // Releases the four buttons that are pressed, drawing them normal.
    void ReleaseButtons();

    // --- Panel rendering ---------------------------------------------------
    void DrawModeSwitch(bool metronome);
    void DrawMuteLamp(bool muted);
    void DrawBeatLamp(bool on);
    void DrawMeasureLamp(bool on);
    void DrawBeatSignature(unsigned beats, unsigned unit);
    void DrawTempo();
    void DrawProgress(double phase);
    void DrawNextButton(bool pressed);
    void DrawTempoDownButton(bool pressed);
    void DrawTempoUpButton(bool pressed);
    void DrawStartButton(bool pressed);
    void DrawAll();

    // Loads the images with printed words (background, next-beat and
    // START/STOP-TAP buttons) again from the current resource module and
    // redraws the whole panel; a running clock goes on. Window's thread.
    void ReloadLanguageImages();

    // Where relative names (the default sounds, the help file) are found:
    // the directory current at start. File dialogs may move the current
    // directory; it is put back there.
    void SetStartupDirectory(const QString& directory);
    QString StartupDirectory() const { return m_setTickDlg.m_startupDir; }

    // The back buffer as it stands (a copy, taken under the panel lock).
    QImage PanelImage() const;

    // The lock every engine operation of both threads runs under.
    std::mutex m_engineLock;

    // --- Engine state --------------------------------------------------------
    unsigned m_nBeats = 4;
    unsigned m_nUnit = 4;
    unsigned m_nTempo = 120;
    int m_nMeasureKind = 0;
    int m_nOtherKind = 0;
    QString m_strMeasureWave;
    QString m_strOtherWave;
    int m_nMeasureChannel = 9;
    int m_nOtherChannel = 9;
    int m_nMeasureProgram = 0;
    int m_nOtherProgram = 0;
    int m_nMeasureKey = 0;
    int m_nOtherKey = 0;
    unsigned m_nMeasureVelocity = 127;
    unsigned m_nOtherVelocity = 127;
    int m_nMeasureSounding = 0;
    int m_nOtherSounding = 0;
    platform::MidiOutHandle m_hMidiOut = 0;
    platform::WaveOutHandle m_hMeasureWaveOut = 0;
    platform::WaveOutHandle m_hOtherWaveOut = 0;
    bool m_bMetronomeMode = true;
    bool m_bRunning = false;
    platform::TimerId m_uTickTimer = 0;
    platform::TimerId m_uAnimTimer = 0;
    platform::TimerId m_uTapTimer = 0;
    platform::TimerId m_uRepeatTimer = 0;
    unsigned m_nPeriod = 0;
    unsigned m_nAnimStep = 0;
    unsigned m_nBeatIndex = 0;
    bool m_bMute = false;
    bool m_bTapSession = false;
    std::uint32_t m_dwTapFirst = 0;
    std::uint32_t m_dwTapLast = 0;
    unsigned m_nTapInterval = 0;
    unsigned m_nTapCount = 0;
    CSetBeatDlg m_setBeatDlg;
    CSetTempoDlg m_setTempoDlg;
    CSetTickDlg m_setTickDlg;
    bool m_bErrFileShown = false;
    bool m_bErrFormatShown = false;
    bool m_bErrAllocatedShown = false;
    bool m_bErrDeviceShown = false;
    bool m_bErrMemoryShown = false;
    bool m_bOutputLost = false; // an output failed as the sound server went away
    std::uint32_t m_dwLastReopen = 0; // when lost outputs were last tried again

    // --- Panel state ---------------------------------------------------------
    bool m_bBeatLampOn = false;
    bool m_bMeasureLampOn = false;
    bool m_bNextPressed = false;
    bool m_bDownPressed = false;
    bool m_bUpPressed = false;
    bool m_bStartPressed = false;
    bool m_bDragging = false;
    QPoint m_ptDragStart;
    bool m_bHandCursor = false;
    QCursor m_hArrowCursor;
    QCursor m_hHandCursor;

    // Hit rectangles as (left, top, right, bottom); right and bottom excluded.
    QRect m_rcMetronomeLabel;
    QRect m_rcTapLabel;
    QRect m_rcMuteLabel;
    QRect m_rcMuteBox;
    QRect m_rcNextButton;
    QRect m_rcDownButton;
    QRect m_rcUpButton;
    QRect m_rcStartButton;
    QRect m_rcLever;

Q_SIGNALS:
    // A command the panel asks its window to run (the tip of the day after
    // the first paint).
    void commandRequested(unsigned id);
    // On the window's thread, after the clock started or stopped or the mode
    // changed, from whichever thread: read m_bRunning and m_bMetronomeMode
    // again. A restart may show up as a change to the same state.
    void transportChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // One tick voice: the engine fields of the measure or the other voice.
    struct Voice {
        int& kind;
        QString& wave;
        int& channel;
        int& program;
        int& key;
        unsigned& velocity;
        int& sounding;
        platform::WaveOutHandle& waveOut;
        unsigned beepFrequency;
    };
    Voice MeasureVoice();
    Voice OtherVoice();
    bool PlayVoice(Voice voice, bool bSound, platform::EventStamp at);
    // Resets a voice's wave output; false (device closed, message shown) when
    // the output failed.
    bool ResetWave(Voice voice, platform::EventStamp at);
    // The output under a voice went with the sound server: closes it, marks
    // the outputs for reopening and says so once.
    void LoseWave(Voice voice);
    bool LoadWave(Voice voice);
    void CloseWave(Voice voice);
    void ShowOnce(bool& shown, unsigned id);

    static void TickTimerProc(platform::TimerId id, void* user, platform::EventStamp at);
    static void AnimTimerProc(platform::TimerId id, void* user, platform::EventStamp at);
    static void TapTimerProc(platform::TimerId id, void* user, platform::EventStamp at);
    static void RepeatTimerProc(platform::TimerId id, void* user, platform::EventStamp at);

    // Stops a running clock, runs the dialog without the engine lock, calls
    // takeOver under the lock when it ends with OK, and starts the clock
    // again if it ran.
    void RunOnStoppedClock(platform::Dialog& dialog, const std::function<void()>& takeOver);
    // Hands the engine's signature, tempo and voices to the settings dialogs
    // before one opens. Engine lock held.
    void HandOverToDialogs();
    void BeginTapSession(platform::EventStamp at);
    void StepTempo(int step, platform::EventStamp at);
    void PressByKey(bool& pressed, void (CMetronomeView::*draw)(bool));
    // Settings written on the timer thread go to the disk from the window's
    // thread.
    void WriteSelectedTempo(int tempo);
    void WriteSelectedBeat(int index);
    void WriteSetting(std::atomic<int>& pending, void (*write)(platform::Profile&, int), int value);
    void WritePendingSettings();
    // Raises transportChanged on the window's thread. Any thread; never
    // allocates.
    void NotifyTransport();

    void LoadCursors();
    void SetHandCursor(bool hand);
    bool InAnyRegion(QPoint p) const;
    void PressButton(bool& pressed, void (CMetronomeView::*draw)(bool));
    void RepeatStep(platform::EventStamp at);
    // Cancels the auto-repeat for good. Engine lock held.
    void CancelRepeat();
    // Button up, mouse gone: cancel the repeat, release the buttons, end a
    // drag of the lever.
    void LetGo();

    // Skin
    void LoadSkin();
    void LoadReplaceableImages();
    // Copies `source` (its top-left `size`, or all of it) into the back
    // buffer at `at`. Panel lock held.
    void Blit(QPoint at, const QImage& source, QSize size = {});
    // Copies the part `from` of the back buffer to `at` within it, without
    // allocating. Panel lock held.
    void BlitWithin(QPoint at, const QRect& from);
    // Queues a repaint of `rect`; safe from any thread. Panel lock held.
    void Invalidate(const QRect& rect);
    // On the window's thread, when the timer thread woke it: repaints,
    // profile writes and transport news from there.
    void OnWindowThreadWake();

    Services m_services;
    bool m_bFirstPaintDone = false;
    bool m_bCreated = false;
    bool m_bDestroyed = false;

    // The panel lock: the back buffer, the lamp flags, the pressed flags and
    // the pending repaint rectangles.
    mutable std::mutex m_panelLock;
    QImage m_dcPanel; // the back buffer: background 148 with every sprite drawn over it
    QImage m_imgBeatLampOff, m_imgBeatLampOn;
    QImage m_imgMeasureLampOn, m_imgMeasureLampOff;
    std::array<QImage, 11> m_glyphSignature;
    std::array<QImage, 10> m_glyphTempo;
    QImage m_imgRulerStart, m_imgRulerDot, m_imgRulerDotLit;
    std::array<QImage, 33> m_imgProgress;
    QImage m_imgMuteOff, m_imgMuteOn;
    QImage m_imgNext, m_imgNextPressed;
    QImage m_imgDown, m_imgDownPressed;
    QImage m_imgUp, m_imgUpPressed;
    QImage m_imgStart, m_imgStartPressed;
    QImage m_imgLeverUp, m_imgLeverDown;

    // Rectangles invalidated on the timer thread, repainted on the window's.
    std::array<QRect, 16> m_invalid{};
    int m_invalidCount = 0;
    bool m_bFlushPosted = false;
    std::atomic<int> m_pendingTempo{-1};
    std::atomic<int> m_pendingBeat{-1};
    std::atomic<bool> m_bTransportChanged{false};
    platform::WindowThreadWaker m_waker{[this] { OnWindowThreadWake(); }};
};

// The one panel, through which the timer callbacks reach it.
extern std::atomic<CMetronomeView*> g_pView;
