/*
 * Each conversion runs in one call from start to end: the format is checked, the size of the
 * result is worked out and held against the budget, the samples are repacked where SDL cannot take
 * them as they are, and a temporary SDL audio stream resamples them to stereo float. The size
 * estimate and the conversion both go through the same format check first, and their divisions by
 * the block size, the rate and the channel count rely on it. No state is kept between calls.
 */
#include "sound/SampleConversion.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace platform {

namespace {

// The lower bound also keeps the padding in convertToStereoFloat from vanishing: 1000 / 20 still
// gives 50 frames of silence.
constexpr std::uint32_t kMinRate = 1000;
constexpr std::uint32_t kMaxRate = 768000;

// The SDL format the samples are handed over in, after any widening.
SDL_AudioFormat SdlFormat(const PcmFormat& format)
{
    if (format.formatTag == PcmFormat::kTagFloat)
        return AUDIO_F32LSB;
    // Only integer PCM gets here; 64-bit float has already returned as 32-bit float, the size it
    // is narrowed to.
    switch (format.bitsPerSample) {
    case 8:
        return AUDIO_U8;
    case 16:
        return AUDIO_S16LSB;
    default: // 24 and 32
        return AUDIO_S32LSB;
    }
}

bool ChannelsOk(unsigned channels)
{
    return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 8;
}

} // namespace

bool isPlayableFormat(const PcmFormat& format)
{
    const bool pcm = format.formatTag == PcmFormat::kTagPcm
                     && (format.bitsPerSample == 8 || format.bitsPerSample == 16 || format.bitsPerSample == 24
                         || format.bitsPerSample == 32);
    const bool floating = format.formatTag == PcmFormat::kTagFloat
                          && (format.bitsPerSample == 32 || format.bitsPerSample == 64);
    // The block size must match exactly, so 24-bit stereo needs 2 * 24 / 8 = 6 bytes. As zero
    // channels are refused, a block size that passes is never zero and can be divided by.
    return (pcm || floating) && ChannelsOk(format.channels) && format.samplesPerSec >= kMinRate
           && format.samplesPerSec <= kMaxRate && format.blockAlign == format.channels * format.bitsPerSample / 8;
}

std::uint64_t convertedBytes(const PcmFormat& format, std::uint64_t sampleBytes, int outputRate)
{
    if (!isPlayableFormat(format) || outputRate <= 0)
        return 0;
    // An incomplete frame at the end is not counted: 10 bytes of 16-bit stereo are 2 frames.
    const std::uint64_t frames = sampleBytes / format.blockAlign;
    // Rounded up, in 64 bits: 2^32 frames times a rate still fits.
    const std::uint64_t outFrames = (frames * static_cast<std::uint64_t>(outputRate) + format.samplesPerSec - 1)
                                    / format.samplesPerSec;
    // Two floats make 8 bytes a frame: 100 frames at 44100 Hz become 109 at 48000 Hz, or 872
    // bytes.
    return outFrames * 2 * sizeof(float);
}

SoundResult convertToStereoFloat(const PcmFormat& format, std::span<const std::uint8_t> samples, int outputRate,
                                 std::vector<float>& out)
{
    if (!isPlayableFormat(format))
        return SoundResult::BadFormat;
    // Checked before any of it is converted: SDL counts bytes in an int.
    if (convertedBytes(format, samples.size(), outputRate) > kMaxConvertedBytes)
        return SoundResult::NoMemory;
    try {
        // Counts single channel values, not frames; the channels are divided out further down.
        const std::size_t values = samples.size() / (format.bitsPerSample / 8);
        std::vector<std::uint8_t> widened;
        // Views either the caller's bytes or `widened`, so `widened` must stay alive and unresized
        // until the stream has been fed.
        std::span<const std::uint8_t> input = samples;
        if (format.formatTag == PcmFormat::kTagFloat && format.bitsPerSample == 32) {
            // A sample that is not a number would spread through the resampler
            // and play as a full-scale burst: it is silence.
            widened.assign(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(values * 4));
            for (std::size_t i = 0; i < values; ++i) {
                float value;
                std::memcpy(&value, &widened[4 * i], 4);
                if (!std::isfinite(value)) {
                    value = 0.0f;
                    std::memcpy(&widened[4 * i], &value, 4);
                }
            }
            input = widened;
        } else if (format.bitsPerSample == 24) {
            widened.resize(values * 4);
            for (std::size_t i = 0; i < values; ++i) {
                // The three little-endian bytes go to the top of the 32-bit value, which keeps
                // sign and scale: 56 34 12 becomes 00 56 34 12, or 0x123456 becomes 0x12345600.
                widened[4 * i] = 0;
                std::memcpy(&widened[4 * i + 1], &samples[3 * i], 3);
            }
            input = widened;
        } else if (format.bitsPerSample == 64) {
            // Only doubles are 64 bits wide here, so each 8-byte value shrinks to 4 bytes.
            widened.resize(values * 4);
            for (std::size_t i = 0; i < values; ++i) {
                double value;
                std::memcpy(&value, &samples[8 * i], 8);
                // Out of float's range or not a number: silence, as above.
                const float narrowed = std::isfinite(value) && std::abs(value) <= 1e30 ? static_cast<float>(value) : 0.0f;
                std::memcpy(&widened[4 * i], &narrowed, 4);
            }
            input = widened;
        }

        SDL_AudioStream* stream = SDL_NewAudioStream(SdlFormat(format), static_cast<Uint8>(format.channels),
                                                     static_cast<int>(format.samplesPerSec), AUDIO_F32SYS, 2,
                                                     outputRate);
        if (stream == nullptr)
            return SoundResult::BadFormat;
        // The resampler holds back the last few hundred frames even when
        // flushed: feed silence after the samples and cut the result to the
        // samples' own length.
        const std::size_t frames = values / format.channels;
        // Rounds to the nearest frame where convertedBytes rounds up, so the budget check never
        // counts too few: one frame from 44100 to 48000 Hz is 1 here and 2 there.
        const std::size_t expected = static_cast<std::size_t>(
            std::llround(static_cast<double>(frames) * outputRate / format.samplesPerSec));
        const SDL_AudioFormat sdlFormat = SdlFormat(format);
        // A twentieth of a second at the input rate, in the format after widening: 16-bit stereo
        // at 44100 Hz takes 2205 * 2 * 2 = 8820 bytes. Unsigned 8-bit audio has its midpoint at
        // 0x80, so zeros would not be silent there.
        const std::vector<std::uint8_t> silence(format.samplesPerSec / 20 * format.channels
                                                    * SDL_AUDIO_BITSIZE(sdlFormat) / 8,
                                                sdlFormat == AUDIO_U8 ? 0x80 : 0x00);
        // The order matters: the padding has to follow the samples, and the flush comes last to
        // release what the stream still holds.
        const bool ok = SDL_AudioStreamPut(stream, input.data(), static_cast<int>(input.size())) == 0
                        && SDL_AudioStreamPut(stream, silence.data(), static_cast<int>(silence.size())) == 0
                        && SDL_AudioStreamFlush(stream) == 0;
        const int available = ok ? SDL_AudioStreamAvailable(stream) : 0;
        out.assign(static_cast<std::size_t>(available) / sizeof(float), 0.0f);
        const int got = available > 0 ? SDL_AudioStreamGet(stream, out.data(), available) : 0;
        SDL_FreeAudioStream(stream);
        if (!ok || got < 0)
            return SoundResult::NoMemory;
        // Bytes become stereo frames, are capped at the expected length, and become floats again:
        // 441 frames at 44100 Hz leave at most 480 frames, or 960 floats, at 48000 Hz. Empty input
        // gives an empty result and Ok.
        out.resize(std::min(static_cast<std::size_t>(got) / sizeof(float) / 2, expected) * 2);
        return SoundResult::Ok;
    } catch (const std::bad_alloc&) {
        return SoundResult::NoMemory;
    }
}

} // namespace platform
