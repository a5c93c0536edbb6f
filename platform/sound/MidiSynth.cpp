#include "sound/MidiSynth.h"

#include <fluidsynth.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// FluidSynth renders in blocks of 64 frames; whole blocks at a time keep
// every rendering of a note on the same grid from its note-on.
constexpr std::uint32_t kChunkFrames = 64 * 64;
// The longest release that is kept after a note-off.
constexpr double kLongestReleaseSeconds = 3.0;
constexpr float kSilence = 1e-6f;
// How long a note is held when it is played to settle the synthesiser.
constexpr std::uint32_t kPrimerFrames = 64;

void QuietLog(int, const char*, void*)
{
}

} // namespace

std::string findGeneralMidiSoundFont()
{
    static const char* const candidates[] = {
        "/usr/share/sounds/sf2/default-GM.sf2",     // Debian's alternative
        "/usr/share/soundfonts/default.sf2",        // Fedora, Arch
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/soundfonts/FluidR3_GM.sf2",
    };
    for (const char* path : candidates) {
        if (::access(path, R_OK) == 0)
            return path;
    }
    return {};
}

MidiSynth::MidiSynth(double rate)
    : rate_(rate)
    , left_(kChunkFrames)
    , right_(kChunkFrames)
{
}

std::unique_ptr<MidiSynth> MidiSynth::create(const std::string& soundFont, double rate)
{
    if (soundFont.empty())
        return nullptr;
    // FluidSynth reports through its log; the program reports through its
    // own messages.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, QuietLog, nullptr);

    // The SoundFont is thousands of small blocks in the loading thread's own
    // heap and one large mapped block. Freeing that block raises the heap's
    // trim threshold to twice its size, after which a thread's heap never
    // gives back the top it freed: a synthesiser let go would leave some
    // 5 MB behind. A fixed threshold keeps them giving it back.
    static const bool trimmed = mallopt(M_TRIM_THRESHOLD, 128 * 1024) == 1;
    (void)trimmed;

    std::unique_ptr<MidiSynth> synth(new MidiSynth(rate));
    synth->settings_ = new_fluid_settings();
    if (synth->settings_ == nullptr)
        return nullptr;
    fluid_settings_setnum(synth->settings_, "synth.sample-rate", rate);
    fluid_settings_setint(synth->settings_, "synth.reverb.active", 0);
    fluid_settings_setint(synth->settings_, "synth.chorus.active", 0);
    fluid_settings_setint(synth->settings_, "synth.polyphony", 32);
    fluid_settings_setint(synth->settings_, "synth.cpu-cores", 1);
    fluid_settings_setint(synth->settings_, "synth.threadsafe-api", 0);
    fluid_settings_setnum(synth->settings_, "synth.gain", 0.6);

    synth->synth_ = new_fluid_synth(synth->settings_);
    if (synth->synth_ == nullptr || fluid_synth_sfload(synth->synth_, soundFont.c_str(), 1) == FLUID_FAILED)
        return nullptr;
    return synth;
}

MidiSynth::~MidiSynth()
{
    if (synth_ != nullptr)
        delete_fluid_synth(synth_);
    if (settings_ != nullptr)
        delete_fluid_settings(settings_);
}

bool MidiSynth::write(std::vector<float>& out, std::uint32_t frames)
{
    // Whole blocks only: FluidSynth takes a note in at the start of its next
    // block, so the next rendering starts on one too and its note on its
    // first frame.
    const auto block = static_cast<std::uint32_t>(fluid_synth_get_internal_bufsize(synth_));
    frames = (frames + block - 1) / block * block;
    while (frames > 0) {
        const std::uint32_t chunk = std::min(frames, kChunkFrames);
        std::fill(left_.begin(), left_.end(), 0.0f);
        std::fill(right_.begin(), right_.end(), 0.0f);
        fluid_synth_write_float(synth_, static_cast<int>(chunk), left_.data(), 0, 1, right_.data(), 0, 1);
        for (std::uint32_t i = 0; i < chunk; ++i) {
            out.push_back(left_[i]);
            out.push_back(right_[i]);
        }
        frames -= chunk;
        if (fluid_synth_get_active_voice_count(synth_) == 0)
            return false;
    }
    return true;
}

std::vector<float> MidiSynth::renderNote(int channel, int program, int key, int velocity, std::uint32_t heldFrames)
{
    std::vector<float> out;
    if (velocity > 0) {
        // FluidSynth carries something of the last note it played into the
        // next one on the same voices: the first note after loading, or one
        // after another note, starts a few frames differently. Played once
        // briefly first, the note starts from the same state every time, so
        // two renderings of it are the same frame for frame until the earlier
        // note-off.
        play(channel, program, key, velocity, kPrimerFrames, out);
        out.clear();
        play(channel, program, key, velocity, heldFrames, out);
    }
    std::size_t length = out.size();
    while (length > 0 && std::abs(out[length - 1]) < kSilence)
        --length;
    out.resize(length + length % 2);
    return out;
}

void MidiSynth::play(int channel, int program, int key, int velocity, std::uint32_t heldFrames,
                     std::vector<float>& out)
{
    fluid_synth_system_reset(synth_);
    if (channel != 9)
        fluid_synth_program_change(synth_, channel, program);
    fluid_synth_noteon(synth_, channel, key, velocity);
    if (write(out, std::min(heldFrames, longestHold(rate_)))) {
        fluid_synth_noteoff(synth_, channel, key);
        write(out, static_cast<std::uint32_t>(rate_ * kLongestReleaseSeconds));
    }
    fluid_synth_system_reset(synth_);
}

} // namespace platform
