#pragma once

// The General MIDI synthesiser: FluidSynth with the system's General MIDI
// SoundFont, used to render each distinct note once into a buffer that the
// mixer then plays like any sample. A note rendered this way sounds the same
// on every tick to the frame, and any stretch of the output can be rendered
// again; the synthesiser itself never runs in the audio callback. It holds
// only the zones its last notes have played (SoundFontSubset), not the whole
// SoundFont.

#include "sound/SoundFontSubset.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace platform {

// The system's General MIDI SoundFont, or empty when none is installed.
std::string findGeneralMidiSoundFont();

class MidiSynth {
public:
    // Null when FluidSynth cannot start or the file is no SoundFont.
    static std::unique_ptr<MidiSynth> create(const std::string& soundFont, double rate);
    ~MidiSynth();

    double rate() const { return rate_; }

    // The note as it sounds when it starts from silence, is held for
    // `heldFrames` frames (at most kLongestHold) and then released, until it
    // has died away: interleaved stereo, without the silence after it.
    std::vector<float> renderNote(int channel, int program, int key, int velocity, std::uint32_t heldFrames);

    // Longer than the longest tick period (4 s): a note held for this long
    // is held until it dies away.
    static std::uint32_t longestHold(double rate) { return static_cast<std::uint32_t>(rate * 4.5); }

private:
    explicit MidiSynth(double rate, SoundFontSubset soundFont);
    // A note the synthesiser holds the zones of: the preset and the key.
    using HeldNote = std::pair<SoundFontSubset::Preset, int>;

    // Makes sure the synthesiser holds what `key` on `channel` with
    // `program` plays, beside what it holds; false when it cannot load it.
    bool holdNote(int channel, int program, int key);
    // Loads what `notes` play in place of what the synthesiser holds; false
    // when it cannot.
    bool load(std::vector<HeldNote> notes);
    // Adds the note, held for `heldFrames` frames and released, to `out`.
    void play(int channel, int program, int key, int velocity, std::uint32_t heldFrames, std::vector<float>& out);
    // Adds up to `frames` frames to `out`; false once every voice is silent.
    bool write(std::vector<float>& out, std::uint32_t frames);

    _fluid_hashtable_t* settings_ = nullptr; // fluid_settings_t
    _fluid_synth_t* synth_ = nullptr;
    const double rate_;
    SoundFontSubset soundFont_;
    std::vector<HeldNote> held_; // the notes loaded, the last played last
    int fontId_ = -1;            // FluidSynth's id of the subset loaded
    std::vector<float> left_;
    std::vector<float> right_;
};

} // namespace platform
