#include "sound/MidiSynth.h"

#include <dlfcn.h>
#include <fluidsynth.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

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
// The notes whose zones are held at most: both voices' and a few more.
constexpr std::size_t kHeldNotes = 8;
// A key no zone plays.
constexpr int kNoKey = -1;

void QuietLog(int, const char*, void*)
{
}

// SoundFonts that FluidSynth reads from memory: it opens files by name, so
// each is handed over under a name of its own while it loads.
std::mutex g_memoryFontsMutex;
std::map<std::string, const std::vector<char>*> g_memoryFonts;

struct MemoryFile {
    const std::vector<char>* data;
    std::size_t at = 0;
};

void* OpenMemoryFont(const char* name)
{
    std::lock_guard lock(g_memoryFontsMutex);
    const auto found = g_memoryFonts.find(name);
    return found == g_memoryFonts.end() ? nullptr : new MemoryFile{found->second};
}

int ReadMemoryFont(void* buffer, fluid_long_long_t count, void* handle)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (count < 0 || file->at + static_cast<std::size_t>(count) > file->data->size())
        return FLUID_FAILED;
    std::memcpy(buffer, file->data->data() + file->at, static_cast<std::size_t>(count));
    file->at += static_cast<std::size_t>(count);
    return FLUID_OK;
}

int SeekMemoryFont(void* handle, fluid_long_long_t offset, int origin)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const auto base = static_cast<fluid_long_long_t>(origin == SEEK_SET ? 0
                                                      : origin == SEEK_CUR ? file->at
                                                                           : file->data->size());
    if (base + offset < 0 || base + offset > static_cast<fluid_long_long_t>(file->data->size()))
        return FLUID_FAILED;
    file->at = static_cast<std::size_t>(base + offset);
    return FLUID_OK;
}

fluid_long_long_t TellMemoryFont(void* handle)
{
    return static_cast<fluid_long_long_t>(static_cast<MemoryFile*>(handle)->at);
}

int CloseMemoryFont(void* handle)
{
    delete static_cast<MemoryFile*>(handle);
    return FLUID_OK;
}

// Loads the SoundFont `data` into `synth`; its id, or -1.
int LoadFromMemory(fluid_synth_t* synth, const std::vector<char>& data)
{
    // A name never used before: FluidSynth caches sample data by name.
    static std::atomic<unsigned> loads{0};
    const std::string name = "memory:" + std::to_string(++loads) + ".sf2";
    {
        std::lock_guard lock(g_memoryFontsMutex);
        g_memoryFonts[name] = &data;
    }
    const int id = fluid_synth_sfload(synth, name.c_str(), 1);
    std::lock_guard lock(g_memoryFontsMutex);
    g_memoryFonts.erase(name);
    return id == FLUID_FAILED ? -1 : id;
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

MidiSynth::MidiSynth(double rate, SoundFontSubset soundFont)
    : rate_(rate)
    , soundFont_(std::move(soundFont))
    , left_(kChunkFrames)
    , right_(kChunkFrames)
{
}

std::unique_ptr<MidiSynth> MidiSynth::create(const std::string& soundFont, double rate)
{
    std::optional<SoundFontSubset> file = SoundFontSubset::open(soundFont);
    if (!file)
        return nullptr;
    // FluidSynth reports through its log; the program reports through its
    // own messages.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, QuietLog, nullptr);

    // The zones are many small blocks in the loading thread's own heap and
    // their samples one large mapped block. Freeing that block raises the
    // heap's trim threshold to twice its size, after which a thread's heap
    // never gives back the top it freed: a synthesiser let go would leave
    // much of itself behind. A fixed threshold keeps the heaps giving it back.
    static const bool trimmed = mallopt(M_TRIM_THRESHOLD, 128 * 1024) == 1;
    (void)trimmed;

    std::unique_ptr<MidiSynth> synth(new MidiSynth(rate, std::move(*file)));
    synth->settings_ = new_fluid_settings();
    if (synth->settings_ == nullptr)
        return nullptr;
    fluid_settings_setnum(synth->settings_, "synth.sample-rate", rate);
    fluid_settings_setint(synth->settings_, "synth.reverb.active", 0);
    fluid_settings_setint(synth->settings_, "synth.chorus.active", 0);
    // Notes are rendered one at a time, from silence: no note of a General
    // MIDI SoundFont sounds more than a few voices, and each voice the
    // synthesiser keeps costs memory of its own.
    fluid_settings_setint(synth->settings_, "synth.polyphony", 16);
    fluid_settings_setint(synth->settings_, "synth.cpu-cores", 1);
    fluid_settings_setint(synth->settings_, "synth.threadsafe-api", 0);
    fluid_settings_setnum(synth->settings_, "synth.gain", 0.6);

    synth->synth_ = new_fluid_synth(synth->settings_);
    if (synth->synth_ == nullptr)
        return nullptr;
    fluid_sfloader_t* loader = new_fluid_defsfloader(synth->settings_);
    if (loader == nullptr)
        return nullptr;
    fluid_sfloader_set_callbacks(loader, OpenMemoryFont, ReadMemoryFont, SeekMemoryFont, TellMemoryFont, CloseMemoryFont);
    fluid_synth_add_sfloader(synth->synth_, loader);
    // The drum kit the default voices play, without its drums: whether the
    // SoundFont loads at all is known now, before a note needs it.
    if (!synth->load({{{128, 0}, kNoKey}}))
        return nullptr;
    synth->held_.clear();
    return synth;
}

bool MidiSynth::holdNote(int channel, int program, int key)
{
    // What FluidSynth selects: the percussion channel plays bank 128's kit
    // 0, a melodic channel bank 0's program, or its first one if the
    // SoundFont lacks the program.
    SoundFontSubset::Preset preset = channel == 9 ? SoundFontSubset::Preset{128, 0} : SoundFontSubset::Preset{0, program};
    if (channel != 9 && !soundFont_.has(preset))
        preset = {0, 0};
    const HeldNote note{preset, key};
    const auto found = std::find(held_.begin(), held_.end(), note);
    if (found != held_.end()) {
        std::rotate(found, found + 1, held_.end()); // the last used last
        return true;
    }
    // Going through the instruments of Set Tick Sound loads one after the
    // other: those not played for longest make room.
    std::vector<HeldNote> notes = held_;
    if (notes.size() >= kHeldNotes)
        notes.erase(notes.begin(), notes.end() - (kHeldNotes - 1));
    notes.push_back(note);
    return load(std::move(notes));
}

bool MidiSynth::load(std::vector<HeldNote> notes)
{
    // FluidSynth loads samples in parallel where it is built with OpenMP,
    // whose team is a thread per core: the thread that loads would start
    // them all and let them spin (a load took 20-30 ms instead of 3), for
    // the few samples of a note or two.
    using SetThreads = void (*)(int);
    static const auto setThreads = reinterpret_cast<SetThreads>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (setThreads != nullptr)
        setThreads(1);
    std::vector<SoundFontSubset::Preset> presets;
    std::vector<int> keys;
    for (const auto& [heldPreset, heldKey] : notes) {
        if (std::find(presets.begin(), presets.end(), heldPreset) == presets.end())
            presets.push_back(heldPreset);
        if (std::find(keys.begin(), keys.end(), heldKey) == keys.end())
            keys.push_back(heldKey);
    }
    const std::vector<char> data = soundFont_.subset(presets, keys);
    const int id = data.empty() ? -1 : LoadFromMemory(synth_, data);
    if (id < 0)
        return false;
    if (fontId_ >= 0)
        fluid_synth_sfunload(synth_, fontId_, 1);
    fontId_ = id;
    held_ = std::move(notes);
    return true;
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
    if (velocity > 0 && holdNote(channel, program, key)) {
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
    out.shrink_to_fit(); // kept for as long as the note plays again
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
