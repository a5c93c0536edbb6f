#pragma once

// Where stamped sounds go in the output stream, and how sound time follows
// the sound card.
//
// Placement. A sound stamped (start, due) in sound time plays at
//     base(start) + round((due - start) x rate)
// where base(start) is the frame of `start` in the current stream session.
// The ticks of one run share their start, so tick k lands on the run's first
// frame plus k periods in frames, rounded per tick from the exact product.
// Nothing observed after a session has begun moves a placement.
//
// Following the card. The output asks for blocks ahead of what the card
// plays; how far the end of each block runs ahead of the monotonic clock is
// watched, and the most a one-second window saw (its lower envelope in time)
// is taken: late callbacks, bunched callbacks and stalls all fall below it.
// A line fitted through the last half minute of those maxima gives the
// card's drift; sound time (TimeBase) is slewed, never stepped, at most
// 0.25 % off the monotonic rate, so that the render stays exactly as far
// ahead of sound time as when the session began. The timer's deadlines, and
// with them the lamps, follow the card; a stamped sound always reaches the
// mixer `marginFrames` before its block is asked for, if the timer thread is
// no later than that.
//
// A session begins with the stream's first block and again after a pause in
// the output (corked, or stalled by the server).

#include "timer/TimeBase.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

class Timeline {
public:
    // Largest slew of sound time against the monotonic clock.
    static constexpr double kMaxSlew = 0.0025;

    Timeline(double rate, int marginFrames, TimeBase& timeBase);

    // At each render, before anything is placed: the block of `frames`
    // frames from `frame` was asked for at monotonic time `mono`.
    void observe(std::int64_t frame, int frames, Nanos mono);
    // The output pauses (what it held is dropped): the next block begins a
    // new session.
    void pause() { paused_ = true; }
    // The frame at which a sound stamped (start, due) plays.
    std::int64_t frameOf(Nanos start, Nanos due);

    double rate() const { return rate_; }
    int sessions() const { return sessions_; }

private:
    void beginSession(std::int64_t frame, Nanos mono);
    void steer(Nanos mono);
    Nanos framesToNanos(std::int64_t frames) const;
    std::int64_t nanosToFrames(Nanos nanos) const;

    const double rate_;
    const int marginFrames_;
    TimeBase& timeBase_;

    int sessions_ = 0;
    bool paused_ = false;
    Nanos lastMono_ = 0;
    // The session: its first frame, when it was asked for, and sound time then.
    std::int64_t frame0_ = 0;
    Nanos mono0_ = 0;
    Nanos sound0_ = 0;
    // How far the render ran ahead of the monotonic clock when the session's
    // first sound was placed; kept from then on.
    Nanos aheadRef_ = 0;
    bool placed_ = false;

    Nanos windowStart_ = 0;
    Nanos windowMax_ = 0;
    bool windowEmpty_ = true;
    struct Sample {
        Nanos mono;
        Nanos ahead;
    };
    std::array<Sample, 32> envelope_{}; // one maximum a window, oldest first
    std::size_t envelopeCount_ = 0;
    double drift_ = 0; // card seconds per monotonic second, minus one
};

} // namespace platform
