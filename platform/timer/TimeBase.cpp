#include "timer/TimeBase.h"

#include <cmath>

namespace platform {

TimeBase::Segment TimeBase::read() const
{
    for (;;) {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        Segment segment{mono_.load(std::memory_order_relaxed), sound_.load(std::memory_order_relaxed),
                        rate_.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && sequence_.load(std::memory_order_relaxed) == before)
            return segment;
    }
}

Nanos TimeBase::toSound(Nanos mono) const
{
    const Segment s = read();
    return s.sound + static_cast<Nanos>(std::llround(static_cast<double>(mono - s.mono) * s.rate));
}

Nanos TimeBase::toMonotonic(Nanos sound) const
{
    const Segment s = read();
    return s.mono + static_cast<Nanos>(std::llround(static_cast<double>(sound - s.sound) / s.rate));
}

double TimeBase::rate() const
{
    return read().rate;
}

void TimeBase::steer(Nanos mono, double rate)
{
    const Nanos sound = toSound(mono);
    const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    mono_.store(mono, std::memory_order_relaxed);
    sound_.store(sound, std::memory_order_relaxed);
    rate_.store(rate, std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
}

} // namespace platform
