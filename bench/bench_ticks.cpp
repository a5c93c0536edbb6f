// Tick timing of the real engine: the real timer service, the real mixer and
// the SDL2 output to the desktop's sound server (or the test script's null
// sink), in real time.
//
// Usage: bench_ticks [seconds per run, default 600] [--load]
//   --load runs two CPU-bound processes beside it.
//
// For WAVE, beep and MIDI ticks at 120 bpm 4/4 and 250 bpm 8/8 it prints the
// deviation of every tick's output frame from its ideal frame (first tick's
// frame plus k periods; corrections of the stream's clock add up here), the
// pairs of consecutive ticks not exactly one period apart, ticks too late to
// be placed, the corrections, and the process's CPU time. Then the time from Start to the
// first sound leaving the mixer (20 starts), the sound server's own latency
// figures for the stream, and the resident memory the sound part takes.

#include "MetronomeView.h"
#include "ProcessStats.h"
#include "Mixer.h"
#include "MixerSoundSystem.h"
#include "Profile.h"
#include "FallbackAudioBackend.h"
#include "Shell.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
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

void WriteProfile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    platform::profile().openFile(path);
}

struct Result {
    std::size_t ticks = 0;
    std::int64_t maxDeviation = 0;
    std::size_t offGrid = 0;
    std::size_t irregular = 0; // consecutive ticks not one period apart
    std::uint64_t late = 0;
    std::uint64_t underruns = 0;
    double cpuPercent = 0;
};

bool IsOnset(const platform::MixerEvent& e)
{
    return e.type == platform::MixerEvent::BeepStart || e.type == platform::MixerEvent::WaveStart
           || e.type == platform::MixerEvent::NoteOn;
}

Result RunTicks(const QString& profilePath, const QByteArray& settings, int seconds)
{
    WriteProfile(profilePath, settings);
    platform::TimerService timers;
    platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
    CMetronomeView view({timers, sound});
    view.Create();
    std::this_thread::sleep_for(3s); // the stream settles
    platform::Mixer* mixer = sound.mixer();
    if (mixer == nullptr)
        return {};
    platform::MixerEvent event;
    while (mixer->nextEvent(event)) {
    }
    const std::uint64_t lateBefore = mixer->lateEvents();
    const std::uint64_t underrunsBefore = sound.backend().underruns();
    const double rate = mixer->rate();

    const double cpuBefore = CpuSeconds();
    {
        std::lock_guard lock(view.m_engineLock);
        view.StartMetronome();
    }
    std::vector<std::int64_t> frames;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(200ms);
        while (mixer->nextEvent(event)) {
            if (IsOnset(event))
                frames.push_back(event.frame);
        }
    }
    {
        std::lock_guard lock(view.m_engineLock);
        view.StopMetronome();
    }
    const double cpu = CpuSeconds() - cpuBefore;

    Result result;
    result.ticks = frames.size();
    const double periodFrames = view.m_nPeriod * rate / 1000.0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const auto ideal = frames[0] + static_cast<std::int64_t>(std::llround(static_cast<double>(k) * periodFrames));
        const std::int64_t deviation = std::abs(frames[k] - ideal);
        result.maxDeviation = std::max(result.maxDeviation, deviation);
        if (deviation > 1)
            ++result.offGrid;
        if (k > 0) {
            const double spacing = static_cast<double>(frames[k] - frames[k - 1]);
            if (std::abs(spacing - periodFrames) > 1)
                ++result.irregular;
        }
    }
    result.late = mixer->lateEvents() - lateBefore;
    result.underruns = sound.backend().underruns() - underrunsBefore;
    result.cpuPercent = 100.0 * cpu / seconds;
    return result;
}

void StartLatency(const QString& profilePath)
{
    WriteProfile(profilePath, "[Settings]\nMsound=2\nMwavefile=" + QCoreApplication::applicationDirPath().toUtf8()
                                  + "/m_beat.wav\n");
    platform::TimerService timers;
    platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
    CMetronomeView view({timers, sound});
    view.Create();
    std::this_thread::sleep_for(3s);
    platform::Mixer* mixer = sound.mixer();
    if (mixer == nullptr)
        return;
    std::vector<double> latencies;
    for (int i = 0; i < 20; ++i) {
        platform::MixerEvent event;
        while (mixer->nextEvent(event)) {
        }
        {
            std::lock_guard lock(view.m_engineLock);
            view.StartMetronome();
        }
        std::this_thread::sleep_for(100ms);
        while (mixer->nextEvent(event)) {
            if (event.type == platform::MixerEvent::WaveStart) {
                latencies.push_back((event.renderedAt - event.time) / 1e6);
                break;
            }
        }
        {
            std::lock_guard lock(view.m_engineLock);
            view.StopMetronome();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * (i % 5)));
    }
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty())
        return;
    std::printf("start to first sound leaving the mixer (%zu starts): median %.1f ms, 95th percentile %.1f ms, "
                "max %.1f ms\n",
                latencies.size(), latencies[latencies.size() / 2], latencies[latencies.size() * 95 / 100],
                latencies.back());
    std::printf("mixer placement margin: %.1f ms, output block: %d frames at %.0f Hz\n",
                1000.0 * mixer->marginFrames() / mixer->rate(), sound.backend().blockFrames(), mixer->rate());
    std::fflush(stdout);
    // The server's view of the stream's latency.
    if (std::system("pactl list sink-inputs 2>/dev/null | grep -E 'application.name|Latency' | sed 's/^[ \\t]*/  /'")
        != 0)
        std::printf("  (pactl not available: no server figures)\n");
}

void Memory(const QString& profilePath)
{
    WriteProfile(profilePath, "");
    const long before = ResidentKb();
    platform::TimerService timers;
    platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
    const long stream = ResidentKb();
    platform::MidiOutHandle midi = 0;
    if (sound.midiOutOpen(&midi) != platform::SoundResult::Ok)
        std::printf("no General MIDI synthesiser\n");
    sound.waitUntilMidiReady();
    const long synth = ResidentKb();
    std::printf("resident memory: output stream and mixer %ld kB, General MIDI synthesiser %ld kB (%d instances)\n",
                stream - before, synth - stream, platform::MidiSynth::kInstances);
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

int main(int argc, char** argv)
{
    int seconds = 600;
    bool load = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--load") == 0)
            load = true;
        else
            seconds = std::atoi(argv[i]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    platform::setMessageBoxHandler(
        [](const platform::MessageBoxRequest& request) { std::printf("message: %s\n", qPrintable(request.text)); });
    QTemporaryDir config;
    const QString profilePath = config.filePath("profile.ini");
    const QByteArray folder = QCoreApplication::applicationDirPath().toUtf8();
    // First, while nothing has been allocated and freed yet.
    Memory(profilePath);
    const std::vector<pid_t> hogs = load ? StartLoad() : std::vector<pid_t>{};

    std::printf("%d s per run, %s\n", seconds, load ? "two CPU-bound processes running beside" : "idle machine");
    std::printf("%-6s %-14s %7s %10s %9s %10s %6s %12s %8s\n", "voice", "tempo", "ticks", "max dev", "off grid",
                "irregular", "late", "underruns", "CPU %");
    const struct {
        const char* voice;
        QByteArray settings;
    } voices[] = {
        {"WAVE", "Msound=2\nBsound=2\nMwavefile=" + folder + "/m_beat.wav\nBwavefile=" + folder + "/o_beat.wav\n"},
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
        for (const auto& tempo : tempos) {
            const QByteArray settings = "[Settings]\n" + voice.settings + tempo.settings;
            const Result r = RunTicks(profilePath, settings, seconds);
            std::printf("%-6s %-14s %7zu %7lld fr %9zu %10zu %6llu %12llu %8.2f\n", voice.voice, tempo.name, r.ticks,
                        static_cast<long long>(r.maxDeviation), r.offGrid, r.irregular,
                        static_cast<unsigned long long>(r.late), static_cast<unsigned long long>(r.underruns), r.cpuPercent);
            std::fflush(stdout);
        }
    }

    {
        // Stopped: the engine has no timers, the mixer renders silence.
        WriteProfile(profilePath, "");
        platform::TimerService timers;
        platform::MixerSoundSystem sound(platform::makeDesktopAudioBackend(), timers);
        CMetronomeView view({timers, sound});
        view.Create();
        std::this_thread::sleep_for(3s);
        const double before = CpuSeconds();
        std::this_thread::sleep_for(10s);
        std::printf("stopped, stream open: %.2f %% CPU\n", 100.0 * (CpuSeconds() - before) / 10);
    }
    StartLatency(profilePath);

    for (pid_t child : hogs) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return 0;
}
