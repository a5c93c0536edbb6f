#pragma once

// Where the mixer's output goes: the sound server (PulseAudio's own API, or
// SDL2 where there is none), or an offline renderer driven by tests.

#include "sound/SoundResult.h"
#include "timer/TimerService.h"

namespace platform {

class Mixer;

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Opens the output stream, not yet running, so that its rate is known.
    // NoDriver when there is no usable output.
    virtual SoundResult open() = 0;
    // Runs the stream, feeding it from `mixer`'s render.
    virtual void start(Mixer* mixer) = 0;
    // Closes the stream; no render runs after it returns.
    virtual void close() = 0;
    // The stream was opened and has not been lost since.
    virtual bool isAlive() const = 0;
    // The last open failed although a sound server answered: it is there,
    // but did not take the stream up.
    virtual bool serverAnswered() const { return false; }
    // The output's frame rate, known once it is open.
    virtual double sampleRate() const = 0;
    // Frames the output asks for at a time.
    virtual int blockFrames() const = 0;
    // The monotonic clock that render times are measured on.
    virtual Nanos monotonic() const { return monotonicNow(); }
    // A sound was queued: an output that paused itself while the mixer was
    // silent runs again. Any thread that queues mixer commands.
    virtual void wake() {}
    // Times the sound server ran out of data for the stream.
    virtual std::uint64_t underruns() const { return 0; }
    // For measurements: the frame the sound card plays at the returned
    // monotonic time, asked of the server (false when the output cannot say).
    virtual bool playingFrame(std::int64_t& frame, Nanos& at) const
    {
        (void)frame;
        (void)at;
        return false;
    }
};

} // namespace platform
