#include "sound/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace platform {

namespace {

constexpr float kBeepLevel = 0.35f;

} // namespace

Mixer::Mixer(double rate, int marginFrames, TimeBase& timeBase, bool recordEvents)
    : rate_(rate)
    , marginFrames_(marginFrames)
    , fadeFrames_(static_cast<std::uint32_t>(rate * 0.002))
    , beepRampFrames_(static_cast<std::uint32_t>(rate * 0.001))
    , timeline_(rate, marginFrames, timeBase)
    , events_(recordEvents ? std::make_unique<SpscQueue<MixerEvent, 8192>>() : nullptr)
{
}

Mixer::~Mixer() = default;

MidiMessage MidiMessage::fromShortMessage(std::uint32_t packed)
{
    const std::uint32_t status = packed & 0xF0;
    return {.kind = status == 0x90   ? NoteOn
                    : status == 0x80 ? NoteOff
                    : status == 0xC0 ? ProgramChange
                                     : Other,
            .channel = static_cast<std::uint8_t>(packed & 0x0F),
            .key = static_cast<std::uint8_t>((packed >> 8) & 0x7F),
            .velocity = static_cast<std::uint8_t>((packed >> 16) & 0x7F)};
}

bool Mixer::attachWave(int voice, const float* stereo, std::uint32_t frames, std::uint64_t seq)
{
    return commands_.push({.type = Command::Attach, .voice = static_cast<std::uint8_t>(voice), .frames = frames,
                           .samples = stereo, .seq = seq});
}

bool Mixer::detachWave(int voice, std::uint64_t seq)
{
    return commands_.push({.type = Command::Detach, .voice = static_cast<std::uint8_t>(voice), .seq = seq});
}

bool Mixer::attachSynth(MidiSynth* synth, std::uint64_t seq)
{
    return commands_.push({.type = Command::Synth, .synth = synth, .seq = seq});
}

bool Mixer::playWave(int voice, EventStamp stamp)
{
    return commands_.push({.type = Command::Play, .voice = static_cast<std::uint8_t>(voice), .start = stamp.start,
                           .time = stamp.due});
}

bool Mixer::stopWave(int voice, EventStamp stamp)
{
    return commands_.push({.type = Command::Stop, .voice = static_cast<std::uint8_t>(voice), .start = stamp.start,
                           .time = stamp.due});
}

bool Mixer::midi(MidiMessage message, EventStamp stamp)
{
    return commands_.push({.type = Command::Midi, .midi = message, .start = stamp.start, .time = stamp.due});
}

bool Mixer::beep(unsigned frequency, unsigned milliseconds, EventStamp stamp)
{
    return commands_.push({.type = Command::Beep, .frequency = frequency, .milliseconds = milliseconds,
                           .start = stamp.start, .time = stamp.due});
}

void Mixer::render(float* out, int frames, Nanos time)
{
    while (frames > 0) {
        const int block = std::min(frames, kMaxBlockFrames);
        renderBlock(out, block, time);
        out += 2 * block;
        frames -= block;
    }
}

void Mixer::renderBlock(float* out, int frames, Nanos time)
{
    const std::int64_t blockStart = frame_.load(std::memory_order_relaxed);
    const std::int64_t blockEnd = blockStart + frames;
    timeline_.observe(blockStart, frames, time);
    sessions_.store(timeline_.sessions(), std::memory_order_relaxed);

    Command command;
    while (commands_.pop(command)) {
        if (command.type == Command::Attach || command.type == Command::Detach || command.type == Command::Synth) {
            apply(command, blockStart, false, time);
            processedSeq_.store(command.seq, std::memory_order_release);
            continue;
        }
        command.frame = timeline_.frameOf(command.start, command.time);
        command.order = order_++;
        if (pendingCount_ == static_cast<int>(pending_.size())) {
            apply(command, blockStart, true, time);
            continue;
        }
        // Keep the pending commands ordered by frame, then by arrival.
        int at = pendingCount_;
        while (at > 0 && pending_[at - 1].frame > command.frame) {
            pending_[at] = pending_[at - 1];
            --at;
        }
        pending_[at] = command;
        ++pendingCount_;
    }

    int position = 0;
    int next = 0;
    while (position < frames) {
        const std::int64_t now = blockStart + position;
        while (next < pendingCount_ && pending_[next].frame <= now) {
            const bool late = pending_[next].frame < blockStart;
            apply(pending_[next], late ? blockStart : pending_[next].frame, late, time);
            ++next;
        }
        std::int64_t segmentEnd = blockEnd;
        if (next < pendingCount_ && pending_[next].frame < blockEnd)
            segmentEnd = pending_[next].frame;
        const int length = static_cast<int>(segmentEnd - now);
        renderSegment(out + 2 * position, length);
        position += length;
    }
    std::move(pending_.begin() + next, pending_.begin() + pendingCount_, pending_.begin());
    pendingCount_ -= next;
    for (int i = 2 * frames - 1; i >= 0; --i) {
        if (out[i] != 0.0f) {
            lastSound_ = blockStart + i / 2 + 1;
            break;
        }
    }
    frame_.store(blockEnd, std::memory_order_release);
}

void Mixer::apply(const Command& command, std::int64_t frame, bool late, Nanos renderedAt)
{
    if (late)
        late_.fetch_add(1, std::memory_order_relaxed);
    WaveVoice* wave = command.voice < kWaveVoices ? &waves_[command.voice] : nullptr;
    switch (command.type) {
    case Command::Attach:
        if (wave != nullptr)
            *wave = {.samples = command.samples, .frames = command.frames};
        break;
    case Command::Detach:
        if (wave != nullptr)
            *wave = {};
        // Nothing still waiting may play the memory that is about to go.
        pendingCount_ = static_cast<int>(
            std::remove_if(pending_.begin(), pending_.begin() + pendingCount_,
                           [&](const Command& c) { return (c.type == Command::Play || c.type == Command::Stop)
                                                          && c.voice == command.voice; })
            - pending_.begin());
        break;
    case Command::Synth:
        synth_ = command.synth;
        if (synth_ != nullptr)
            synth_->silence();
        break;
    case Command::Play:
        if (wave != nullptr && wave->samples != nullptr) {
            wave->position = 0;
            wave->fadeLeft = 0;
            log(MixerEvent::WaveStart, command, frame, late, renderedAt);
        }
        break;
    case Command::Stop:
        if (wave != nullptr && wave->position >= 0 && wave->fadeLeft == 0) {
            wave->fadeLeft = std::max<std::uint32_t>(fadeFrames_, 1);
            log(MixerEvent::WaveStop, command, frame, late, renderedAt);
        }
        break;
    case Command::Midi: {
        const MidiMessage& midi = command.midi;
        switch (midi.kind) {
        case MidiMessage::NoteOn:
            if (synth_)
                synth_->noteOn(midi.channel, midi.key, midi.velocity);
            log(MixerEvent::NoteOn, command, frame, late, renderedAt, midi.key, midi.velocity);
            break;
        case MidiMessage::NoteOff:
            if (synth_)
                synth_->noteOff(midi.channel, midi.key);
            log(MixerEvent::NoteOff, command, frame, late, renderedAt, midi.key);
            break;
        case MidiMessage::ProgramChange:
            if (synth_)
                synth_->programChange(midi.channel, midi.key);
            log(MixerEvent::ProgramChange, command, frame, late, renderedAt, midi.key);
            break;
        case MidiMessage::Other:
            break;
        }
        break;
    }
    case Command::Beep: {
        BeepVoice& beep = beeps_[nextBeep_];
        nextBeep_ = (nextBeep_ + 1) % static_cast<int>(beeps_.size());
        beep.phase = 0;
        beep.step = 2.0 * std::numbers::pi * command.frequency / rate_;
        beep.position = 0;
        beep.length = static_cast<std::uint32_t>(command.milliseconds * rate_ / 1000.0);
        log(MixerEvent::BeepStart, command, frame, late, renderedAt);
        break;
    }
    }
}

void Mixer::renderSegment(float* out, int frames)
{
    std::memset(out, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));

    for (WaveVoice& wave : waves_) {
        if (wave.position < 0 || wave.samples == nullptr)
            continue;
        const float* source = wave.samples + 2 * wave.position;
        int count = static_cast<int>(std::min<std::int64_t>(frames, wave.frames - wave.position));
        if (wave.fadeLeft > 0)
            count = std::min<int>(count, static_cast<int>(wave.fadeLeft));
        for (int i = 0; i < count; ++i) {
            // A stopped sound fades out over 2 ms instead of clicking.
            const float gain = wave.fadeLeft > 0
                                   ? static_cast<float>(wave.fadeLeft - static_cast<std::uint32_t>(i)) / static_cast<float>(fadeFrames_ + 1)
                                   : 1.0f;
            out[2 * i] += source[2 * i] * gain;
            out[2 * i + 1] += source[2 * i + 1] * gain;
        }
        wave.position += count;
        if (wave.fadeLeft > 0) {
            wave.fadeLeft -= static_cast<std::uint32_t>(count);
            if (wave.fadeLeft == 0)
                wave.position = -1;
        }
        if (wave.position >= static_cast<std::int64_t>(wave.frames)) {
            wave.position = -1;
            wave.fadeLeft = 0;
        }
    }

    for (BeepVoice& beep : beeps_) {
        for (int i = 0; i < frames && beep.position < beep.length; ++i, ++beep.position) {
            // Raised-cosine ramps of 1 ms at both ends keep the tone clean.
            const std::uint32_t fromEnd = beep.length - beep.position;
            const std::uint32_t edge = std::min(beep.position, fromEnd);
            float gain = 1.0f;
            if (edge < beepRampFrames_)
                gain = 0.5f - 0.5f * static_cast<float>(std::cos(std::numbers::pi * edge / beepRampFrames_));
            const float sample = kBeepLevel * gain * static_cast<float>(std::sin(beep.phase));
            beep.phase += beep.step;
            out[2 * i] += sample;
            out[2 * i + 1] += sample;
        }
        if (beep.position >= beep.length)
            beep.length = 0;
    }

    if (synth_)
        synth_->render(out, frames);
}

void Mixer::log(MixerEvent::Type type, const Command& command, std::int64_t frame, bool late, Nanos renderedAt,
                std::uint8_t key, std::uint8_t velocity)
{
    if (events_ == nullptr)
        return;
    MixerEvent event;
    event.type = type;
    event.voice = command.type == Command::Midi ? command.midi.channel : command.voice;
    event.key = key;
    event.velocity = velocity;
    event.frequency = static_cast<std::uint16_t>(command.frequency);
    event.late = late;
    event.frame = frame;
    event.time = command.time;
    event.renderedAt = renderedAt;
    events_->push(event);
}

} // namespace platform
