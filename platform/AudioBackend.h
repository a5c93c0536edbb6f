#pragma once

// Where the mixer's output goes: the sound server through SDL2, or an
// offline renderer driven by tests.

#include "SoundResult.h"
#include "TimerService.h"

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
    // The output's frame rate, known once it is open.
    virtual double sampleRate() const = 0;
    // Frames the output asks for at a time.
    virtual int blockFrames() const = 0;
    // The clock that commands are stamped with.
    virtual Nanos now() const = 0;
};

} // namespace platform
