#include "timer/TimeBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

void TimeBase::setLeads(Nanos write, CycleLead change)
{
    writeLead_.store(write, std::memory_order_relaxed);
    changeLead_.store(change.most, std::memory_order_relaxed);
    // A period that does not fit (no server's quantum lasts seconds) counts as none.
    std::uint64_t cycle = 0;
    if (change.period > 0 && change.period <= UINT32_MAX) {
        Nanos edge = change.edge % change.period;
        if (edge < 0)
            edge += change.period;
        cycle = static_cast<std::uint64_t>(change.period) << 32 | static_cast<std::uint64_t>(edge);
    }
    changeCycle_.store(cycle, std::memory_order_relaxed);
}

Nanos TimeBase::changeLeadAt(Nanos mono) const
{
    const std::uint64_t cycle = changeCycle_.load(std::memory_order_relaxed);
    const CycleLead lead{.most = changeLead(),
                         .period = static_cast<Nanos>(cycle >> 32),
                         .edge = static_cast<Nanos>(cycle & UINT32_MAX)};
    return std::max<Nanos>(0, lead.at(mono));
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
