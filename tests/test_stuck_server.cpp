// Start-up with a sound server that answers but never takes a stream up
// (PipeWire without its session manager), started by the test script.

#include "MainFrame.h"
#include "MetronomeView.h"
#include "resources/Profile.h"
#include "sound/FallbackAudioBackend.h"
#include "sound/MixerSoundSystem.h"
#include "ui/Shell.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class TestStuckServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray stuck = qgetenv("STUCK_PULSE_SERVER");
        if (stuck.isEmpty())
            QSKIP("no such server: run through scripts/test.sh");
        qputenv("PULSE_SERVER", stuck);
    }

    // A sound server that answers but never takes the stream up (PipeWire
    // without its session manager): the window appears all the same, at
    // once, and the voices say the device cannot be used.
    void windowAppearsWhenTheServerNeverTakesTheStream()
    {
        QTemporaryDir config;
        QVERIFY(UseProfile(config, "[Tips]\nShowTips=0\n"));
        QStringList messages;
        platform::setMessageBoxHandler([&messages](const platform::MessageBoxRequest& request) { messages << request.text; });

        QElapsedTimer shown;
        shown.start();
        {
            platform::TimerService timers;
            platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
            CMainFrame frame({timers, sound});
            frame.LoadFrame();
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            const qint64 elapsed = shown.elapsed();
            QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("the window took %1 ms").arg(elapsed)));
            QTest::qWait(100);
            QCOMPARE(messages.size(), 1); // the device cannot be used, once
        }
        platform::setMessageBoxHandler({});
    }

    // Beeping on, the metronome tries such a server once a second, and
    // after its pause for a server that did not take the stream up, each
    // try waits out the whole connect deadline: none of that holds the
    // engine, which the window's thread takes for whatever the user does.
    void beepsOnAStuckServerHoldNothing()
    {
        QTemporaryDir config;
        QVERIFY(UseProfile(config, "[Settings]\nSelectedTempo=240\nMsound=1\nBsound=1\n[Tips]\nShowTips=0\n"));
        platform::setMessageBoxHandler([](const platform::MessageBoxRequest&) {});

        platform::TimerService timers;
        platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
        CMetronomeView view({timers, sound});
        view.Create();
        view.Start(view.Now());
        qint64 longest = 0;
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 8000) {
            QElapsedTimer held;
            held.start();
            (void)view.StartupDirectory(); // under the engine's lock
            longest = std::max(longest, held.elapsed());
            QTest::qWait(20);
        }
        view.Stop(view.Now());
        platform::setMessageBoxHandler({});
        QVERIFY2(longest < 500, qPrintable(QStringLiteral("the engine was held for %1 ms").arg(longest)));
    }

private:
    static bool UseProfile(const QTemporaryDir& config, const QByteArray& contents)
    {
        QFile profile(config.filePath("profile.ini"));
        if (!profile.open(QIODevice::WriteOnly) || profile.write(contents) != contents.size())
            return false;
        profile.close();
        platform::profile().openFile(profile.fileName());
        return true;
    }
};

QTEST_MAIN(TestStuckServer)
#include "test_stuck_server.moc"
