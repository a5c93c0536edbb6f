// libFuzzer target for the WAVE reader: any bytes must parse without reading
// or writing outside the input, and a file the reader accepts must hold what
// it says.
//
// Built by bench/fuzz/run.sh with Debian's clang; not part of the build or CI.

#include "WaveFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::WaveData wave;
    if (platform::parseWave({data, size}, wave) == platform::WaveReadStatus::Ok) {
        if (wave.samples.empty() || wave.samples.size() > size)
            std::abort();
        if (wave.format.blockAlign > 0 && wave.samples.size() % wave.format.blockAlign != 0)
            std::abort();
    }
    return 0;
}
