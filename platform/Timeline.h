#pragma once

// Maps monotonic time to output frames. The mapping is anchored at the first
// steady render and keeps the nominal rate, so events a fixed time apart land
// a fixed number of frames apart in the stream.
//
// The sound card's clock drifts against the monotonic clock. The offset
// between where the stream is and where the mapping puts it is watched over
// one-second windows; the median of a window ignores render jitter and the
// bursts with which a server catches up after a stall. While the median stays
// within a band around its first value the mapping is left alone, so nothing
// but real drift ever moves a tick. When the stream has run ahead by more
// than 4 ms (the output latency would be eaten up) or fallen behind by more
// than 8 ms (sounds would come ever later), the anchor moves by that much.
// Placement thus neither drifts nor runs out of headroom, and between two
// such moves the spacing of events is exact.

#include "TimerService.h"

#include <array>
#include <cstdint>

namespace platform {

class Timeline {
public:
    explicit Timeline(double rate);

    // At the start of each render: `frame` is the block's first frame and
    // `time` the moment the output asked for it.
    void observe(std::int64_t frame, Nanos time);
    // The frame that plays at `time`, before the output latency is added.
    std::int64_t frameAt(Nanos time) const;

    double rate() const { return rate_; }
    int corrections() const { return corrections_; }

private:
    double offsetAt(std::int64_t frame, Nanos time) const;

    const double rate_;
    bool anchored_ = false;
    std::int64_t anchorFrame_ = 0;
    Nanos anchorTime_ = 0;
    Nanos lastTime_ = 0;
    Nanos windowStart_ = 0;
    std::array<double, 2048> window_{}; // offsets of the current window
    std::size_t windowCount_ = 0;
    bool haveBaseline_ = false;
    double baseline_ = 0; // the first window's median
    int corrections_ = 0;
};

} // namespace platform
