// Engine commands, tap tempo and the panel played with mouse and keys, on a
// virtual clock.

#include "PanelRig.h"
#include "ModalRunner.h"

#include "ResourceIds.h"

#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QSettings>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using platform::MixerEvent;

namespace {

// Both voices set to beeps, so that a test can tell them apart by frequency: 880 for the measure
// beat, 440 for the other. Tests append more lines to this text; they land in [Settings] as long
// as they come before a new section header.
const QByteArray kBeeps = "[Settings]\nMsound=1\nBsound=1\n";

// Points in the view's own coordinates, each inside the part of the panel it is named for. They
// follow the drawn layout, so moving a button on the panel means moving its point here.
const QPoint kUpCap(215, 173);
const QPoint kDownCap(189, 173);
const QPoint kNextCap(143, 173);
const QPoint kStartCap(270, 178);
const QPoint kLever(33, 100);

// Delivers one mouse event synchronously, so the view has handled it when this returns and the
// test can check the state at once. As Qt has it, `button` is the one that changed, while
// `buttons` are those down after the change.
void Mouse(CMetronomeView& view, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
           Qt::MouseButton button = Qt::NoButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(at), view.mapToGlobal(QPointF(at)), button, buttons, modifiers);
    QCoreApplication::sendEvent(&view, &event);
}

void Press(CMetronomeView& view, QPoint at)
{
    // The pressed button already counts as down in its own press event.
    Mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}

void Release(CMetronomeView& view, QPoint at)
{
    // The released button is no longer among those held, so `buttons` is empty here.
    Mouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::LeftButton);
}

void Drag(CMetronomeView& view, QPoint to)
{
    // The left button has to be reported as held: the view takes a move without it as a release
    // that happened elsewhere.
    Mouse(view, QEvent::MouseMove, to, Qt::LeftButton);
}

void KeyRelease(CMetronomeView& view, bool autoRepeat)
{
    // A keyboard that repeats sends a release before each repeated press, marked as auto-repeat.
    // `autoRepeat` tells that one from the finger really leaving the key.
    QKeyEvent event(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(" "), autoRepeat);
    QCoreApplication::sendEvent(&view, &event);
}

// The profile once the values that wait for it have been written.
QMap<QString, QString> Stored(PanelRig& rig)
{
    // Tempo and beat changes reach the file some time after they are made; without this call the
    // reader could find the values from before.
    rig.panel.WritePendingSettings();
    // In the INI format a key reads as "Section/Key". A key that was never written is missing from
    // the map, and looking it up gives a null string, which compares equal to "".
    QSettings reader(rig.config.filePath("profile.ini"), QSettings::IniFormat);
    QMap<QString, QString> values;
    for (const QString& key : reader.allKeys())
        values.insert(key, reader.value(key).toString());
    return values;
}

} // namespace

// The panel, whose mute lamp runs `m_holdWhileDrawing` first: a mute
// command then holds the engine lock as long as that runs.
struct HoldingPanel : CMetronomeView {
    using CMetronomeView::CMetronomeView;
    std::function<void()> m_holdWhileDrawing;
    void DrawMuteLamp(bool muted) override
    {
        // The exchange empties the member before the function runs, so it runs once, and later
        // draws of the lamp go straight to the base class.
        if (m_holdWhileDrawing)
            std::exchange(m_holdWhileDrawing, {})();
        CMetronomeView::DrawMuteLamp(muted);
    }
};

// Most tests here build a rig from profile text, act on the panel as the user would, move the
// virtual clock with rig.run() and then compare the snapshot, the recorded onsets or the stored
// profile. Onset positions are in frames, 48 to the millisecond. A bare rig.events() drops what
// was recorded so far, so that the next onsets() begins with what the change under test caused.
class TestCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tapTempo_data()
    {
        QTest::addColumn<QList<int>>("taps"); // ms, each from the start
        QTest::addColumn<int>("tempo");      // from 100 before the taps
        QTest::newRow("one tap changes nothing") << QList<int>{0} << 100;
        QTest::newRow("0, 500: 120") << QList<int>{0, 500} << 120;
        // The mean is 1020 / 2 = 510 ms, and 60000 / 510 = 117.6 is cut to 117, not rounded to
        // 118.
        QTest::newRow("and 1020: mean 510 ms, 117") << QList<int>{0, 500, 1020} << 117;
        // The third tap opens a session of its own and has no interval yet, so the 120 from the
        // first two stays. Averaged in, it would give 1300 / 2 = 650 ms, which is 92.
        QTest::newRow("800 ms after two taps: a new session") << QList<int>{0, 500, 1300} << 120;
        // Together with the 2400 ms row below, this places the longest accepted gap between 2400
        // and 2600 ms.
        QTest::newRow("2600 ms gap: a new session") << QList<int>{0, 2600} << 100;
        QTest::newRow("2600 ms gap, then 500 ms") << QList<int>{0, 2600, 3100} << 120;
        QTest::newRow("200 ms taps: 300, shown as 250") << QList<int>{0, 200, 400} << 250;
        QTest::newRow("2400 ms taps: 25, shown as 30") << QList<int>{0, 2400} << 30;
        // An interval of zero must neither divide by zero nor be ignored: it counts as the fastest
        // tempo.
        QTest::newRow("two taps in one millisecond") << QList<int>{0, 0} << 250;
    }
    void tapTempo()
    {
        QFETCH(QList<int>, taps);
        QFETCH(int, tempo);
        PanelRig rig(kBeeps + "SelectedTempo=100\n");
        rig.act([](CMetronomeView& v) { v.SetTapMode(v.Now()); });
        int now = 0;
        for (int at : taps) {
            // The taps are absolute times but run() takes a span: 0, 500, 1020 become runs of 0,
            // 500 and 520 ms.
            rig.run(at - now);
            now = at;
            rig.act([](CMetronomeView& v) { v.StartStopOrTap(v.Now()); });
        }
        QCOMPARE(int(rig.panel.TakeSnapshot().tempo), tempo);
        QCOMPARE(rig.panel.Settings().tempo, tempo); // what Set Tempo opens on
        // Gives the last tap's sound time to start before the onsets are counted.
        rig.run(100);
        // Every tap sounds the other voice; the tempo is never stored.
        const std::vector<MixerEvent> onsets = rig.onsets();
        QCOMPARE(int(onsets.size()), taps.size());
        for (const MixerEvent& e : onsets)
            QCOMPARE(int(e.frequency), 440);
        QCOMPARE(Stored(rig).value("Settings/SelectedTempo"), QString("100"));
    }

    // The flash comes when the tap would be heard (test_engine times it).
    void mutedTapFlashes()
    {
        PanelRig rig(kBeeps);
        // Mode, mute and tap all happen at one instant of the virtual clock, so the times below
        // count from the tap.
        rig.act([](CMetronomeView& v) {
            v.SetTapMode(v.Now());
            v.ToggleMute(v.Now());
            v.StartStopOrTap(v.Now());
        });
        rig.run(15);
        QVERIFY(rig.panel.m_bBeatLampOn);
        QVERIFY(!rig.panel.m_bMeasureLampOn);
        // Now 75 ms after the tap: the flash has to begin within the first 15 ms and be over by
        // here.
        rig.run(60);
        QVERIFY(!rig.panel.m_bBeatLampOn);
        QVERIFY(rig.onsets().empty()); // muted taps make no sound
    }

    // The press itself steps from 120 to 121, the repeat begins 500 ms later, and further steps
    // come 100 ms apart: 122 at 500 ms, then four more by 900 ms make 126.
    void holdingTempoUp()
    {
        PanelRig rig(kBeeps);
        CMetronomeView& view = rig.panel;
        Press(view, kUpCap);
        QCOMPARE(view.TakeSnapshot().tempo, 121u);
        QVERIFY(view.m_bUpPressed);
        // Stopping one millisecond short and then running that millisecond pins the delay exactly.
        rig.run(499);
        QCOMPARE(view.TakeSnapshot().tempo, 121u);
        rig.run(1);
        QCOMPARE(view.TakeSnapshot().tempo, 122u);
        rig.run(400);
        QCOMPARE(view.TakeSnapshot().tempo, 126u);
        Release(view, kUpCap);
        QVERIFY(!view.m_bUpPressed);
        // Long enough for about ten more steps if the release had left the repeat running.
        rig.run(1000);
        QCOMPARE(view.TakeSnapshot().tempo, 126u); // cancelling is final
        QCOMPARE(Stored(rig).value("Settings/SelectedTempo"), QString("126"));
    }

    // The repeat writes from the timer's thread through the window's thread;
    // a key pressed on the window's thread in between must not be overtaken.
    void theNewestTempoIsStored()
    {
        PanelRig rig(kBeeps);
        CMetronomeView& view = rig.panel;
        Press(view, kUpCap); // 121
        // Running the clock on another thread makes the repeat step there, as the timer thread
        // would. The join ends that step before the next command, yet its write still waits for
        // this thread's event loop.
        std::thread([&rig] { rig.run(500); }).join(); // 122, by the repeat
        Release(view, kUpCap);
        QVERIFY(view.OnCmdMsg(ID_TEMPO_DOWN));
        QCOMPARE(view.TakeSnapshot().tempo, 121u);
        // Lets the write left over from the repeat run last. If it carried the 122 it was posted
        // for, instead of the tempo at the time of writing, it would replace the newer 121.
        QCoreApplication::processEvents();
        QCOMPARE(Stored(rig).value("Settings/SelectedTempo"), QString("121"));
    }

    // The auto-repeat steps the tempo on the timer thread; the profile is
    // written by the window's thread, which the step wakes.
    void tempoStepsOnTheTimerThreadReachTheProfile()
    {
        QTemporaryDir config;
        const QString path = config.filePath("profile.ini");
        // The profile must be open before the view is created, so that the view works with this
        // file and not with the one an earlier test left open.
        platform::profile().openFile(path);
        // A real timer service in place of the rig's virtual clock, so the steps come on its own
        // thread and in real time. The sound system and the view use it; being declared later,
        // they are destroyed before it.
        platform::TimerService timers;
        platform::MixerSoundSystem sound(std::make_unique<platform::OfflineAudioBackend>(timers), timers,
                                         platform::MixerSoundSystem::EventLog::Kept);
        CMetronomeView view({timers, sound});
        view.Create();
        view.Press(QPoint(215, 173)); // the tempo-up cap: 121 now, 122 after 500 ms
        // QTRY keeps the event loop turning while it waits, which the posted write needs. The
        // comparison is >= because in real time the repeat may step more than once between two
        // looks.
        QTRY_VERIFY_WITH_TIMEOUT(view.TakeSnapshot().tempo >= 122, 5000);
        view.ReleaseButtons();
        QTRY_COMPARE_WITH_TIMEOUT(platform::profile().getProfileInt("Settings", "SelectedTempo", 0) >= 122, true, 5000);
        view.Destroy();
    }

    // A held key steps the tempo at its repeat rate. The profile is not
    // written at that rate, and not under the engine lock: the newest value
    // reaches it a moment later, while another thread holds the lock.
    void heldKeyStepsReachTheProfileTogether()
    {
        OfflineRig<HoldingPanel> rig(kBeeps);
        HoldingPanel& view = *rig.subject;
        const QString path = rig.config.filePath("profile.ini");
        // A new reader for each look, with "none" standing for a key that is not there, so that
        // "not yet written" differs from any tempo.
        const auto storedTempo = [&path] {
            return QSettings(path, QSettings::IniFormat).value("Settings/SelectedTempo", "none").toString();
        };
        // Five steps take 120 to 125. The event loop runs after each one, so a write made straight
        // from a step would already show in the check below.
        for (int step = 0; step < 5; ++step) {
            QVERIFY(view.OnCmdMsg(ID_TEMPO_UP));
            QCoreApplication::processEvents();
        }
        QCOMPARE(storedTempo(), QString("none"));

        // Both flags are set on the holder's thread and read on this one, hence atomic.
        std::atomic<bool> written{false};
        std::atomic<bool> done{false};
        // The holder's mute command holds the engine lock until the tempo
        // is written.
        view.m_holdWhileDrawing = [&] {
            // At most 500 polls of 10 ms: if the write never comes, the lock is let go after about
            // five seconds and the test fails instead of hanging.
            for (int poll = 0; poll < 500 && !written; ++poll) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                written = storedTempo() == "125";
            }
            done = true;
        };
        // The mute command needs a thread of its own, because it blocks inside DrawMuteLamp()
        // while this thread must stay free to write the profile.
        std::thread holder([&] { view.ToggleMute(view.Now()); });
        // qWait() runs the event loop, and with it the delayed write. Joining here at once would
        // stop the loop, and the holder would wait for a write that cannot happen.
        while (!done)
            QTest::qWait(10);
        holder.join();
        QVERIFY(written);
    }

    // The press makes 249 and the first repeat 250, after which the repeat goes on with nothing
    // left to raise.
    void holdingTempoUpAtTheTop()
    {
        PanelRig rig(kBeeps + "SelectedTempo=248\n");
        CMetronomeView& view = rig.panel;
        rig.act([](CMetronomeView& v) { v.Start(v.Now()); });
        Press(view, kUpCap);
        rig.run(1000);
        QCOMPARE(view.TakeSnapshot().tempo, 250u);
        QVERIFY(view.m_bUpPressed); // still drawn pressed
        // Steps at 250 leave the running clock alone: no new measure beat.
        rig.events();
        // At 250 the ticks are 240 ms apart. Counted from the last real step, 500 ms after the
        // press, they come at about 740, 980 and 1220 ms, so the stretch from 1000 to 1120 ms is
        // silent. A restart by one of the repeats, 100 ms apart, would put a measure beat into it.
        rig.run(120);
        QVERIFY(rig.onsets().empty());
        Release(view, kUpCap);
    }

    // Qt sends the second press of a double click as MouseButtonDblClick instead of a press. The
    // view has to treat it as one, or quick clicking would lose every other step: 120, 119, 118.
    void doubleClickLowersTwice()
    {
        PanelRig rig(kBeeps);
        Press(rig.panel, kDownCap);
        Release(rig.panel, kDownCap);
        Mouse(rig.panel, QEvent::MouseButtonDblClick, kDownCap, Qt::LeftButton, Qt::LeftButton);
        Release(rig.panel, kDownCap);
        QCOMPARE(rig.panel.TakeSnapshot().tempo, 118u);
        QVERIFY(!rig.panel.m_bDownPressed);
    }

    void pressesHitOnlyTheirRectangles_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("beatsAfter"); // 4/4 -> 3/4 when the next-beat button is hit
        // The cap takes x from 135 up to but not including 151. The profile names no beat list, so
        // the default one applies, and its second entry is 3/4.
        QTest::newRow("next-beat cap, left edge") << QPoint(135, 166) << 3;
        QTest::newRow("right edge excluded") << QPoint(151, 166) << 4;
        QTest::newRow("the printed caption") << QPoint(140, 190) << 4;
    }
    void pressesHitOnlyTheirRectangles()
    {
        QFETCH(QPoint, at);
        QFETCH(int, beatsAfter);
        PanelRig rig(kBeeps);
        Press(rig.panel, at);
        Release(rig.panel, at);
        QCOMPARE(int(rig.panel.TakeSnapshot().beats), beatsAfter);
    }

    void muteBoxAndLabelButNotTheGap()
    {
        PanelRig rig(kBeeps);
        // One rig serves all three points, so each expected value builds on the one before: the
        // box turns mute on, the label turns it off again, and the gap at x = 41 leaves it off.
        for (const auto& [point, muted] : {std::pair{QPoint(30, 175), true}, std::pair{QPoint(50, 178), false},
                                           std::pair{QPoint(41, 178), false}}) {
            Press(rig.panel, point);
            Release(rig.panel, point);
            QCOMPARE(rig.panel.TakeSnapshot().mute, muted);
        }
    }

    // The lever has to travel more than 10 pixels from where it was pressed: 10 do nothing, 11
    // down switch to tap mode, and 11 above the pressed point switch back within the same drag.
    void leverIsDragged()
    {
        PanelRig rig(kBeeps);
        CMetronomeView& view = rig.panel;
        Press(view, kLever);
        Release(view, kLever);
        QVERIFY(view.TakeSnapshot().metronomeMode); // a press alone changes nothing
        Press(view, kLever);
        Drag(view, kLever + QPoint(0, 10));
        QVERIFY(view.TakeSnapshot().metronomeMode);
        Drag(view, kLever + QPoint(0, 11));
        QVERIFY(!view.TakeSnapshot().metronomeMode);
        QVERIFY(view.m_bHandCursor);
        Drag(view, kLever + QPoint(0, -11));
        QVERIFY(view.TakeSnapshot().metronomeMode);
        Release(view, kLever);
    }

    // A move with no button down means the button went up elsewhere, unless
    // Shift or Ctrl is held.
    void aMoveWithoutTheButtonLetsGo_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("held");
        QTest::newRow("none") << int(Qt::NoModifier) << false;
        QTest::newRow("Alt") << int(Qt::AltModifier) << false;
        QTest::newRow("Meta") << int(Qt::MetaModifier) << false;
        QTest::newRow("Shift") << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl") << int(Qt::ControlModifier) << true;
        // One of the two keys is enough; Alt beside Ctrl does not take the hold away.
        QTest::newRow("Alt+Ctrl") << int(Qt::AltModifier | Qt::ControlModifier) << true;
    }
    void aMoveWithoutTheButtonLetsGo()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, held);
        PanelRig rig(kBeeps);
        CMetronomeView& view = rig.panel;
        Press(view, kUpCap);
        // The modifiers travel through the data table as an int and become Qt flags again here. No
        // button is reported down, which is what makes the view think of letting go.
        Mouse(view, QEvent::MouseMove, kUpCap, Qt::NoButton, Qt::NoButton, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(view.m_bUpPressed, held);
    }

    void buttonDraggedOutOfTheWindowIsReleased()
    {
        PanelRig rig(kBeeps);
        CMetronomeView& view = rig.panel;
        Press(view, kUpCap);
        // x = 400 lies outside the window while the button is still held, so it is the position
        // that releases the cap, not a missing button.
        Drag(view, QPoint(400, 173));
        QVERIFY(!view.m_bUpPressed);
        // The repeat must have stopped along with the drawing: 2000 ms would otherwise raise the
        // tempo well past 121.
        rig.run(2000);
        QCOMPARE(view.TakeSnapshot().tempo, 121u);
    }

    void handCursorOverTheRegions()
    {
        PanelRig rig(kBeeps);
        CMetronomeView& view = rig.panel;
        // Plain hovering, with no press before it: the cursor follows the region under the
        // pointer.
        Mouse(view, QEvent::MouseMove, kNextCap, Qt::NoButton);
        QVERIFY(view.m_bHandCursor);
        Mouse(view, QEvent::MouseMove, QPoint(100, 30), Qt::NoButton);
        QVERIFY(!view.m_bHandCursor);
    }

    void startButtonDoesNotRepeat()
    {
        PanelRig rig(kBeeps);
        // Start acts on the press, not on the release, so the clock runs while the button is still
        // down.
        Press(rig.panel, kStartCap);
        QVERIFY(rig.panel.TakeSnapshot().running);
        rig.run(2000);
        QVERIFY(rig.panel.TakeSnapshot().running);
        Release(rig.panel, kStartCap);
    }

    void keysDrawTheirButtonUntilReleased()
    {
        PanelRig rig(kBeeps);
        CMetronomeView& view = rig.panel;
        QVERIFY(view.OnCmdMsg(ID_SPACE));
        // The key shares the Start button's drawing: pressed stays set through the repeated
        // command, which stops the clock again, until a release that is not auto-repeat.
        QVERIFY(view.TakeSnapshot().running && view.m_bStartPressed);
        KeyRelease(view, true); // the keyboard's own repeat: still held
        QVERIFY(view.OnCmdMsg(ID_SPACE));
        QVERIFY(!view.TakeSnapshot().running && view.m_bStartPressed);
        KeyRelease(view, false);
        QVERIFY(!view.m_bStartPressed);
    }

    void restartAroundEveryChange()
    {
        PanelRig rig(kBeeps);
        rig.act([](CMetronomeView& v) { v.Start(v.Now()); });
        rig.run(700);
        rig.events();
        QVERIFY(rig.panel.OnCmdMsg(ID_NEXT_BEAT)); // 3/4, restarted now
        // At 120 the ticks after the restart fall at 0, 500 and 1000 ms; the extra 20 ms let the
        // third one in.
        rig.run(1020);
        std::vector<MixerEvent> onsets = rig.onsets();
        QCOMPARE(onsets.size(), 3u);
        QCOMPARE(int(onsets[0].frequency), 880); // the measure beat at once
        QCOMPARE(onsets[1].frame - onsets[0].frame, std::int64_t{500 * 48});

        // 60000 / 121 = 495.9 is cut to whole milliseconds, so the ticks lie 495 * 48 = 23760
        // frames apart.
        QVERIFY(rig.panel.OnCmdMsg(ID_TEMPO_UP)); // 121: a 495 ms period from now
        rig.run(1000);
        onsets = rig.onsets();
        QCOMPARE(int(onsets[0].frequency), 880);
        QCOMPARE(onsets[1].frame - onsets[0].frame, std::int64_t{495 * 48});
    }

    void modesAndTheirMenuState()
    {
        PanelRig rig(kBeeps);
        CMetronomeView& view = rig.panel;
        rig.act([](CMetronomeView& v) { v.Start(v.Now()); });
        rig.run(30);
        // Entering tap mode stops the clock and puts both lamps out at once, without waiting for a
        // flash to end. Start and Stop are disabled there, while the space key goes on working as
        // a tap.
        QVERIFY(view.OnCmdMsg(ID_TAP_MODE));
        QVERIFY(!view.TakeSnapshot().running && !view.m_bBeatLampOn && !view.m_bMeasureLampOn);
        QCOMPARE(view.OnUpdateCmdUI(ID_START).enabled, false);
        QCOMPARE(view.OnUpdateCmdUI(ID_STOP).enabled, false);
        QCOMPARE(view.OnUpdateCmdUI(ID_TAP_MODE).checked, true);
        QVERIFY(view.OnCmdMsg(ID_SPACE)); // a tap, not a start
        rig.run(15);
        QVERIFY(!view.TakeSnapshot().running && view.m_bBeatLampOn);
        QVERIFY(view.OnCmdMsg(ID_METRONOME_MODE));
        QVERIFY(!view.TakeSnapshot().running && !view.m_bBeatLampOn);
        QCOMPARE(view.OnUpdateCmdUI(ID_METRONOME_MODE).checked, true);
        QVERIFY(view.OnCmdMsg(ID_MUTE));
        QCOMPARE(view.OnUpdateCmdUI(ID_MUTE).checked, true);
    }

    void nextBeatWrapsAndOnlyTheRightKeysAreStored()
    {
        PanelRig rig(kBeeps);
        // The default list has four entries, so the index goes 1, 2, 3 and back to 0.
        for (int i = 0; i < 4; ++i)
            QVERIFY(rig.panel.OnCmdMsg(ID_NEXT_BEAT));
        QCOMPARE(rig.panel.Settings().selectedBeat, 0); // back to the first
        QCOMPARE(rig.panel.TakeSnapshot().beats, 4u);
        QVERIFY(rig.panel.OnCmdMsg(ID_TEMPO_DOWN));
        QVERIFY(rig.panel.OnCmdMsg(ID_MUTE));
        QVERIFY(rig.panel.OnCmdMsg(ID_TAP_MODE));
        // Two taps in the same millisecond set the engine to 250, yet the profile must keep the
        // 119 that Tempo Down chose.
        QVERIFY(rig.panel.OnCmdMsg(ID_SPACE));
        QVERIFY(rig.panel.OnCmdMsg(ID_SPACE));
        // The whole map is compared, so a key too many fails as well: mute, the mode and the
        // tapped tempo must leave no trace. List entries hold beats times 100 plus the note value,
        // so 608 is 6/8.
        const QMap<QString, QString> expected{
            {"BeatList/00", "404"},       {"BeatList/01", "304"},         {"BeatList/02", "608"},
            {"BeatList/03", "204"},       {"Settings/BeatListNum", "4"},  {"Settings/SelectedBeat", "0"},
            {"Settings/Msound", "1"},     {"Settings/Bsound", "1"},       {"Settings/SelectedTempo", "119"},
        };
        QCOMPARE(Stored(rig), expected);
    }

    void dialogCommandsRestartTheClock_data()
    {
        QTest::addColumn<uint>("command");
        QTest::addColumn<bool>("confirm"); // else cancelled
        QTest::addColumn<int>("period");   // ms after the command
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QString>("storedValue");
        QTest::newRow("Set Beat: 3/4 double-clicked") << ID_SET_BEAT << true << 500 << "Settings/SelectedBeat" << "1";
        QTest::newRow("Set Beat cancelled") << ID_SET_BEAT << false << 500 << "Settings/SelectedBeat" << "0";
        // 60000 / 150 = 400 ms.
        QTest::newRow("Set Tempo: 150") << ID_SET_TEMPO << true << 400 << "Settings/SelectedTempo" << "150";
        // An empty expected value means the key must not be in the file at all. Set Beat differs:
        // even cancelled, it writes its index.
        QTest::newRow("Set Tempo cancelled") << ID_SET_TEMPO << false << 500 << "Settings/SelectedTempo" << "";
        QTest::newRow("Set Tick Sound cancelled") << ID_SET_TICK_SOUND << false << 500 << "Settings/Mvelocity" << "";
    }
    void dialogCommandsRestartTheClock()
    {
        QFETCH(uint, command);
        QFETCH(bool, confirm);
        QFETCH(int, period);
        QFETCH(QString, storedKey);
        QFETCH(QString, storedValue);
        PanelRig rig(kBeeps);
        rig.act([](CMetronomeView& v) { v.Start(v.Now()); });
        rig.run(700);
        rig.events();
        // The handler has to be in place before the command, since OnCmdMsg() returns only after
        // the dialog has closed.
        WhenModalUp([&](QWidget& modal) {
            QVERIFY(!rig.panel.TakeSnapshot().running); // stopped while the dialog is open
            auto& dialog = static_cast<platform::Dialog&>(modal);
            if (!confirm)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else if (command == ID_SET_BEAT) {
                // Item 1 is the second line, 3/4. Mouse events for a list go to its viewport, and
                // visualItemRect() gives coordinates in that viewport.
                auto* list = dialog.Item<QListWidget>(1008);
                const QPoint line = list->visualItemRect(list->item(1)).center();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line);
            } else {
                QLineEdit* edit = dialog.Item<QLineEdit>(1006);
                edit->selectAll();
                QTest::keyClicks(edit, "150");
                QTest::keyClick(edit, Qt::Key_Return);
                // The second Return goes to whichever control has the focus after the first one,
                // not necessarily to the edit.
                QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
            }
        });
        QVERIFY(rig.panel.OnCmdMsg(command));
        QVERIFY(rig.panel.TakeSnapshot().running);
        rig.run(1000);
        const std::vector<MixerEvent> onsets = rig.onsets();
        // Keeps the indexing below within the vector if the clock did not start again.
        QVERIFY(onsets.size() >= 2);
        QCOMPARE(int(onsets[0].frequency), 880); // from the measure beat
        QCOMPARE(onsets[1].frame - onsets[0].frame, std::int64_t{period * 48});
        QCOMPARE(Stored(rig).value(storedKey), storedValue);
    }

    // The Tempo Trainer's OK, while the clock runs, starts it again trained
    // from the start tempo, which is stored as the tempo; the trainer goes to
    // its own section.
    void tempoTrainerStartsATrainedRun()
    {
        PanelRig rig(kBeeps);
        rig.act([](CMetronomeView& v) { v.Start(v.Now()); });
        rig.run(700);
        rig.events();
        WhenModalUp([](QWidget& modal) {
            auto& dialog = static_cast<platform::Dialog&>(modal);
            dialog.Item<QCheckBox>(1050)->click();
            // The run starts at 100 and goes to 104 after the first four beats, which is one
            // measure of 4/4.
            for (const auto& [id, text] : {std::pair{1051, "100"}, {1052, "104"}, {1053, "4"}, {1054, "1"}})
                dialog.Item<QLineEdit>(id)->setText(text);
            dialog.Item<QPushButton>(platform::IDOK)->click();
        });
        QVERIFY(rig.panel.OnCmdMsg(ID_TEMPO_TRAINER));
        QVERIFY(rig.panel.TakeSnapshot().running);
        // Four beats of 600 ms (tempo 100) and three of 576 ms (60000 / 104 = 576.9, cut) put the
        // eighth onset at 4128 ms; the last 100 ms make sure it is in.
        rig.run(4 * 600 + 3 * 576 + 100);
        const std::vector<MixerEvent> onsets = rig.onsets();
        QVERIFY(onsets.size() >= 8);
        for (std::size_t k = 1; k < 8; ++k)
            QCOMPARE(onsets[k].frame - onsets[k - 1].frame, std::int64_t{(k <= 4 ? 600 : 576) * 48});
        QCOMPARE(Stored(rig).value("Settings/SelectedTempo"), QString("100"));
        QCOMPARE(Stored(rig).value("TempoTrainer/On"), QString("1"));
    }

    // Set Tick Sound's OK loads the voices and shows their boxes before the
    // clock it stopped starts again.
    void theRestartWaitsForTheBoxes()
    {
        PanelRig rig(kBeeps);
        rig.act([](CMetronomeView& v) { v.Start(v.Now()); });
        rig.run(600);
        std::vector<bool> runningAtTheBox;
        platform::setMessageBoxHandler([&rig, &runningAtTheBox](const platform::MessageBoxRequest&) {
            runningAtTheBox.push_back(rig.panel.TakeSnapshot().running);
        });
        // A path that does not exist makes the loading fail, and that is what brings up the
        // message box.
        platform::setOpenFileHandler([](const platform::OpenFileRequest&) { return QString("/nonexistent/tick.wav"); });
        WhenModalUp([](QWidget& modal) {
            auto& dialog = static_cast<platform::Dialog&>(modal);
            dialog.Item<QPushButton>(1018)->click(); // Custom Wavefile: both voices WAVE
            dialog.Item<QPushButton>(platform::IDOK)->click();
        });
        QVERIFY(rig.panel.OnCmdMsg(ID_SET_TICK_SOUND));
        // Taken back before the checks, since a failing check returns from the test at once.
        platform::setOpenFileHandler({});
        QCOMPARE(runningAtTheBox, std::vector<bool>{false}); // one box for both voices, the clock still stopped
        QVERIFY(rig.panel.TakeSnapshot().running);
    }

    // "SelectedBeat" names a place in the list as read, bad entries left
    // out, and whatever writes the list writes the index with it: a restart
    // plays the signature that was playing.
    void theStoredBeatSurvivesARestart()
    {
        // The entries read are 404 and 608, so index 1 means 6/8. Counted over the raw lines, it
        // would point at the bad entry. SelectedBeat has to stand before the [BeatList] header to
        // belong to [Settings].
        const QByteArray damaged = kBeeps + "BeatListNum=3\nSelectedBeat=1\n[BeatList]\n00=404\n01=garbage\n02=608\n";
        // Reads the file while the old rig still exists, so that just what has reached the file
        // counts. The old rig goes before the new one is built because both use the one global
        // profile.
        const auto restart = [](std::unique_ptr<PanelRig>& rig) {
            QFile file(platform::profile().fileName());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray contents = file.readAll();
            rig.reset();
            rig = std::make_unique<PanelRig>(contents);
        };
        auto rig = std::make_unique<PanelRig>(damaged);
        QCOMPARE(rig->panel.TakeSnapshot().beats, 6u);

        // Cancelled after moving 6/8 up: the list is written cleaned and
        // reordered, and the index follows the signature in use.
        WhenModalUp([](QWidget& modal) {
            auto& dialog = static_cast<platform::Dialog&>(modal);
            // Moving the second line up makes the list 6/8, 4/4, so the stored index has to change
            // from 1 to 0 although the dialog is cancelled.
            dialog.Item<QListWidget>(1008)->setCurrentRow(1);
            dialog.Item<QPushButton>(1021)->click(); // Move Up
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QVERIFY(rig->panel.OnCmdMsg(ID_SET_BEAT));
        restart(rig);
        QCOMPARE(rig->panel.TakeSnapshot().beats, 6u);

        // Next Beat twice: 4/4, then 6/8 again.
        QVERIFY(rig->panel.OnCmdMsg(ID_NEXT_BEAT));
        QVERIFY(rig->panel.OnCmdMsg(ID_NEXT_BEAT));
        QCOMPARE(rig->panel.TakeSnapshot().beats, 6u);
        rig->run(400); // the index is written a moment after the change
        restart(rig);
        QCOMPARE(rig->panel.TakeSnapshot().beats, 6u);
    }

    void dialogsOpenOnWhatTheEnginePlays()
    {
        PanelRig rig(kBeeps);
        QVERIFY(rig.panel.OnCmdMsg(ID_TEMPO_UP));  // 121
        QVERIFY(rig.panel.OnCmdMsg(ID_NEXT_BEAT)); // 3/4, the list's second line
        QString tempoShown;
        WhenModalUp([&](QWidget& modal) {
            tempoShown = static_cast<platform::Dialog&>(modal).Item<QLineEdit>(1006)->text();
        });
        QVERIFY(rig.panel.OnCmdMsg(ID_SET_TEMPO));
        // Starts at a value no list line has, so the check fails if the dialog never came up.
        int lineShown = -1;
        WhenModalUp([&](QWidget& modal) {
            lineShown = static_cast<platform::Dialog&>(modal).Item<QListWidget>(1008)->currentRow();
        });
        QVERIFY(rig.panel.OnCmdMsg(ID_SET_BEAT));
        QCOMPARE(tempoShown, QString("121"));
        QCOMPARE(lineShown, 1);
    }

    // A cancelled Set Tick Sound changes nothing played, but the key of the
    // channel not in use shows again as the user left it.
    void setTickSoundKeepsTheUnusedKeyAfterCancel()
    {
        PanelRig rig; // the default MIDI voices: percussion on channel 10
        // Opens the measure voice's page and switches its channel to Channel-1, where the key box
        // offers the MIDI notes instead of the percussion of channel 10. Returns that key box.
        const auto measurePage = [](platform::Dialog& dialog) {
            dialog.Item<QTabWidget>(1024)->setCurrentIndex(1);
            auto* channel = dialog.Item<QComboBox>(1032);
            channel->setFocus();
            QTest::keyClick(channel, Qt::Key_Home); // Channel-1
            return dialog.Item<QComboBox>(1033);
        };
        WhenModalUp([&](QWidget& modal) {
            auto& dialog = static_cast<platform::Dialog&>(modal);
            QComboBox* keys = measurePage(dialog);
            keys->setFocus();
            QTest::keyClick(keys, Qt::Key_Down);
            QCOMPARE(keys->currentText(), QString("MIDI Note 73"));
            auto* channel = dialog.Item<QComboBox>(1032);
            channel->setFocus();
            // Nine steps down from Channel-1 lead to Channel-10, so the dialog is left on the
            // channel it opened with.
            for (int i = 0; i < 9; ++i)
                QTest::keyClick(channel, Qt::Key_Down); // back to Channel-10 Percussion
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QVERIFY(rig.panel.OnCmdMsg(ID_SET_TICK_SOUND));
        // nChannel counts from zero, so 9 is channel 10.
        QCOMPARE(rig.panel.TakeSnapshot().voices[CMetronomeView::kMeasureVoice].nChannel, 9);
        QString noteShown;
        WhenModalUp([&](QWidget& modal) { noteShown = measurePage(static_cast<platform::Dialog&>(modal))->currentText(); });
        QVERIFY(rig.panel.OnCmdMsg(ID_SET_TICK_SOUND));
        QCOMPARE(noteShown, QString("MIDI Note 73"));
        // The note is remembered for the next time the dialog opens, but not stored: the key is
        // absent from the profile.
        QCOMPARE(Stored(rig).value("Settings/Mnote"), QString());
    }

    void setTickSoundTakesTheVoicesOver()
    {
        PanelRig rig; // the default MIDI voices
        QVERIFY(rig.panel.TakeSnapshot().midiOutOpen);
        WhenModalUp([](QWidget& modal) {
            auto& dialog = static_cast<platform::Dialog&>(modal);
            QTest::mouseClick(dialog.Item(1011), Qt::LeftButton, {}, QPoint(5, 5)); // Basic Beep for both
            QTest::mouseClick(dialog.Item(platform::IDOK), Qt::LeftButton);
        });
        QVERIFY(rig.panel.OnCmdMsg(ID_SET_TICK_SOUND));
        // With neither voice on MIDI any more, the output must be closed, not kept open until the
        // program ends.
        QVERIFY(!rig.panel.TakeSnapshot().midiOutOpen);
        QCOMPARE(rig.panel.TakeSnapshot().voices[CMetronomeView::kMeasureVoice].nKind, 1);
        QCOMPARE(rig.panel.TakeSnapshot().voices[CMetronomeView::kOtherVoice].nKind, 1);
        QCOMPARE(Stored(rig).value("Settings/Bsound"), QString("1"));
        rig.act([](CMetronomeView& v) { v.Start(v.Now()); });
        rig.run(100);
        const std::vector<MixerEvent> onsets = rig.onsets();
        // At 120 the second tick would come after 500 ms, so 100 ms hold just the first.
        QCOMPARE(onsets.size(), 1u);
        QCOMPARE(onsets[0].type, MixerEvent::BeepStart);
    }

    void tempoLimits()
    {
        PanelRig rig(kBeeps + "SelectedTempo=31\n");
        QVERIFY(rig.panel.OnCmdMsg(ID_TEMPO_DOWN));
        QCOMPARE(rig.panel.TakeSnapshot().tempo, 30u);
        // The second step down finds the tempo at the lower limit; it is still accepted as a
        // command but changes nothing.
        QVERIFY(rig.panel.OnCmdMsg(ID_TEMPO_DOWN));
        QCOMPARE(rig.panel.TakeSnapshot().tempo, 30u);
        QCOMPARE(Stored(rig).value("Settings/SelectedTempo"), QString("30"));
    }
};

// Supplies main() with the application object that the widgets need. The moc output is included
// below it because a Q_OBJECT class defined in a .cpp file has no header from which it could be
// built separately.
QTEST_MAIN(TestCommands)
#include "test_commands.moc"
