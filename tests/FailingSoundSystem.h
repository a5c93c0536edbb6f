/*
 * Stands between an engine and another SoundSystem. Operations that return a SoundResult pass
 * through run(), which looks in one map of chosen results and either returns the entry or makes
 * the wrapped call with the same arguments. Since the lookup happens on every call, a test can let
 * the engine start normally and call fail() midway. The remaining operations are always forwarded.
 */
#pragma once

// Sound services that fail on demand: each operation can be made to return a
// chosen result instead of reaching the services it wraps. For tests of the
// engine's error handling.

#include "sound/SoundSystem.h"

#include <map>

namespace platform {

class FailingSoundSystem : public SoundSystem {
public:
    enum class Op { WaveOpen, WavePrepare, WaveUnprepare, WaveWrite, WaveReset, WaveClose, MidiOpen, MidiMessage, MidiClose };

    // Keeps only a reference, so `inner` must outlive this object.
    explicit FailingSoundSystem(SoundSystem& inner)
        : inner_(inner)
    {
    }

    // From now on `op` returns `result` without reaching the wrapped services.
    void fail(Op op, SoundResult result) { failures_[op] = result; }

    // The handle is zeroed first because a chosen result skips the wrapped open, which would
    // otherwise leave the caller's variable unset. `handle` must not be null.
    SoundResult waveOutOpen(WaveOutHandle* handle, const PcmFormat& format) override
    {
        *handle = 0;
        return run(Op::WaveOpen, [&] { return inner_.waveOutOpen(handle, format); });
    }
    SoundResult waveOutPrepare(WaveOutHandle handle, std::span<const std::uint8_t> samples) override
    {
        return run(Op::WavePrepare, [&] { return inner_.waveOutPrepare(handle, samples); });
    }
    SoundResult waveOutUnprepare(WaveOutHandle handle) override
    {
        return run(Op::WaveUnprepare, [&] { return inner_.waveOutUnprepare(handle); });
    }
    SoundResult waveOutWrite(WaveOutHandle handle, EventStamp at) override
    {
        return run(Op::WaveWrite, [&] { return inner_.waveOutWrite(handle, at); });
    }
    SoundResult waveOutReset(WaveOutHandle handle, EventStamp at) override
    {
        return run(Op::WaveReset, [&] { return inner_.waveOutReset(handle, at); });
    }
    // With a chosen result the wrapped services never see the close, so the handle stays open
    // there.
    SoundResult waveOutClose(WaveOutHandle handle) override
    {
        return run(Op::WaveClose, [&] { return inner_.waveOutClose(handle); });
    }
    SoundResult midiOutOpen(MidiOutHandle* handle) override
    {
        *handle = 0;
        return run(Op::MidiOpen, [&] { return inner_.midiOutOpen(handle); });
    }
    SoundResult midiOutShortMsg(MidiOutHandle handle, std::uint32_t message, EventStamp at) override
    {
        return run(Op::MidiMessage, [&] { return inner_.midiOutShortMsg(handle, message, at); });
    }
    SoundResult midiOutClose(MidiOutHandle handle) override
    {
        return run(Op::MidiClose, [&] { return inner_.midiOutClose(handle); });
    }
    // Returns nothing, so there is no result to replace and Op has no value for it.
    void beep(unsigned frequency, unsigned milliseconds, EventStamp at) override
    {
        inner_.beep(frequency, milliseconds, at);
    }
    void cancelAfter(EventStamp at) override { inner_.cancelAfter(at); }
    Nanos heardLate(Nanos start) const override { return inner_.heardLate(start); }

private:
    // `call` runs only when `op` has no entry. Any entry suppresses it, even one holding a success
    // result: the caller then sees success although nothing was played or opened.
    template <typename Call>
    SoundResult run(Op op, Call call)
    {
        const auto it = failures_.find(op);
        return it != failures_.end() ? it->second : call();
    }

    SoundSystem& inner_;
    // At most one result per operation: a second fail() for the same one replaces the first, and
    // entries last as long as the object.
    std::map<Op, SoundResult> failures_;
};

} // namespace platform
