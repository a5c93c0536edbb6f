// libFuzzer target for the WAVE reader and the conversion of what it accepts:
// any bytes must parse without reading or writing outside the input, a file
// the reader accepts must hold what it says, and its samples must convert to
// finite float stereo within the budget (or be refused).
//
// Built by bench/fuzz/run.sh with Debian's clang; not part of the build or CI.

#include "sound/SampleConversion.h"
#include "sound/WaveFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::WaveData wave;
    if (platform::parseWave({data, size}, wave) != platform::WaveReadStatus::Ok)
        return 0;
    if (wave.samples.empty() || wave.samples.size() > size)
        std::abort();
    if (wave.format.blockAlign > 0 && wave.samples.size() % wave.format.blockAlign != 0)
        std::abort();
    std::vector<float> out;
    const platform::SoundResult converted = platform::convertToStereoFloat(wave.format, wave.samples, 48000, out);
    if (converted == platform::SoundResult::Ok) {
        if (out.size() % 2 != 0 || out.size() * sizeof(float) > platform::kMaxConvertedBytes)
            std::abort();
        for (float value : out) {
            if (!std::isfinite(value))
                std::abort();
        }
    }
    return 0;
}
