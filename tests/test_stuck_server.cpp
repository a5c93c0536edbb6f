// Start-up with a sound server that answers but never takes a stream up
// (PipeWire without its session manager), started by the test script.

#include "MainFrame.h"
#include "resources/Profile.h"
#include "sound/FallbackAudioBackend.h"
#include "sound/MixerSoundSystem.h"
#include "ui/Shell.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

class TestStuckServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A sound server that answers but never takes the stream up (PipeWire
    // without its session manager): the window appears all the same, at
    // once, and the voices say the device cannot be used.
    void windowAppearsWhenTheServerNeverTakesTheStream()
    {
        const QByteArray stuck = qgetenv("STUCK_PULSE_SERVER");
        if (stuck.isEmpty())
            QSKIP("no such server: run through scripts/test.sh");
        qputenv("PULSE_SERVER", stuck);
        QTemporaryDir config;
        QFile profile(config.filePath("profile.ini"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write("[Tips]\nShowTips=0\n");
        profile.close();
        platform::profile().openFile(profile.fileName());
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
};

QTEST_MAIN(TestStuckServer)
#include "test_stuck_server.moc"
