#pragma once

// The metronome panel: the skinned face of the engine it derives from (skin,
// drawing, input), a widget of the main window.
//
// Three threads run its code: the window's thread, the timer service's
// thread and, where the window can be painted straight (X11), the thread
// that runs the shown clock and the animation step and paints what they
// drew. Its locks: the input lock (the auto-repeat and the lever's drag),
// never held while an engine operation runs (one may show an error box with
// an event loop of its own); and the panel lock (draw operations and the
// paint copy), innermost: the engine draws with its own lock held, so a
// draw operation never calls the engine.

#include "MetronomeEngine.h"
#include "PanelLayout.h"
#include "sync/Lockable.h"
#include "ui/X11WindowSurface.h"

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The enabled and checked state of a menu command.
struct CommandState {
    bool enabled = true;
    bool checked = false;
};

class CMetronomeView : public QWidget, public CMetronomeEngine {
    Q_OBJECT

public:
    // Reads the settings (through the engine) and loads the skin. Nothing is
    // drawn or opened until Create.
    explicit CMetronomeView(Services services);
    ~CMetronomeView() override;

    // The window's creation: output devices, the full redraw, the cursors.
    // Nothing of it can fail: a missing device or bitmap is reported or
    // drawn as nothing, and the panel is created all the same.
    void Create();
    // The window's destruction: stops the clock and closes the devices.
    // Runs once; the destructor runs it when nobody did.
    void Destroy() EXCLUDES(m_inputLock);

    // Runs a command the panel handles; false for any other.
    bool OnCmdMsg(unsigned id);

    // The settings dialogs, each on a copy of the engine's settings and on a
    // stopped clock; what the user confirms goes back through the engine's
    // Apply commands. Window's thread.
    void OnSetBeat();
    void OnSetTempo();
    void OnTempoTrainer();
    void OnSetTickSound();
    CommandState OnUpdateCmdUI(unsigned id);

    static constexpr int kWidth = panel_layout::kWidth;
    static constexpr int kHeight = panel_layout::kHeight;

    // The keyboard's forms of the commands: the action, then the button
    // drawn pressed.
    void OnNextBeat(platform::EventStamp at);
    void OnTempoUp(platform::EventStamp at);
    void OnTempoDown(platform::EventStamp at);
    void OnSpace(platform::EventStamp at);

    // --- Panel input -----------------------------------------------------------
    // A left-button press at p (also the second press of a double click).
    void Press(QPoint p) EXCLUDES(m_inputLock);
    // Releases the four buttons that are pressed, drawing them normal.
    void ReleaseButtons() EXCLUDES(m_panelLock);

    // --- Panel rendering ---------------------------------------------------
    void DrawModeSwitch(bool metronome) override EXCLUDES(m_panelLock);
    void DrawMuteLamp(bool muted) override EXCLUDES(m_panelLock);
    void DrawBeatLamp(bool on) override EXCLUDES(m_panelLock);
    void DrawMeasureLamp(bool on) override EXCLUDES(m_panelLock);
    void DrawBeatSignature(unsigned beats, unsigned unit) override EXCLUDES(m_panelLock);
    void DrawTempo(unsigned tempo) override EXCLUDES(m_panelLock);
    void DrawProgress(double phase, unsigned beats, unsigned lit) override EXCLUDES(m_panelLock);
    void DrawNextButton(bool pressed) EXCLUDES(m_panelLock);
    void DrawTempoDownButton(bool pressed) EXCLUDES(m_panelLock);
    void DrawTempoUpButton(bool pressed) EXCLUDES(m_panelLock);
    void DrawStartButton(bool pressed) EXCLUDES(m_panelLock);
    void DrawAll() EXCLUDES(m_panelLock);

    // Loads the skin again from the current resource module, drawn for the
    // screen the window is on now, and redraws the whole panel; a running
    // clock goes on. After a language switch, and when the window moves to
    // a screen of another scale. Window's thread.
    void ReloadImages() EXCLUDES(m_panelLock);

    // The back buffer as it stands (a copy, taken under the panel lock).
    QImage PanelImage() const EXCLUDES(m_panelLock);

    // The input lock: the auto-repeat and the lever's drag.
    platform::Mutex m_inputLock;
    // The panel lock: the back buffer, the lamp flags, the pressed flags and
    // the pending repaint rectangles.
    mutable platform::Mutex m_panelLock;

    // --- Panel state ---------------------------------------------------------
    bool m_bBeatLampOn GUARDED_BY(m_panelLock) = false;
    bool m_bMeasureLampOn GUARDED_BY(m_panelLock) = false;
    bool m_bNextPressed GUARDED_BY(m_panelLock) = false;
    bool m_bDownPressed GUARDED_BY(m_panelLock) = false;
    bool m_bUpPressed GUARDED_BY(m_panelLock) = false;
    bool m_bStartPressed GUARDED_BY(m_panelLock) = false;
    bool m_bDragging GUARDED_BY(m_inputLock) = false;
    QPoint m_ptDragStart GUARDED_BY(m_inputLock);
    platform::TimerId m_uRepeatTimer GUARDED_BY(m_inputLock) = 0;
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
    // changed, from whichever thread: take a new snapshot. A restart may show up as a change to the same state.
    void transportChanged();

protected:
    void ShowErrorBox(const QString& text) override;
    void PostErrorBox(const QString& text, std::function<void()> closed) override;
    void OnTransportChanged() override { Q_EMIT transportChanged(); }
    // Repaints what the timer thread drew.
    void OnWindowThreadWake() override EXCLUDES(m_panelLock);

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // The four push buttons, in the order of the table below.
    enum Button { NextButton, DownButton, UpButton, StartButton };
    using ButtonAction = void (CMetronomeEngine::*)(platform::EventStamp);
    // One push button: where it is hit and drawn, its pressed flag (guarded
    // by the panel lock), its two sprites, and what a press does.
    struct PanelButton {
        QRect CMetronomeView::*hit;
        QRect hitArea;  // in the layout
        QRect drawnArea;
        bool CMetronomeView::*pressed;
        QImage CMetronomeView::*sprite;
        QImage CMetronomeView::*pressedSprite;
        unsigned spriteId;
        unsigned pressedSpriteId;
        ButtonAction action;
        bool repeats; // held down, its action repeats
    };
    static const std::array<PanelButton, 4> kButtons;

    static void RepeatTimerProc(platform::TimerId id, void* user, platform::EventStamp at);

    void PressByKey(Button button) EXCLUDES(m_panelLock);
    void LoadCursors();
    void SetHandCursor(bool hand);
    bool InAnyRegion(QPoint p) const;
    void PressButton(Button button) EXCLUDES(m_panelLock);
    void DrawButton(Button button, bool pressed) EXCLUDES(m_panelLock);
    // The action of the first pressed button that repeats, if any.
    ButtonAction RepeatedAction() const EXCLUDES(m_panelLock);
    // Cancels the auto-repeat for good.
    void CancelRepeat() REQUIRES(m_inputLock);
    // Button up, mouse gone: cancel the repeat, release the buttons, end a
    // drag of the lever.
    void LetGo() EXCLUDES(m_inputLock);

    // Skin
    void LoadSkin() EXCLUDES(m_panelLock);
    // Every bitmap, drawn at `scale` pixels per panel unit.
    void LoadImages(int scale) REQUIRES(m_panelLock);
    // Copies `source` (its top-left `size`, or all of it) into the back
    // buffer at `at`. Positions and sizes are in panel units.
    void Blit(QPoint at, const QImage& source, QSize size = {}) REQUIRES(m_panelLock);
    // Glyph 0..9 of the beat signature, 10 the slash; nothing for others.
    const QImage& SignatureGlyph(unsigned index) const REQUIRES(m_panelLock);
    // Copies the part `from` of the back buffer to `at` within it, without
    // allocating.
    void BlitWithin(QPoint at, const QRect& from) REQUIRES(m_panelLock);
    // Queues a repaint of `rect`; safe from any thread.
    void Invalidate(const QRect& rect) REQUIRES(m_panelLock);
    // Copies the `dirty` part of the back buffer straight into the window's
    // backing store and shows it: what a repaint shows, without the widget
    // machinery around it, which at 50 steps a second costs more than the
    // copy does. False, with nothing painted, where the store is not an
    // image of the back buffer's scale or the window is not on screen.
    bool PaintIntoBackingStore(const QRegion& dirty) EXCLUDES(m_panelLock);
    // Where the window can be painted straight: from the window's first
    // exposure on, the shown clock and the animation step run on a thread of
    // their own, which puts what they drew onto the window itself.
    void PaintStraight() EXCLUDES(m_panelLock);
    // On the window's thread, after the window was exposed or the panel
    // moved in it: where the panel sits and at what scale the window shows
    // it; and the whole panel painted again through the toolkit, whose
    // backing store the straight path does not keep up.
    void TakeWindowPlace() EXCLUDES(m_panelLock);

    // Pixels per panel unit of the back buffer and of every sprite: 1, 2 or
    // 3, for the screen the window is on.
    int m_nSkinScale GUARDED_BY(m_panelLock) = 1;
    QImage m_dcPanel GUARDED_BY(m_panelLock); // the back buffer: background 148 with every sprite drawn over it
    QImage m_imgBeatLampOff GUARDED_BY(m_panelLock), m_imgBeatLampOn GUARDED_BY(m_panelLock);
    QImage m_imgMeasureLampOn GUARDED_BY(m_panelLock), m_imgMeasureLampOff GUARDED_BY(m_panelLock);
    std::array<QImage, 11> m_glyphSignature GUARDED_BY(m_panelLock);
    std::array<QImage, 10> m_glyphTempo GUARDED_BY(m_panelLock);
    QImage m_imgRulerStart GUARDED_BY(m_panelLock), m_imgRulerDot GUARDED_BY(m_panelLock),
        m_imgRulerDotLit GUARDED_BY(m_panelLock);
    std::array<QImage, 33> m_imgProgress GUARDED_BY(m_panelLock);
    // What the ruler and the bar show in the back buffer; nothing after the
    // buffer was made anew.
    struct DrawnProgress {
        unsigned beats = 0, lit = 0;
        int frame = -1;
    } m_drawnProgress GUARDED_BY(m_panelLock);
    QImage m_imgMuteOff GUARDED_BY(m_panelLock), m_imgMuteOn GUARDED_BY(m_panelLock);
    QImage m_imgNext GUARDED_BY(m_panelLock), m_imgNextPressed GUARDED_BY(m_panelLock);
    QImage m_imgDown GUARDED_BY(m_panelLock), m_imgDownPressed GUARDED_BY(m_panelLock);
    QImage m_imgUp GUARDED_BY(m_panelLock), m_imgUpPressed GUARDED_BY(m_panelLock);
    QImage m_imgStart GUARDED_BY(m_panelLock), m_imgStartPressed GUARDED_BY(m_panelLock);
    QImage m_imgLeverUp GUARDED_BY(m_panelLock), m_imgLeverDown GUARDED_BY(m_panelLock);

    // Rectangles invalidated on the timer thread, repainted on the window's,
    // or put straight onto it.
    std::array<QRect, 16> m_invalid GUARDED_BY(m_panelLock){};
    int m_invalidCount GUARDED_BY(m_panelLock) = 0;
    bool m_bFlushPosted GUARDED_BY(m_panelLock) = false;

    // The straight path: made on the window's thread before the thread that
    // uses it starts, and ended after it.
    std::unique_ptr<platform::X11WindowSurface> m_surface;
    bool m_bWatchingWindow = false;
    QPoint m_surfaceOffset GUARDED_BY(m_panelLock); // the panel's place in the window
    qreal m_surfaceRatio GUARDED_BY(m_panelLock) = 0; // the window's device pixels a unit; 0 until shown
    std::vector<std::uint32_t> m_straightPixels; // PaintStraight's own
    QImage m_straightScaled; // PaintStraight's own: the panel as a window of a fractional scale shows it
};
