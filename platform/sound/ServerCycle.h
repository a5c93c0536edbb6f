#pragma once

// The cycle of a server that takes a stream's data a whole quantum at a time
// (PipeWire), told from its reports of where it reads.
//
// The quantum: every move of the read position is a whole number of quanta,
// so the greatest common divisor of the last moves is the quantum. Only the
// last moves count: the graph's quantum grows again when a client that asked
// for a small one leaves, and an old small move would hide it. PulseAudio's
// read positions move by any amount and show none; so do a stream's first
// few moves, whose divisor is any of them (one move of 4808 frames is no
// quantum).
//
// When it takes the next quantum: a report made at moment t shows the read
// position R the last take left, so t - R / rate is the same for every report
// (the moment of a take, less where it left the read position) plus how far
// into its cycle the server was when it made the report. Over reports made
// at all moments of the cycle, the least of these is that moment of a take,
// and they spread over nearly one cycle: what they leave of it is how much
// earlier the take may be than the least shows. Reports that spread over
// more than a cycle (the server began its cycle anew, or the quantum
// changed) show no moment until the old ones have gone.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>

namespace platform {

class ServerCycle {
public:
    using Nanos = std::int64_t;

    explicit ServerCycle(double rate)
        : rate_(rate)
    {
    }

    // A read position the server reported, in frames, and the monotonic time
    // at which it made the report (0 when unknown).
    void observe(std::uint64_t readFrame, Nanos reportedAt)
    {
        if (readFrame > last_ && last_ > 0)
            moves_[next_++ % kMoves] = readFrame - last_;
        last_ = readFrame;
        if (frames() != phaseQuantum_) {
            phaseQuantum_ = frames();
            forgetWhen();
        }
        if (reportedAt == 0 || reportedAt == lastReportedAt_ || phaseQuantum_ == 0)
            return;
        lastReportedAt_ = reportedAt;
        lastRead_ = readFrame;
        offsets_[nextOffset_++ % kOffsets] = reportedAt - framesToNanos(readFrame);
    }

    // The quantum in frames, or 0 when the moves show none.
    std::uint64_t frames() const
    {
        if (next_ < kFewestMoves)
            return 0;
        std::uint64_t step = 0;
        for (std::uint64_t move : moves_)
            step = std::gcd(step, move);
        return step >= kSmallest && step <= kLargest ? step : 0;
    }

    struct Take {
        Nanos at = 0;    // the monotonic moment of a take, the latest it may be
        Nanos doubt = 0; // how much earlier it may be
    };
    // When the server takes a quantum, repeating every frames() / rate.
    std::optional<Take> when() const
    {
        const std::size_t count = std::min(nextOffset_, kOffsets);
        if (phaseQuantum_ == 0 || count < kFewestOffsets)
            return std::nullopt;
        const auto [least, most] = std::minmax_element(offsets_.begin(), offsets_.begin() + count);
        const Nanos cycle = framesToNanos(phaseQuantum_);
        if (*most - *least >= cycle)
            return std::nullopt;
        return Take{.at = *least + framesToNanos(lastRead_), .doubt = cycle - (*most - *least)};
    }

    // The stream paused: its read position stood still while the server's
    // clock ran on, and what it reports from now on belongs to a new cycle.
    void forgetWhen()
    {
        nextOffset_ = 0;
        lastReportedAt_ = 0;
    }

private:
    Nanos framesToNanos(std::uint64_t frames) const
    {
        return static_cast<Nanos>(static_cast<double>(frames) * 1e9 / rate_);
    }

    // The quanta a server may use.
    static constexpr std::uint64_t kSmallest = 128;
    static constexpr std::uint64_t kLargest = 8192;
    // A few seconds of reports.
    static constexpr std::size_t kMoves = 32;
    // Fewer moves than this may share a large divisor by chance.
    static constexpr std::size_t kFewestMoves = 4;
    // Some three seconds of reports at the output's pace: the card's clock
    // may drift against the system's by a few microseconds in that time.
    static constexpr std::size_t kOffsets = 16;
    // Fewer reports than this leave most of the cycle in doubt.
    static constexpr std::size_t kFewestOffsets = 6;

    double rate_;
    std::array<std::uint64_t, kMoves> moves_{};
    std::size_t next_ = 0; // moves seen
    std::uint64_t last_ = 0;
    std::uint64_t phaseQuantum_ = 0; // the quantum the offsets were taken with
    std::array<Nanos, kOffsets> offsets_{};
    std::size_t nextOffset_ = 0; // offsets seen since the last forgetWhen()
    Nanos lastReportedAt_ = 0;
    std::uint64_t lastRead_ = 0;
};

} // namespace platform
