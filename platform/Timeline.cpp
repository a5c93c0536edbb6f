#include "Timeline.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr Nanos kWindow = 1'000'000'000;
constexpr double kThresholdSeconds = 0.001;

} // namespace

Timeline::Timeline(double rate)
    : rate_(rate)
{
}

double Timeline::offsetAt(std::int64_t frame, Nanos time) const
{
    const double expected = static_cast<double>(time - anchorTime_) * rate_ / 1e9;
    return static_cast<double>(frame - anchorFrame_) - expected;
}

void Timeline::observe(std::int64_t frame, Nanos time)
{
    if (!anchored_) {
        anchored_ = true;
        anchorFrame_ = frame;
        anchorTime_ = time;
        windowStart_ = time;
        return;
    }
    // A render that is asked for late shows a smaller offset than the
    // stream really has; the largest offset of a window is the least
    // delayed one.
    const double offset = offsetAt(frame, time);
    windowMax_ = windowEmpty_ ? offset : std::max(windowMax_, offset);
    windowEmpty_ = false;
    if (time - windowStart_ < kWindow)
        return;
    if (std::abs(windowMax_) > kThresholdSeconds * rate_) {
        anchorFrame_ += static_cast<std::int64_t>(std::llround(windowMax_));
        ++corrections_;
    }
    windowStart_ = time;
    windowEmpty_ = true;
}

std::int64_t Timeline::frameAt(Nanos time) const
{
    return anchorFrame_ + static_cast<std::int64_t>(std::llround(static_cast<double>(time - anchorTime_) * rate_ / 1e9));
}

} // namespace platform
