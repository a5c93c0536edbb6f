#include "sound/MidiSynth.h"

#include <fluidsynth.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kFluidBlock = 64;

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

MidiSynth::MidiSynth(double rate, int maxBlockFrames)
    : rate_(rate)
    , left_(static_cast<std::size_t>(maxBlockFrames))
    , right_(static_cast<std::size_t>(maxBlockFrames))
{
}

std::unique_ptr<MidiSynth> MidiSynth::create(const std::string& soundFont, double rate, int maxBlockFrames)
{
    if (soundFont.empty())
        return nullptr;
    // FluidSynth reports through its log; the program reports through its
    // own messages.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, QuietLog, nullptr);

    std::unique_ptr<MidiSynth> synth(new MidiSynth(rate, maxBlockFrames));
    synth->settings_ = new_fluid_settings();
    if (synth->settings_ == nullptr)
        return nullptr;
    fluid_settings_setnum(synth->settings_, "synth.sample-rate", rate);
    fluid_settings_setint(synth->settings_, "synth.reverb.active", 0);
    fluid_settings_setint(synth->settings_, "synth.chorus.active", 0);
    fluid_settings_setint(synth->settings_, "synth.polyphony", 32);
    fluid_settings_setint(synth->settings_, "synth.cpu-cores", 1);
    // Only the audio callback calls the instances.
    fluid_settings_setint(synth->settings_, "synth.threadsafe-api", 0);
    fluid_settings_setnum(synth->settings_, "synth.gain", 0.6);

    for (Instance& instance : synth->instances_) {
        instance.synth = new_fluid_synth(synth->settings_);
        if (instance.synth == nullptr || fluid_synth_sfload(instance.synth, soundFont.c_str(), 1) == FLUID_FAILED)
            return nullptr;
    }
    return synth;
}

MidiSynth::~MidiSynth()
{
    for (Instance& instance : instances_) {
        if (instance.synth != nullptr)
            delete_fluid_synth(instance.synth);
    }
    if (settings_ != nullptr)
        delete_fluid_settings(settings_);
}

void MidiSynth::programChange(int channel, int program)
{
    for (Instance& instance : instances_)
        fluid_synth_program_change(instance.synth, channel, program);
}

void MidiSynth::silence()
{
    for (Instance& instance : instances_)
        fluid_synth_all_sounds_off(instance.synth, -1);
    holders_.fill({});
}

void MidiSynth::align(Instance& instance)
{
    // Consume the rest of the instance's current block (silence: nothing
    // sounds in it), so that its next block begins with the next frame.
    int rest = static_cast<int>((kFluidBlock - instance.framesWritten % kFluidBlock) % kFluidBlock);
    if (rest > 0) {
        fluid_synth_write_float(instance.synth, rest, left_.data(), 0, 1, right_.data(), 0, 1);
        instance.framesWritten += static_cast<std::uint64_t>(rest);
    }
}

void MidiSynth::noteOn(int channel, int key, int velocity)
{
    int chosen = -1;
    for (int i = 0; i < kInstances; ++i) {
        if (!instances_[i].sounding) {
            chosen = i;
            break;
        }
    }
    if (chosen >= 0) {
        align(instances_[chosen]);
    } else {
        ++unaligned_;
        chosen = 0;
        for (int i = 1; i < kInstances; ++i) {
            if (instances_[i].startedAt < instances_[chosen].startedAt)
                chosen = i;
        }
    }
    Instance& instance = instances_[chosen];
    fluid_synth_noteon(instance.synth, channel, key, velocity);
    instance.sounding = true;
    instance.startedAt = ++notes_;

    // Remember who holds the key, so that its note-off reaches it.
    Holder* slot = &holders_[0];
    for (Holder& holder : holders_) {
        if (holder.instance < 0) {
            slot = &holder;
            break;
        }
    }
    *slot = {channel, key, chosen};
}

void MidiSynth::noteOff(int channel, int key)
{
    for (Holder& holder : holders_) {
        if (holder.instance >= 0 && holder.channel == channel && holder.key == key) {
            fluid_synth_noteoff(instances_[holder.instance].synth, channel, key);
            holder = {};
        }
    }
}

void MidiSynth::render(float* out, int frames)
{
    for (Instance& instance : instances_) {
        if (!instance.sounding)
            continue;
        fluid_synth_write_float(instance.synth, frames, left_.data(), 0, 1, right_.data(), 0, 1);
        instance.framesWritten += static_cast<std::uint64_t>(frames);
        for (int i = 0; i < frames; ++i) {
            out[2 * i] += left_[i];
            out[2 * i + 1] += right_[i];
        }
        if (fluid_synth_get_active_voice_count(instance.synth) == 0)
            instance.sounding = false;
    }
}

} // namespace platform
