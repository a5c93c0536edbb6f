#include "sound/SdlAudioBackend.h"

#include "sound/Mixer.h"
#include "timer/Realtime.h"

#include <SDL.h>

#include <cstring>

namespace platform {

namespace {

constexpr int kPreferredRate = 48000;
constexpr int kBlockFrames = 512;
// Above the timer thread: a late block is an audible gap.
constexpr int kAudioThreadPriority = 20;

} // namespace

SdlAudioBackend::SdlAudioBackend()
{
    // SDL would otherwise catch SIGINT and SIGTERM for an event loop this
    // program does not run, and a logout could not end it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Veltrano Metronome");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Metronome ticks");
}

SdlAudioBackend::~SdlAudioBackend()
{
    close();
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SoundResult SdlAudioBackend::open()
{
    close();
    // A fresh start of the subsystem: a sound server that went away and came
    // back is only found by a new connection.
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return SoundResult::NoDriver;
    SDL_AudioSpec wanted{};
    wanted.freq = kPreferredRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = kBlockFrames;
    wanted.callback = &SdlAudioBackend::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0)
        return SoundResult::NoDriver;
    rate_ = obtained.freq;
    blockFrames_ = obtained.samples;
    realtimeAsked_ = false; // the new device has a new thread
    return SoundResult::Ok;
}

void SdlAudioBackend::start(Mixer* mixer)
{
    mixer_.store(mixer);
    SDL_PauseAudioDevice(device_, 0);
}

void SdlAudioBackend::close()
{
    if (device_ != 0) {
        // Returns once the callback has finished its last block.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    mixer_.store(nullptr);
}

bool SdlAudioBackend::isAlive() const
{
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED;
}

void SdlAudioBackend::callback(void* user, std::uint8_t* stream, int length)
{
    auto* self = static_cast<SdlAudioBackend*>(user);
    if (!self->realtimeAsked_) {
        self->realtimeAsked_ = true;
        requestRealtimeScheduling(kAudioThreadPriority);
    }
    Mixer* mixer = self->mixer_.load();
    if (mixer == nullptr) {
        std::memset(stream, 0, static_cast<std::size_t>(length));
        return;
    }
    // SDL's device buffer cannot be written again: what the mixer takes in
    // now is placed from the next block on, heard about two blocks later.
    const Nanos latency = static_cast<Nanos>(2e9 * self->blockFrames_ / self->rate_);
    mixer->update({.mono = monotonicNow(), .latency = latency, .changeLatency = latency});
    mixer->render(reinterpret_cast<float*>(stream), length / static_cast<int>(2 * sizeof(float)));
}

} // namespace platform
