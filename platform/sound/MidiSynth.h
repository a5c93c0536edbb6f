#pragma once

// The General MIDI synthesiser: FluidSynth with the system's General MIDI
// SoundFont, rendered inside the mixer.
//
// FluidSynth starts notes on its own 64-frame block grid. To start each note
// on its exact frame, the synthesiser keeps a few FluidSynth instances (they
// share the SoundFont's sample data) and gives every note-on an idle one,
// whose grid then begins at the note. Only when every instance is still
// sounding does a note fall back to the grid of the oldest one.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace platform {

// The system's General MIDI SoundFont, or empty when none is installed.
std::string findGeneralMidiSoundFont();

class MidiSynth {
public:
    // The default voices ring for about 160 ms: two instances take turns at
    // any tempo; longer sounds at fast tempos fall back to the 64-frame grid.
    static constexpr int kInstances = 2;

    // Null when FluidSynth cannot start or the SoundFont cannot be loaded.
    static std::unique_ptr<MidiSynth> create(const std::string& soundFont, double rate, int maxBlockFrames);
    ~MidiSynth();

    double rate() const { return rate_; }

    // Callback side.
    void programChange(int channel, int program);
    void noteOn(int channel, int key, int velocity);
    void noteOff(int channel, int key);
    // Ends every sound at once, as when the output is opened again.
    void silence();
    // Adds `frames` frames of the sounding notes to interleaved stereo.
    void render(float* out, int frames);

    // Notes that could not get an idle instance (started on a 64-frame grid).
    std::uint64_t unalignedNotes() const { return unaligned_; }

private:
    struct Instance {
        _fluid_synth_t* synth = nullptr;
        bool sounding = false;
        std::uint64_t framesWritten = 0; // since creation; its grid is every 64
        std::uint64_t startedAt = 0;     // note counter of its last note-on
    };
    struct Holder {
        int channel = -1;
        int key = -1;
        int instance = -1;
    };

    MidiSynth(double rate, int maxBlockFrames);
    void align(Instance& instance);

    _fluid_hashtable_t* settings_ = nullptr; // fluid_settings_t
    std::array<Instance, kInstances> instances_{};
    std::array<Holder, 32> holders_{};
    const double rate_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::uint64_t notes_ = 0;
    std::uint64_t unaligned_ = 0;
};

} // namespace platform
