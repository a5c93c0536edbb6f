#include "sound/MixerSoundSystem.h"

#include "sound/SampleConversion.h"

#include <algorithm>

namespace platform {

MixerSoundSystem::MixerSoundSystem(std::unique_ptr<AudioBackend> backend, TimerService& clock, EventLog eventLog,
                                   int marginMs)
    : backend_(std::move(backend))
    , clock_(clock)
    , marginMs_(marginMs)
    , eventLog_(eventLog)
{
    // The stream takes a while to settle on some servers: open it now, long
    // before the first tick. Without an output the program goes on silently.
    ensureStream();
}

MixerSoundSystem::~MixerSoundSystem()
{
    backend_->close();
    if (synthLoading_.valid())
        synthLoading_.wait();
}

bool MixerSoundSystem::streamAlive() const
{
    return mixer_ != nullptr && backend_->isAlive();
}

SoundResult MixerSoundSystem::ensureStream()
{
    freeRetired();
    if (streamAlive())
        return SoundResult::Ok;

    // A lost stream: nothing renders once it is closed, so all memory the
    // mixer held can go, and what was open on it must be opened again.
    backend_->close();
    mixer_.reset();
    retired_.clear();
    for (WaveSlot& wave : slots_) {
        wave.prepared.reset();
        wave.lost = wave.open;
    }
    midiLost_ = midiOpen_;

    if (backend_->open() != SoundResult::Ok)
        return SoundResult::NoDriver;
    const double rate = backend_->sampleRate();
    adoptLoadedSynth();
    if (synth_ && synth_->rate() != rate)
        synth_.reset();
    const int marginFrames = static_cast<int>(rate * marginMs_ / 1000.0);
    mixer_ = std::make_unique<Mixer>(rate, marginFrames, clock_.timeBase(), eventLog_ == EventLog::Kept);
    backend_->start(mixer_.get());
    return SoundResult::Ok;
}

void MixerSoundSystem::retire(std::shared_ptr<void> memory)
{
    retired_.emplace_back(seq_, std::move(memory));
}

void MixerSoundSystem::freeRetired()
{
    if (!mixer_)
        return;
    const std::uint64_t processed = mixer_->processedSeq();
    std::erase_if(retired_, [processed](const auto& entry) { return entry.first <= processed; });
}

MixerSoundSystem::WaveSlot* MixerSoundSystem::slot(WaveOutHandle handle)
{
    if (handle < 1 || handle > static_cast<int>(slots_.size()) || !slots_[handle - 1].open)
        return nullptr;
    return &slots_[handle - 1];
}

SoundResult MixerSoundSystem::waveOutOpen(WaveOutHandle* handle, const PcmFormat& format)
{
    *handle = 0;
    if (!isPlayableFormat(format))
        return SoundResult::BadFormat;
    if (ensureStream() != SoundResult::Ok)
        return SoundResult::NoDriver;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].open) {
            slots_[i] = {};
            slots_[i].open = true;
            slots_[i].format = format;
            *handle = static_cast<WaveOutHandle>(i + 1);
            return SoundResult::Ok;
        }
    }
    return SoundResult::Allocated;
}

SoundResult MixerSoundSystem::waveOutPrepare(WaveOutHandle handle, std::span<const std::uint8_t> samples)
{
    WaveSlot* wave = slot(handle);
    if (wave == nullptr)
        return SoundResult::Ok; // nothing to prepare on no device
    if (wave->lost || !streamAlive())
        return SoundResult::NoDriver;
    waveOutUnprepare(handle);
    auto prepared = std::make_shared<std::vector<float>>();
    const SoundResult converted =
        convertToStereoFloat(wave->format, samples, static_cast<int>(mixer_->rate()), *prepared);
    if (converted != SoundResult::Ok)
        return converted;
    if (!mixer_->attachWave(handle - 1, prepared->data(), static_cast<std::uint32_t>(prepared->size() / 2), ++seq_))
        return SoundResult::NoMemory;
    wave->prepared = std::move(prepared);
    return SoundResult::Ok;
}

SoundResult MixerSoundSystem::waveOutUnprepare(WaveOutHandle handle)
{
    WaveSlot* wave = slot(handle);
    if (wave == nullptr || !wave->prepared)
        return SoundResult::Ok;
    // The mixer reads the samples until it has taken in the detach; they are
    // freed only after that.
    if (mixer_ && !wave->lost) {
        mixer_->detachWave(handle - 1, ++seq_);
        retire(std::move(wave->prepared));
    }
    wave->prepared.reset();
    return SoundResult::Ok;
}

SoundResult MixerSoundSystem::waveOutWrite(WaveOutHandle handle, EventStamp at)
{
    return sendWave(handle, &Mixer::playWave, at);
}

SoundResult MixerSoundSystem::waveOutReset(WaveOutHandle handle, EventStamp at)
{
    return sendWave(handle, &Mixer::stopWave, at);
}

SoundResult MixerSoundSystem::sendWave(WaveOutHandle handle, bool (Mixer::*command)(int, EventStamp), EventStamp at)
{
    WaveSlot* wave = slot(handle);
    if (wave == nullptr)
        return SoundResult::Ok;
    if (wave->lost || !streamAlive())
        return SoundResult::NoDriver;
    if (wave->prepared) {
        if (!(mixer_.get()->*command)(handle - 1, at))
            return SoundResult::NoMemory;
        backend_->wake();
    }
    return SoundResult::Ok;
}

SoundResult MixerSoundSystem::waveOutClose(WaveOutHandle handle)
{
    WaveSlot* wave = slot(handle);
    if (wave == nullptr)
        return SoundResult::Ok;
    waveOutUnprepare(handle);
    *wave = {};
    freeRetired();
    return SoundResult::Ok;
}

SoundResult MixerSoundSystem::midiOutOpen(MidiOutHandle* handle)
{
    *handle = 0;
    if (midiOpen_ && !midiLost_)
        return SoundResult::Allocated;
    if (ensureStream() != SoundResult::Ok)
        return SoundResult::NoDriver;
    adoptLoadedSynth();
    if (synth_ && synth_->rate() != mixer_->rate())
        synth_.reset(); // made for a stream that is gone
    if (!synth_ && !synthLoading_.valid()) {
        const std::string soundFont = findGeneralMidiSoundFont();
        if (soundFont.empty())
            return SoundResult::NoDevice;
        synthFailed_ = false;
        synthLoading_ = std::async(std::launch::async, &MidiSynth::create, soundFont, mixer_->rate(),
                                   Mixer::kMaxBlockFrames);
    }
    if (synth_ && !mixer_->attachSynth(synth_.get(), ++seq_))
        return SoundResult::NoMemory;
    midiOpen_ = true;
    midiLost_ = false;
    *handle = 1;
    return SoundResult::Ok;
}

void MixerSoundSystem::waitUntilMidiReady()
{
    if (synthLoading_.valid())
        synthLoading_.wait();
    adoptLoadedSynth();
}

bool MixerSoundSystem::adoptLoadedSynth()
{
    if (!synthLoading_.valid())
        return !synthFailed_;
    if (synthLoading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return true; // still loading: messages until then are not heard
    synth_ = synthLoading_.get();
    synthFailed_ = !synth_;
    if (synth_ && midiOpen_ && !midiLost_ && mixer_ && synth_->rate() == mixer_->rate())
        mixer_->attachSynth(synth_.get(), ++seq_);
    return !synthFailed_;
}

SoundResult MixerSoundSystem::midiOutShortMsg(MidiOutHandle handle, std::uint32_t message, EventStamp at)
{
    if (handle != 1 || !midiOpen_)
        return SoundResult::Ok;
    if (midiLost_ || !streamAlive() || !adoptLoadedSynth())
        return SoundResult::NotReady;
    if (!mixer_->midi(MidiMessage::fromShortMessage(message), at))
        return SoundResult::NotReady;
    backend_->wake();
    return SoundResult::Ok;
}

SoundResult MixerSoundSystem::midiOutClose(MidiOutHandle handle)
{
    if (handle != 1 || !midiOpen_)
        return SoundResult::Ok;
    midiOpen_ = false;
    if (mixer_ && !midiLost_) {
        // The synthesiser is kept for the next open; the mixer lets go of it
        // in order with the messages before.
        mixer_->attachSynth(nullptr, ++seq_);
    }
    midiLost_ = false;
    return SoundResult::Ok;
}

void MixerSoundSystem::beep(unsigned frequency, unsigned milliseconds, EventStamp at)
{
    // A beep has no output of its own to open again: it brings back a lost
    // stream itself, trying at most once a second.
    if (!streamAlive()) {
        const Nanos now = clock_.now();
        if (now - lastReconnect_ < kNanosPerMs * 1000 && lastReconnect_ != 0)
            return;
        lastReconnect_ = now;
        if (ensureStream() != SoundResult::Ok)
            return;
    }
    if (mixer_->beep(frequency, milliseconds, at))
        backend_->wake();
}

} // namespace platform
