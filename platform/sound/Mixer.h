#pragma once

// The mixer of the one output stream: WAVE voices, beeps and MIDI notes,
// rendered in the output's callback as float stereo.
//
// Every command carries the time it belongs to, in sound time (the start and
// due time of the timer event that caused it, or the moment of a window
// action), and the Timeline turns that stamp into the frame at which the
// sound is heard. What the mixer plays is a schedule of placed sounds (which
// samples, from which frame, cut at which frame), so the output is a pure
// function of the schedule: any stretch renders again identically. The
// output writes far ahead of what is heard; a command that changes frames
// already written (a Stop, a mute, a tap) asks the output to write them
// again from the frame where the change takes effect, which must not lie
// before the horizon, the earliest frame the sound server still lets change.
//
// Commands reach the callback through a lock-free queue; the callback never
// allocates, locks or touches files.

#include "sound/SpscQueue.h"
#include "sound/Timeline.h"
#include "timer/TimerService.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace platform {

// What the mixer did, and at which output frame. Logged once it is final:
// when the horizon has passed its frame and nothing can take it back.
struct MixerEvent {
    enum Type : std::uint8_t { WaveStart, WaveStop, NoteOn, NoteOff, ProgramChange, BeepStart };
    Type type = WaveStart;
    std::uint8_t voice = 0;   // wave voice; MIDI channel
    std::uint8_t key = 0;     // MIDI key or program
    std::uint8_t velocity = 0;
    std::uint16_t frequency = 0; // of a beep
    // Came after its frame could still be changed: an event of the timer
    // that fired too late. (Something done now that is held up on its way
    // takes effect as soon as it can, with its run; see place().)
    bool late = false;
    std::int64_t frame = 0;   // the frame it sounded at
    Nanos time = 0;           // the sound time it was stamped with
};

// A MIDI channel message as the synthesiser takes it.
struct MidiMessage {
    enum Kind : std::uint8_t { NoteOff, NoteOn, ProgramChange, Other };
    Kind kind = Other;
    std::uint8_t channel = 0;
    std::uint8_t key = 0; // or the program
    std::uint8_t velocity = 0;

    // From a short message packed into one integer: status, first and
    // second data byte from the low byte up.
    static MidiMessage fromShortMessage(std::uint32_t packed);
};

// Stereo samples the mixer reads; they stay the producer's.
struct Samples {
    const float* stereo = nullptr;
    std::uint32_t frames = 0;
};

// How the output's frames relate to what is heard, at one moment of the
// monotonic clock.
struct OutputTiming {
    Nanos mono = 0;
    // From `mono` until the next frame to be written is heard.
    Nanos latency = 0;
    // From `mono` until the earliest frame that may still be written again is
    // heard; for an output that cannot write again, equal to `latency`.
    Nanos changeLatency = 0;
    // Asked of the server at a moment of the output's own choosing, unrelated
    // to the server's cycle. A server that takes the stream's data a quantum
    // at a time reports where it plays to within that quantum, and its
    // reports just after its own requests all err the same way; reports taken
    // at random moments err both ways alike.
    bool sampled = false;
    // The server could not say (as right after an uncork, before it plays
    // the stream): `latency` is the output's own guess.
    bool guessed = false;
};

class Mixer {
public:
    static constexpr int kWaveVoices = 8;
    static constexpr int kMaxSounds = 64;

    // `leadMargin`: how much earlier than the output needs them the events
    // that make sound fire (room for a timer thread that wakes late).
    // `recordEvents`: keep a log of what was placed where, for tests and
    // measurements.
    Mixer(double rate, Nanos leadMargin, TimeBase& timeBase, bool recordEvents = false);
    ~Mixer();

    // Producer side (one thread at a time). False when the queue is full.
    bool attachWave(int voice, Samples samples, std::uint64_t seq);
    bool detachWave(int voice, std::uint64_t seq);
    // `stamp`: the run's start and the sound's due time (see Timeline).
    bool playWave(int voice, EventStamp stamp);
    bool stopWave(int voice, EventStamp stamp);
    bool beep(Samples tone, unsigned frequency, EventStamp stamp);
    // Every sound placed after the stamp's frame goes.
    bool cancelAfter(EventStamp stamp);
    // A MIDI note rendered ahead: `note` as it sounds if held until it dies
    // away. Its note-off hands the rendering that ends at the note-off.
    bool noteOn(MidiMessage message, Samples note, EventStamp stamp);
    bool noteOff(MidiMessage message, Samples ended, EventStamp stamp);
    // Kept in the log only: the synthesiser is applied by the producer.
    bool programChange(MidiMessage message, EventStamp stamp);
    // Sequence number of the last attach or detach the callback has taken in:
    // sample memory detached up to it may be freed.
    std::uint64_t processedSeq() const { return processedSeq_.load(std::memory_order_acquire); }
    // Any thread: how much later than stamped the run stamped with start
    // `start` was placed (see place()); 0 for one on time.
    Nanos heardLate(Nanos start) const;

    // Callback side. Takes in the queued commands at `timing`. Returns the
    // first frame already written that must be written again (framesWritten()
    // when there is none).
    std::int64_t update(const OutputTiming& timing)
    {
        observe(timing);
        return takeCommands();
    }
    // The same in two steps, for an output that writes what the server asked
    // for in between.
    void observe(const OutputTiming& timing);
    std::int64_t takeCommands();
    // Callback side, after update() for a block the server asked for:
    // `frames` frames of interleaved stereo (any number) from
    // framesWritten() on, which then moves past them.
    void render(float* out, int frames);
    // Callback side: the frames from `from` (not before the last horizon) as
    // they are now scheduled, to be written again over what was written.
    void renderAgain(float* out, std::int64_t from, int frames);
    // Callback side: the output pauses; the next block begins a new session.
    void pause() { timeline_.pause(); }
    // Callback side: nothing is sounding or waiting to sound, and the output
    // has been silent for `frames` frames.
    bool silentFor(std::int64_t frames) const
    {
        return soundCount_ == 0 && commands_.empty() && frame_.load(std::memory_order_relaxed) - lastSound_ >= frames;
    }

    // One reader at a time (the queue has a single consumer): events as they
    // became final, when the mixer records them.
    bool nextEvent(MixerEvent& event) { return events_ != nullptr && events_->pop(event); }

    double rate() const { return rate_; }
    std::int64_t framesWritten() const { return frame_.load(std::memory_order_acquire); }
    std::uint64_t lateEvents() const { return late_.load(std::memory_order_relaxed); }
    // Stream sessions begun (the first, and one after each pause of the output).
    int sessions() const { return sessions_.load(std::memory_order_relaxed); }
    // Frames written again over what had been written, in all.
    std::uint64_t framesRewritten() const { return rewritten_.load(std::memory_order_relaxed); }
    void countRewritten(std::uint64_t frames) { rewritten_.fetch_add(frames, std::memory_order_relaxed); }

private:
    struct Command {
        enum Type : std::uint8_t { Attach, Detach, Play, Stop, Cancel, Beep, NoteOn, NoteOff, Program };
        Type type = Play;
        std::uint8_t voice = 0; // Attach, Detach, Play, Stop
        Samples samples{};      // Attach, Beep, NoteOn, NoteOff
        MidiMessage midi{};     // NoteOn, NoteOff, Program
        std::uint16_t frequency = 0;
        std::uint64_t seq = 0;  // Attach, Detach
        Nanos start = 0;
        Nanos time = 0;
    };

    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    static constexpr int kBeepOwner = kWaveVoices;
    static constexpr int kMidiOwner = kWaveVoices + 1; // + channel

    // One placed sound.
    struct Sound {
        Samples samples{};
        std::int64_t first = 0;
        std::int64_t cut = kNever; // fades out from here
        std::uint8_t owner = 0;    // wave voice, beep, or MIDI channel
        std::uint8_t key = 0;      // MIDI key
        std::int64_t end(std::uint32_t fade) const;
    };

    // A log entry that waits until its frame is final.
    struct Pending {
        MixerEvent event{};
        std::int8_t sound = -1; // the placed sound it announces, if any
    };

    // Returns the first frame the command changes.
    std::int64_t apply(const Command& command, std::int64_t horizon);
    std::int64_t place(const Command& command, std::int64_t horizon, bool& late);
    void addSound(const Sound& sound, const MixerEvent& event);
    void removeSound(int index);
    void log(const MixerEvent& event, int sound = -1);
    void finalize(std::int64_t horizon);
    void retire(std::int64_t horizon);
    void mix(float* out, std::int64_t from, int frames) const;

    const double rate_;
    const std::uint32_t fadeFrames_;
    Timeline timeline_;

    SpscQueue<Command, 256> commands_;
    std::unique_ptr<SpscQueue<MixerEvent, 8192>> events_; // null: not recorded
    std::array<Samples, kWaveVoices> waves_{};
    std::array<Sound, kMaxSounds> sounds_{};
    int soundCount_ = 0;
    std::array<Pending, 2 * kMaxSounds> pending_{};
    int pendingCount_ = 0;
    Nanos lastMono_ = 0; // of the last take-in
    // The last run (its stamps' start) whose first command came after its
    // moment, and how many frames later than planned it was placed.
    Nanos shiftedRun_ = std::numeric_limits<Nanos>::min();
    std::int64_t runShift_ = 0;
    // The same for other threads, in nanoseconds: the run is stored before
    // and after its shift, so a reader that finds both the same read a
    // shift of that run.
    std::atomic<Nanos> lateRunBefore_{std::numeric_limits<Nanos>::min()};
    std::atomic<Nanos> lateRunShift_{0};
    std::atomic<Nanos> lateRunAfter_{std::numeric_limits<Nanos>::min()};

    std::atomic<std::int64_t> frame_{0};
    std::atomic<std::uint64_t> processedSeq_{0};
    std::atomic<std::uint64_t> late_{0};
    std::atomic<std::uint64_t> rewritten_{0};
    std::atomic<int> sessions_{0};
    std::int64_t lastSound_ = 0; // frame after the last one that was not silent
};

} // namespace platform
