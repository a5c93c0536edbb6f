#pragma once

// Sound time: the clock that timer events are due on and that sounds are
// stamped with. It runs with the monotonic clock until the sound output
// steers it: the output's own clock (the sound card's) is the master, and the
// timer's deadlines follow it, so the lamps stay with the sound over hours.
//
// Sound time is a continuous, piecewise-linear function of monotonic time.
// Steering only ever changes its rate from a given moment on (a slew), never
// its value, so no deadline ever jumps.
//
// One thread steers (the audio callback); any thread reads. Neither waits.

#include <atomic>
#include <cstdint>

namespace platform {

using Nanos = std::int64_t;

class TimeBase {
public:
    // Sound time at monotonic time `mono`.
    Nanos toSound(Nanos mono) const;
    // Monotonic time at which sound time reaches `sound`.
    Nanos toMonotonic(Nanos sound) const;
    // Sound seconds per monotonic second.
    double rate() const;

    // From monotonic time `mono` on, sound time advances at `rate` sound
    // seconds per monotonic second, continuing from its value at `mono`.
    void steer(Nanos mono, double rate);

    // Set by the sound output (any thread reads them). `write`: how far ahead
    // of sound time the output writes, so events that make sound fire that
    // much before they are due. `change`: how long after now a change can
    // first be heard, the moment that what is done now is stamped with.
    void setLeads(Nanos write, Nanos change)
    {
        writeLead_.store(write, std::memory_order_relaxed);
        changeLead_.store(change, std::memory_order_relaxed);
    }
    Nanos writeLead() const { return writeLead_.load(std::memory_order_relaxed); }
    Nanos changeLead() const { return changeLead_.load(std::memory_order_relaxed); }

private:
    struct Segment {
        Nanos mono = 0;
        Nanos sound = 0;
        double rate = 1.0;
    };
    Segment read() const;

    // A sequence lock: odd while the writer is between its stores.
    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<Nanos> mono_{0};
    std::atomic<Nanos> sound_{0};
    std::atomic<double> rate_{1.0};
    std::atomic<Nanos> writeLead_{0};
    std::atomic<Nanos> changeLead_{0};
};

} // namespace platform
