#pragma once

// Sound time: the clock that timer events are due on and that sounds are
// stamped with. It runs with the monotonic clock until the sound output
// steers it: the output's own clock (the sound card's) is the master, and the
// timer's deadlines follow it, so the lamps stay with the sound over hours.
//
// Sound time is a piecewise-linear function of monotonic time. Steering
// mostly changes its rate from a given moment on (a slew); it jumps only
// forward, when the output finds right at the start of a stream that its
// sounds are heard far sooner than it had assumed. It never runs back, so
// stamps taken one after the other never go backwards.
//
// One thread steers (the audio callback); any thread reads. Neither waits,
// except that after a jump or a large change of rate the steering thread has
// the timer service map its sleeping deadlines again.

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
    // From monotonic time `mono` on, sound time stands `ahead` (> 0) further
    // on than it would have, and advances at `rate`. What falls due in
    // between is due at once.
    void jump(Nanos mono, Nanos ahead, double rate);

    // Called on the steering thread after a jump, a change of rate that
    // moves a deadline a second away by more than a millisecond, or a write
    // lead longer by more than 10 ms: whoever sleeps until a deadline mapped
    // before maps it again. Set before anyone steers.
    using Remap = void (*)(void* user);
    void setRemap(Remap remap, void* user)
    {
        remap_ = remap;
        remapUser_ = user;
    }

    // Set by the sound output (any thread reads them). `write`: how far ahead
    // of sound time the output writes, so events that make sound fire that
    // much before they are due. `change`: how long after now a change can
    // first be heard, the moment that what is done now is stamped with.
    // A write lead that grows brings the deadlines of those events forward:
    // it has them mapped again.
    void setLeads(Nanos write, Nanos change);
    Nanos writeLead() const { return writeLead_.load(std::memory_order_relaxed); }
    Nanos changeLead() const { return changeLead_.load(std::memory_order_relaxed); }

private:
    struct Segment {
        Nanos mono = 0;
        Nanos sound = 0;
        double rate = 1.0;
    };
    Segment read() const;
    void set(Nanos mono, Nanos sound, double rate);
    void remap() const;

    // A sequence lock: odd while the writer is between its stores.
    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<Nanos> mono_{0};
    std::atomic<Nanos> sound_{0};
    std::atomic<double> rate_{1.0};
    std::atomic<Nanos> writeLead_{0};
    std::atomic<Nanos> changeLead_{0};
    Remap remap_ = nullptr;
    void* remapUser_ = nullptr;
};

} // namespace platform
