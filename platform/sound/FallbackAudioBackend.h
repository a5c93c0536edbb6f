#pragma once

// The desktop's output: the first of two back-ends that opens, tried again
// in order at every open (a sound server that starts later is found), until
// the first has worked once.

#include "sound/AudioBackend.h"

#include <memory>

namespace platform {

class FallbackAudioBackend : public AudioBackend {
public:
    FallbackAudioBackend(std::unique_ptr<AudioBackend> first, std::unique_ptr<AudioBackend> second);

    SoundResult open() override;
    void start(Mixer* mixer) override { active_->start(mixer); }
    void close() override { active_->close(); }
    bool isAlive() const override { return active_->isAlive(); }
    double sampleRate() const override { return active_->sampleRate(); }
    int blockFrames() const override { return active_->blockFrames(); }
    void wake() override { active_->wake(); }
    std::uint64_t underruns() const override { return active_->underruns(); }
    bool playingFrame(std::int64_t& frame, Nanos& at) const override { return active_->playingFrame(frame, at); }

    AudioBackend& active() const { return *active_; }

private:
    std::unique_ptr<AudioBackend> first_;
    std::unique_ptr<AudioBackend> second_;
    AudioBackend* active_;
    bool firstWorked_ = false;
};

// PulseAudio's own API (PulseAudio and PipeWire desktops), else SDL2.
std::unique_ptr<AudioBackend> makeDesktopAudioBackend();

} // namespace platform
