#pragma once

// Where stamped sounds go in the output stream, and how sound time follows
// the sound card.
//
// Placement. Sound time is the time at which a sound is heard. A sound
// stamped (start, due) plays at
//     base(start) + round((due - start) x rate)
// where base(start) is the frame heard at sound time `start` in the current
// stream session. The ticks of one run share their start, so tick k lands on
// the run's first frame plus k periods in frames, rounded per tick from the
// exact product. Nothing observed after a session's first sound moves a
// placement.
//
// What is heard when comes from the output: at each observation it says how
// long until the next frame it writes is heard (its latency: what it holds,
// plus the server's and the device's delay), and how long until the earliest
// frame it could still write again is heard. From the first the Timeline
// knows which frame is heard when; the second gives the horizon, before which
// nothing can change any more.
//
// Leads. Events that make sound must reach the mixer before the output has
// written their frame: the Timeline tells the clock (TimeBase) how far ahead
// of sound time the output writes, and how soon a change made now can be
// heard, so that what is done now is stamped with that moment.
//
// Following the card. Until the session's first sound is placed, how far
// the write position runs ahead of the monotonic clock after each block the
// server asked for is watched; the most a one-second window saw (its lower
// envelope in time) is taken: late callbacks, bunched callbacks and stalls
// all fall below it. A line fitted through the last half minute of those
// maxima gives the card's drift, and sound time keeps the write position as
// far ahead of it as when the session began. From the first placement on,
// sound time follows where the server says the card plays, its reports
// smoothed over a few seconds (over less while the session is young: a new
// stream's first reports settle only after a second or more; a busy
// server's stray report counts as the median of the last few): the write
// position may then step (a server asks for less after a rewrite), which its
// envelope would read as a drift of thousands of ppm. When that account
// drifts steadily (a pipe or a headset that fills), sound time follows the
// drift at its rate, and as far ahead of the smoothing as the smoothing
// trails it; a line that fits the last 16 s poorly (a server whose clock
// steps) is no drift. Sound time (TimeBase) is slewed at most 0.25 % off
// the monotonic rate; only an error far beyond the reports' scatter (over
// 50 ms, as when a session's first placement after a pause on a pipe or a
// headset was a guess) is slewed faster, up to 5 %, until it is within
// 10 ms. Such an error that puts the sounds heard sooner than placed, found
// by the session's first agreeing reports while it is under a second old,
// is jumped away at once (sound time never runs back). Any other error that
// each of the last agreeing reports puts over 10 ms one way is slewed at the
// faster rate from then on: in a young session, a guess a little off; in a
// settled one, a card that stepped, when the reports before them stood that
// far the other way from them (a steady drift is left to the slow slew).
// The timer's deadlines, and with them the lamps, follow the card.
//
// A session begins with the stream's first block and again after a pause in
// the output (corked, or stalled by the server).

#include "timer/TimeBase.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

struct OutputTiming;

class Timeline {
public:
    // Largest slew of sound time against the monotonic clock.
    static constexpr double kMaxSlew = 0.0025;

    Timeline(double rate, Nanos leadMargin, TimeBase& timeBase);

    // At each take-in of commands, before anything is placed: `written`
    // frames have been written, and `timing` says when they are heard.
    void observe(std::int64_t written, const OutputTiming& timing);
    // After each block written at the server's request: the output has
    // written up to `end` at monotonic time `mono` (the last observation's).
    void wrote(std::int64_t end, Nanos mono);
    // The output pauses (what it held is dropped): the next block begins a
    // new session.
    void pause() { paused_ = true; }
    // The frame at which a sound stamped (start, due) plays.
    std::int64_t frameOf(Nanos start, Nanos due);
    // After the mixer has taken in what was queued, at the last
    // observation's `mono`: a jump of sound time decided since is made.
    void tookCommands(Nanos mono);
    // The earliest frame that may still change, as of the last observation.
    std::int64_t horizon() const { return horizon_; }

    double rate() const { return rate_; }
    int sessions() const { return sessions_; }

private:
    void beginSession(std::int64_t frame, Nanos mono);
    void steer(Nanos mono);
    // Takes in one report of where the heard frame stands (see heardSmooth_).
    // `fromServer`: the server's own report, not the output's guess.
    void keepHeard(Nanos heard, Nanos mono, bool fromServer);
    // How far sound time at `mono` stands behind where the card has got to,
    // by `phase` (the heard frame's move since the session's start).
    double phaseError(Nanos mono, double phase) const;
    // The rate that catches up a phase error in about a second, within the
    // fast slew.
    static double catchUpRate(double error);
    // Jumps a young session's sound time to its last few reports when they
    // agree and put its sounds far sooner than placed, or catches it up
    // fast when they all put it off one way by more than their scatter; and
    // catches a settled session up fast when its card steps.
    void followReports(Nanos mono);
    Nanos framesToNanos(std::int64_t frames) const;
    std::int64_t nanosToFrames(Nanos nanos) const;

    const double rate_;
    const Nanos leadMargin_;
    TimeBase& timeBase_;

    int sessions_ = 0;
    bool paused_ = false;
    Nanos lastWrite_ = 0; // when the server last asked for frames
    // The session: its first frame, when it was written, and sound time then.
    std::int64_t frame0_ = 0;
    Nanos mono0_ = 0;
    Nanos sound0_ = 0;
    // How far the write position ran ahead of the monotonic clock at its
    // most before the session's first sound was placed; kept from then on.
    Nanos aheadRef_ = 0;
    // The frame heard at monotonic time m is frame0 + (m - mono0 + heard) x
    // rate; kept from the session's first placement on.
    Nanos heard_ = 0;
    bool placed_ = false;
    // Slewing a phase error far beyond the reports' scatter away fast.
    bool catchingUp_ = false;
    // A jump of sound time to be made once what is queued is placed, and
    // the rate of sound time from then on.
    Nanos jumpAhead_ = 0;
    double jumpRate_ = 1.0;
    bool wroteInSession_ = false;
    // How far behind the write position, right after a write, the heard
    // frame is: the server's latency, smoothed over all sessions; -1 before
    // the first report.
    double lag_ = -1;
    Nanos lagTime_ = 0;
    Nanos lagAheadRef_ = 0;
    std::int64_t lagCount_ = 0;
    // Where the server says the heard frame stands in this session
    // (framesToNanos(written - frame0) - (mono - mono0) - latency), smoothed:
    // from its sampled reports once the session has one.
    double heardSmooth_ = 0;
    bool sampledInSession_ = false;
    std::int64_t heardCount_ = 0;
    Nanos heardTime_ = 0;
    // The last few of those reports, the oldest overwritten first: a stray
    // one is smoothed as their median.
    std::array<Nanos, 5> recentHeard_{};
    // How many of the last reports in a row came from the server, since when.
    int trustedInRow_ = 0;
    Nanos trustedSince_ = 0;
    // The most latency of this window of a second and of the one before.
    Nanos leadWindowStart_ = 0;
    Nanos latencyNow_ = 0;
    Nanos latencyBefore_ = 0;
    Nanos changeLatencyNow_ = 0;
    Nanos changeLatencyBefore_ = 0;
    std::int64_t horizon_ = 0;

    Nanos windowStart_ = 0;
    Nanos windowMax_ = 0;
    bool windowEmpty_ = true;
    struct Sample {
        Nanos mono;
        double value;
    };
    // The least-squares line through the first `count` of `samples`: its
    // value at `at`, its slope, and how far the samples stand from it (root
    // mean square); false when they span no time.
    struct Line {
        double value = 0;
        double slope = 0;
        double residual = 0;
    };
    static bool fitLine(const Sample* samples, std::size_t count, Nanos at, Line& line);
    // Appends to a window of samples, the oldest dropped when it is full.
    template <std::size_t N>
    static void append(std::array<Sample, N>& samples, std::size_t& count, Sample sample);

    std::array<Sample, 32> envelope_{}; // one maximum a window, oldest first
    std::size_t envelopeCount_ = 0;
    double drift_ = 0; // card seconds per monotonic second, minus one
    // The smoothed reports of where the card plays at each steering of this
    // session, oldest first, and how far the smoothing lags behind a steady
    // drift of them.
    std::array<Sample, 16> heardTrack_{};
    std::size_t heardTrackCount_ = 0;
    double smoothingLag_ = 0;
};

} // namespace platform
