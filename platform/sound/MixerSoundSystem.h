#pragma once

// The sound services on one mixer and one output stream. The stream is
// opened when the services are made and stays open; when the output is lost
// (the sound server went away) calls that play fail, and the next open of a
// wave or MIDI output opens the stream again; a beep brings it back itself.

#include "sound/AudioBackend.h"
#include "sound/MidiSynth.h"
#include "sound/Mixer.h"
#include "sound/SoundSystem.h"

#include <array>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace platform {

class MixerSoundSystem : public SoundSystem {
public:
    // How much earlier than the output needs them the timer events that make
    // sound fire: room for a timer thread that wakes late.
    static constexpr int kDefaultMarginMs = 40;

    // Whether the mixer keeps a log of what it placed where (Mixer::nextEvent):
    // tests and benchmarks read it, the program has no use for it.
    enum class EventLog { Off, Kept };

    // `clock`: the timer service whose sound time stamps are in; the output
    // steers it.
    MixerSoundSystem(std::unique_ptr<AudioBackend> backend, TimerService& clock, EventLog eventLog = EventLog::Off,
                     int marginMs = kDefaultMarginMs);
    ~MixerSoundSystem() override;

    SoundResult waveOutOpen(WaveOutHandle* handle, const PcmFormat& format) override;
    SoundResult waveOutPrepare(WaveOutHandle handle, std::span<const std::uint8_t> samples) override;
    SoundResult waveOutUnprepare(WaveOutHandle handle) override;
    SoundResult waveOutWrite(WaveOutHandle handle, EventStamp at) override;
    SoundResult waveOutReset(WaveOutHandle handle, EventStamp at) override;
    SoundResult waveOutClose(WaveOutHandle handle) override;
    SoundResult midiOutOpen(MidiOutHandle* handle) override;
    SoundResult midiOutShortMsg(MidiOutHandle handle, std::uint32_t message, EventStamp at) override;
    SoundResult midiOutClose(MidiOutHandle handle) override;
    void beep(unsigned frequency, unsigned milliseconds, EventStamp at) override;
    void cancelAfter(EventStamp at) override;
    Nanos heardLate(Nanos start) const override;

    // Waits until the MIDI synthesiser of an open MIDI output has loaded.
    void waitUntilMidiReady();
    // Whether the synthesiser is loaded (and holds its presets' memory).
    bool holdsSynth();

    // The mixer in use, null while there is no stream.
    Mixer* mixer() const { return mixer_.get(); }
    AudioBackend& backend() const { return *backend_; }

private:
    struct WaveSlot {
        bool open = false;
        bool lost = false; // the stream it was opened on is gone
        PcmFormat format;
        // Stereo at the output's rate, read by the mixer while attached.
        std::shared_ptr<std::vector<float>> prepared;
    };

    SoundResult ensureStream();
    bool streamAlive() const;
    // Closes the stream and lets go of everything that was on it.
    void dropStream();
    // Takes up a stream the output has just opened.
    void startStream();
    // Takes up the stream a beep began opening, once that open has ended.
    SoundResult adoptReopened();
    WaveSlot* slot(WaveOutHandle handle);
    // Stamps a play or stop of a wave output and queues it for the mixer.
    SoundResult sendWave(WaveOutHandle handle, bool (Mixer::*command)(int, EventStamp), EventStamp at);
    void retire(std::shared_ptr<void> memory);
    void freeRetired();

    std::unique_ptr<AudioBackend> backend_;
    TimerService& clock_;
    const int marginMs_;
    const EventLog eventLog_;
    std::unique_ptr<Mixer> mixer_;
    std::array<WaveSlot, Mixer::kWaveVoices> slots_;

    // The synthesiser (its tables and the zones it holds, some 1 to 2 MB) is
    // needed only to render a note not rendered yet; the renderings outlive
    // it. A metronome that ticks on plays what it has rendered, so it is let
    // go once it has rendered nothing for this long (or, opened, has not
    // been asked for a note), and loaded again for the next note not
    // rendered yet (a cut at Stop waits some 3 ms for it).
    // Everything about it is guarded by synthMutex_: the timer service's
    // thread decides to let it go, and a thread of its own frees it.
    static constexpr std::uint32_t kSynthIdleMs = 10'000;
    static void releaseIdleSynth(TimerId id, void* user, EventStamp at);
    // Loads the synthesiser in the background if it is not there.
    bool startSynthLoading();
    // Takes in the synthesiser once its loading has finished (waiting for it
    // with `wait`); false when it could not be loaded.
    bool adoptLoadedSynth(bool wait = false);
    // The synthesiser was loaded or has rendered: it stays for the next
    // kSynthIdleMs.
    void keepSynthAWhile();

    // A note as the synthesiser renders it: channel, program, key, velocity
    // and how long it is held (MidiSynth::longestHold for a note not yet
    // ended).
    using NoteKey = std::tuple<int, int, int, int, std::uint32_t>;
    struct Rendering {
        std::shared_ptr<std::vector<float>> samples;
        Nanos lastUse = 0; // sound time it was last due at
    };
    // The note's rendering, made now if it has not been yet (waiting for the
    // synthesiser if it is loading). Null when the synthesiser cannot play.
    const Rendering* note(const NoteKey& key, Nanos due);
    // Renderings no placed sound can still read are dropped, the newest kept.
    void dropOldNotes();
    Samples samplesOf(const Rendering& rendering) const;
    // A note that sounds: when it began and what it plays.
    struct Sounding {
        bool on = false;
        EventStamp at{};
        int program = 0;
        int velocity = 0;
    };

    std::mutex synthMutex_;
    std::unique_ptr<MidiSynth> synth_; // kept between opens of the MIDI output
    // Loading it (the SoundFont's tables, then the drum kit) takes some
    // 20 ms: it runs beside the window's creation; the first note waits for
    // it.
    std::future<std::unique_ptr<MidiSynth>> synthLoading_;
    bool synthFailed_ = false;
    Nanos lastUse_ = 0; // sound time
    TimerId releaseTimer_ = 0;
    std::future<void> synthRelease_;
    bool midiOpen_ = false;
    bool midiLost_ = false;
    std::array<int, 16> programs_{};
    std::array<std::array<Sounding, 128>, 16> sounding_{};
    std::map<NoteKey, Rendering> notes_;
    std::map<std::pair<unsigned, unsigned>, std::vector<float>> tones_; // beeps by frequency and length
    Nanos lastReconnect_ = 0; // sound time of the last try to bring a lost stream back for a beep
    // That try, opening the output on a thread of its own: while it runs,
    // there is no mixer, and nothing else touches the output.
    std::future<SoundResult> reopening_;
    static constexpr int kReopenWaitMs = 50;
    std::uint64_t seq_ = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<void>>> retired_;
};

} // namespace platform
