#pragma once

// The sound services the engine plays its voices with: wave outputs (one per
// WAVE voice, each a voice of the one mixer), the MIDI output (the General
// MIDI synthesiser) and the beep. Each call that sounds or silences is
// given the time it belongs to: inside a timer callback the stamp the timer
// event was handed, elsewhere the time of the call (TimerService::stampNow).
//
// Callers serialise their calls (the engine makes them under its lock).

#include "sound/PcmFormat.h"
#include "sound/SoundResult.h"
#include "timer/TimerService.h"

#include <cstdint>
#include <span>

namespace platform {

using WaveOutHandle = int; // 0: none
using MidiOutHandle = int; // 0: none

class SoundSystem {
public:
    virtual ~SoundSystem() = default;

    // A wave output able to play `format`.
    virtual SoundResult waveOutOpen(WaveOutHandle* handle, const PcmFormat& format) = 0;
    // Converts the samples once to the output's format and keeps them ready.
    virtual SoundResult waveOutPrepare(WaveOutHandle handle, std::span<const std::uint8_t> samples) = 0;
    virtual SoundResult waveOutUnprepare(WaveOutHandle handle) = 0;
    // Plays the prepared samples from their start.
    virtual SoundResult waveOutWrite(WaveOutHandle handle, EventStamp at) = 0;
    // Stops what the output plays; the prepared samples stay ready.
    virtual SoundResult waveOutReset(WaveOutHandle handle, EventStamp at) = 0;
    virtual SoundResult waveOutClose(WaveOutHandle handle) = 0;

    virtual SoundResult midiOutOpen(MidiOutHandle* handle) = 0;
    // A short message: status | data1 << 8 | data2 << 16.
    virtual SoundResult midiOutShortMsg(MidiOutHandle handle, std::uint32_t message, EventStamp at) = 0;
    virtual SoundResult midiOutClose(MidiOutHandle handle) = 0;

    // A short tone.
    virtual void beep(unsigned frequency, unsigned milliseconds, EventStamp at) = 0;
    // Takes back every sound due after `at`: what was sounded ahead of its
    // time and is not heard yet.
    virtual void cancelAfter(EventStamp at) = 0;
    // How much later than its stamps say the run stamped with start `start`
    // is heard: one whose first sound reached the output after its moment
    // is heard as soon as it can be, and the rest of the run keeps its grid
    // from there. 0 for a run on time, or one the output has not taken in.
    virtual Nanos heardLate(Nanos start) const = 0;
};

} // namespace platform
