/*
 * Derives the card's position from the clock alone, and from that the moment each block falls due,
 * so a late pump() still handles every block at its due time. Both pump() and wake() go through
 * takeIn(), where the mixer may change frames already written, before anything new is rendered.
 * Neither does anything until open() has succeeded and start() has supplied a mixer.
 */
#include "sound/OfflineAudioBackend.h"

#include "sound/Mixer.h"

#include <cmath>

namespace platform {

OfflineAudioBackend::OfflineAudioBackend(const TimerService& clock, double rate, int blockFrames, double skew,
                                         int bufferFrames, int guardFrames, Nanos deviceLatency)
    : clock_(clock)
    , rate_(rate)
    , blockFrames_(blockFrames)
    , skew_(skew)
    , bufferFrames_(bufferFrames)
    , guardFrames_(guardFrames)
    , deviceLatency_(deviceLatency)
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
    // With a zero step dated at the start, a step made during an earlier stream does not shift
    // this one.
    stepAt_ = startTime_;
    step_ = 0;
    blocks_ = 0;
    output_.clear();
}

void OfflineAudioBackend::close()
{
    open_ = false;
    // Without a mixer, wake() and pump() return early; output_ stays readable until the next
    // start().
    mixer_ = nullptr;
}

double OfflineAudioBackend::playedAt(Nanos mono) const
{
    // After a step of 10 ms made at 100 ms, the card stays at its 100 ms position until 110 ms,
    // then runs 10 ms behind.
    const Nanos playing = mono < stepAt_ ? mono : std::max(stepAt_, mono - step_);
    return std::max(0.0, static_cast<double>(playing - startTime_) * rate_ * skew_ / 1e9);
}

Nanos OfflineAudioBackend::reachedAt(double frame) const
{
    // Inverse of playedAt(): frames due after the step shift by it, but never to before the step
    // itself.
    const Nanos unstepped = startTime_ + static_cast<Nanos>(std::llround(frame * 1e9 / (rate_ * skew_)));
    return unstepped < stepAt_ ? unstepped : std::max(stepAt_, unstepped + step_);
}

OutputTiming OfflineAudioBackend::timingAt(Nanos mono) const
{
    const double cardRate = rate_ * skew_;
    const double buffered = static_cast<double>(mixer_->framesWritten()) - playedAt(mono);
    return {.mono = mono,
            .latency = static_cast<Nanos>(std::llround(buffered * 1e9 / cardRate)) + deviceLatency_,
            .changeLatency = static_cast<Nanos>(std::llround(guardFrames_ * 1e9 / cardRate)) + deviceLatency_};
}

void OfflineAudioBackend::takeIn(Nanos mono)
{
    // Read before update(), to tell whether the mixer wants frames below this mark changed.
    const std::int64_t written = mixer_->framesWritten();
    OutputTiming timing = timingAt(mono);
    timing.latency += reportsLate_;
    const std::int64_t from = mixer_->update(timing);
    if (from >= written)
        return;
    const auto played = static_cast<std::int64_t>(playedAt(mono));
    if (from < played)
        rewrittenAfterPlaying_ += played - from;
    const int frames = static_cast<int>(written - from);
    mixer_->countRewritten(static_cast<std::uint64_t>(frames));
    if (recording_) {
        mixer_->renderAgain(output_.data() + 2 * from, from, frames);
    } else {
        // The mixer still renders the stretch again; only the samples are dropped.
        scratch_.resize(2 * static_cast<std::size_t>(frames));
        mixer_->renderAgain(scratch_.data(), from, frames);
    }
}

void OfflineAudioBackend::wake()
{
    std::lock_guard lock(lock_);
    if (mixer_ != nullptr && isAlive() && takesInAtOnce_)
        takeIn(clock_.monotonic());
}

void OfflineAudioBackend::pump()
{
    std::lock_guard lock(lock_);
    if (mixer_ == nullptr || !isAlive())
        return;
    // The server asks for a block once the card has played far enough that
    // the block keeps it `bufferFrames` ahead.
    for (;;) {
        // With the defaults, 37 blocks (9472 frames) are due at the start; the 38th waits until
        // frame 128 plays, about 2.67 ms later.
        Nanos due = reachedAt(std::max(0.0, static_cast<double>((blocks_ + 1) * blockFrames_ - bufferFrames_)));
        // With a burst every 1000 ms and a stall of 100 ms, a block due at 1030 ms moves to 1100
        // ms.
        if (burstEvery_ > 0 && (due - startTime_) % burstEvery_ < burstStall_)
            due += burstStall_ - (due - startTime_) % burstEvery_;
        if (due > clock_.monotonic())
            return;
        // Catches up on samples up to this block's due time, so the mixer has them before
        // takeIn().
        for (; reportsLate_ != 0 && nextSample_ <= due; nextSample_ += 200 * kNanosPerMs) {
            OutputTiming asked = timingAt(nextSample_);
            asked.sampled = true;
            if (strayEvery_ > 0 && ++answers_ % strayEvery_ == 0)
                asked.latency += strayLate_;
            mixer_->observe(asked);
        }
        takeIn(due);
        float* out = nullptr;
        if (recording_) {
            const std::size_t at = output_.size();
            output_.resize(at + 2 * static_cast<std::size_t>(blockFrames_));
            // Taken after the resize, which may move the storage.
            out = output_.data() + at;
        } else {
            scratch_.resize(2 * static_cast<std::size_t>(blockFrames_));
            out = scratch_.data();
        }
        mixer_->render(out, blockFrames_);
        ++blocks_;
    }
}

} // namespace platform
