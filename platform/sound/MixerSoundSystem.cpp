#include "sound/MixerSoundSystem.h"

#include "sound/SampleConversion.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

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
    if (reopening_.valid())
        reopening_.wait();
    backend_->close();
    {
        std::lock_guard lock(synthMutex_);
        clock_.killEvent(releaseTimer_);
        releaseTimer_ = 0;
    }
    clock_.quiesce();
    if (synthLoading_.valid())
        synthLoading_.wait();
    if (synthRelease_.valid())
        synthRelease_.wait();
}

bool MixerSoundSystem::streamAlive() const
{
    return mixer_ != nullptr && backend_->isAlive();
}

SoundResult MixerSoundSystem::ensureStream()
{
    freeRetired();
    // What a beep began opening is waited for; if it failed, the server is
    // asked once more.
    if (reopening_.valid() && adoptReopened() == SoundResult::Ok)
        return SoundResult::Ok;
    if (streamAlive())
        return SoundResult::Ok;
    dropStream();
    if (backend_->open() != SoundResult::Ok)
        return SoundResult::NoDriver;
    startStream();
    return SoundResult::Ok;
}

void MixerSoundSystem::dropStream()
{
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
}

SoundResult MixerSoundSystem::adoptReopened()
{
    if (reopening_.get() != SoundResult::Ok)
        return SoundResult::NoDriver;
    startStream();
    return SoundResult::Ok;
}

void MixerSoundSystem::startStream()
{
    const double rate = backend_->sampleRate();
    {
        std::lock_guard lock(synthMutex_);
        adoptLoadedSynth();
        if (synth_ && synth_->rate() != rate)
            synth_.reset();
    }
    // Renderings are made for one rate, and nothing reads them any more.
    notes_.clear();
    tones_.clear();
    for (auto& channel : sounding_)
        channel.fill({});
    mixer_ = std::make_unique<Mixer>(rate, Nanos{marginMs_} * kNanosPerMs, clock_.timeBase(),
                                     eventLog_ == EventLog::Kept);
    backend_->start(mixer_.get());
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
    if (!mixer_->attachWave(handle - 1, {prepared->data(), static_cast<std::uint32_t>(prepared->size() / 2)}, ++seq_))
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
    std::lock_guard lock(synthMutex_);
    adoptLoadedSynth();
    if (synth_ && synth_->rate() != mixer_->rate())
        synth_.reset(); // made for a stream that is gone
    if (!startSynthLoading())
        return SoundResult::NoDevice;
    keepSynthAWhile();
    midiOpen_ = true;
    midiLost_ = false;
    programs_.fill(0);
    *handle = 1;
    return SoundResult::Ok;
}

void MixerSoundSystem::waitUntilMidiReady()
{
    std::lock_guard lock(synthMutex_);
    adoptLoadedSynth(true);
}

bool MixerSoundSystem::holdsSynth()
{
    std::lock_guard lock(synthMutex_);
    return synth_ != nullptr || synthLoading_.valid();
}

bool MixerSoundSystem::startSynthLoading()
{
    if (synth_ || synthLoading_.valid())
        return true;
    const std::string soundFont = findGeneralMidiSoundFont();
    if (soundFont.empty())
        return false;
    synthFailed_ = false;
    synthLoading_ = std::async(std::launch::async, &MidiSynth::create, soundFont, mixer_->rate());
    return true;
}

void MixerSoundSystem::keepSynthAWhile()
{
    lastUse_ = clock_.now();
    if (releaseTimer_ == 0)
        releaseTimer_ = clock_.setEvent(kSynthIdleMs, TimerKind::OneShot, &releaseIdleSynth, this);
}

void MixerSoundSystem::releaseIdleSynth(TimerId id, void* user, EventStamp)
{
    auto* self = static_cast<MixerSoundSystem*>(user);
    std::lock_guard lock(self->synthMutex_);
    if (id != self->releaseTimer_)
        return; // the sound system is closing
    // Loaded for an output that has not played a note yet: taken in, or,
    // still loading, looked at again a little later.
    self->adoptLoadedSynth();
    const Nanos idle = self->clock_.now() - self->lastUse_;
    const Nanos wanted = Nanos{kSynthIdleMs} * kNanosPerMs;
    if (idle < wanted || self->synthLoading_.valid()) {
        const Nanos wait = idle < wanted ? wanted - idle : 100 * kNanosPerMs;
        const auto rest = static_cast<std::uint32_t>(std::max<Nanos>(wait, kNanosPerMs) / kNanosPerMs);
        self->releaseTimer_ = self->clock_.setEvent(rest, TimerKind::OneShot, &releaseIdleSynth, self);
        return;
    }
    self->releaseTimer_ = 0;
    // Freeing it takes milliseconds: not on the timer thread. Its presets
    // were many small blocks, so the heap gives the pages back after.
    self->synthRelease_ = std::async(std::launch::async, [synth = std::move(self->synth_)]() mutable {
        synth.reset();
        ::malloc_trim(0);
    });
}

bool MixerSoundSystem::adoptLoadedSynth(bool wait)
{
    if (!synthLoading_.valid())
        return !synthFailed_;
    if (!wait && synthLoading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return true; // still loading
    synth_ = synthLoading_.get();
    synthFailed_ = !synth_;
    return !synthFailed_;
}

Samples MixerSoundSystem::samplesOf(const Rendering& rendering) const
{
    return {rendering.samples->data(), static_cast<std::uint32_t>(rendering.samples->size() / 2)};
}

const MixerSoundSystem::Rendering* MixerSoundSystem::note(const NoteKey& key, Nanos due)
{
    auto found = notes_.find(key);
    if (found == notes_.end()) {
        if (!startSynthLoading() || !adoptLoadedSynth(true) || !synth_ || synth_->rate() != mixer_->rate())
            return nullptr;
        dropOldNotes();
        const auto& [channel, program, pitch, velocity, held] = key;
        auto samples = std::make_shared<std::vector<float>>(synth_->renderNote(channel, program, pitch, velocity, held));
        found = notes_.emplace(key, Rendering{std::move(samples), due}).first;
        keepSynthAWhile();
    }
    found->second.lastUse = std::max(found->second.lastUse, due);
    return &found->second;
}

void MixerSoundSystem::dropOldNotes()
{
    // A placed note is read until it has died away and the output has
    // written past it: well within its length plus the write-ahead, plus a
    // few seconds for a timer event that was set ahead.
    constexpr std::size_t kKept = 8;
    if (notes_.size() < kKept)
        return;
    const Nanos now = clock_.now();
    const double rate = mixer_->rate();
    std::erase_if(notes_, [&](const auto& entry) {
        const Nanos length = static_cast<Nanos>(static_cast<double>(entry.second.samples->size() / 2) * 1e9 / rate);
        return entry.second.lastUse + length + clock_.timeBase().writeLead() + 5'000 * kNanosPerMs < now;
    });
}

SoundResult MixerSoundSystem::midiOutShortMsg(MidiOutHandle handle, std::uint32_t message, EventStamp at)
{
    if (handle != 1 || !midiOpen_)
        return SoundResult::Ok;
    if (midiLost_ || !streamAlive())
        return SoundResult::NoDriver; // gone with the sound server
    std::lock_guard lock(synthMutex_);
    if (!adoptLoadedSynth())
        return SoundResult::NotReady;
    const MidiMessage midi = MidiMessage::fromShortMessage(message);
    bool queued = true;
    switch (midi.kind) {
    case MidiMessage::ProgramChange:
        programs_[midi.channel] = midi.key;
        queued = mixer_->programChange(midi, at);
        break;
    case MidiMessage::NoteOn: {
        // A note not rendered yet waits for the SoundFont: a tick is never
        // silent because it was still loading.
        const int program = programs_[midi.channel];
        const Rendering* held =
            note({midi.channel, program, midi.key, midi.velocity, MidiSynth::longestHold(mixer_->rate())}, at.due);
        if (held == nullptr)
            return SoundResult::NotReady;
        queued = mixer_->noteOn(midi, samplesOf(*held), at);
        sounding_[midi.channel][midi.key] = {.on = true, .at = at, .program = program, .velocity = midi.velocity};
        break;
    }
    case MidiMessage::NoteOff: {
        Sounding& was = sounding_[midi.channel][midi.key];
        Samples ended{};
        if (was.on) {
            // Held until this note-off: in frames from the note's start, as
            // the mixer places both.
            const double rate = mixer_->rate();
            const auto frames = [rate](Nanos nanos) { return std::llround(static_cast<double>(nanos) * rate / 1e9); };
            const long long held = was.at.start == at.start ? frames(at.due - at.start) - frames(was.at.due - at.start)
                                                           : frames(at.due - was.at.due);
            const Rendering* whole =
                note({midi.channel, was.program, midi.key, was.velocity, MidiSynth::longestHold(rate)}, at.due);
            const Rendering* cut = nullptr;
            if (whole != nullptr && held >= 0 && static_cast<std::size_t>(held) * 2 < whole->samples->size())
                cut = note({midi.channel, was.program, midi.key, was.velocity, static_cast<std::uint32_t>(held)},
                           at.due);
            else
                cut = whole; // over before its note-off: nothing changes
            if (cut != nullptr)
                ended = samplesOf(*cut);
        }
        was = {};
        queued = mixer_->noteOff(midi, ended, at);
        break;
    }
    case MidiMessage::Other:
        return SoundResult::Ok;
    }
    if (!queued)
        return SoundResult::NotReady;
    backend_->wake();
    return SoundResult::Ok;
}

SoundResult MixerSoundSystem::midiOutClose(MidiOutHandle handle)
{
    if (handle != 1 || !midiOpen_)
        return SoundResult::Ok;
    midiOpen_ = false;
    midiLost_ = false;
    return SoundResult::Ok;
}

void MixerSoundSystem::beep(unsigned frequency, unsigned milliseconds, EventStamp at)
{
    // A beep has no output of its own to open again: it brings back a lost
    // stream itself, trying at most once a second. It runs with the engine
    // held, and a server that answers but is slow to take the stream up
    // would hold the engine (and the window) for the whole connect
    // deadline: the stream is opened beside it, and a beep after the open
    // has ended takes it up.
    if (!streamAlive()) {
        // A server that is there answers within the wait; the beep that
        // began the open then sounds. Later ones only look.
        auto wait = std::chrono::milliseconds(0);
        if (!reopening_.valid()) {
            const Nanos now = clock_.now();
            if (now - lastReconnect_ < kNanosPerMs * 1000 && lastReconnect_ != 0)
                return;
            lastReconnect_ = now;
            dropStream();
            reopening_ = std::async(std::launch::async, [this] { return backend_->open(); });
            wait = std::chrono::milliseconds(kReopenWaitMs);
        }
        if (reopening_.wait_for(wait) != std::future_status::ready || adoptReopened() != SoundResult::Ok)
            return;
    }
    std::vector<float>& tone = tones_[{frequency, milliseconds}];
    if (tone.empty()) {
        // A sine with raised-cosine ramps of 1 ms at both ends.
        constexpr float kLevel = 0.35f;
        const double rate = mixer_->rate();
        const auto length = static_cast<std::uint32_t>(milliseconds * rate / 1000.0);
        const auto ramp = static_cast<std::uint32_t>(rate * 0.001);
        const double step = 2.0 * std::numbers::pi * frequency / rate;
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint32_t edge = std::min(i, length - i);
            const double gain = edge < ramp ? 0.5 - 0.5 * std::cos(std::numbers::pi * edge / ramp) : 1.0;
            const auto sample = static_cast<float>(kLevel * gain * std::sin(step * i));
            tone.push_back(sample);
            tone.push_back(sample);
        }
    }
    if (mixer_->beep({tone.data(), static_cast<std::uint32_t>(tone.size() / 2)}, frequency, at))
        backend_->wake();
}

void MixerSoundSystem::cancelAfter(EventStamp at)
{
    if (streamAlive() && mixer_->cancelAfter(at))
        backend_->wake();
}

Nanos MixerSoundSystem::heardLate(Nanos start) const
{
    return mixer_ != nullptr ? mixer_->heardLate(start) : 0;
}

} // namespace platform
