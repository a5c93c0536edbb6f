#pragma once

// A SoundFont (SF2) file pared down to a few notes. A General MIDI SoundFont
// holds some 180 presets with thousands of zones, and a synthesiser that
// loads it whole keeps every one of them (TimGM6mb: 15 MB, FluidR3: over
// 150 MB); a metronome plays one or two notes, and a drum kit alone holds
// some fifty instruments. The file's tables are read once; `subset` writes a
// complete SF2 in memory with only the presets asked for and, of those, only
// the zones that play the keys asked for, with their instruments and samples,
// byte for byte as in the file (each sample with the zeros the format puts
// after it), so a note sounds from it exactly as from the whole file.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class SoundFontSubset {
public:
    // A preset by bank and program, as a MIDI channel selects it.
    using Preset = std::pair<int, int>;

    // Reads the file's tables; nullopt when it is no SoundFont we can read.
    static std::optional<SoundFontSubset> open(const std::string& path);

    // Whether the file has the preset.
    bool has(Preset preset) const;
    // The SF2 file with only `presets` (those the file has), each with the
    // zones that play any of `keys` and its global zone, and what those
    // use; empty when the sample data cannot be read.
    std::vector<char> subset(const std::vector<Preset>& presets, const std::vector<int>& keys) const;

private:
    struct Chunk {
        std::uint64_t offset = 0; // of the data in the file
        std::uint32_t size = 0;
    };

    std::string path_;
    std::vector<char> info_;   // the INFO list, whole
    Chunk samples_;            // smpl: 16-bit samples
    std::optional<Chunk> samples24_; // sm24: the low bytes of 24-bit samples
    // The nine tables of the pdta list, each as in the file.
    std::vector<char> phdr_, pbag_, pmod_, pgen_, inst_, ibag_, imod_, igen_, shdr_;
};

} // namespace platform
