#pragma once

// Reading WAVE files: a RIFF form "WAVE" with a "fmt " chunk and a "data"
// chunk, found in that order, with any other chunks (LIST, fact, cue, ...)
// before or between them skipped.

#include "sound/PcmFormat.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class WaveReadStatus {
    Ok,
    CannotOpen, // missing, unreadable, or not a regular file (a FIFO is never waited for)
    BadFormat,  // not RIFF "WAVE", no "fmt " or "data" chunk, "fmt " too short,
                // data shorter than one block, a header the end of the file cuts
    Empty,      // a "fmt " or "data" chunk that declares no bytes
    NoMemory,   // larger than a tick sound can be
};

struct WaveData {
    PcmFormat format;
    // The samples of the "data" chunk, as far as the file holds them.
    std::vector<std::uint8_t> samples;
};

// The largest WAVE file accepted: minutes of audio, far beyond any tick.
constexpr std::size_t kMaxWaveFileBytes = 64 * 1024 * 1024;

WaveReadStatus parseWave(std::span<const std::uint8_t> file, WaveData& out);
WaveReadStatus readWaveFile(const std::string& path, WaveData& out);

} // namespace platform
