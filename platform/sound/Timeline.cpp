#include "sound/Timeline.h"

#include "sound/Mixer.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr Nanos kWindow = 1'000'000'000;
// A pause this long between the server's requests is a new session: longer
// than anything it holds, so it stalled, and the stream starts over. (A
// shorter gap, as when the server reconfigures for another client, is
// bridged by what it holds, and moves nothing.)
constexpr Nanos kPause = 1'000'000'000;
// Windows needed before the drift is fitted anew.
constexpr std::size_t kFitWindows = 4;
// Steerings of a placed session whose smoothed reports are followed as a
// drift when a line fits them this closely: as a pipe or a headset that
// fills, not a server whose clock steps.
constexpr std::size_t kTrendWindows = 8;
constexpr double kTrendResidual = 2'000'000;
// Time over which the server's reports of its latency are averaged.
constexpr double kLagSmoothing = 2e9;
// Time over which the server's reports of where the card plays are averaged
// within a session, once it is a few seconds old.
constexpr double kHeardSmoothing = 4e9;
// A report of where the card plays this far from the median of the last few
// is a stray: more than the default quantum of PipeWire's graph (21.3 ms),
// across which its good reports spread.
constexpr Nanos kStrayReport = 25'000'000;
// From this age on a session's own reports place its first sound; before,
// the lag learnt in earlier sessions does.
constexpr Nanos kSettled = 1'000'000'000;
// How long a command stamped now may take to reach the mixer: the thread
// that stamps it hands it to the output itself, but on a busy machine it can
// be held up between the two. Less cut the attack of first beats (see the
// rewrite guard of the PulseAudio output).
constexpr Nanos kCommandSlack = 5'000'000;
// Time over which a phase error is slewed away (at most kMaxSlew allows).
constexpr double kSettleSeconds = 4.0;
// A phase error this large is no report's scatter but a session placed on a
// guess that the server's reports then contradict: an output that could not
// say, right after a pause, whether its sink (a pipe, a headset) still held
// what it had or had played it out. At kMaxSlew 250 ms take 100 s; it is
// slewed away at up to kCatchUpSlew, over about a second, down to
// kCaughtUp.
constexpr Nanos kFarOff = 50'000'000;
constexpr Nanos kCaughtUp = 10'000'000;
constexpr double kCatchUpSlew = 0.05;
constexpr double kCatchUpSeconds = 1.0;
// Reports from the server, within kStrayReport of each other and over at
// least kAgreeingSpan, that let a young session's sound time jump to them:
// more when more are in, up to the last few.
constexpr std::size_t kAgreeingReports = 3;
constexpr Nanos kAgreeingSpan = 50'000'000;

} // namespace

Timeline::Timeline(double rate, Nanos leadMargin, TimeBase& timeBase)
    : rate_(rate)
    , leadMargin_(leadMargin)
    , timeBase_(timeBase)
{
}

Nanos Timeline::framesToNanos(std::int64_t frames) const
{
    return static_cast<Nanos>(std::llround(static_cast<double>(frames) * 1e9 / rate_));
}

std::int64_t Timeline::nanosToFrames(Nanos nanos) const
{
    return std::llround(static_cast<double>(nanos) * rate_ / 1e9);
}

void Timeline::beginSession(std::int64_t frame, Nanos mono)
{
    ++sessions_;
    paused_ = false;
    frame0_ = frame;
    mono0_ = mono;
    sound0_ = timeBase_.toSound(mono);
    aheadRef_ = 0;
    placed_ = false;
    catchingUp_ = false;
    jumpAhead_ = 0;
    wroteInSession_ = false;
    heardCount_ = 0;
    trustedInRow_ = 0;
    heardSmooth_ = 0;
    sampledInSession_ = false;
    heardTime_ = mono;
    lastWrite_ = mono;
    lagTime_ = mono;
    leadWindowStart_ = mono;
    latencyBefore_ = latencyNow_ = changeLatencyBefore_ = changeLatencyNow_ = 0;
    horizon_ = frame;
    windowStart_ = mono;
    windowEmpty_ = true;
    envelopeCount_ = 0;
    heardTrackCount_ = 0;
}

void Timeline::observe(std::int64_t written, const OutputTiming& timing)
{
    const Nanos mono = timing.mono;
    if (timing.sampled) {
        // A sampled report says only where the card plays; the session, the
        // leads and the horizon go by the server's requests. One that comes
        // while the server asks for nothing belongs to no session.
        if (sessions_ == 0 || paused_ || mono - lastWrite_ > kPause)
            return;
        if (!sampledInSession_) {
            sampledInSession_ = true;
            heardCount_ = 0;
            trustedInRow_ = 0;
        }
        keepHeard(framesToNanos(written - frame0_) - (mono - mono0_) - timing.latency, mono, true);
        return;
    }
    if (sessions_ == 0 || paused_ || mono - lastWrite_ > kPause)
        beginSession(written, mono);

    // Where the heard frame stands against the write position: the server's
    // latency, smoothed (some servers report it a quantum or two off either
    // way) as the lag of the heard frame behind the write position right
    // after a write, which does not change between sessions.
    const Nanos heardNow = framesToNanos(written - frame0_) - (mono - mono0_) - timing.latency;
    if (wroteInSession_) {
        // A plain mean at first (and again once the write position's
        // reference has moved), then a moving average.
        if (aheadRef_ != lagAheadRef_) {
            lagAheadRef_ = aheadRef_;
            lagCount_ = 0;
        }
        const double lag = static_cast<double>(aheadRef_ - heardNow);
        const double weight = std::max(1.0 / static_cast<double>(++lagCount_),
                                       std::min(1.0, static_cast<double>(mono - lagTime_) / kLagSmoothing));
        lag_ = lag_ < 0 ? lag : lag_ + (lag - lag_) * weight;
        lagTime_ = mono;
    }
    // Once the output samples the server's reports at moments of its own,
    // only those say where the card plays (see OutputTiming::sampled).
    if (!sampledInSession_)
        keepHeard(heardNow, mono, !timing.guessed);
    if (!placed_)
        heard_ = mono - mono0_ >= kSettled ? static_cast<Nanos>(heardSmooth_)
                 : lag_ >= 0 && wroteInSession_ ? aheadRef_ - static_cast<Nanos>(lag_) : heardNow;
    // The leads are the most seen lately (the server's first reports after
    // a stream starts can be far off): a stamp made with them is not
    // overtaken by a horizon that moved meanwhile.
    if (mono - leadWindowStart_ >= kWindow) {
        leadWindowStart_ = mono;
        latencyBefore_ = latencyNow_;
        changeLatencyBefore_ = changeLatencyNow_;
        latencyNow_ = changeLatencyNow_ = 0;
    }
    latencyNow_ = std::max(latencyNow_, timing.latency);
    changeLatencyNow_ = std::max(changeLatencyNow_, timing.changeLatency);
    timeBase_.setLeads(std::max(latencyBefore_, latencyNow_) + leadMargin_,
                       std::max(changeLatencyBefore_, changeLatencyNow_) + kCommandSlack);
    const std::int64_t earliest =
        frame0_ + nanosToFrames(timeBase_.toSound(mono) + timing.changeLatency - sound0_ + heard_);
    horizon_ = std::clamp(earliest, horizon_, written);
}

void Timeline::wrote(std::int64_t end, Nanos mono)
{
    wroteInSession_ = true;
    lastWrite_ = mono;
    const Nanos ahead = framesToNanos(end - frame0_) - (mono - mono0_);
    if (!placed_)
        aheadRef_ = std::max(aheadRef_, ahead);
    windowMax_ = windowEmpty_ ? ahead : std::max(windowMax_, ahead);
    windowEmpty_ = false;
    if (mono - windowStart_ < kWindow)
        return;

    append(envelope_, envelopeCount_, {mono, static_cast<double>(windowMax_)});
    windowStart_ = mono;
    windowEmpty_ = true;
    steer(mono);
}

template <std::size_t N>
void Timeline::append(std::array<Sample, N>& samples, std::size_t& count, Sample sample)
{
    if (count == N) {
        std::move(samples.begin() + 1, samples.end(), samples.begin());
        --count;
    }
    samples[count++] = sample;
}

bool Timeline::fitLine(const Sample* samples, std::size_t count, Nanos at, Line& line)
{
    double meanT = 0, meanV = 0;
    for (std::size_t i = 0; i < count; ++i) {
        meanT += static_cast<double>(samples[i].mono - at);
        meanV += samples[i].value;
    }
    meanT /= static_cast<double>(count);
    meanV /= static_cast<double>(count);
    double covariance = 0, variance = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(samples[i].mono - at) - meanT;
        covariance += t * (samples[i].value - meanV);
        variance += t * t;
    }
    if (variance <= 0)
        return false;
    line.slope = covariance / variance;
    line.value = meanV - line.slope * meanT;
    double squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double off = samples[i].value - (line.value + line.slope * static_cast<double>(samples[i].mono - at));
        squares += off * off;
    }
    line.residual = std::sqrt(squares / static_cast<double>(count));
    return true;
}

void Timeline::steer(Nanos mono)
{
    // Where the envelope stands now, and how fast it moves.
    double ahead = envelope_[envelopeCount_ - 1].value;
    Line line;
    if (envelopeCount_ >= kFitWindows && fitLine(envelope_.data(), envelopeCount_, mono, line)) {
        drift_ = line.slope;
        ahead = line.value;
    }
    // Once placed, how fast the server's smoothed account drifts, when it
    // drifts steadily (a sink that fills): sound time follows it at that
    // rate, and where it stands is taken as far beyond the smoothing as the
    // smoothing lags. Otherwise it would trail the drift by seconds' worth.
    double trend = 0;
    if (placed_) {
        append(heardTrack_, heardTrackCount_, {mono, heardSmooth_});
        if (heardTrackCount_ >= kTrendWindows && fitLine(heardTrack_.data(), heardTrackCount_, mono, line)
            && line.residual < kTrendResidual)
            trend = std::clamp(line.slope, -kMaxSlew, kMaxSlew);
    }
    // Sound time should stand where the card has got to since the session
    // began: the heard frame as the placement assumed it, by the server's
    // own (smoothed) account once the session's first sound is placed, and
    // before that with the render keeping its first headroom.
    const double error = phaseError(mono, placed_ ? heardSmooth_ + trend * smoothingLag_ - static_cast<double>(heard_)
                                                  : ahead - static_cast<double>(aheadRef_));
    if (placed_ && std::abs(error) > static_cast<double>(kFarOff))
        catchingUp_ = true;
    else if (std::abs(error) < static_cast<double>(kCaughtUp))
        catchingUp_ = false;
    const double settle = catchingUp_ ? kCatchUpSeconds : kSettleSeconds;
    const double slew = catchingUp_ ? kCatchUpSlew : kMaxSlew;
    const double rate = 1.0 + (placed_ ? trend : drift_) + error / (settle * 1e9);
    timeBase_.steer(mono, std::clamp(rate, 1.0 - slew, 1.0 + slew));
}

double Timeline::phaseError(Nanos mono, double phase) const
{
    const double target = static_cast<double>(sound0_ + (mono - mono0_)) + phase;
    return target - static_cast<double>(timeBase_.toSound(mono));
}

double Timeline::catchUpRate(double error)
{
    return 1.0 + std::clamp(error / (kCatchUpSeconds * 1e9), -kCatchUpSlew, kCatchUpSlew);
}

void Timeline::followReports(Nanos mono)
{
    // A session placed on a guess (an output that could not tell, right
    // after a pause, whether its sink, a pipe or a headset, still held what
    // it had or had played it out) that its own first reports contradict:
    // its sounds are heard some hundreds of ms sooner than it assumed. Slewed
    // away, its lamps would light that much late for seconds; while it is
    // young, little of it has been heard, and sound time jumps to the
    // reports at once. Only forward: sound time never runs back.
    //
    // Any other error that every one of the agreeing reports puts beyond
    // their scatter, one way, is caught up fast: in a young session, a guess
    // a little off; in a settled one, a step of the card (a busy PipeWire's
    // graph that missed a cycle or two: every sound heard 20 or 40 ms later
    // from then on), which the smoothing and the slew would follow only over
    // many seconds. A steady drift is no step, and is left to the slew.
    //
    // The last few reports must come from the server, one after the other
    // over some time (a burst of answers at one moment says it once), and
    // agree: right after an uncork the output can only guess. A young
    // session takes all of the last few; a settled one the last three, which
    // must all stand beyond the scatter, one way, from the two before them:
    // a step is followed from its third report on, as the smoothing follows
    // it.
    const bool young = mono - mono0_ < kSettled;
    const std::size_t size = recentHeard_.size();
    const auto trusted = std::min<std::size_t>(static_cast<std::size_t>(trustedInRow_), size);
    const std::size_t count = young ? trusted : kAgreeingReports;
    if (trusted < (young ? kAgreeingReports : size) || mono - trustedSince_ < kAgreeingSpan || jumpAhead_ != 0)
        return;
    decltype(recentHeard_) reports{};
    for (std::size_t back = 0; back < trusted; ++back)
        reports[back] = recentHeard_[static_cast<std::size_t>(heardCount_ - 1 - static_cast<std::int64_t>(back)) % size];
    const auto end = reports.begin() + static_cast<std::ptrdiff_t>(count);
    const auto [lowest, highest] = std::minmax_element(reports.begin(), end);
    if (*highest - *lowest > kStrayReport)
        return;
    if (!young) {
        const auto [lowestBefore, highestBefore] = std::minmax_element(end, reports.end());
        if (*lowest - *highestBefore <= kCaughtUp && *lowestBefore - *highest <= kCaughtUp)
            return;
    }
    const double least = phaseError(mono, static_cast<double>(*lowest - heard_));
    const double most = phaseError(mono, static_cast<double>(*highest - heard_));
    const auto middle = reports.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(reports.begin(), middle, end);
    const double heard = static_cast<double>(*middle);
    const double error = phaseError(mono, heard - static_cast<double>(heard_));
    if (!young || error <= static_cast<double>(kFarOff)) {
        // No jump: settled, too little, or the other way (heard later than
        // placed). It is caught up from now on rather than from the next
        // steering.
        const double caughtUp = static_cast<double>(kCaughtUp);
        if (!catchingUp_ && (least > caughtUp || most < -caughtUp)) {
            heardSmooth_ = heard;
            catchingUp_ = true;
            timeBase_.steer(mono, catchUpRate(error));
        }
        return;
    }
    // A sound is handed over the output's latency (plus a margin for the
    // wait until the mixer takes it in) before it is due, and is late once
    // the horizon, the change latency ahead of sound time, has passed it. A
    // jump no longer than the latency less the change latency leaves what
    // the timer fires in the stretch it skips in time; the rest, if any, is
    // slewed. What is queued already is placed before the jump (see
    // tookCommands).
    const double room = static_cast<double>(timeBase_.writeLead() - leadMargin_ - timeBase_.changeLead());
    const double jump = std::min(error, room);
    if (jump <= 0)
        return;
    // The smoothing's history is the guess's; the reports are where the
    // card plays.
    heardSmooth_ = heard;
    jumpAhead_ = static_cast<Nanos>(std::llround(jump));
    catchingUp_ = jump < error;
    // The rest is caught up from the jump on, not from the next steering.
    jumpRate_ = catchingUp_ ? catchUpRate(error - jump) : timeBase_.rate();
}

void Timeline::tookCommands(Nanos mono)
{
    if (jumpAhead_ == 0)
        return;
    timeBase_.jump(mono, jumpAhead_, jumpRate_);
    jumpAhead_ = 0;
}

void Timeline::keepHeard(Nanos heard, Nanos mono, bool fromServer)
{
    // Where the card stands against the placement, which steering holds,
    // smoothed within the session. A new stream's reports move for a second
    // or more, so the average spans half the session's age at most. A
    // report made before the last one counts for nothing.
    //
    // On a busy machine a server's report is now and then far off (PipeWire
    // beside CPU-bound processes: its reports spread over 35-80 ms in ten
    // minutes), and with about one report a second a stray one would pull
    // the lamps a quarter of the way with it. A report farther than
    // kStrayReport from the median of the last five counts as that median:
    // a lone stray is passed over, and a real move is followed from its
    // third report on. The others are averaged as they are, as their mean is
    // the closer estimate.
    const std::size_t size = recentHeard_.size();
    recentHeard_[static_cast<std::size_t>(heardCount_) % size] = heard;
    const std::size_t count = std::min(static_cast<std::size_t>(heardCount_) + 1, size);
    auto sorted = recentHeard_;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(sorted.begin(), middle, sorted.begin() + static_cast<std::ptrdiff_t>(count));
    const Nanos kept = std::abs(heard - *middle) > kStrayReport ? *middle : heard;

    const double span = std::clamp(static_cast<double>(mono - mono0_) / 2, 1e8, kHeardSmoothing);
    const double gap = static_cast<double>(mono - heardTime_);
    const double weight = ++heardCount_ == 1 ? 1.0 : std::clamp(gap / span, 0.0, 1.0);
    // Behind reports that drift steadily, `gap` apart, the average trails
    // by the drift over span - gap.
    smoothingLag_ = std::max(0.0, span - gap);
    heardSmooth_ += (static_cast<double>(kept) - heardSmooth_) * weight;
    heardTime_ = mono;
    if (!fromServer)
        trustedInRow_ = 0;
    else if (trustedInRow_++ == 0)
        trustedSince_ = mono;
    if (placed_)
        followReports(mono);
}

std::int64_t Timeline::frameOf(Nanos start, Nanos due)
{
    placed_ = true;
    const std::int64_t base = frame0_ + nanosToFrames(start - sound0_ + heard_);
    return base + nanosToFrames(due - start);
}

} // namespace platform
