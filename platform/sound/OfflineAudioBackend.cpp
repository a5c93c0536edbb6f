#include "sound/OfflineAudioBackend.h"

#include "sound/Mixer.h"

#include <cmath>

namespace platform {

OfflineAudioBackend::OfflineAudioBackend(const TimerService& clock, double rate, int blockFrames, double skew)
    : clock_(clock)
    , rate_(rate)
    , blockFrames_(blockFrames)
    , skew_(skew)
{
}

SoundResult OfflineAudioBackend::open()
{
    if (openFails_)
        return SoundResult::NoDriver;
    open_ = true;
    lost_ = false;
    ++opens_;
    return SoundResult::Ok;
}

void OfflineAudioBackend::start(Mixer* mixer)
{
    mixer_ = mixer;
    startTime_ = clock_.monotonic();
    blocks_ = 0;
    output_.clear();
}

void OfflineAudioBackend::close()
{
    open_ = false;
    mixer_ = nullptr;
}

void OfflineAudioBackend::pump()
{
    if (mixer_ == nullptr || !isAlive())
        return;
    const double nanosPerBlock = 1e9 * blockFrames_ / (rate_ * skew_);
    for (;;) {
        Nanos due = startTime_ + static_cast<Nanos>(std::llround(static_cast<double>(blocks_) * nanosPerBlock));
        if (burstEvery_ > 0 && (due - startTime_) % burstEvery_ < burstStall_)
            due += burstStall_ - (due - startTime_) % burstEvery_;
        if (due > clock_.monotonic())
            return;
        float* out = nullptr;
        if (recording_) {
            const std::size_t at = output_.size();
            output_.resize(at + 2 * static_cast<std::size_t>(blockFrames_));
            out = output_.data() + at;
        } else {
            scratch_.resize(2 * static_cast<std::size_t>(blockFrames_));
            out = scratch_.data();
        }
        mixer_->render(out, blockFrames_, due);
        ++blocks_;
    }
}

} // namespace platform
