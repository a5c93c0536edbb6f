#pragma once

// Maps monotonic time to output frames. The mapping is anchored at the first
// render and keeps the nominal rate, so events a fixed time apart land a
// fixed number of frames apart. The sound card's clock drifts against the
// monotonic clock: the offset between where the stream is and where the
// mapping says it should be is watched over one-second windows, and when it
// grows beyond a millisecond the anchor moves by that offset. Placement then
// neither drifts nor runs out of headroom, and between two such moves the
// spacing of events is exact.

#include "TimerService.h"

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
    Nanos windowStart_ = 0;
    double windowMax_ = 0;
    bool windowEmpty_ = true;
    int corrections_ = 0;
};

} // namespace platform
