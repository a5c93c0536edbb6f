#pragma once

// The output stream on a PulseAudio-speaking sound server (PulseAudio itself,
// or PipeWire's pulse server on today's desktops) through libpulse's
// asynchronous API: float stereo at 48 kHz, written from the server's own
// requests on libpulse's thread.
//
// Unlike SDL2 it lets the program see underruns, choose its buffering, write
// again what the server holds but has not played, and pause cheaply. The
// stream is fed at least 150 ms ahead, so that no late wake-up of the
// program, the server or the machine starves it, nearly all of it in the
// stream's own buffer on the server rather than in the sink; what the user
// changes is written again over what the server holds, from the frame where
// it takes effect, so it is heard at once. After some seconds of silence with nothing
// to play the stream is corked and its buffer dropped, so a stopped
// metronome costs neither the program nor the server anything; the next
// sound uncorks it. After an underrun the buffer grows, at the next uncork,
// never while sounds are being placed.
//
// Opening waits for the server at most a deadline that holds whatever the
// server does (one that answers but never takes the stream up included).

#include "sound/AudioBackend.h"
#include "sound/ServerQuantum.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>

struct pa_context;
struct pa_server_info;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace platform {

struct OutputTiming;

class PulseAudioBackend : public AudioBackend {
public:
    PulseAudioBackend();
    ~PulseAudioBackend() override;

    SoundResult open() override;
    void start(Mixer* mixer) override;
    void close() override;
    bool isAlive() const override;
    bool serverAnswered() const override { return stuckSince_ != 0; }
    double sampleRate() const override { return kRate; }
    int blockFrames() const override { return blockFrames_; }
    void wake() override;
    std::uint64_t underruns() const override { return underruns_.load(std::memory_order_relaxed); }
    bool playingFrame(std::int64_t& frame, Nanos& at) const override;

    static constexpr int kRate = 48000;

private:
    static void onContextState(pa_context* context, void* user);
    static void onStreamState(pa_stream* stream, void* user);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* user);
    static void onUnderflow(pa_stream* stream, void* user);
    // The stream started playing, moved to another sink, or its sink was
    // suspended or resumed: the timing the mixer goes by changed.
    static void onTimingChanged(pa_stream* stream, void* user);
    // What the server is: PipeWire's sink is given a larger share.
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* user);
    // The server granted a buffer: its request size is the block.
    static void onBufferSet(pa_stream* stream, int success, void* user);
    // Asks the server where it plays, at a moment unrelated to its cycle, a
    // few times a second while the stream runs; the answer is a sampled
    // report (OutputTiming::sampled).
    void sampleLater();
    // Asks the server for its timing now, and while the stream runs a few
    // times more over the next 150 ms (kRefreshFirstUs on).
    void refreshTiming();
    static void onSampleDue(pa_stream* stream, int success, void* user);
    // Under libpulse's lock: writes the `bytes` the server asked for, then
    // takes in the mixer's commands and writes again what they changed.
    void render(std::size_t bytes);
    // At the server's request only: a Start reaches the mixer as several
    // commands (a program change, a note), each with a wake-up of its own,
    // and one that sounds nothing must not pause again the output that the
    // one before it has just started.
    void pauseIfIdle();
    OutputTiming timing();
    void applyBufferSize();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Rendered into under libpulse's lock: on its thread at the server's
    // requests, on the waking thread at an uncork.
    Mixer* mixer_ = nullptr;
    // How far ahead of what is heard the stream is fed at least.
    int aheadMs_;
    // How much of it the sink holds (kSinkMs, or more on PipeWire).
    int sinkMs_ = 0;
    std::atomic<int> blockFrames_{0};
    // The mixer's frame count when the server last held nothing of the
    // stream: at the start, and when a pause dropped what it held.
    std::int64_t emptiedAt_ = 0;
    bool realtimeAsked_ = false;
    bool deadlinePassed_ = false;
    // When an open last found a server that answered but did not take the
    // stream up (0: it did not happen); such a server is not asked again for
    // a while, so that the window's start-up waits for it once.
    Nanos stuckSince_ = 0;
    // Frames written again over what the server holds: room for the largest
    // buffer, left unset, so that only the part rewrites reach takes memory.
    std::unique_ptr<float[]> rewrite_;
    std::size_t rewriteFrames_ = 0;
    pa_time_event* sampleTimer_ = nullptr;
    pa_time_event* refreshTimer_ = nullptr;
    std::uint64_t refreshEveryUs_ = 0;
    std::minstd_rand sampleJitter_;
    ServerQuantum quantum_;
    std::atomic<bool> corked_{false};
    std::atomic<bool> lost_{false};
    std::atomic<std::uint64_t> underruns_{0};
    std::uint64_t underrunsSeen_ = 0;
};

} // namespace platform
