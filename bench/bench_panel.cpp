// The cost of one 20 ms animation step on the timer thread: the progress bar
// and, at most, both lamps, with the repaint requests they make.
// Usage: bench_panel [steps, default 200000]

#include "MetronomeView.h"
#include "sound/MixerSoundSystem.h"
#include "sound/OfflineAudioBackend.h"
#include "resources/Profile.h"
#include "ui/Shell.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::atoi(argv[1]) : 200000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir config;
    platform::profile().openFile(config.filePath("profile.ini"));
    platform::setMessageBoxHandler([](const platform::MessageBoxRequest&) {});
    platform::TimerService clock{platform::TimerService::VirtualClock{}};
    platform::MixerSoundSystem sound(std::make_unique<platform::OfflineAudioBackend>(clock), clock);
    CMetronomeView view({clock, sound});
    view.Create();

    // On a thread of its own, as the timer service runs it: the repaints it
    // asks for are handed to the window's thread.
    auto measure = [&](bool lamps) {
        double seconds = 0;
        std::thread timer([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < steps; ++i) {
                if (lamps) {
                    view.DrawMeasureLamp(i % 2 == 0);
                    view.DrawBeatLamp(i % 2 == 0);
                }
                view.DrawProgress((i % 6) / 6.0, 8, static_cast<unsigned>(i % 8) + 1);
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        timer.join();
        QCoreApplication::processEvents();
        return seconds * 1e6 / steps;
    };
    std::printf("animation step, progress bar only:      %.2f us\n", measure(false));
    std::printf("animation step, bar and both lamps:     %.2f us\n", measure(true));
    return 0;
}
