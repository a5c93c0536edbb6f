#pragma once

// The mixer of the one output stream: WAVE voices, beeps and the MIDI
// synthesiser, rendered in the output's callback as float stereo.
//
// Every command carries the time it belongs to, in sound time (the start and
// due time of the timer event that caused it, or the moment of a window
// action), and sounds at the frame the Timeline gives that stamp, so a late
// timer thread still puts each tick on its frame. Commands reach the callback
// through a lock-free queue; the callback never allocates, locks or touches
// files.

#include "sound/MidiSynth.h"
#include "sound/SpscQueue.h"
#include "sound/Timeline.h"
#include "timer/TimerService.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

// What the mixer did, and at which output frame.
struct MixerEvent {
    enum Type : std::uint8_t { WaveStart, WaveStop, NoteOn, NoteOff, ProgramChange, BeepStart };
    Type type = WaveStart;
    std::uint8_t voice = 0;   // wave voice; MIDI channel
    std::uint8_t key = 0;     // MIDI key or program
    std::uint8_t velocity = 0;
    std::uint16_t frequency = 0; // of a beep
    bool late = false;        // came after its frame had been rendered
    std::int64_t frame = 0;   // the frame it sounded at
    Nanos time = 0;           // the sound time it was stamped with
    Nanos renderedAt = 0;     // when (monotonic) the block holding that frame was asked for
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

class Mixer {
public:
    static constexpr int kWaveVoices = 8;
    static constexpr int kMaxBlockFrames = 4096;

    // `marginFrames`: how much later than the render has got a stamped sound
    // is placed, room for a timer thread that wakes late. `recordEvents`:
    // keep a log of what was placed where, for tests and measurements.
    Mixer(double rate, int marginFrames, TimeBase& timeBase, bool recordEvents = false);
    ~Mixer();

    // Producer side (one thread at a time). False when the queue is full.
    bool attachWave(int voice, const float* stereo, std::uint32_t frames, std::uint64_t seq);
    bool detachWave(int voice, std::uint64_t seq);
    // The synthesiser that MIDI messages go to; null detaches it. It stays the
    // caller's, untouched by the callback once `seq` is processed.
    bool attachSynth(MidiSynth* synth, std::uint64_t seq);
    // `stamp`: the run's start and the sound's due time (see Timeline).
    bool playWave(int voice, EventStamp stamp);
    bool stopWave(int voice, EventStamp stamp);
    bool midi(MidiMessage message, EventStamp stamp);
    bool beep(unsigned frequency, unsigned milliseconds, EventStamp stamp);
    // Sequence number of the last attach or detach the callback has taken in:
    // sample memory detached up to it may be freed.
    std::uint64_t processedSeq() const { return processedSeq_.load(std::memory_order_acquire); }

    // Callback side: `frames` frames of interleaved stereo (any number) for
    // what the output asked for at monotonic time `time`.
    void render(float* out, int frames, Nanos time);
    // Callback side: the output pauses; the next block begins a new session.
    void pause() { timeline_.pause(); }
    // Callback side: nothing is sounding or waiting to sound, and the output
    // has been silent for `frames` frames.
    bool silentFor(std::int64_t frames) const
    {
        return pendingCount_ == 0 && commands_.empty() && frame_.load(std::memory_order_relaxed) - lastSound_ >= frames;
    }

    // One reader at a time (the queue has a single consumer): events as they
    // were placed, when the mixer records them.
    bool nextEvent(MixerEvent& event) { return events_ != nullptr && events_->pop(event); }

    double rate() const { return rate_; }
    int marginFrames() const { return marginFrames_; }
    std::int64_t framesRendered() const { return frame_.load(std::memory_order_acquire); }
    std::uint64_t lateEvents() const { return late_.load(std::memory_order_relaxed); }
    // Stream sessions begun (the first, and one after each pause of the output).
    int sessions() const { return sessions_.load(std::memory_order_relaxed); }

private:
    struct Command {
        enum Type : std::uint8_t { Attach, Detach, Synth, Play, Stop, Midi, Beep };
        Type type = Play;
        std::uint8_t voice = 0;          // Attach, Detach, Play, Stop
        std::uint32_t frames = 0;        // Attach
        const float* samples = nullptr;  // Attach
        MidiSynth* synth = nullptr;      // Synth
        MidiMessage midi{};              // Midi
        std::uint32_t frequency = 0;     // Beep
        std::uint32_t milliseconds = 0;  // Beep
        std::uint64_t seq = 0;           // Attach, Detach, Synth
        Nanos start = 0;
        Nanos time = 0;
        std::int64_t frame = 0; // set by the callback
        std::uint32_t order = 0;
    };

    struct WaveVoice {
        const float* samples = nullptr;
        std::uint32_t frames = 0;
        std::int64_t position = -1; // -1: silent
        std::uint32_t fadeLeft = 0; // frames of the fade-out after a stop
    };

    struct BeepVoice {
        double phase = 0;
        double step = 0;
        std::uint32_t position = 0;
        std::uint32_t length = 0; // 0: silent
    };

    // At most kMaxBlockFrames, the synthesiser's buffer.
    void renderBlock(float* out, int frames, Nanos time);
    void apply(const Command& command, std::int64_t frame, bool late, Nanos renderedAt);
    void renderSegment(float* out, int frames);
    void log(MixerEvent::Type type, const Command& command, std::int64_t frame, bool late, Nanos renderedAt,
             std::uint8_t key = 0, std::uint8_t velocity = 0);

    const double rate_;
    const int marginFrames_;
    const std::uint32_t fadeFrames_;
    const std::uint32_t beepRampFrames_;
    MidiSynth* synth_ = nullptr;
    Timeline timeline_;

    SpscQueue<Command, 256> commands_;
    std::unique_ptr<SpscQueue<MixerEvent, 8192>> events_; // null: not recorded
    std::array<Command, 256> pending_{};
    int pendingCount_ = 0;
    std::uint32_t order_ = 0;

    std::array<WaveVoice, kWaveVoices> waves_{};
    std::array<BeepVoice, 2> beeps_{};
    int nextBeep_ = 0;

    std::atomic<std::int64_t> frame_{0};
    std::atomic<std::uint64_t> processedSeq_{0};
    std::atomic<std::uint64_t> late_{0};
    std::atomic<int> sessions_{0};
    std::int64_t lastSound_ = 0; // frame after the last one that was not silent
};

} // namespace platform
