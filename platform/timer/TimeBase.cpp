#include "timer/TimeBase.h"

#include <cmath>

namespace platform {

namespace {

// A change of rate that moves a deadline a second away by a millisecond.
constexpr double kRemapRate = 0.001;
// A longer write lead that moves the deadlines of what makes sound by more
// than a timer's wake-up may be late anyway: well inside the margin sounds
// are handed over with. (The lead moves by a few ms from one second to the
// next; a pause can leave it a quarter of a second short.)
constexpr Nanos kRemapLead = 10'000'000;

} // namespace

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
    const double before = this->rate();
    set(mono, toSound(mono), rate);
    if (std::abs(rate - before) > kRemapRate)
        remap();
}

void TimeBase::jump(Nanos mono, Nanos ahead, double rate)
{
    set(mono, toSound(mono) + ahead, rate);
    remap();
}

void TimeBase::setLeads(Nanos write, Nanos change)
{
    const Nanos before = writeLead_.exchange(write, std::memory_order_relaxed);
    changeLead_.store(change, std::memory_order_relaxed);
    if (write > before + kRemapLead)
        remap();
}

void TimeBase::set(Nanos mono, Nanos sound, double rate)
{
    const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    mono_.store(mono, std::memory_order_relaxed);
    sound_.store(sound, std::memory_order_relaxed);
    rate_.store(rate, std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
}

void TimeBase::remap() const
{
    if (remap_ != nullptr)
        remap_(remapUser_);
}

} // namespace platform
