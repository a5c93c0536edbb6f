// Tick timing of the real engine as a musician meets it: the real timer
// service, the real mixer and the desktop's output (PulseAudio's API, or SDL2)
// to the sound server, in real time, and what the server plays captured from
// the sink's monitor (the test script's null sink: VT_TEST_SINK).
//
// Usage: bench_ticks [seconds per run, default 600] [--load] [--voice WAVE|beep|MIDI]
//   --load runs two CPU-bound processes beside it; --voice runs that voice's
//   rows alone.
// Or: bench_ticks --grid CAPTURE SECOND_CAPTURE PERIOD_MS BEATS
//   holds two captures of one sink made elsewhere (raw mono float at 48 kHz,
//   as parec writes it; another metronome's, say) against the same straight
//   grid.
//
// For WAVE, beep and MIDI ticks at 120 bpm 4/4 and 250 bpm 8/8, each run
// started after a first Start and Stop and a rest that paused the output, it
// prints
//   - from two captures of the monitor at once: ticks that moved off the
//     run's straight grid (each voice's constant attack offset removed) in
//     both, what the server played, and the worst deviation of a tick; and
//     ticks that moved in one capture only, which a capture stream that
//     missed a server cycle makes;
//   - from the engine: ticks that reached the mixer too late, underruns the
//     server reported, when the lamp lit against when the server played the
//     tick (its median and the 95th percentile of its size), CPU of this
//     process and of the sound server, and this process's wake-ups a second.
// Then the same stopped, the time from Start to the first sound (leaving the
// mixer, and heard), and the resident memory the sound part takes.

#include "MetronomeView.h"
#include "ProcessStats.h"
#include "sound/FallbackAudioBackend.h"
#include "sound/Mixer.h"
#include "sound/MixerSoundSystem.h"
#include "resources/Profile.h"
#include "ui/Shell.h"
#include "SinkCapture.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the sound server: the test script's PulseAudio, or its
// PipeWire session (pipewire, wireplumber and pipewire-pulse together).
double ServerCpuSeconds()
{
    QFile pulse(qEnvironmentVariable("SOUND_SERVER_DIR") + "/pulse/pid");
    QFile pipewire(qEnvironmentVariable("PIPEWIRE_DIR") + "/desktop/pids");
    QList<QByteArray> pids;
    if (pulse.open(QIODevice::ReadOnly))
        pids = {pulse.readAll().trimmed()};
    else if (pipewire.open(QIODevice::ReadOnly))
        pids = pipewire.readAll().trimmed().split('\n');
    double seconds = -1;
    for (const QByteArray& pid : pids) {
        QFile stat("/proc/" + pid.trimmed() + "/stat");
        if (pid.trimmed().isEmpty() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
        seconds = std::max(seconds, 0.0)
                  + (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// Context switches of all this process's threads: how often it woke.
long WakeUps()
{
    long total = 0;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status("/proc/self/task/" + task + "/status");
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.split(':').value(1).trimmed().toLong();
        }
    }
    return total;
}

void WriteProfile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    platform::profile().openFile(path);
}

struct Costs {
    double cpu = 0, serverCpu = 0, wakeUps = 0;
};

// CPU of this process and of the server, and wake-ups, over `work`.
template <typename Work>
Costs Measure(double seconds, Work work)
{
    const double cpu = CpuSeconds(), server = ServerCpuSeconds();
    const long wakes = WakeUps();
    work();
    Costs costs;
    costs.cpu = 100.0 * (CpuSeconds() - cpu) / seconds;
    costs.serverCpu = server < 0 ? -1 : 100.0 * (ServerCpuSeconds() - server) / seconds;
    costs.wakeUps = static_cast<double>(WakeUps() - wakes) / seconds;
    return costs;
}

bool IsOnset(const platform::MixerEvent& e)
{
    return e.type == platform::MixerEvent::BeepStart || e.type == platform::MixerEvent::WaveStart
           || e.type == platform::MixerEvent::NoteOn;
}

struct Result {
    std::size_t ticks = 0;
    long captured = -1;     // onsets found in the capture; -1 no capture
    bool compared = false;  // both captures found every tick
    std::size_t offGrid = 0; // ticks that moved, in both captures
    std::size_t oneCapture = 0; // ticks that moved in one capture only
    std::int64_t worst = 0;  // frames
    std::uint64_t late = 0;
    std::uint64_t underruns = 0;
    double lampMedianMs = 0, lampP95Ms = 0; // lamp - heard; the 95th percentile of its size
    double lampP95WholeMs = 0;              // the same against one line through the whole run
    double reportSpreadMs = 0;              // the server's reports of what it plays, around that line
    std::size_t cardHeard = 0;              // lamps matched to a tick the card itself logged playing
    double cardMedianMs = 0, cardP95Ms = 0; // lamp - heard by that log
    Costs costs;
};

// Deviations of captured onsets from the run's straight grid: for tick k,
// onset - k x period, less the median of that for its voice (the measure beat
// and the others differ in attack). Where the deviation steps by more than
// two frames from one tick to the next, a tick moved, and every one after it.
struct GridSteps {
    std::vector<std::pair<std::size_t, std::int64_t>> steps; // tick, how far it moved
    std::vector<double> deviation;                           // frames, a tick each
};
GridSteps Grid(const std::vector<std::int64_t>& onsets, double periodFrames, unsigned beats)
{
    std::vector<double> residual(onsets.size());
    for (std::size_t k = 0; k < onsets.size(); ++k)
        residual[k] = static_cast<double>(onsets[k] - onsets[0]) - std::round(static_cast<double>(k) * periodFrames);
    double median[2] = {};
    for (int voice = 0; voice < 2; ++voice) {
        std::vector<double> own;
        for (std::size_t k = 0; k < onsets.size(); ++k) {
            if ((k % beats == 0) == (voice == 0))
                own.push_back(residual[k]);
        }
        if (!own.empty()) {
            std::nth_element(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(own.size() / 2), own.end());
            median[voice] = own[own.size() / 2];
        }
    }
    GridSteps grid;
    std::vector<double>& deviation = grid.deviation;
    deviation.resize(onsets.size());
    for (std::size_t k = 0; k < onsets.size(); ++k) {
        deviation[k] = residual[k] - median[k % beats == 0 ? 0 : 1];
        if (k > 0 && std::abs(deviation[k] - deviation[k - 1]) > 2)
            grid.steps.emplace_back(k, std::llround(deviation[k] - deviation[k - 1]));
    }
    return grid;
}

// What the server played moved where both captures of its monitor saw the
// same tick move as far. On a busy machine a capture stream, too, can miss
// one of the server's cycles (PipeWire), and then that capture alone moves.
void Agree(const GridSteps& a, const GridSteps& b, Result& result)
{
    const auto seenBy = [](const GridSteps& grid, const std::pair<std::size_t, std::int64_t>& step) {
        return std::any_of(grid.steps.begin(), grid.steps.end(), [&step](const auto& other) {
            return other.first == step.first && std::abs(other.second - step.second) <= 2;
        });
    };
    for (const auto& step : a.steps) {
        if (seenBy(b, step))
            ++result.offGrid;
        else
            ++result.oneCapture;
    }
    for (const auto& step : b.steps) {
        if (!seenBy(a, step))
            ++result.oneCapture;
    }
    // The worst tick as both captures saw it: one that a single capture saw
    // off (a cycle it missed) does not count.
    for (std::size_t k = 0; k < a.deviation.size() && k < b.deviation.size(); ++k) {
        const double both = std::min(std::abs(a.deviation[k]), std::abs(b.deviation[k]));
        result.worst = std::max<std::int64_t>(result.worst, std::llround(both));
    }
}

// Of lamp - heard offsets (not empty): the median, and the 95th percentile
// of their size.
void MedianAndP95(std::vector<double> offsets, double& median, double& p95)
{
    std::sort(offsets.begin(), offsets.end());
    median = offsets[offsets.size() / 2];
    for (double& offset : offsets)
        offset = std::abs(offset);
    std::sort(offsets.begin(), offsets.end());
    p95 = offsets[offsets.size() * 95 / 100];
}

// Lamp - heard by the card's own log of when it played each tick's start
// (VT_HEARD_LOG, written by bench/paced_reader): each lamp against the
// logged start nearest to it, within half a period.
void AgainstCardLog(const std::vector<platform::Nanos>& lit, double periodMs, Result& result)
{
    const QString path = qEnvironmentVariable("VT_HEARD_LOG");
    QFile log(path);
    if (path.isEmpty() || lit.empty() || !log.open(QIODevice::ReadOnly))
        return;
    std::vector<platform::Nanos> heard;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            heard.push_back(line.toLongLong());
    }
    std::vector<double> offsets;
    for (platform::Nanos lamp : lit) {
        const auto after = std::lower_bound(heard.begin(), heard.end(), lamp);
        double nearest = periodMs;
        if (after != heard.end())
            nearest = static_cast<double>(lamp - *after) / 1e6;
        if (after != heard.begin() && std::abs(static_cast<double>(lamp - *(after - 1)) / 1e6) < std::abs(nearest))
            nearest = static_cast<double>(lamp - *(after - 1)) / 1e6;
        if (std::abs(nearest) < periodMs / 2)
            offsets.push_back(nearest);
    }
    if (offsets.empty())
        return;
    result.cardHeard = offsets.size();
    MedianAndP95(offsets, result.cardMedianMs, result.cardP95Ms);
}

// Waits with the window's thread handling events, as the program's does: the
// shown clock (lamps, progress bar) runs there.
void RunEvents(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// The panel, noting when the beat lamp lights (the monotonic clock).
class LampWatch : public CMetronomeView {
public:
    using CMetronomeView::CMetronomeView;
    std::mutex litMutex;
    std::vector<platform::Nanos> lit;

    void DrawBeatLamp(bool on) override EXCLUDES(m_panelLock)
    {
        if (on) {
            std::lock_guard lock(litMutex);
            lit.push_back(m_services.timers.monotonic());
        }
        CMetronomeView::DrawBeatLamp(on);
    }
};

// A straight line through (monotonic time, frame) pairs, least squares.
struct StraightLine {
    double mono0 = 0, frame0 = 0, framesPerNano = 0;
    double monoAt(std::int64_t frame) const { return mono0 + (static_cast<double>(frame) - frame0) / framesPerNano; }
};

StraightLine FitLine(const std::vector<std::pair<platform::Nanos, std::int64_t>>& points)
{
    StraightLine line;
    for (const auto& [mono, frame] : points) {
        line.mono0 += static_cast<double>(mono);
        line.frame0 += static_cast<double>(frame);
    }
    line.mono0 /= static_cast<double>(points.size());
    line.frame0 /= static_cast<double>(points.size());
    double covariance = 0, variance = 0;
    for (const auto& [mono, frame] : points) {
        const double t = static_cast<double>(mono) - line.mono0;
        covariance += t * (static_cast<double>(frame) - line.frame0);
        variance += t * t;
    }
    line.framesPerNano = covariance / variance;
    return line;
}

// The onsets after the rest before the measured run: those of the few beats
// before it left out.
std::vector<std::int64_t> MeasuredRun(const std::vector<std::int64_t>& onsets)
{
    auto last = onsets.end();
    for (auto it = onsets.begin(); it + 1 < onsets.end(); ++it) {
        if (it[1] - it[0] > 5 * sinkcapture::kRate)
            last = it + 1;
    }
    return last == onsets.end() ? onsets : std::vector<std::int64_t>(last, onsets.end());
}

// One run from Start to Stop. With `capturing`, what the server plays is
// captured and held against the grid; without, the costs are measured alone
// (a capture makes the server work harder).
Result RunTicks(const QString& folder, const QByteArray& settings, int seconds, bool capturing)
{
    WriteProfile(folder + "/profile.ini", settings);
    // The capture joins the server first: a client joining changes the
    // server's cycle, and its reports of where a stream plays then step by
    // tens of milliseconds for seconds; the instrument must not put such a
    // step just before each Start it measures.
    std::unique_ptr<sinkcapture::Capture> capture, second;
    if (capturing) {
        capture = std::make_unique<sinkcapture::Capture>(folder + "/capture.raw");
        second = std::make_unique<sinkcapture::Capture>(folder + "/second.raw");
    }
    platform::TimerService timers;
    platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers,
                                     platform::MixerSoundSystem::EventLog::Kept);
    LampWatch view({timers, sound});
    view.Create();
    sound.waitUntilMidiReady();
    RunEvents(3s); // the program opens its output seconds before anyone can press Start
    // As a musician plays: a few beats, a Stop, a rest long enough for the
    // output to pause, and the run measured starts from that pause.
    view.Start(view.Now());
    RunEvents(1s);
    view.Stop(view.Now());
    RunEvents(7s);
    {
        std::lock_guard lock(view.litMutex);
        view.lit.clear();
    }
    platform::Mixer* mixer = sound.mixer();
    if (mixer == nullptr)
        return {};
    platform::MixerEvent event;
    while (mixer->nextEvent(event)) {
    }
    const std::uint64_t lateBefore = mixer->lateEvents();
    const std::uint64_t underrunsBefore = sound.backend().underruns();

    std::vector<platform::MixerEvent> ticks;
    // (monotonic time, frame the card plays then), asked of the server now and then
    std::vector<std::pair<platform::Nanos, std::int64_t>> playing;
    Result result;
    result.costs = Measure(seconds, [&] {
        view.Start(view.Now());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            RunEvents(250ms);
            std::int64_t frame = 0;
            platform::Nanos at = 0;
            if (sound.backend().playingFrame(frame, at))
                playing.emplace_back(at, frame);
            while (mixer->nextEvent(event)) {
                if (IsOnset(event) && (ticks.empty() || ticks.back().frame != event.frame))
                    ticks.push_back(event);
            }
        }
        view.Stop(view.Now());
    });
    RunEvents(300ms);
    // A tick is logged once nothing can take it back: the last ones after
    // the stop.
    while (mixer->nextEvent(event)) {
        if (IsOnset(event) && (ticks.empty() || ticks.back().frame != event.frame))
            ticks.push_back(event);
    }
    result.ticks = ticks.size();
    result.late = mixer->lateEvents() - lateBefore;
    result.underruns = sound.backend().underruns() - underrunsBefore;

    // When the card played each tick's frame, against when its lamp lit. The
    // server reports where it plays only to within its block (a PipeWire
    // quantum), so a line through its reports stands for the card: through
    // those of the 20 s around the tick, as a sink that runs on a timer of
    // the machine's (the null sink here) drifts by hundreds of ppm and steps
    // by tens of ms over minutes, and the lamps follow what it plays. The
    // line through every report of the run says how straight its clock ran:
    // the lamps' p95 against it, and how far the reports spread around it.
    std::vector<platform::Nanos> lit;
    {
        std::lock_guard lock(view.litMutex);
        lit = view.lit;
    }
    if (playing.size() >= 4 && !lit.empty() && !ticks.empty()) {
        const StraightLine card = FitLine(playing);
        std::vector<double> reports;
        for (const auto& [mono, frame] : playing)
            reports.push_back((static_cast<double>(mono) - card.monoAt(frame)) / 1e6);
        std::sort(reports.begin(), reports.end());
        result.reportSpreadMs = reports.back() - reports.front();
        constexpr platform::Nanos kAround = 10'000'000'000;
        std::vector<double> local, whole;
        std::size_t first = 0;
        for (std::size_t k = 0; k < std::min(ticks.size(), lit.size()); ++k) {
            while (first < playing.size() && playing[first].first < lit[k] - kAround)
                ++first;
            std::size_t last = first;
            while (last < playing.size() && playing[last].first <= lit[k] + kAround)
                ++last;
            const std::vector<std::pair<platform::Nanos, std::int64_t>> near(playing.begin() + first,
                                                                              playing.begin() + last);
            const double heard = near.size() >= 4 ? FitLine(near).monoAt(ticks[k].frame) : card.monoAt(ticks[k].frame);
            local.push_back((static_cast<double>(lit[k]) - heard) / 1e6);
            whole.push_back(std::abs(static_cast<double>(lit[k]) - card.monoAt(ticks[k].frame)) / 1e6);
        }
        MedianAndP95(local, result.lampMedianMs, result.lampP95Ms);
        std::sort(whole.begin(), whole.end());
        result.lampP95WholeMs = whole[whole.size() * 95 / 100];
    }
    const CMetronomeEngine::Snapshot played = view.TakeSnapshot();
    const unsigned periodMs = CMetronomeEngine::TickPeriod(played.tempo, played.unit);
    AgainstCardLog(lit, periodMs, result);

    if (capture) {
        const std::vector<std::int64_t> onsets = MeasuredRun(sinkcapture::Onsets(capture->Stop()));
        const std::vector<std::int64_t> secondOnsets = MeasuredRun(sinkcapture::Onsets(second->Stop()));
        result.captured = static_cast<long>(onsets.size());
        if (onsets.size() == ticks.size() && secondOnsets.size() == ticks.size()) {
            const double period = periodMs * sinkcapture::kRate / 1000.0;
            Agree(Grid(onsets, period, played.beats), Grid(secondOnsets, period, played.beats), result);
            result.compared = true;
        }
    }
    return result;
}

void Stopped(const QString& folder)
{
    WriteProfile(folder + "/profile.ini", "");
    platform::TimerService timers;
    platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
    CMetronomeView view({timers, sound});
    view.Create();
    view.Start(view.Now());
    RunEvents(2s);
    view.Stop(view.Now());
    // The output pauses after 5 s of silence, and the server suspends the idle
    // sink 5 s later.
    RunEvents(11s);
    const Costs costs = Measure(10, [] { RunEvents(10s); });
    std::printf("stopped: CPU %.2f %% (sound server %.2f %%), %.1f wake-ups/s\n", costs.cpu, costs.serverCpu,
                costs.wakeUps);
}

// Start to first sound, for starts into a running stream and, `capturing`
// the monitor, after the output paused.
void StartLatency(const QString& folder, bool capturing)
{
    WriteProfile(folder + "/profile.ini", "[Settings]\nMsound=2\nMwavefile="
                                              + QCoreApplication::applicationDirPath().toUtf8() + "/m_beat.wav\n");
    // What the sink played, on the sink's own clock, which runs on through
    // the output's pauses (the capture keeps the sink awake): it places the
    // first sounds after a pause, where the server's reports of a stream
    // that starts again cannot be trusted. It asks for the latency the
    // program does: PipeWire's graph keeps the program's quantum, with and
    // without the program's stream. (A capture that set another quantum
    // would see the graph change it at each pause, and miss a cycle there;
    // even this one's clock moves by a few ms at some pauses there.)
    std::unique_ptr<sinkcapture::Capture> capture;
    if (capturing)
        capture = std::make_unique<sinkcapture::Capture>(folder + "/starts.raw", 25);
    platform::TimerService timers;
    platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers,
                                     platform::MixerSoundSystem::EventLog::Kept);
    CMetronomeView view({timers, sound});
    view.Create();
    RunEvents(3s);
    platform::Mixer* mixer = sound.mixer();
    if (mixer == nullptr)
        return;
    // Each start's first sound, and the server's reports of what it plays,
    // within the stream session of the first 16 starts; a straight line
    // through the reports says when each first sound was heard.
    std::vector<std::pair<platform::Nanos, std::int64_t>> firstSounds; // (pressed, frame)
    std::vector<std::pair<platform::Nanos, std::int64_t>> playing;
    std::vector<platform::Nanos> pressedAfterPause;
    for (int i = 0; i < 24; ++i) {
        // The last eight after a pause long enough for the output to pause.
        const bool afterPause = i >= 16;
        RunEvents(afterPause ? 7000ms : std::chrono::milliseconds(150 + 37 * (i % 5)));
        platform::MixerEvent event;
        while (mixer->nextEvent(event)) {
        }
        const platform::Nanos pressed = platform::monotonicNow();
        view.Start(view.Now());
        if (afterPause)
            pressedAfterPause.push_back(pressed);
        // Four reports a start, at moments spread over the server's cycle.
        for (int report = 0; report < 4; ++report) {
            RunEvents(report == 0 ? 100ms : std::chrono::milliseconds(7 + 5 * report));
            std::int64_t frame = 0;
            platform::Nanos at = 0;
            if (!afterPause && sound.backend().playingFrame(frame, at))
                playing.emplace_back(at, frame);
        }
        // The first sound is logged once nothing can take it back: on an
        // output with a long latency (a Bluetooth headset) well after 100 ms.
        const auto giveUp = std::chrono::steady_clock::now() + 2s;
        bool found = false;
        while (!found && std::chrono::steady_clock::now() < giveUp) {
            while (!found && mixer->nextEvent(event)) {
                found = event.type == platform::MixerEvent::WaveStart;
                if (found && !afterPause)
                    firstSounds.emplace_back(pressed, event.frame);
            }
            if (!found)
                RunEvents(10ms);
        }
        view.Stop(view.Now());
    }
    std::vector<double> heard;
    if (playing.size() >= 4) {
        const StraightLine card = FitLine(playing);
        for (const auto& [pressed, frame] : firstSounds)
            heard.push_back((card.monoAt(frame) - static_cast<double>(pressed)) / 1e6);
    }
    // One onset in the capture for each start: the first 16, whose times the
    // line above gives, set the capture's clock against the monotonic one,
    // and that clock then gives the times of the others.
    std::vector<double> heardAfterPause;
    const std::vector<std::int64_t> onsets = capture ? sinkcapture::Onsets(capture->Stop()) : std::vector<std::int64_t>{};
    double captureSpreadMs = 0;
    if (onsets.size() == firstSounds.size() + pressedAfterPause.size() && heard.size() == firstSounds.size()
        && !heard.empty()) {
        std::vector<double> zero; // monotonic ms at the capture's first frame, by each start
        for (std::size_t k = 0; k < firstSounds.size(); ++k)
            zero.push_back(static_cast<double>(firstSounds[k].first) / 1e6 + heard[k]
                           - static_cast<double>(onsets[k]) * 1e3 / sinkcapture::kRate);
        const auto [low, high] = std::minmax_element(zero.begin(), zero.end());
        captureSpreadMs = *high - *low;
        const double mean = std::accumulate(zero.begin(), zero.end(), 0.0) / static_cast<double>(zero.size());
        for (std::size_t k = 0; k < pressedAfterPause.size(); ++k)
            heardAfterPause.push_back(mean
                                      + static_cast<double>(onsets[firstSounds.size() + k]) * 1e3 / sinkcapture::kRate
                                      - static_cast<double>(pressedAfterPause[k]) / 1e6);
    }
    std::sort(heard.begin(), heard.end());
    if (!heard.empty())
        std::printf("start to first sound played by the card (%zu starts): median %.1f ms, 95th percentile %.1f ms, "
                    "max %.1f ms\n",
                    heard.size(), heard[heard.size() / 2], heard[heard.size() * 95 / 100], heard.back());
    // A sink that writes nothing while nothing plays (a pipe sink) stops its
    // monitor's clock through the pause: the first sounds after it would
    // seem heard before they were made.
    constexpr double kSurelyEarlyMs = -50;
    if (std::any_of(heardAfterPause.begin(), heardAfterPause.end(), [](double ms) { return ms < kSurelyEarlyMs; })) {
        std::printf("start after the output paused: not measured, the sink's monitor stopped through the pause\n");
    } else if (!heardAfterPause.empty()) {
        std::printf("start after the output paused to first sound played by the card, by the capture:");
        for (double ms : heardAfterPause)
            std::printf(" %.1f", ms);
        std::printf(" ms (the capture's clock set by the other starts to within %.1f ms)\n", captureSpreadMs);
    } else if (capture) {
        std::printf("start after the output paused: the capture found %zu first sounds of %zu starts\n",
                    onsets.size(), firstSounds.size() + pressedAfterPause.size());
    }
    std::printf("written ahead %.1f ms, a change heard after %.1f ms, output block %d frames at %.0f Hz, "
                "%llu frames written again\n",
                timers.timeBase().writeLead() / 1e6, timers.timeBase().changeLead() / 1e6,
                sound.backend().blockFrames(), mixer->rate(),
                static_cast<unsigned long long>(mixer->framesRewritten()));
}

void Memory(const QString& folder)
{
    WriteProfile(folder + "/profile.ini", "");
    const long before = ResidentKb();
    platform::TimerService timers;
    platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
    const long stream = ResidentKb();
    platform::MidiOutHandle midi = 0;
    if (sound.midiOutOpen(&midi) != platform::SoundResult::Ok)
        std::printf("no General MIDI synthesiser\n");
    sound.waitUntilMidiReady();
    const long synth = ResidentKb();
    std::printf("resident memory: output stream and mixer %ld kB, General MIDI synthesiser %ld kB\n",
                stream - before, synth - stream);
}

std::vector<pid_t> StartLoad()
{
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        children.push_back(child);
    }
    return children;
}

} // namespace

// The ticks of a capture made elsewhere, twice, against their grid.
int GridOfCaptures(const char* first, const char* second, double periodMs, unsigned beats)
{
    std::vector<std::int64_t> onsets[2];
    const char* paths[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        QFile file(QString::fromLocal8Bit(paths[i]));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray raw = file.readAll();
        std::vector<float> samples(static_cast<std::size_t>(raw.size()) / sizeof(float));
        if (!samples.empty())
            std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
        onsets[i] = sinkcapture::Onsets(samples);
    }
    const double period = periodMs * sinkcapture::kRate / 1000.0;
    if (onsets[0].size() != onsets[1].size()) {
        std::printf("%zu and %zu ticks captured: the captures cannot be compared\n", onsets[0].size(),
                    onsets[1].size());
        return 0;
    }
    Result result;
    Agree(Grid(onsets[0], period, beats), Grid(onsets[1], period, beats), result);
    std::printf("%zu ticks captured, %zu moved, worst %lld frames (%zu more moved in one capture only)\n",
                onsets[0].size(), result.offGrid, static_cast<long long>(result.worst), result.oneCapture);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--grid") == 0)
        return GridOfCaptures(argv[2], argv[3], std::atof(argv[4]), static_cast<unsigned>(std::atoi(argv[5])));
    int seconds = 600;
    bool load = false;
    const char* onlyVoice = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--load") == 0)
            load = true;
        else if (std::strcmp(argv[i], "--voice") == 0 && i + 1 < argc)
            onlyVoice = argv[++i];
        else
            seconds = std::atoi(argv[i]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    platform::setMessageBoxHandler(
        [](const platform::MessageBoxRequest& request) { std::printf("message: %s\n", qPrintable(request.text)); });
    QTemporaryDir config;
    const QString folder = config.path();
    const QByteArray sounds = QCoreApplication::applicationDirPath().toUtf8();
    // First, while nothing has been allocated and freed yet.
    Memory(folder);
    const std::vector<pid_t> hogs = load ? StartLoad() : std::vector<pid_t>{};

    std::printf("%d s per run, %s, %s\n", seconds, load ? "two CPU-bound processes running beside" : "idle machine",
                geteuid() == 0 ? "as root" : "as an ordinary user");
    const bool capturing = sinkcapture::ServerAvailable();
    std::printf("%-5s %-12s %6s %8s %8s %7s %6s %5s %9s %26s | %7s %8s %8s\n", "voice", "tempo", "ticks", "captured",
                "off grid", "worst", "1 capt", "late", "underruns", "lamp-heard ms (one line)", "CPU %", "server %",
                "wakes/s");
    const struct {
        const char* voice;
        QByteArray settings;
    } voices[] = {
        {"WAVE", "Msound=2\nBsound=2\nMwavefile=" + sounds + "/m_beat.wav\nBwavefile=" + sounds + "/o_beat.wav\n"},
        {"beep", "Msound=1\nBsound=1\n"},
        {"MIDI", ""},
    };
    const struct {
        const char* name;
        QByteArray settings;
    } tempos[] = {
        {"120 bpm 4/4", "SelectedTempo=120\n"},
        {"250 bpm 8/8", "SelectedTempo=250\nBeatListNum=1\n[BeatList]\n00=808\n"},
    };
    for (const auto& voice : voices) {
        if (onlyVoice != nullptr && std::strcmp(onlyVoice, voice.voice) != 0)
            continue;
        for (const auto& tempo : tempos) {
            const QByteArray settings = "[Settings]\n" + voice.settings + tempo.settings;
            Result r = RunTicks(folder, settings, seconds, capturing);
            if (capturing)
                r.costs = RunTicks(folder, settings, std::min(seconds, 60), false).costs;
            const QByteArray captured = r.captured < 0 ? "-" : QByteArray::number(qlonglong(r.captured));
            const QByteArray grid = r.compared ? QByteArray::number(qulonglong(r.offGrid)) : "n/a";
            const QByteArray worst = r.compared ? QByteArray::number(qlonglong(r.worst)) + " fr" : "n/a";
            const QByteArray oneCapture = r.compared ? QByteArray::number(qulonglong(r.oneCapture)) : "n/a";
            std::printf("%-5s %-12s %6zu %8s %8s %7s %6s %5llu %9llu %6.1f %5.1f (%5.1f %5.1f) | %7.2f %8.2f %8.1f\n",
                        voice.voice, tempo.name, r.ticks, captured.constData(), grid.constData(), worst.constData(),
                        oneCapture.constData(),
                        static_cast<unsigned long long>(r.late), static_cast<unsigned long long>(r.underruns),
                        r.lampMedianMs, r.lampP95Ms, r.lampP95WholeMs, r.reportSpreadMs, r.costs.cpu, r.costs.serverCpu,
                        r.costs.wakeUps);
            if (r.cardHeard > 0)
                std::printf("      lamp-heard by the card's own log of when it played each tick: %.1f %.1f ms (%zu "
                            "ticks)\n",
                            r.cardMedianMs, r.cardP95Ms, r.cardHeard);
            std::fflush(stdout);
        }
    }
    std::printf("(lamp-heard: when the lamp lit less when the server played the tick, by a straight line through its "
                "reports of the 20 s around it: the median, then the 95th percentile of its size; in parentheses "
                "that percentile by one line through the whole run, and how far the server's reports spread around "
                "that line; off grid: ticks that moved in both captures of the monitor, what "
                "the server played; 1 capt: ticks that moved in one capture only, a cycle that capture missed; a "
                "capture whose onsets cannot all be told "
                "apart, as ringing MIDI notes at 120 ms, gives n/a; the costs right of | come from a run of up to "
                "60 s without the capture)\n");
    Stopped(folder);
    StartLatency(folder, capturing);

    for (pid_t child : hogs) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return 0;
}
