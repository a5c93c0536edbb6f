#pragma once

// The quantum of a server that takes a stream's data a whole quantum at a
// time (PipeWire), told from its reports of where it reads: every move of
// the read position is a whole number of quanta, so the greatest common
// divisor of the last moves is the quantum. Only the last moves count: the
// graph's quantum grows again when a client that asked for a small one
// leaves, and an old small move would hide it. PulseAudio's read positions
// move by any amount and show none; so do a stream's first few moves, whose
// divisor is any of them (one move of 4808 frames is no quantum).

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>

namespace platform {

class ServerQuantum {
public:
    // A read position the server reported, in frames.
    void observe(std::uint64_t readFrame)
    {
        if (readFrame > last_ && last_ > 0)
            moves_[next_++ % kMoves] = readFrame - last_;
        last_ = readFrame;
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

private:
    // The quanta a server may use.
    static constexpr std::uint64_t kSmallest = 128;
    static constexpr std::uint64_t kLargest = 8192;
    // A few seconds of reports.
    static constexpr std::size_t kMoves = 32;
    // Fewer moves than this may share a large divisor by chance.
    static constexpr std::size_t kFewestMoves = 4;
    std::array<std::uint64_t, kMoves> moves_{};
    std::size_t next_ = 0; // moves seen
    std::uint64_t last_ = 0;
};

} // namespace platform
