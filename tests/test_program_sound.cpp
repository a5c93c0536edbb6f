// End to end: the program's window played with real key presses (Space, Up,
// B) against the test sound server, and the ticks found in a capture of the
// sink. Beeps make the measure beat (880 Hz) tell itself from the others
// (440 Hz).

#include "MainFrame.h"
#include "MixerSoundSystem.h"
#include "Profile.h"
#include "SdlAudioBackend.h"
#include "Shell.h"
#include "SinkCapture.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using sinkcapture::kRate;

// This test is about the key path; test_sound_server holds the placement to
// two frames. One bpm more at 60 bpm moves a tick by 17 ms, well beyond the
// tolerance.
#ifdef VT_SANITIZED
constexpr std::int64_t kTolerance = kRate * 12 / 1000;
#else
constexpr std::int64_t kTolerance = kRate * 5 / 1000;
#endif

// 'M' for the 880 Hz measure beat, 'o' for the 440 Hz others: zero crossings
// in the first 8 ms of the tick.
char KindOf(const std::vector<float>& samples, std::int64_t onset)
{
    int crossings = 0;
    const std::int64_t end = std::min<std::int64_t>(onset + kRate * 8 / 1000, static_cast<std::int64_t>(samples.size()));
    for (std::int64_t i = onset + 1; i < end; ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    return crossings > 10 ? 'M' : 'o';
}

} // namespace

class TestProgramSound : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || QStandardPaths::findExecutable("parec").isEmpty())
            QSKIP("no test sound server: run through scripts/test.sh");
        platform::setMessageBoxHandler([](const platform::MessageBoxRequest& request) {
            QFAIL(qPrintable(QStringLiteral("unexpected message: ") + request.text));
        });
    }

    void spaceUpAndB()
    {
        QTemporaryDir config;
        QFile profile(config.filePath("profile.ini"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write("[Settings]\nSelectedTempo=60\nMsound=1\nBsound=1\n[Tips]\nShowTips=0\n");
        profile.close();
        platform::profile().openFile(profile.fileName());

        sinkcapture::Capture capture(config.filePath("capture.raw"));
        {
            platform::TimerService timers;
            platform::MixerSoundSystem sound(std::make_unique<platform::SdlAudioBackend>());
            CMainFrame frame({timers, sound});
            QVERIFY(frame.LoadFrame());
            frame.show();
            frame.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&frame));
            QTest::qWait(3000); // the new stream settles

            QTest::keyClick(&frame, Qt::Key_Space); // 4/4 at 60: M o o o M
            QTest::qWait(4500);
            QTest::keyClick(&frame, Qt::Key_Up); // 61, from the measure beat: M o o o
            QTest::qWait(3500);
            QTest::keyClick(&frame, Qt::Key_B); // 3/4: M o o M
            QTest::qWait(3300);
            QTest::keyClick(&frame, Qt::Key_Space);
            QVERIFY(!frame.m_wndView.m_bRunning);
            QCOMPARE(frame.m_wndView.m_nTempo, 61u);
            QCOMPARE(frame.m_wndView.m_nBeats, 3u);
            QTest::qWait(400);
        }
        const std::vector<float> samples = capture.Stop();

        const std::vector<std::int64_t> onsets = sinkcapture::Onsets(samples);
        QString kinds;
        for (std::int64_t onset : onsets)
            kinds += QLatin1Char(KindOf(samples, onset));
        QCOMPARE(kinds, QString("MoooM" "Mooo" "MooM"));

        // Within each run of the clock the ticks are one period apart.
        const auto checkPeriods = [&](std::size_t first, std::size_t count, std::int64_t periodMs) {
            for (std::size_t k = first; k + 1 < first + count; ++k) {
                const std::int64_t gap = onsets[k + 1] - onsets[k];
                QVERIFY2(std::abs(gap - periodMs * kRate / 1000) <= kTolerance,
                         qPrintable(QStringLiteral("tick %1: %2 frames").arg(k).arg(gap)));
            }
        };
        checkPeriods(0, 5, 1000);
        checkPeriods(5, 4, 983); // 60000 / 61
        checkPeriods(9, 4, 983);
    }
};

QTEST_MAIN(TestProgramSound)
#include "test_program_sound.moc"
