#include "sound/FallbackAudioBackend.h"

#include "sound/PulseAudioBackend.h"
#include "sound/SdlAudioBackend.h"

namespace platform {

FallbackAudioBackend::FallbackAudioBackend(std::unique_ptr<AudioBackend> first, std::unique_ptr<AudioBackend> second)
    : first_(std::move(first))
    , second_(std::move(second))
    , active_(first_.get())
{
}

SoundResult FallbackAudioBackend::open()
{
    active_->close();
    active_ = first_.get();
    if (first_->open() == SoundResult::Ok) {
        firstWorked_ = true;
        return SoundResult::Ok;
    }
    // A server that answered once and is gone now is waited for: the second
    // back-end would take the sound card from it when it comes back. One
    // that answers but does not take a stream up would hold the second
    // back-end up for good.
    if (firstWorked_ || first_->serverAnswered())
        return SoundResult::NoDriver;
    active_ = second_.get();
    return second_->open();
}

std::unique_ptr<AudioBackend> makeDesktopAudioBackend()
{
    return std::make_unique<FallbackAudioBackend>(std::make_unique<PulseAudioBackend>(),
                                                  std::make_unique<SdlAudioBackend>());
}

} // namespace platform
