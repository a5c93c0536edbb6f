#pragma once

// The output stream on the desktop's sound server (PipeWire, PulseAudio,
// ALSA or JACK) through SDL2's audio subsystem: float stereo at the rate the
// device prefers, 512-frame blocks. For machines without a PulseAudio-speaking
// server: it gives no stream timing, no underrun notice and no cheap pause.

#include "sound/AudioBackend.h"

#include <atomic>
#include <cstdint>

namespace platform {

class SdlAudioBackend : public AudioBackend {
public:
    SdlAudioBackend();
    ~SdlAudioBackend() override;

    SoundResult open() override;
    void start(Mixer* mixer) override;
    void close() override;
    bool isAlive() const override;
    double sampleRate() const override { return rate_; }
    int blockFrames() const override { return blockFrames_; }

private:
    static void callback(void* user, std::uint8_t* stream, int length);

    std::uint32_t device_ = 0;
    double rate_ = 0;
    int blockFrames_ = 0;
    std::atomic<Mixer*> mixer_{nullptr};
    bool realtimeAsked_ = false;
};

} // namespace platform
