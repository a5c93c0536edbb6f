// The main window: its size, its menu, exact accelerators, focus and close.

#include "FrameRig.h"
#include "ModalRunner.h"
#include "ResourceIds.h"
#include "ui/DeferredIconStyle.h"

#include <QDir>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <thread>

namespace {

// A key as the window system delivers it (QTest refuses AltGr).
void SendKey(QWidget& window, QEvent::Type type, Qt::Key key)
{
    // sendEvent delivers at once and takes no ownership, so the event can live on the stack and
    // the window has handled it when this helper returns.
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
}

// The program itself, on a profile of its own without the tip of the day
// and without sound.
void StartProgram(QProcess& program, const QTemporaryDir& config, const QStringList& arguments)
{
    // QFile::open creates the file but not its folder, so the folder has to exist first.
    QDir(config.path()).mkpath("Veltrano");
    QFile profile(config.filePath("Veltrano/Veltrano Metronome 1.1.ini"));
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write("[Tips]\nShowTips=0\n");
    // Closing flushes the settings to disk before the program starts and reads them.
    profile.close();
    // setProcessEnvironment replaces the whole environment, so it starts from a copy of the
    // current one; the display settings the program needs stay in it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("SDL_AUDIODRIVER", "dummy");
    program.setProcessEnvironment(environment);
    program.start(VT_PROGRAM_PATH, arguments);
    // This shows only that the process was launched, not that its window is up, so the callers
    // wait a further three seconds before they judge it.
    QVERIFY(program.waitForStarted());
}

} // namespace

// Tests of the window build a FrameRig of their own, so a beat, tempo or mute changed by one row
// never reaches the next, and expected values count from 4/4 at 120. Two tests run the built
// program as a separate process instead, because command line handling and loaded libraries can
// only be seen there.
class TestFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixedSizeAroundThePanel()
    {
        FrameRig rig;
        CMainFrame& frame = *rig.frame;
        QCOMPARE(frame.windowTitle(), QString("Veltrano Metronome"));
        QCOMPARE(frame.m_wndView.size(), QSize(309, 208));
        // The panel inside a 2-pixel sunken edge: dark above and left, light
        // below and right.
        QCOMPARE(frame.m_wndView.mapTo(&frame, QPoint(0, 0)), QPoint(2, frame.menuBar()->height() + 2));
        QCOMPARE(frame.size(), QSize(309 + 4, frame.menuBar()->height() + 208 + 4));
        const QImage edge = frame.grab().toImage();
        const int top = frame.menuBar()->height();
        // With 309 by 208 inside, the left edge is columns 0 and 1 and the right edge 311 and 312;
        // the lower edge is rows 210 and 211 below the menu bar. Each dark point is compared with
        // each light one by grey value only, so the palette's exact colours do not matter.
        for (const QPoint& dark : {QPoint(0, top + 100), QPoint(1, top + 100), QPoint(150, top), QPoint(150, top + 1)}) {
            for (const QPoint& light : {QPoint(311, top + 100), QPoint(312, top + 100), QPoint(150, top + 210),
                                        QPoint(150, top + 211)})
                QVERIFY2(qGray(edge.pixel(dark)) < qGray(edge.pixel(light)),
                         qPrintable(QString("(%1,%2) against (%3,%4)").arg(dark.x()).arg(dark.y()).arg(light.x()).arg(light.y())));
        }
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(frame.minimumSize(), frame.maximumSize());
        QVERIFY(!frame.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(frame.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!frame.windowIcon().isNull());
        QCOMPARE(frame.menuBar()->actions().size(), 4);
    }

    void koreanDisplayItem_data()
    {
        QTest::addColumn<uint>("startup");
        QTest::addColumn<bool>("moduleOk");
        QTest::addColumn<bool>("present");
        QTest::newRow("English session") << 1033u << true << false;
        QTest::newRow("Korean session with its module") << 1042u << true << true;
        QTest::newRow("Korean session, module not loadable") << 1042u << false << false;
    }
    void koreanDisplayItem()
    {
        QFETCH(uint, startup);
        QFETCH(bool, moduleOk);
        QFETCH(bool, present);
        FrameRig rig(startup, moduleOk);
        const QStringList withItem{"Set &Beat...\tCtrl+B", "Set &Tempo...\tCtrl+T", "Set Tick &Sound...\tCtrl+S",
                                   "Tempo T&rainer...\tCtrl+R", "-", "Korean Display"};
        // mid(0, 4) drops the separator along with the Korean item, so a menu without the item
        // must not end in a stray line.
        QCOMPARE(rig.OptionsItems(), present ? withItem : withItem.mid(0, 4));
    }

    void acceleratorsMatchModifiersExactly_data()
    {
        QTest::addColumn<int>("key");
        // Keys and modifiers travel as int, which test data columns accept without registering a
        // type, and are cast back for keyClick.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<uint>("beats"); // after the key, from 4/4
        QTest::addColumn<uint>("tempo"); // after the key, from 120
        QTest::addColumn<bool>("muted");
        QTest::newRow("B") << int(Qt::Key_B) << 0 << 3u << 120u << false;
        QTest::newRow("Shift+B") << int(Qt::Key_B) << int(Qt::ShiftModifier) << 4u << 120u << false;
        // Ctrl+B opens a dialog and B alone changes the beat; with Shift added to Ctrl the beat
        // must stay at 4.
        QTest::newRow("Ctrl+Shift+B") << int(Qt::Key_B) << int(Qt::ShiftModifier | Qt::ControlModifier) << 4u << 120u
                                      << false;
        QTest::newRow("Up") << int(Qt::Key_Up) << 0 << 4u << 121u << false;
        QTest::newRow("Shift+Up") << int(Qt::Key_Up) << int(Qt::ShiftModifier) << 4u << 120u << false;
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << 4u << 119u << false;
        QTest::newRow("S") << int(Qt::Key_S) << 0 << 4u << 120u << true;
        QTest::newRow("Alt+S") << int(Qt::Key_S) << int(Qt::AltModifier) << 4u << 120u << false;
    }
    void acceleratorsMatchModifiersExactly()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(uint, beats);
        QFETCH(uint, tempo);
        QFETCH(bool, muted);
        FrameRig rig;
        CMetronomeView& view = rig.frame->m_wndView;
        QTest::keyClick(rig.frame.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(view.TakeSnapshot().beats, beats);
        QCOMPARE(view.TakeSnapshot().tempo, tempo);
        QCOMPARE(view.TakeSnapshot().mute, muted);
    }

    void altGrLettersAreNoAccelerators()
    {
        FrameRig rig;
        CMetronomeView& view = rig.frame->m_wndView;
        // Only the press is sent, so AltGr counts as held until the release further down.
        SendKey(*rig.frame, QEvent::KeyPress, Qt::Key_AltGr);
        // This B carries no modifier flag, so the window can only know about AltGr from the press
        // before it; the next click covers a B that carries the flag itself.
        QTest::keyClick(rig.frame.get(), Qt::Key_B);
        QCOMPARE(view.TakeSnapshot().beats, 4u);
        QTest::keyClick(rig.frame.get(), Qt::Key_B, Qt::GroupSwitchModifier);
        QCOMPARE(view.TakeSnapshot().beats, 4u);
        SendKey(*rig.frame, QEvent::KeyRelease, Qt::Key_AltGr);
        // Once AltGr is released B works again, 4 to 3. Without this step the test would also pass
        // if B never did anything.
        QTest::keyClick(rig.frame.get(), Qt::Key_B);
        QCOMPARE(view.TakeSnapshot().beats, 3u);
    }

    void theMenuBarKeepsTheKeysItHas_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Down") << int(Qt::Key_Down);
        QTest::newRow("Up") << int(Qt::Key_Up);
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("B") << int(Qt::Key_B);
        QTest::newRow("M") << int(Qt::Key_M);
        QTest::newRow("S") << int(Qt::Key_S);
        QTest::newRow("T") << int(Qt::Key_T);
    }
    void theMenuBarKeepsTheKeysItHas()
    {
        QFETCH(int, key);
        FrameRig rig;
        CMetronomeView& view = rig.frame->m_wndView;
        QTest::keyClick(rig.frame.get(), Qt::Key_Alt); // the menu bar takes the keyboard
        QCOMPARE(QApplication::focusWidget(), rig.frame->menuBar());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // These are the values the accelerators would have changed: B the beats to 3, Up or Down
        // the tempo to 121 or 119, Space running, S mute, and T the metronome mode.
        QCOMPARE(view.TakeSnapshot().beats, 4u);
        QCOMPARE(view.TakeSnapshot().tempo, 120u);
        QVERIFY(!view.TakeSnapshot().running);
        QVERIFY(!view.TakeSnapshot().mute);
        QVERIFY(view.TakeSnapshot().metronomeMode);
        // Unchanged values alone could mean the key was lost; the opened menu shows that the menu
        // bar received it.
        if (key == Qt::Key_Down)
            QVERIFY(QApplication::activePopupWidget() != nullptr);
        // An open popup takes keyboard input, so it is closed before the next row sends its keys.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    void dialogKeysOpenTheirDialogs_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << "Set Beat";
        QTest::newRow("Ctrl+T") << int(Qt::Key_T) << "Set Tempo";
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << "Set Tick";
    }
    void dialogKeysOpenTheirDialogs()
    {
        QFETCH(int, key);
        QFETCH(QString, caption);
        FrameRig rig;
        QString shown;
        // This has to be set up before the key is sent, because keyClick does not return until the
        // dialog has closed. If no dialog comes up, shown stays empty and the caption comparison
        // fails.
        WhenModalUp([&](QWidget& modal) {
            shown = modal.windowTitle();
            QCOMPARE(modal.parentWidget(), rig.frame.get());
        });
        QTest::keyClick(rig.frame.get(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(shown, caption);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void spaceStartsAndTheKeysButtonIsReleased()
    {
        FrameRig rig;
        CMetronomeView& view = rig.frame->m_wndView;
        QVERIFY(view.hasFocus());
        // The press goes to the frame, where accelerators are matched, and the release to the
        // view, which has the focus. The button must come up although the two arrive at different
        // widgets.
        QTest::keyPress(rig.frame.get(), Qt::Key_Space);
        QVERIFY(view.TakeSnapshot().running);
        QVERIFY(view.m_bStartPressed);
        QTest::keyRelease(&view, Qt::Key_Space);
        QVERIFY(!view.m_bStartPressed);
        // T does two things here: it stops the running beat and leaves metronome mode.
        QTest::keyClick(rig.frame.get(), Qt::Key_T);
        QVERIFY(!view.TakeSnapshot().running);
        QVERIFY(!view.TakeSnapshot().metronomeMode);
    }

    // Qt's own options (-platform, -reverse, -style…) must not act: the
    // program starts the same way however it is started.
    void theCommandLineIsIgnored()
    {
        QTemporaryDir config;
        QProcess program;
        // If Qt read these arguments, the unknown platform would end the program at startup, so
        // still running is the sign that they were ignored.
        StartProgram(program, config, {"-platform", "bogus", "-reverse", "-style", "bogus"});
        // waitForFinished returns false when the time runs out, which is the wanted result here.
        const bool ended = program.waitForFinished(3000);
        QVERIFY2(!ended, qPrintable(QString("ended with status %1: %2")
                                        .arg(program.exitCode())
                                        .arg(QString::fromLocal8Bit(program.readAllStandardError()))));
        // The process is ended and waited for before program and then config are destroyed, so the
        // profile folder is not removed under a running program.
        program.kill();
        program.waitForFinished();
    }

    // The program's pictures are PNG files, and the menu bar's overflow
    // button is seldom shown: nothing loads the toolkit's image-format
    // plugins, and their libraries, into the running program.
    void upWithoutImageFormatPlugins()
    {
        QTemporaryDir config;
        QProcess program;
        StartProgram(program, config, {});
        // The wait gives startup time to load its libraries, and the process must still be alive
        // because its maps entry under /proc disappears with it.
        QVERIFY(!program.waitForFinished(3000));
        QFile maps(QString("/proc/%1/maps").arg(program.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QString mapped = QString::fromLocal8Bit(maps.readAll());
        // The map is already read, so the program is stopped before the check; a failure then
        // leaves no process behind.
        program.kill();
        program.waitForFinished();
        QVERIFY2(!mapped.contains("/imageformats/"), qPrintable(mapped));
    }

    // The menu bar's overflow button, when its menus do not fit, shows the
    // desktop style's own icon, read only then.
    void overflowButtonShowsTheStylesIcon()
    {
        platform::DeferredIconStyle style;
        const QIcon deferred = style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, nullptr);
        const QIcon own = style.baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        // Two empty icons would compare equal below, so the style's own icon must have something
        // to show.
        QVERIFY(!own.isNull());
        QCOMPARE(deferred.availableSizes(), own.availableSizes());
        for (const int size : {8, 16, 32})
            QCOMPARE(deferred.pixmap(size).toImage(), own.pixmap(size).toImage());
    }

    // What the timer thread draws reaches the screen, under the menu bar
    // where the panel is, pixel for pixel the back buffer.
    void timerThreadDrawsReachTheScreen()
    {
        FrameRig rig;
        CMetronomeView& view = rig.frame->m_wndView;
        // Joining at once means the drawing is complete before anything is compared, while the
        // window itself is repainted only on this thread, when events are processed.
        std::thread([&view] {
            view.DrawBeatLamp(true);
            view.DrawProgress(0.5, 4, 2);
        }).join();
        QCoreApplication::processEvents(); // the wake-up it sent
        // grabWindow reads what is on the screen. Grabbing the widget would paint it afresh and
        // hide a repaint that never happened.
        const QImage screen = rig.frame->screen()->grabWindow(rig.frame->winId()).toImage();
        const QRect panel(view.mapTo(rig.frame.get(), QPoint()), view.size());
        // QImage comparison also looks at the format, so the screen copy is brought to RGB32
        // first.
        QCOMPARE(screen.copy(panel).convertToFormat(QImage::Format_RGB32), view.PanelImage());
    }

    void exitClosesAndStops()
    {
        FrameRig rig;
        CMetronomeView& view = rig.frame->m_wndView;
        // The metronome has to be running first, or the last check would hold without exit
        // stopping anything.
        QVERIFY(view.OnCmdMsg(ID_START));
        QVERIFY(rig.frame->OnCmdMsg(ID_APP_EXIT));
        QVERIFY(!rig.frame->isVisible());
        QVERIFY(!view.TakeSnapshot().running);
    }
};

// This supplies main with a QApplication and runs the private slots; the moc file included after
// it is needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestFrame)
#include "test_frame.moc"
