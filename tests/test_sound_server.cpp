// End to end: the panel's engine plays into a real sound server (the test
// script's PulseAudio with a null sink), and a capture of the sink's monitor
// shows the ticks on one straight grid.

#include "MetronomeView.h"
#include "sound/MixerSoundSystem.h"
#include "resources/Profile.h"
#include "sound/FallbackAudioBackend.h"
#include "ui/Shell.h"
#include "SinkCapture.h"
#include "sync/Lockable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

namespace {

using sinkcapture::kRate;

// The placement itself is exact (the offline tests check it to the frame);
// here a ringing tail under the next onset can move the threshold crossing
// by a frame or two.
#ifdef VT_SANITIZED
// An instrumented build runs two to three times slower and makes the server
// underrun; it is here for memory faults, the plain build checks the timing.
constexpr int kTolerance = kRate / 20;
#else
constexpr int kTolerance = 2;
#endif
// How far off the grid a capture that cannot be judged (a tick too few or
// too many) counts.
constexpr std::int64_t kUnjudged = std::numeric_limits<std::int64_t>::max();

// Writes `settings` to a profile in `config` and makes it the program's.
void UseProfile(const QTemporaryDir& config, const QByteArray& settings)
{
    QFile profile(config.filePath("profile.ini"));
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write(settings);
    profile.close();
    platform::profile().openFile(profile.fileName());
}

} // namespace

class TestSoundServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!sinkcapture::ServerAvailable())
            QSKIP("no test sound server: run through scripts/test.sh");
        sinkcapture::FailOnAnyMessage();
    }

    void ticksArriveOnePeriodApart_data()
    {
        QTest::addColumn<QByteArray>("voices");
        const QString folder = QCoreApplication::applicationDirPath();
        QTest::newRow("default MIDI voices") << QByteArray();
        QTest::newRow("default WAVE files") << ("Msound=2\nBsound=2\nMwavefile=" + folder.toUtf8()
                                               + "/m_beat.wav\nBwavefile=" + folder.toUtf8() + "/o_beat.wav\n");
        QTest::newRow("beeps") << QByteArray("Msound=1\nBsound=1\n");
    }
    void ticksArriveOnePeriodApart()
    {
        QFETCH(QByteArray, voices);
        QTemporaryDir config;
        UseProfile(config, "[Settings]\nSelectedTempo=240\n" + voices); // 250 ms

        // The mixer's placement is exact, and one of ours that moved ticks
        // would move them in every run. A machine busy enough to hold up the
        // server's threads makes its graph miss a cycle, or play part of one
        // late, and ticks move in that run alone: a run with a tick off the
        // grid is played again.
        const auto tenTicks = [](const std::vector<std::int64_t>& onsets) {
            return onsets.size() >= 10 && onsets.size() <= 11;
        };
        const auto offBy = [&tenTicks](const std::vector<std::int64_t>& onsets) {
            if (!tenTicks(onsets))
                return kUnjudged;
            std::int64_t deviation = 0;
            for (std::int64_t error : PeriodErrors(onsets))
                deviation = std::max(deviation, std::abs(error));
            return deviation;
        };
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            const Run run = PlayTenTicks(config.filePath("capture.raw"));
            const std::vector<std::int64_t>& onsets = sinkcapture::Truer(run.captures, offBy);
            QVERIFY2(run.lateEvents == 0 || run.underruns > 0, "a tick reached the mixer too late");
            if (!tenTicks(onsets)) {
                // An underrun, or a cycle the server missed right on a beat,
                // can take a whole tick with it.
                qWarning("run %d: %zu ticks heard (%llu underruns of the server); onsets %s", attempt, onsets.size(),
                         static_cast<unsigned long long>(run.underruns), qPrintable(OnsetList(onsets)));
                continue;
            }
            const std::int64_t deviation = offBy(onsets);
            if (deviation <= kTolerance)
                return;
            qWarning("run %d: %soff by up to %lld frames (%llu underruns of the server); onsets %s", attempt,
                     sinkcapture::MovedByServerCycles(PeriodErrors(onsets), kTolerance)
                         ? "the server missed a cycle of its graph: "
                         : "",
                     static_cast<long long>(deviation), static_cast<unsigned long long>(run.underruns),
                     qPrintable(OnsetList(onsets)));
        }
        QFAIL("a tick off the grid, or not heard, in every run");
    }

    // A minute on a busy server: every few seconds another client's stream
    // starts or stops and a capture connects, the server's graph changes
    // under the stream, and still every tick stays on one straight grid.
    void ticksStayOnTheGridWhileOthersComeAndGo()
    {
        QTemporaryDir config;
        UseProfile(config, "[Settings]\nSelectedTempo=120\nMsound=1\nBsound=1\n");
        const int seconds = qEnvironmentVariableIntValue("VT_CROWDED_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("VT_CROWDED_SECONDS")
                                : 60;

        // Like an underrun, a cycle the server's graph missed moves every
        // later tick (see sinkcapture::MovedByServerCycles), and a run in
        // which that happened at one place only holds, as one with an
        // underrun does: a placement of ours that went wrong at a change of
        // the graph would move ticks at many of the changes a minute brings.
        // On a machine this busy the server also now and then plays part of a
        // cycle late, for one tick. Any other run with a tick off the grid is
        // played again, up to twice: a placement of ours that moves ticks
        // does so in every run.
        constexpr int kCrowdedAttempts = 3;
        for (int attempt = 1; attempt <= kCrowdedAttempts; ++attempt) {
            const Run run = PlayCrowded(seconds, config.filePath("capture.raw"));
            QVERIFY(run.lateEvents == 0 || run.underruns > 0);
            const CrowdedGrid grid = OnCrowdedGrid(run.captures);
            QVERIFY2(grid.beats >= 2 * seconds - 1, qPrintable(QString::number(grid.beats)));
            if ((grid.worst <= kTolerance && !grid.beatLost) || run.underruns > 0)
                return;
            if (grid.moved && grid.byCycles && grid.places == 1) {
                qWarning("run %d: the server missed a cycle of its graph once: a tick %lld frames off the grid",
                         attempt, static_cast<long long>(grid.worst));
                return;
            }
            const QString failure = QStringLiteral("%1a tick %2 frames off the grid (%3 stream sessions); onsets %4; "
                                                   "in the second capture %5")
                                        .arg(grid.beatLost ? "a beat not heard, " : "")
                                        .arg(grid.worst)
                                        .arg(run.sessions)
                                        .arg(OnsetList(run.captures[0]), OnsetList(run.captures[1]));
            qWarning("run %d: %s%s", attempt,
                     grid.moved && grid.byCycles ? "the server missed a cycle of its graph: " : "",
                     qPrintable(failure));
        }
        QFAIL("a tick off the grid, or not heard, in every run");
    }

    // The tempo trainer's steps as the server plays them: 120, 125, then 130
    // bpm held, a measure each, every beat on the grid its tempo gives.
    void trainerStepsLandOnTheGrid()
    {
        QTemporaryDir config;
        UseProfile(config, "[Settings]\nSelectedTempo=120\nMsound=1\nBsound=1\n"
                           "[TempoTrainer]\nOn=1\nTargetTempo=130\nStep=5\nMeasures=1\n");
        // Beat k's frame from the first: a measure each at 500, 480 and 461 ms.
        std::vector<std::int64_t> grid{0};
        for (const int period : {500, 480, 461, 461}) {
            for (int beat = 0; beat < 4; ++beat)
                grid.push_back(grid.back() + std::int64_t{period} * kRate / 1000);
        }

        // Measure beats and the others cross the threshold at their own
        // point of the attack: each is held to its own line.
        const auto offBy = [&grid](const std::vector<std::int64_t>& onsets) {
            if (onsets.size() < 15)
                return kUnjudged;
            std::int64_t worst = 0;
            for (const bool measure : {true, false}) {
                std::vector<std::int64_t> offsets;
                for (std::size_t k = 0; k < 15; ++k) {
                    if ((k % 4 == 0) == measure)
                        offsets.push_back(onsets[k] - onsets[0] - grid[k]);
                }
                std::vector<std::int64_t> sorted = offsets;
                std::sort(sorted.begin(), sorted.end());
                for (std::int64_t offset : offsets)
                    worst = std::max(worst, std::abs(offset - sorted[sorted.size() / 2]));
            }
            return worst;
        };
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            const Run run = Play(config.filePath("capture.raw"), [] { QTest::qWait(6900); });
            const std::vector<std::int64_t>& onsets = sinkcapture::Truer(run.captures, offBy);
            QVERIFY2(run.lateEvents == 0 || run.underruns > 0, "a tick reached the mixer too late");
            if (onsets.size() < 15) {
                qWarning("run %d: %zu beats heard (%llu underruns of the server); onsets %s", attempt, onsets.size(),
                         static_cast<unsigned long long>(run.underruns), qPrintable(OnsetList(onsets)));
                continue;
            }
            const std::int64_t worst = offBy(onsets);
            if (worst <= kTolerance)
                return;
            qWarning("run %d: a beat %lld frames off the grid (%llu underruns, %d stream sessions); onsets %s", attempt,
                     static_cast<long long>(worst), static_cast<unsigned long long>(run.underruns), run.sessions,
                     qPrintable(OnsetList(onsets)));
        }
        QFAIL("a beat off the grid, or not heard, in every run");
    }

    // The server goes away while the metronome ticks and comes back three
    // seconds later: one message, then the next Start sounds again.
    void soundComesBackWithTheServer_data() { ticksArriveOnePeriodApart_data(); }
    void soundComesBackWithTheServer()
    {
        QFETCH(QByteArray, voices);
        if (qEnvironmentVariableIsEmpty("VT_SOUND_SERVER_SCRIPT")
            || qEnvironmentVariable("PULSE_SERVER") != "unix:" + qEnvironmentVariable("SOUND_SERVER_DIR") + "/native")
            QSKIP("the server in use cannot be restarted from here");
        QTemporaryDir config;
        UseProfile(config, "[Settings]\nSelectedTempo=240\n" + voices);
        int messages = 0;
        platform::setMessageBoxHandler([&messages](const platform::MessageBoxRequest&) { ++messages; });

        platform::TimerService timers;
        platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
        CMetronomeView view({timers, sound});
        view.Create();
        sound.waitUntilMidiReady();
        DoNow(view, &CMetronomeView::Start);
        QTest::qWait(1000);
        QVERIFY(ServerCommand("kill_sound_server"));
        QTest::qWait(3000);
        QVERIFY(ServerCommand("launch_sound_server"));
        QTest::qWait(500);
        DoNow(view, &CMetronomeView::Stop);
        QVERIFY(messages <= 1);
        DoNow(view, &CMetronomeView::Start);

        // A freshly started server plays a new stream only once it has
        // played out what its idle sink ran ahead (two seconds here), and a
        // beep tries the server once a second: on a busy machine the sound
        // may take a few seconds to come.
        sinkcapture::Capture capture(config.filePath("capture.raw"));
        QTRY_VERIFY2_WITH_TIMEOUT(sinkcapture::Onsets(capture.SoFar()).size() >= 4,
                                  "no sound after the server came back", 8000);
        DoNow(view, &CMetronomeView::Stop);
        capture.Stop();
        QCOMPARE(messages, voices.contains("sound=1") ? 0 : 1); // a beep never reports
        sinkcapture::FailOnAnyMessage();
    }

    // Stopped for longer than the output waits before it pauses, the program
    // leaves the server alone: libpulse's thread sleeps. The next Start's
    // first beat is whole, four beats before the next measure beat, though
    // the server had suspended the sink meanwhile.
    void aPausedOutputRestsAndStartsWhole()
    {
        QTemporaryDir config;
        UseProfile(config, "[Settings]\nSelectedTempo=240\nMsound=1\nBsound=1\n");
        platform::TimerService timers;
        platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
        CMetronomeView view({timers, sound});
        view.Create();
        QTest::qWait(2500); // the new stream settles
        for (int attempt = 1; attempt <= 3; ++attempt) {
            // Listening from before the first Start: a capture that connects
            // changes the server's graph, and catches a first beat whole only
            // once it runs.
            sinkcapture::Capture capture(config.filePath("capture.raw"));
            const std::uint64_t underruns = sound.backend().underruns();
            DoNow(view, &CMetronomeView::Start);
            QTest::qWait(600);
            DoNow(view, &CMetronomeView::Stop);
            // The output pauses after 5 s of silence, and a desktop's server
            // suspends the idle sink 5 s later, which the stream is told.
            QTest::qWait(12000);
            const long before = OutputThreadWakeUps();
            QTest::qWait(3000);
            QCOMPARE(OutputThreadWakeUps() - before, 0L);

            DoNow(view, &CMetronomeView::Start);
            QTest::qWait(1400);
            DoNow(view, &CMetronomeView::Stop);
            QTest::qWait(400);
            const std::vector<std::int64_t> all = sinkcapture::Onsets(capture.Stop());
            const bool underran = sound.backend().underruns() != underruns;
            // The second run's beats: those after the pause.
            auto first = std::adjacent_find(all.begin(), all.end(),
                                            [](std::int64_t a, std::int64_t b) { return b - a > 5 * kRate; });
            const std::vector<std::int64_t> onsets(first == all.end() ? all.end() : first + 1, all.end());
            if (onsets.size() >= 5 && std::abs(onsets[4] - onsets[0] - 4 * 12000) <= kTolerance)
                return;
            qWarning("run %d: onsets %s", attempt, qPrintable(OnsetList(all)));
            QVERIFY2(underran, "the first beat after a pause was cut or moved without an underrun of the server");
        }
        QFAIL("every run had an underrun of the server");
    }

    // The first Start after the output paused lights the lamps when its
    // beats are heard, by the server's own account of where it plays, as
    // any other Start does: not a whole buffer after them.
    void lampsAfterAPauseLightWithTheHeardBeats()
    {
        QTemporaryDir config;
        UseProfile(config, "[Settings]\nSelectedTempo=240\nMsound=1\nBsound=1\n");
        platform::TimerService timers;
        platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers,
                                         platform::MixerSoundSystem::EventLog::Kept);
        LampWatch view({timers, sound});
        view.Create();
        QTest::qWait(2500);
        DoNow(view, &CMetronomeView::Start);
        QTest::qWait(300);
        DoNow(view, &CMetronomeView::Stop);
        QTest::qWait(7000); // the output pauses after 5 s of silence
        platform::Mixer* mixer = sound.mixer();
        QVERIFY(mixer != nullptr);
        platform::MixerEvent event;
        while (mixer->nextEvent(event)) {
        }
        view.TakeLit();

        DoNow(view, &CMetronomeView::Start);
        std::vector<std::int64_t> beats;           // frames the beats begin at
        std::vector<platform::Nanos> reportOffsets; // a report's time less its frame's
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            QTest::qWait(100);
            std::int64_t frame = 0;
            platform::Nanos at = 0;
            if (sound.backend().playingFrame(frame, at))
                reportOffsets.push_back(at - frame * 1'000'000'000 / kRate);
            while (mixer->nextEvent(event)) {
                if (event.type == platform::MixerEvent::BeepStart)
                    beats.push_back(event.frame);
            }
        }
        DoNow(view, &CMetronomeView::Stop);
        const std::vector<platform::Nanos> lit = view.TakeLit();
        QVERIFY2(reportOffsets.size() >= 10 && beats.size() >= 4 && lit.size() >= 4,
                 qPrintable(QString("%1 reports, %2 beats, %3 lamps")
                                .arg(reportOffsets.size())
                                .arg(beats.size())
                                .arg(lit.size())));
        // Over three seconds the card's clock is the sink's rate; the median
        // report places it, past a busy server's stray answers.
        std::nth_element(reportOffsets.begin(), reportOffsets.begin() + reportOffsets.size() / 2, reportOffsets.end());
        const platform::Nanos cardOffset = reportOffsets[reportOffsets.size() / 2];
        QString offsets;
        platform::Nanos worst = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const platform::Nanos heard = beats[k] * 1'000'000'000 / kRate + cardOffset;
            worst = std::max(worst, std::abs(lit[k] - heard));
            offsets += QString::number(static_cast<double>(lit[k] - heard) / 1e6, 'f', 1) + QLatin1Char(' ');
        }
        // PipeWire's reports spread over its 21 ms cycle; a lamp a buffer
        // off is 150 ms or more.
        QVERIFY2(worst < 30'000'000, qPrintable("the first lamps less the heard beats, ms: " + offsets));
    }

    // A Start reaches the output as several commands (a program change and
    // a note), each waking it. One that sounds nothing, right after the one
    // that took the paused output up again, leaves it playing: paused again
    // and taken up once more, its first beat waited for the server's next
    // request, some 10-30 ms on PipeWire.
    void aStartAfterAPauseTakesTheOutputUpOnce()
    {
        platform::TimerService timers;
        platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
        // Stamped as something done now: start and due the same moment.
        const auto now = [&timers] {
            const platform::Nanos at = timers.now();
            return platform::EventStamp{at, at};
        };
        sound.beep(880, 20, now());
        platform::Mixer* mixer = sound.mixer();
        QVERIFY(mixer != nullptr);
        QTest::qWait(7000); // the output pauses after 5 s of silence
        const int sessions = mixer->sessions();
        sound.cancelAfter(now());
        sound.beep(880, 20, now());
        QTest::qWait(500);
        QCOMPARE(mixer->sessions(), sessions + 1);
    }

private:
    // The panel, noting when its beat lamp lights.
    class LampWatch : public CMetronomeView {
    public:
        using CMetronomeView::CMetronomeView;
        void DrawBeatLamp(bool on) override EXCLUDES(m_panelLock)
        {
            if (on) {
                platform::MutexLock lock(litLock_);
                lit_.push_back(m_services.timers.monotonic());
            }
            CMetronomeView::DrawBeatLamp(on);
        }
        std::vector<platform::Nanos> TakeLit()
        {
            platform::MutexLock lock(litLock_);
            return std::exchange(lit_, {});
        }

    private:
        platform::Mutex litLock_;
        std::vector<platform::Nanos> lit_;
    };

    // Context switches of libpulse's thread in this process: how often the
    // output woke.
    static long OutputThreadWakeUps()
    {
        long total = 0;
        for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm("/proc/self/task/" + task + "/comm");
            QFile status("/proc/self/task/" + task + "/status");
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "threaded-ml"
                || !status.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                    total += line.split(':').value(1).trimmed().toLong();
            }
        }
        return total;
    }

    static bool ServerCommand(const char* command)
    {
        return QProcess::execute("bash", {"-c", QStringLiteral("source \"$VT_SOUND_SERVER_SCRIPT\" && %1").arg(command)})
               == 0;
    }

    static constexpr int kAttempts = 6;

    // An engine operation done now, as the window's thread does it.
    static void DoNow(CMetronomeView& view, void (CMetronomeEngine::*operation)(platform::EventStamp))
    {
        (view.*operation)(view.Now());
    }

    static QString OnsetList(const std::vector<std::int64_t>& onsets)
    {
        QString list;
        for (std::int64_t onset : onsets)
            list += QString::number(onset) + QLatin1Char(' ');
        return list;
    }

    struct Run {
        std::array<std::vector<std::int64_t>, 2> captures; // onsets heard by each of two captures
        std::uint64_t lateEvents = 0;
        std::uint64_t underruns = 0;
        int sessions = 0;
    };

    // Opens the output as the program does with its window, starts the
    // metronome, runs `whileTicking`, stops, and returns what the sink's
    // monitor heard meanwhile.
    template <typename WhileTicking>
    static Run Play(const QString& capturePath, WhileTicking whileTicking)
    {
        sinkcapture::CapturePair capture(capturePath);
        Run run;
        {
            platform::TimerService timers;
            platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
            CMetronomeView view({timers, sound});
            view.Create();
            // The program opens its output with the window, seconds before
            // anyone can press Start; a new stream may take that long to
            // settle in the server.
            QTest::qWait(2500);
            DoNow(view, &CMetronomeView::Start);
            whileTicking();
            DoNow(view, &CMetronomeView::Stop);
            QTest::qWait(400);
            run.lateEvents = sound.mixer()->lateEvents();
            run.underruns = sound.backend().underruns();
            run.sessions = sound.mixer()->sessions();
        }
        const std::array<std::vector<float>, 2> captured = capture.Stop();
        for (std::size_t i = 0; i < captured.size(); ++i)
            run.captures[i] = sinkcapture::Onsets(captured[i]);
        return run;
    }

    // Ten ticks at 240 bpm.
    static Run PlayTenTicks(const QString& capturePath)
    {
        return Play(capturePath, [] { QTest::qWait(2600); });
    }

    // Ticks for `seconds` while other clients come and go: every few seconds
    // another client's stream starts or stops, or a capture connects.
    static Run PlayCrowded(int seconds, const QString& capturePath)
    {
        return Play(capturePath, [seconds] {
            // Silence from the others, so that only the ticks are heard.
            const QString sink = qEnvironmentVariable("VT_TEST_SINK", "vt_null");
            const QStringList others[] = {
                {"pacat", "--raw", "--format=float32le", "--rate=44100", "--channels=2", "--device=" + sink,
                 "/dev/zero"},
                {"parec", "--raw", "--device=" + sink + ".monitor"},
            };
            QElapsedTimer clock;
            clock.start();
            for (int round = 0; clock.elapsed() < seconds * 1000; ++round) {
                QProcess other;
                other.setStandardOutputFile(QProcess::nullDevice());
                other.start(others[round % 2].front(), others[round % 2].mid(1));
                QTest::qWait(1500 + 700 * (round % 3));
                other.kill();
                other.waitForFinished();
                QTest::qWait(500);
            }
        });
    }

    struct CrowdedGrid {
        std::int64_t worst = 0; // frames: the tick farthest off its voice's line
        int beats = 0;          // heard by either capture
        bool beatLost = false;
        bool moved = false;    // some tick moved against the one before
        bool byCycles = true;  // and all of them by whole cycles of the server
        int places = 0;        // where ticks moved, a measure or more apart
    };
    // How the ticks of a crowded run lie on the grid of 500 ms from the
    // first, as the two captures of the monitor heard them: each beat as
    // near its line as either puts it. A capture stream that missed one of
    // the server's cycles moves every later tick in that capture alone; a
    // tick the server played off the grid is off in both.
    static CrowdedGrid OnCrowdedGrid(const std::array<std::vector<std::int64_t>, 2>& captures)
    {
        CrowdedGrid grid;
        // Measure beats (880 Hz) and the others (440 Hz) cross the
        // threshold at their own point of the attack: each is held to its
        // own line, in each capture.
        // Each onset's beat on the grid of 500 ms from the capture's first:
        // a cycle the server missed right on a beat can take a whole 10 ms
        // beep with it, and the beats after it are still told by their place.
        constexpr std::int64_t kBeat = kRate / 2;
        std::map<std::int64_t, std::int64_t> nearest; // beat: frames off its line
        for (const std::vector<std::int64_t>& onsets : captures) {
            for (const bool measure : {true, false}) {
                std::vector<std::pair<std::int64_t, std::int64_t>> offsets; // beat, from the grid of 500 ms
                for (std::int64_t onset : onsets) {
                    const std::int64_t beat = (onset - onsets.front() + kBeat / 2) / kBeat;
                    if ((beat % 4 == 0) == measure)
                        offsets.emplace_back(beat, onset - onsets.front() - beat * kBeat);
                }
                if (offsets.empty())
                    continue;
                std::vector<std::int64_t> sorted;
                for (const auto& [beat, offset] : offsets)
                    sorted.push_back(offset);
                std::sort(sorted.begin(), sorted.end());
                for (const auto& [beat, offset] : offsets) {
                    const std::int64_t off = offset - sorted[sorted.size() / 2];
                    const auto [kept, first] = nearest.emplace(beat, off);
                    if (!first && std::abs(off) < std::abs(kept->second))
                        kept->second = off;
                }
            }
        }
        grid.beats = static_cast<int>(nearest.size());
        grid.beatLost = nearest.empty() || nearest.rbegin()->first + 1 != grid.beats;
        // A cycle missed between a measure beat and the next beat moves
        // only the measure beats' line against its first beat: the other
        // line stays put and speaks for nothing.
        std::vector<std::int64_t> movedAt; // beats that moved against the one before on their line
        for (const bool measure : {true, false}) {
            std::vector<std::int64_t> steps;
            const std::int64_t* before = nullptr;
            for (const auto& [beat, off] : nearest) {
                if ((beat % 4 == 0) != measure)
                    continue;
                grid.worst = std::max(grid.worst, std::abs(off));
                if (before != nullptr) {
                    steps.push_back(off - *before);
                    if (std::abs(steps.back()) > kTolerance)
                        movedAt.push_back(beat);
                }
                before = &off;
            }
            if (std::all_of(steps.begin(), steps.end(), [](std::int64_t step) { return std::abs(step) <= kTolerance; }))
                continue;
            grid.moved = true;
            grid.byCycles = grid.byCycles && sinkcapture::MovedByServerCycles(steps, kTolerance);
        }
        std::sort(movedAt.begin(), movedAt.end());
        for (std::size_t k = 0; k < movedAt.size(); ++k) {
            if (k == 0 || movedAt[k] - movedAt[k - 1] > 4)
                ++grid.places;
        }
        return grid;
    }

    // How far each interval between ticks that can be compared is from its
    // length, in frames: the measure beat and the other beats differ in their
    // attack, and a ringing tail shifts where an attack crosses the
    // threshold, so like is compared with like, each after a tick: beats 1 to
    // 3 of a measure, and the measure beats of the second and third measures.
    static std::vector<std::int64_t> PeriodErrors(const std::vector<std::int64_t>& onsets)
    {
        std::vector<std::int64_t> errors{onsets[8] - onsets[4] - 48000};
        for (std::size_t k = 1; k + 1 < onsets.size(); ++k) {
            if (k % 4 == 1 || k % 4 == 2)
                errors.push_back(onsets[k + 1] - onsets[k] - 12000);
        }
        return errors;
    }
};

QTEST_MAIN(TestSoundServer)
#include "test_sound_server.moc"
