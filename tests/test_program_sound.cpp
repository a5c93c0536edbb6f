// End to end: the program's window played with real key presses (Space, Up,
// B) against the test sound server, and the ticks found in a capture of the
// sink. Beeps make the measure beat (880 Hz) tell itself from the others
// (440 Hz).

#include "MainFrame.h"
#include "sound/MixerSoundSystem.h"
#include "resources/Profile.h"
#include "sound/FallbackAudioBackend.h"
#include "ui/Shell.h"
#include "SinkCapture.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <limits>

namespace {

using sinkcapture::kRate;

// The placement is exact (test_sound_server holds it to two frames; here the
// measure and the other beep differ in where their attack crosses the
// threshold); a run is repeated only when the server ran out of sound in it.
// One bpm more at 60 bpm moves a tick by 17 ms.
constexpr std::int64_t kTolerance = kRate * 5 / 1000;
// A change rewrites what the server holds from the frame it takes effect
// at; written again where the server had already taken the frames, a
// restart's first beat loses the start of its attack and is found late.
// Against the beat after it, it stands where the first run's first beat
// stands against its next (both a measure beat, then another): to the frame
// but for the capture's rounding.
constexpr std::int64_t kWholeBeat = 2;
constexpr int kAttempts = 4;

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

struct Run {
    bool keysTookEffect = false; // stopped at 61 bpm in 3/4
    std::array<std::vector<float>, 2> captures; // what each of two captures heard
    std::uint64_t lateEvents = 0;
    std::uint64_t underruns = 0;
};

// Starts the program's window, presses Space, Up, B and Space with waits
// between them, and captures what the sink plays meanwhile.
Run PlayWithKeys(const QString& capturePath)
{
    sinkcapture::CapturePair capture(capturePath);
    Run run;
    platform::TimerService timers;
    platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
    CMainFrame frame({timers, sound});
    frame.LoadFrame();
    frame.show();
    frame.activateWindow();
    if (!QTest::qWaitForWindowActive(&frame))
        return run;
    QTest::qWait(3000); // the new stream settles

    QTest::keyClick(&frame, Qt::Key_Space); // 4/4 at 60: M o o o M
    QTest::qWait(4500);
    QTest::keyClick(&frame, Qt::Key_Up); // 61, from the measure beat: M o o o
    QTest::qWait(3500);
    QTest::keyClick(&frame, Qt::Key_B); // 3/4: M o o M
    QTest::qWait(3300);
    QTest::keyClick(&frame, Qt::Key_Space);
    const CMetronomeEngine::Snapshot state = frame.m_wndView.TakeSnapshot();
    run.keysTookEffect = !state.running && state.tempo == 61 && state.beats == 3;
    QTest::qWait(400);
    run.lateEvents = sound.mixer()->lateEvents();
    run.underruns = sound.backend().underruns();
    run.captures = capture.Stop();
    return run;
}

// The ticks a capture heard, against what the keys asked for.
struct Heard {
    QString kinds;            // 'M' and 'o', a tick each
    bool allHeard = false;    // every tick the keys asked for, in order
    std::int64_t largest = 0; // frames: the interval farthest from its period
    std::int64_t cut = 0;     // frames: a restart's first beat cut or moved
    // Frames: how far each tick (but a restart's first) moved against the
    // one before, the two beeps' attacks told apart; exact but for the
    // capture's rounding, unless the server dropped or delayed sound.
    std::vector<std::int64_t> steps;
    // How far beyond what the test allows: 0 or less is a good run.
    std::int64_t beyond() const
    {
        return allHeard ? std::max(largest - kTolerance, cut - kWholeBeat) : std::numeric_limits<std::int64_t>::max();
    }
};

Heard Listen(const std::vector<float>& samples)
{
    Heard heard;
    const std::vector<std::int64_t> onsets = sinkcapture::Onsets(samples);
    for (std::int64_t onset : onsets)
        heard.kinds += QLatin1Char(KindOf(samples, onset));
    heard.allHeard = heard.kinds == QString("MoooM" "Mooo" "MooM");
    if (!heard.allHeard)
        return heard;
    // Within each run of the clock the ticks are one period apart:
    // 1000 ms at 60 bpm, then 983 ms at 61. The first interval, a measure
    // beat to another, says how much later the other beep's attack is found.
    const std::int64_t first = onsets[1] - onsets[0] - kRate;
    for (std::size_t k = 0; k + 1 < onsets.size(); ++k) {
        if (k == 4 || k == 8)
            continue; // a restart
        const std::int64_t period = (k < 4 ? 1000 : 983) * kRate / 1000;
        const std::int64_t interval = onsets[k + 1] - onsets[k];
        heard.largest = std::max(heard.largest, std::abs(interval - period));
        const std::int64_t attacks = heard.kinds[k] == heard.kinds[k + 1] ? 0 : heard.kinds[k] == 'M' ? first : -first;
        heard.steps.push_back(interval - period - attacks);
    }
    for (const std::size_t restart : {5, 9})
        heard.cut = std::max(heard.cut, std::abs(onsets[restart + 1] - onsets[restart] - 983 * kRate / 1000 - first));
    return heard;
}

} // namespace

class TestProgramSound : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!sinkcapture::ServerAvailable())
            QSKIP("no test sound server: run through scripts/test.sh");
        sinkcapture::FailOnAnyMessage();
    }

    void spaceUpAndB()
    {
        QTemporaryDir config;
        bool everAllHeard = false;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            QFile profile(config.filePath("profile.ini"));
            QVERIFY(profile.open(QIODevice::WriteOnly));
            profile.write("[Settings]\nSelectedTempo=60\nMsound=1\nBsound=1\n[Tips]\nShowTips=0\n");
            profile.close();
            platform::profile().openFile(profile.fileName());

            const Run run = PlayWithKeys(config.filePath("capture.raw"));
            QVERIFY(run.keysTookEffect);
            const std::array<Heard, 2> both{Listen(run.captures[0]), Listen(run.captures[1])};
            const Heard& heard = sinkcapture::Truer(both, [](const Heard& one) { return one.beyond(); });
            everAllHeard = everAllHeard || heard.allHeard;
            if (heard.beyond() <= 0)
                return;
            // A graph that missed a cycle (PipeWire, held up on a busy
            // machine) moves every later tick by whole cycles, and excuses
            // a run as an underrun does; a cut of ours shortens the
            // interval after a restart's first beat by part of one.
            const bool byCycles = sinkcapture::MovedByServerCycles(heard.steps, kWholeBeat);
            qWarning("run %d: heard %s, %soff by up to %lld frames, a restart's first beat cut by %lld (%llu "
                     "underruns, %llu late events)",
                     attempt, qPrintable(heard.kinds), byCycles ? "the server missed a cycle of its graph: " : "",
                     static_cast<long long>(heard.largest), static_cast<long long>(heard.cut),
                     static_cast<unsigned long long>(run.underruns), static_cast<unsigned long long>(run.lateEvents));
#ifndef VT_SANITIZED
            // An instrumented build stalls the server often; the plain build
            // judges the timing, and only the server's own fault excuses a
            // run.
            QVERIFY2(run.underruns > 0 || byCycles,
                     "ticks went astray without an underrun of the server or a cycle its graph missed");
#endif
        }
        QVERIFY2(everAllHeard, "no run had every tick the keys asked for");
#ifndef VT_SANITIZED
        QFAIL("every run had an underrun of the server, or a cycle its graph missed");
#endif
    }
};

QTEST_MAIN(TestProgramSound)
#include "test_program_sound.moc"
