// Wake-up lateness and drift of the real timer service.
// Usage: bench_timer [seconds per period, default 10]
//
// For periodic events of several periods it prints how late the callbacks
// ran after their due time (median, 99th percentile, maximum) and the mean
// lateness of the first and last tenth of the run: equal figures mean the
// deadlines do not drift.

#include "timer/TimerService.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using namespace platform;

namespace {

struct Samples {
    std::mutex mutex;
    std::vector<Nanos> lateness;
    static void proc(TimerId, void* user, EventStamp at)
    {
        const Nanos now = monotonicNow();
        auto* self = static_cast<Samples*>(user);
        std::lock_guard lock(self->mutex);
        self->lateness.push_back(now - at.due);
    }
};

double Micros(Nanos n)
{
    return static_cast<double>(n) / 1000.0;
}

double MeanMicros(std::vector<Nanos>::const_iterator begin, std::vector<Nanos>::const_iterator end)
{
    if (begin == end)
        return 0;
    return Micros(std::accumulate(begin, end, Nanos{0})) / static_cast<double>(end - begin);
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    TimerService service;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::printf("timer thread real-time scheduling: %s\n", service.isRealtime() ? "yes" : "no (normal priority)");
    std::printf("%8s %8s %12s %12s %12s %14s %14s\n", "period", "ticks", "median us", "p99 us", "max us",
                "first10% us", "last10% us");
    for (const unsigned period : {120u, 500u, 20u, 1u}) {
        Samples samples;
        const TimerId id = service.setEvent(period, TimerKind::Periodic, &Samples::proc, &samples);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        service.killEvent(id);
        std::lock_guard lock(samples.mutex);
        std::vector<Nanos> ordered = samples.lateness;
        const std::size_t tenth = ordered.size() / 10;
        const double first = MeanMicros(ordered.begin(), ordered.begin() + tenth);
        const double last = MeanMicros(ordered.end() - tenth, ordered.end());
        std::sort(ordered.begin(), ordered.end());
        if (ordered.empty())
            continue;
        std::printf("%6u ms %8zu %12.1f %12.1f %12.1f %14.1f %14.1f\n", period, ordered.size(),
                    Micros(ordered[ordered.size() / 2]), Micros(ordered[ordered.size() * 99 / 100]),
                    Micros(ordered.back()), first, last);
    }
    return 0;
}
