#pragma once

// Turning a WAVE file's samples into the mixer's format (float stereo at the
// output's rate), once, when a voice is prepared. SDL2 converts and
// resamples; 24-bit and 64-bit samples, which it does not read, are widened
// or narrowed first.

#include "PcmFormat.h"
#include "SoundResult.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// Integer PCM of 8, 16, 24 or 32 bits or float of 32 or 64 bits, 1, 2, 4, 6
// or 8 channels, a rate SDL2 can convert from and a block size that fits.
bool isPlayableFormat(const PcmFormat& format);

// Ok, NoMemory, or BadFormat for a format that is not playable.
SoundResult convertToStereoFloat(const PcmFormat& format, std::span<const std::uint8_t> samples, int outputRate,
                                 std::vector<float>& out);

} // namespace platform
