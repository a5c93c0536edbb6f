/*
 * Places times on the stream with a straight line through an anchor, which moves by whole frames
 * when the measured offset leaves a band. Each observation adds an offset to a window, and the
 * closing window's median is judged against the first one's. Nothing here locks, so observe and
 * frameAt must not run at the same time.
 */
#include "Timeline.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr Nanos kWindow = 1'000'000'000;
constexpr double kAheadSeconds = 0.004;
constexpr double kBehindSeconds = 0.008;
// A pause this long between renders is a new start (the stream's first
// render comes long before it runs steadily).
constexpr Nanos kRestartGap = 200'000'000;

} // namespace

Timeline::Timeline(double rate)
    : rate_(rate)
{
}

double Timeline::offsetAt(std::int64_t frame, Nanos time) const
{
    // At 48000 frames a second, 10 ms after the anchor make 480 expected frames; a stream 500
    // frames on gives +20, which means ahead.
    const double expected = static_cast<double>(time - anchorTime_) * rate_ / 1e9;
    return static_cast<double>(frame - anchorFrame_) - expected;
}

void Timeline::observe(std::int64_t frame, Nanos time)
{
    if (!anchored_ || time - lastTime_ > kRestartGap) {
        anchored_ = true;
        anchorFrame_ = frame;
        anchorTime_ = time;
        lastTime_ = time;
        windowStart_ = time;
        windowCount_ = 0;
        haveBaseline_ = false;
        return;
    }
    lastTime_ = time;
    if (windowCount_ < window_.size())
        window_[windowCount_++] = offsetAt(frame, time);
    if (time - windowStart_ < kWindow)
        return;

    auto middle = window_.begin() + static_cast<std::ptrdiff_t>(windowCount_ / 2);
    // This reorders the window, which is harmless because it is emptied below.
    std::nth_element(window_.begin(), middle, window_.begin() + static_cast<std::ptrdiff_t>(windowCount_));
    const double median = *middle;
    if (!haveBaseline_) {
        haveBaseline_ = true;
        baseline_ = median;
    } else {
        const double drift = median - baseline_;
        if (drift > kAheadSeconds * rate_ || drift < -kBehindSeconds * rate_) {
            // The baseline stays, since moving the anchor brings later medians back to it.
            anchorFrame_ += static_cast<std::int64_t>(std::llround(drift));
            ++corrections_;
        }
    }
    windowStart_ = time;
    windowCount_ = 0;
}

std::int64_t Timeline::frameAt(Nanos time) const
{
    return anchorFrame_ + static_cast<std::int64_t>(std::llround(static_cast<double>(time - anchorTime_) * rate_ / 1e9));
}

} // namespace platform
