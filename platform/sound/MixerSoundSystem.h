#pragma once

// The sound services on one mixer and one output stream. The stream is
// opened when the services are made and stays open; when the output is lost
// (the sound server went away) calls that play fail, and the next open of a
// wave or MIDI output opens the stream again.

#include "sound/AudioBackend.h"
#include "sound/Mixer.h"
#include "sound/SoundSystem.h"

#include <array>
#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

class MixerSoundSystem : public SoundSystem {
public:
    // How much later than the output has asked for so far a stamped sound is
    // placed: room for a timer thread that wakes late.
    static constexpr int kDefaultMarginMs = 10;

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

    // Waits until the MIDI synthesiser of an open MIDI output has loaded.
    void waitUntilMidiReady();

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
    // Takes in the synthesiser once its loading has finished; false when it
    // could not be loaded.
    bool adoptLoadedSynth();

    std::unique_ptr<MidiSynth> synth_; // kept between opens of the MIDI output
    // Loading the SoundFont takes a good part of a second: it runs beside the
    // window's creation, and MIDI messages sound once it is done.
    std::future<std::unique_ptr<MidiSynth>> synthLoading_;
    bool synthFailed_ = false;
    bool midiOpen_ = false;
    bool midiLost_ = false;
    Nanos lastReconnect_ = 0; // sound time of the last try to bring a lost stream back for a beep
    std::uint64_t seq_ = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<void>>> retired_;
};

} // namespace platform
