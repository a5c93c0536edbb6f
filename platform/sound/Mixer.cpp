/*
 * Mixes waves, beeps and rendered notes into one stereo stream, and can change output that is
 * written but not yet past the horizon. The public calls only queue commands. On the output's
 * side, observe comes first, since it supplies the clock reading that the next two use;
 * takeCommands then applies the queue to the list of sounds and returns the earliest frame whose
 * mix changed; renderAgain redoes frames from there, and render adds new ones. Event records wait
 * in a sorted list, tied to their sounds, until the horizon passes them.
 */
#include "sound/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

// The fade length is rounded down to whole frames: 96 at a rate of 48000, 88 at 44100. Without
// recordEvents there is no event queue, and log then leaves the pending list empty.
Mixer::Mixer(double rate, Nanos leadMargin, TimeBase& timeBase, bool recordEvents)
    : rate_(rate)
    , fadeFrames_(static_cast<std::uint32_t>(rate * 0.002))
    , timeline_(rate, leadMargin, timeBase)
    , events_(recordEvents ? std::make_unique<SpscQueue<MixerEvent, 8192>>() : nullptr)
{
}

Mixer::~Mixer() = default;

// The status is the high half of the lowest byte, the channel its low half. For example 0x403C99
// gives NoteOn, channel 9, key 60, velocity 64. A NoteOn with velocity 0 stays a NoteOn here.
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

bool Mixer::attachWave(int voice, Samples samples, std::uint64_t seq)
{
    return commands_.push({.type = Command::Attach, .voice = static_cast<std::uint8_t>(voice), .samples = samples,
                           .seq = seq});
}

// The wave's memory has to stay valid until processedSeq_ has reached `seq`: up to then a sound in
// the list may still read it.
bool Mixer::detachWave(int voice, std::uint64_t seq)
{
    return commands_.push({.type = Command::Detach, .voice = static_cast<std::uint8_t>(voice), .seq = seq});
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

// Names no voice: it applies to the sounds of every owner that begin after the stamp.
bool Mixer::cancelAfter(EventStamp stamp)
{
    return commands_.push({.type = Command::Cancel, .start = stamp.start, .time = stamp.due});
}

// The frequency only goes into the event record; what is heard is `tone`.
bool Mixer::beep(Samples tone, unsigned frequency, EventStamp stamp)
{
    return commands_.push({.type = Command::Beep, .samples = tone, .frequency = static_cast<std::uint16_t>(frequency),
                           .start = stamp.start, .time = stamp.due});
}

bool Mixer::noteOn(MidiMessage message, Samples note, EventStamp stamp)
{
    return commands_.push(
        {.type = Command::NoteOn, .samples = note, .midi = message, .start = stamp.start, .time = stamp.due});
}

// `ended` is the same note rendered with its release at this moment; it replaces the samples of
// the sounding note.
bool Mixer::noteOff(MidiMessage message, Samples ended, EventStamp stamp)
{
    return commands_.push(
        {.type = Command::NoteOff, .samples = ended, .midi = message, .start = stamp.start, .time = stamp.due});
}

bool Mixer::programChange(MidiMessage message, EventStamp stamp)
{
    return commands_.push({.type = Command::Program, .midi = message, .start = stamp.start, .time = stamp.due});
}

// The shift place gave the run that began at `start`, in nanoseconds. It is 0 for any other run,
// and also when a store for another run is under way, because the two run fields then differ.
Nanos Mixer::heardLate(Nanos start) const
{
    // In the opposite order to the stores, all sequentially consistent: a
    // shift read from a later store comes with that store's run before it.
    const Nanos after = lateRunAfter_.load();
    const Nanos shift = lateRunShift_.load();
    const Nanos before = lateRunBefore_.load();
    return before == start && after == start ? shift : 0;
}

// The first frame after the sound. With first 1000 and 4800 frames it is 5800; cut at 2000 with a
// fade of 96 it is 2096; cut at 5790 it stays 5800, as the samples run out before the fade does.
std::int64_t Mixer::Sound::end(std::uint32_t fade) const
{
    const std::int64_t natural = first + samples.frames;
    return cut == kNever ? natural : std::min(natural, cut + fade);
}

void Mixer::observe(const OutputTiming& timing)
{
    timeline_.observe(frame_.load(std::memory_order_relaxed), timing);
    sessions_.store(timeline_.sessions(), std::memory_order_relaxed);
    lastMono_ = timing.mono;
}

// With 10000 frames written and a horizon of 9500, a sound placed at 9700 returns 9700, so 9700 to
// 10000 need mixing again. One placed at 12000 returns 10000: nothing written is affected.
std::int64_t Mixer::takeCommands()
{
    const std::int64_t written = frame_.load(std::memory_order_relaxed);
    const std::int64_t horizon = timeline_.horizon();
    std::int64_t changed = written;
    Command command;
    while (commands_.pop(command))
        changed = std::min(changed, apply(command, horizon));
    finalize(horizon);
    retire(horizon);
    timeline_.tookCommands(lastMono_);
    return std::max(changed, horizon);
}

std::int64_t Mixer::place(const Command& command, std::int64_t horizon, bool& late)
{
    std::int64_t frame = timeline_.frameOf(command.start, command.time);
    if (command.start == shiftedRun_)
        frame += runShift_;
    // With a horizon of 9500, a start that falls on 9400 moves to 9500 and sets a shift of 100, so
    // a tick of that run due at 14400 plays at 14500. If the run is held up again, the missing
    // frames are added to the shift it already has.
    if (frame < horizon && command.start == command.time) {
        // Stamped with the moment it was done (a Start, a Stop, a tap) and
        // held up on its way here past the earliest frame that moment could
        // still be heard at, as when the machine did not run the window's
        // thread for a while: it takes effect at that frame, as soon as it
        // can, and what it started moves with it, so the run keeps its grid.
        runShift_ = (command.start == shiftedRun_ ? runShift_ : 0) + horizon - frame;
        shiftedRun_ = command.start;
        frame = horizon;
        // The run is stored on both sides of the shift, and heardLate reads the three in reverse.
        // Changing this order would let it pair one run with another run's shift.
        lateRunBefore_.store(shiftedRun_);
        lateRunShift_.store(std::llround(static_cast<double>(runShift_) * 1e9 / rate_));
        lateRunAfter_.store(shiftedRun_);
    }
    // What is left here is a sound due at a planned time. It is moved to the horizon alone and
    // counted, without shifting its run.
    late = frame < horizon;
    if (late)
        late_.fetch_add(1, std::memory_order_relaxed);
    return late ? horizon : frame;
}

// Returns the first frame whose mix the command changed, or the count of written frames when
// nothing already written has to change.
std::int64_t Mixer::apply(const Command& command, std::int64_t horizon)
{
    const std::int64_t written = frame_.load(std::memory_order_relaxed);
    switch (command.type) {
    case Command::Attach:
        // Only later Play commands use the new samples; sounds already in the list keep those they
        // were given.
        waves_[command.voice] = command.samples;
        processedSeq_.store(command.seq, std::memory_order_release);
        return written;
    case Command::Detach: {
        // Nothing may play the memory that is about to go: what was written
        // stays written, the rest of its sounds goes.
        waves_[command.voice] = {};
        // Runs from the end because removeSound moves the later sounds down; counting up would
        // skip one after each removal.
        for (int i = soundCount_ - 1; i >= 0; --i) {
            if (sounds_[i].owner == command.voice)
                removeSound(i);
        }
        // Stored with release order after the removals, so a thread that reads this number with
        // acquire order also sees that the sounds are gone.
        processedSeq_.store(command.seq, std::memory_order_release);
        return written;
    }
    default:
        break;
    }

    bool late = false;
    const std::int64_t frame = place(command, horizon, late);
    MixerEvent event{.late = late, .frame = frame, .time = command.time};
    switch (command.type) {
    case Command::Play: {
        const Samples& wave = waves_[command.voice];
        if (wave.stereo == nullptr)
            return written;
        event.type = MixerEvent::WaveStart;
        event.voice = command.voice;
        addSound({.samples = wave, .first = frame, .owner = command.voice}, event);
        return frame;
    }
    case Command::Stop: {
        // Sounds of the voice that begin after the stop never play; the one
        // sounding fades out from the stop.
        std::int64_t changed = written;
        for (int i = soundCount_ - 1; i >= 0; --i) {
            Sound& sound = sounds_[i];
            if (sound.owner != command.voice)
                continue;
            if (sound.first > frame) {
                changed = std::min(changed, sound.first);
                // A sound that begins exactly at the stop gets here and plays just its fade. One
                // already cut keeps its first cut, so a second stop cannot lengthen it.
                removeSound(i);
            } else if (sound.end(fadeFrames_) > frame && sound.cut == kNever) {
                sound.cut = frame;
                changed = std::min(changed, frame);
                event.type = MixerEvent::WaveStop;
                event.voice = command.voice;
                log(event);
            }
        }
        return changed;
    }
    case Command::Cancel: {
        std::int64_t changed = written;
        for (int i = soundCount_ - 1; i >= 0; --i) {
            if (sounds_[i].first > frame) {
                changed = std::min(changed, sounds_[i].first);
                removeSound(i);
            }
        }
        return changed;
    }
    case Command::Beep:
        event.type = MixerEvent::BeepStart;
        event.frequency = command.frequency;
        addSound({.samples = command.samples, .first = frame, .owner = kBeepOwner}, event);
        return frame;
    case Command::NoteOn:
        event.type = MixerEvent::NoteOn;
        event.voice = command.midi.channel;
        event.key = command.midi.key;
        event.velocity = command.midi.velocity;
        // Voices, beeps and MIDI channels share one range of owner numbers, which must not
        // overlap, or stopping a wave voice would also stop notes.
        addSound({.samples = command.samples,
                  .first = frame,
                  .owner = static_cast<std::uint8_t>(kMidiOwner + command.midi.channel),
                  .key = command.midi.key},
                 event);
        return frame;
    case Command::NoteOff: {
        // The note's rendering is the same as the one that ends here up to
        // this frame: from here on the ended one plays.
        std::int64_t changed = written;
        const auto owner = static_cast<std::uint8_t>(kMidiOwner + command.midi.channel);
        for (int i = soundCount_ - 1; i >= 0; --i) {
            Sound& sound = sounds_[i];
            if (sound.owner != owner || sound.key != command.midi.key)
                continue;
            if (sound.first >= frame) {
                // Sounded ahead, and ended before it began.
                changed = std::min(changed, sound.first);
                removeSound(i);
            } else if (sound.samples.stereo != command.samples.stereo && command.samples.stereo != nullptr) {
                sound.samples = command.samples;
                changed = std::min(changed, frame);
            }
        }
        event.type = MixerEvent::NoteOff;
        event.voice = command.midi.channel;
        event.key = command.midi.key;
        log(event);
        return changed;
    }
    case Command::Program:
        event.type = MixerEvent::ProgramChange;
        event.voice = command.midi.channel;
        // In a MIDI program change the first data byte, held here as the key, is the program
        // number.
        event.key = command.midi.key;
        log(event);
        return written;
    default:
        return written;
    }
}

// Room is made before the slot is chosen, since a removal renumbers the sounds; the event is then
// tied to the new sound's index.
void Mixer::addSound(const Sound& sound, const MixerEvent& event)
{
    if (soundCount_ == kMaxSounds)
        removeSound(0); // the oldest: more than the mixer can hold at once
    sounds_[soundCount_] = sound;
    log(event, soundCount_);
    ++soundCount_;
}

void Mixer::removeSound(int index)
{
    // Its announcement goes with it; those of later sounds follow it down.
    for (int i = pendingCount_ - 1; i >= 0; --i) {
        if (pending_[i].sound == index) {
            std::move(pending_.begin() + i + 1, pending_.begin() + pendingCount_, pending_.begin() + i);
            --pendingCount_;
        } else if (pending_[i].sound > index) {
            --pending_[i].sound;
        }
    }
    std::move(sounds_.begin() + index + 1, sounds_.begin() + soundCount_, sounds_.begin() + index);
    --soundCount_;
}

void Mixer::log(const MixerEvent& event, int sound)
{
    if (events_ == nullptr)
        return;
    if (pendingCount_ == static_cast<int>(pending_.size())) {
        events_->push(pending_[0].event);
        std::move(pending_.begin() + 1, pending_.end(), pending_.begin());
        --pendingCount_;
    }
    // Kept in the order of their frames, then of their arrival.
    int at = pendingCount_;
    // Pending frames 100 and 200 with a new event at 150 become 100, 150, 200. A new event at 200
    // goes behind the one already there, because equal frames do not move.
    while (at > 0 && pending_[at - 1].event.frame > event.frame) {
        pending_[at] = pending_[at - 1];
        --at;
    }
    pending_[at] = {.event = event, .sound = static_cast<std::int8_t>(sound)};
    ++pendingCount_;
}

void Mixer::finalize(std::int64_t horizon)
{
    int done = 0;
    // An event exactly at the horizon stays pending, as a later command can still land on that
    // frame and take its sound away. With no event queue the list is empty, so events_ is not
    // touched.
    while (done < pendingCount_ && pending_[done].event.frame < horizon) {
        events_->push(pending_[done].event);
        ++done;
    }
    if (done == 0)
        return;
    std::move(pending_.begin() + done, pending_.begin() + pendingCount_, pending_.begin());
    pendingCount_ -= done;
}

void Mixer::retire(std::int64_t horizon)
{
    // A sound over before the horizon is written and can change no more.
    const std::int64_t settled = std::min(horizon, frame_.load(std::memory_order_relaxed));
    for (int i = soundCount_ - 1; i >= 0; --i) {
        if (sounds_[i].end(fadeFrames_) <= settled) {
            // The events are untied first, otherwise removeSound would drop the record of a sound
            // that did play.
            for (int p = 0; p < pendingCount_; ++p) {
                if (pending_[p].sound == i)
                    pending_[p].sound = -1;
            }
            removeSound(i);
        }
    }
}

// Reads the list without changing it, so the same range gives the same output as long as the
// sounds are the same; mixing again relies on this.
void Mixer::mix(float* out, std::int64_t from, int frames) const
{
    std::memset(out, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
    const std::int64_t to = from + frames;
    for (int i = 0; i < soundCount_; ++i) {
        const Sound& sound = sounds_[i];
        const std::int64_t begin = std::max(from, sound.first);
        const std::int64_t end = std::min(to, sound.end(fadeFrames_));
        for (std::int64_t t = begin; t < end; ++t) {
            // A stopped sound fades out over 2 ms instead of clicking.
            const float gain = t < sound.cut ? 1.0f
                                             : static_cast<float>(sound.cut + fadeFrames_ - t)
                                                   / static_cast<float>(fadeFrames_ + 1);
            const float* source = sound.samples.stereo + 2 * (t - sound.first);
            float* target = out + 2 * (t - from);
            target[0] += source[0] * gain;
            target[1] += source[1] * gain;
        }
    }
}

void Mixer::render(float* out, int frames)
{
    const std::int64_t from = frame_.load(std::memory_order_relaxed);
    renderAgain(out, from, frames);
    // Advanced only once the samples are in `out`; renderAgain leaves the count alone, as it goes
    // over frames already counted.
    frame_.store(from + frames, std::memory_order_release);
    timeline_.wrote(from + frames, lastMono_);
}

void Mixer::renderAgain(float* out, std::int64_t from, int frames)
{
    mix(out, from, frames);
    // Finds the last float that is not zero and keeps the frame after it: with `from` 1000 and i 5
    // that is 1003. lastSound_ does not go back when a later mix of the same frames is silent.
    for (int i = 2 * frames - 1; i >= 0; --i) {
        if (out[i] != 0.0f) {
            lastSound_ = std::max(lastSound_, from + i / 2 + 1);
            break;
        }
    }
}

} // namespace platform
