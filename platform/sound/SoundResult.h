#pragma once

#include <cstdint>

namespace platform {

// Results of the sound services. The numbers are the documented multimedia
// result codes that the engine's error handling is written against.
enum class SoundResult : std::uint32_t {
    Ok = 0,
    Allocated = 4,  // the device is in use
    NoDriver = 6,   // no usable output (no sound server, stream lost)
    NoMemory = 7,
    BadFormat = 32, // a sample format the output cannot play
    NotReady = 67,  // the MIDI output cannot play (its SoundFont did not load)
    NoDevice = 68,  // no MIDI synthesiser (no General MIDI SoundFont)
};

} // namespace platform
