#pragma once

// An output that renders in virtual time, for tests: a sound server that
// holds a buffer of what was written ahead of the card, takes frames written
// again over what it holds but has not played, and a card with its own clock.
// It records every frame as finally played, and can run fast or slow against
// the clock, ask in bursts, refuse to open, or be lost.

#include "sound/AudioBackend.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

struct OutputTiming;

class OfflineAudioBackend : public AudioBackend {
public:
    // `skew` is the card's speed against the clock: 1.0002 plays 200 ppm fast.
    // `bufferFrames`: how far ahead of the card the server keeps the stream
    // written; `guardFrames`: how far ahead of the card it still takes frames
    // written again; `deviceLatency`: how long after the server plays a frame
    // it is heard (a Bluetooth headset: a quarter of a second).
    explicit OfflineAudioBackend(const TimerService& clock, double rate = 48000, int blockFrames = 256,
                                 double skew = 1.0, int bufferFrames = 9600, int guardFrames = 240,
                                 Nanos deviceLatency = 0);

    SoundResult open() override;
    void start(Mixer* mixer) override;
    void close() override;
    bool isAlive() const override { return open_ && !lost_; }
    double sampleRate() const override { return rate_; }
    int blockFrames() const override { return blockFrames_; }
    Nanos monotonic() const override { return clock_.monotonic(); }
    // Takes in what was queued, at once, as a server does. Any thread.
    void wake() override;

    // Renders every block the server would have asked for by the clock's time.
    // Any thread.
    void pump();

    void setOpenFails(bool fails) { openFails_ = fails; }
    // From now on what was queued waits for the server's next request, as
    // with an output whose callback alone takes it in (SDL's).
    void setTakesInAtOnce(bool atOnce) { takesInAtOnce_ = atOnce; }
    // Every `every` ns the server holds its requests back for `stall` ns and
    // then asks for the held blocks at once, as a busy server does.
    void setBursts(Nanos every, Nanos stall)
    {
        burstEvery_ = every;
        burstStall_ = stall;
    }
    // From now on the server keeps the stream only `frames` ahead of the card,
    // as one that asks for less once a stretch was written again: it asks for
    // nothing until the card has caught up.
    void setBufferFrames(int frames)
    {
        std::lock_guard lock(lock_);
        bufferFrames_ = frames;
    }
    // From now on the server answers like one that takes the stream a
    // quantum at a time: its reports at its own requests put the card `late`
    // behind where it plays, and the output asks it at moments of its own,
    // every 200 ms, when it answers right (OutputTiming::sampled).
    void setReportsAtRequestsLate(Nanos late)
    {
        std::lock_guard lock(lock_);
        reportsLate_ = late;
        nextSample_ = clock_.monotonic();
    }
    // From now on every `every`-th of those answers is `late` off, as a busy
    // server's now and then are.
    void setStrayAnswers(int every, Nanos late)
    {
        std::lock_guard lock(lock_);
        strayEvery_ = every;
        strayLate_ = late;
    }
    // From now on the card plays every frame `by` later: it holds still that
    // long, as a graph that missed cycles (or, `by` < 0, skips that much
    // ahead). A step comes after the last one is over.
    void stepCard(Nanos by)
    {
        std::lock_guard lock(lock_);
        startTime_ += step_;
        stepAt_ = clock_.monotonic();
        step_ = by;
    }
    // Keeps no copy of the output (for long runs).
    void setRecording(bool recording) { recording_ = recording; }
    // The sound server goes away: no more blocks, the stream counts as lost.
    void loseStream() { lost_ = true; }

    // Everything written since the stream last started, interleaved stereo,
    // with what was written again in place of what it replaced.
    const std::vector<float>& output() const { return output_; }
    int opens() const { return opens_; }
    // When `frame` of this stream is heard, as the card stands now.
    Nanos heardAt(std::int64_t frame)
    {
        std::lock_guard lock(lock_);
        return reachedAt(static_cast<double>(frame)) + deviceLatency_;
    }
    // Frames written again over frames the card had already played: must
    // never happen.
    std::int64_t rewrittenAfterPlaying() const { return rewrittenAfterPlaying_; }

private:
    // The frame the card plays at monotonic time `mono`, and when it reaches
    // `frame`.
    double playedAt(Nanos mono) const;
    Nanos reachedAt(double frame) const;
    OutputTiming timingAt(Nanos mono) const;
    void takeIn(Nanos mono);

    // The server's lock: its requests and what is queued are taken in one
    // at a time.
    std::mutex lock_;
    const TimerService& clock_;
    const double rate_;
    const int blockFrames_;
    const double skew_;
    int bufferFrames_;
    const int guardFrames_;
    const Nanos deviceLatency_;
    Mixer* mixer_ = nullptr;
    bool open_ = false;
    bool lost_ = false;
    bool openFails_ = false;
    bool recording_ = true;
    std::atomic<bool> takesInAtOnce_{true};
    Nanos burstEvery_ = 0;
    Nanos burstStall_ = 0;
    Nanos reportsLate_ = 0;
    Nanos nextSample_ = 0;
    int strayEvery_ = 0;
    Nanos strayLate_ = 0;
    int answers_ = 0;
    std::vector<float> scratch_;
    int opens_ = 0;
    Nanos startTime_ = 0;
    // The card's last step, and when it came.
    Nanos stepAt_ = 0;
    Nanos step_ = 0;
    std::int64_t blocks_ = 0;
    std::int64_t rewrittenAfterPlaying_ = 0;
    std::vector<float> output_;
};

} // namespace platform
