#pragma once

// Turning a WAVE file's samples into the mixer's format (float stereo at the
// output's rate), once, when a voice is prepared. SDL2 converts and
// resamples; 24-bit and 64-bit samples, which it does not read, are widened
// or narrowed first.

#include "sound/PcmFormat.h"
#include "sound/SoundResult.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// Integer PCM of 8, 16, 24 or 32 bits or float of 32 or 64 bits, 1, 2, 4, 6
// or 8 channels, a rate SDL2 can convert from and a block size that fits.
bool isPlayableFormat(const PcmFormat& format);

// The most converted audio a voice may take: 16 MiB of float stereo, about
// 44 seconds at 48 kHz, far beyond any tick, and converted in about a
// quarter of a second (the manual states it).
constexpr std::uint64_t kMaxConvertedBytes = 16 * 1024 * 1024;
// The output rate a file is held against the budget at before any output is
// open (the desktop output's own rate).
constexpr int kBudgetRate = 48000;

// Bytes the conversion of `sampleBytes` of `format` to float stereo at
// `outputRate` makes, computed in 64 bits (0 for a format that is not
// playable).
std::uint64_t convertedBytes(const PcmFormat& format, std::uint64_t sampleBytes, int outputRate);

// Ok; NoMemory when the result would pass kMaxConvertedBytes or memory runs
// out; BadFormat for a format that is not playable. Samples that are not
// finite numbers become silence.
SoundResult convertToStereoFloat(const PcmFormat& format, std::span<const std::uint8_t> samples, int outputRate,
                                 std::vector<float>& out);

} // namespace platform
