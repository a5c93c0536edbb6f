#pragma once

// An output that renders in virtual time, for tests: it asks the mixer for
// block after block as a sound card with its own clock would, records every
// frame, and can run fast or slow against the clock, ask in bursts, refuse to
// open, or be lost.

#include "sound/AudioBackend.h"

#include <cstdint>
#include <vector>

namespace platform {

class OfflineAudioBackend : public AudioBackend {
public:
    // `skew` is the card's speed against the clock: 1.0002 plays 200 ppm fast.
    explicit OfflineAudioBackend(const TimerService& clock, double rate = 48000, int blockFrames = 256,
                                 double skew = 1.0);

    SoundResult open() override;
    void start(Mixer* mixer) override;
    void close() override;
    bool isAlive() const override { return open_ && !lost_; }
    double sampleRate() const override { return rate_; }
    int blockFrames() const override { return blockFrames_; }
    Nanos monotonic() const override { return clock_.monotonic(); }

    // Renders every block the card would have asked for by the clock's time.
    void pump();

    void setOpenFails(bool fails) { openFails_ = fails; }
    // Every `every` ns the server holds its requests back for `stall` ns and
    // then asks for the held blocks at once, as a busy server does.
    void setBursts(Nanos every, Nanos stall)
    {
        burstEvery_ = every;
        burstStall_ = stall;
    }
    // Keeps no copy of the output (for long runs).
    void setRecording(bool recording) { recording_ = recording; }
    // The sound server goes away: no more blocks, the stream counts as lost.
    void loseStream() { lost_ = true; }

    // Everything rendered since the stream last started, interleaved stereo.
    const std::vector<float>& output() const { return output_; }
    int opens() const { return opens_; }

private:
    const TimerService& clock_;
    const double rate_;
    const int blockFrames_;
    const double skew_;
    Mixer* mixer_ = nullptr;
    bool open_ = false;
    bool lost_ = false;
    bool openFails_ = false;
    bool recording_ = true;
    Nanos burstEvery_ = 0;
    Nanos burstStall_ = 0;
    std::vector<float> scratch_;
    int opens_ = 0;
    Nanos startTime_ = 0;
    std::int64_t blocks_ = 0;
    std::vector<float> output_;
};

} // namespace platform
