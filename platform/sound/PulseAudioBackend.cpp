#include "sound/PulseAudioBackend.h"

#include "sound/Mixer.h"
#include "timer/Realtime.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

// How far ahead of what is heard the stream is always fed at first: a late
// wake-up of the program, of the server or of the machine never starves it.
// Grows after an underrun.
constexpr int kInitialAheadMs = 150;
constexpr int kLargestAheadMs = 500;
// The share of it the sink itself holds. Whatever a sink has taken in may be
// out of reach of a rewrite (a Bluetooth sink never rewinds), and a server
// left to choose gives its sink most of the buffer: asked for this little,
// nearly all of what is fed ahead stays in the stream's own buffer, where
// the server takes it back at a rewrite. A change is heard this much after
// it is made, plus the margins below: 15 ms makes it some 25 ms (25 made it
// 35).
constexpr int kSinkMs = 15;
// On PipeWire the sink's share is what its pulse server keeps of the stream
// in the graph, and it sets the graph's quantum while the metronome plays.
// 25 ms keeps the default quantum of 1024 frames: a change is heard some
// 22 ms after it is made, and the server's share is 1.2 % of a core. 15 ms
// would halve the quantum for every client of the graph and cost the server
// 2 %. Ticks held as well at either (beside builds, the graph missed cycles
// as often at 15, 20 and 25 ms).
constexpr int kPipeWireSinkMs = 25;
// How close to what the server plays, by its own account, a frame may still
// be written again: its account runs a little behind, and a frame written
// again too close to it is cut or not heard. (Measured with the key-press
// test, a restart's first beat against the beat after it: with no guard
// and nothing for the quantum below, one cut by 4 frames in 4 runs on
// PipeWire at a quantum of 512; with no guard and a whole quantum, none in
// 14 runs on both servers, idle and busy.
// A Start's first beat also has the slack a command is given to reach the
// mixer (Timeline): with a guard of 2 ms and 1 ms of slack, two Starts in
// one run of the test command lost 25 frames of their attack on PulseAudio,
// and with this guard and 1 ms, one restart in 8 runs lost 89.)
constexpr pa_usec_t kRewriteGuardUs = 5000;
constexpr int kFrameBytes = 2 * sizeof(float);
// Silence this long with nothing to play corks the stream. Longer than the
// longest tick period, so a running metronome never pauses its output.
constexpr int kIdleSeconds = 5;
// A server that answers but does not take the stream up in this time counts
// as no server.
constexpr int kConnectTimeoutMs = 1500;
// How long such a server is not asked again.
constexpr int kStuckPauseMs = 2000;
// Above the timer thread: a late block is an audible gap.
constexpr int kAudioThreadPriority = 20;
// How often, while the stream runs, the server is asked where it plays:
// at random within this span, so the moments fall anywhere in its cycle.
// About once a second is enough for the seconds over which the reports are
// smoothed (Timeline), and every question costs the server and the program:
// asked five times as often, the lamps were no closer to the heard ticks,
// and PulseAudio spent 0.1 % of a core more on the stream.
constexpr pa_usec_t kSampleEveryUs = 800'000;
constexpr pa_usec_t kSampleJitterUs = 400'000;
// After the stream starts, pauses or changes, the server is asked for its
// timing at once and again after 10, 30, 70 and 150 ms, as libpulse itself
// would ask; from then on the samples above keep it fresh.
constexpr pa_usec_t kRefreshFirstUs = 10'000;
constexpr pa_usec_t kRefreshLastUs = 80'000;
// An answer older than this when taken in was stamped by a wall clock that
// has been set since.
constexpr Nanos kLongestAnswerNs = 500'000'000;

// When the server made the report in `info`, on the monotonic clock. A
// server on this machine stamps it with the wall clock: exact, however long
// the answer then took to be taken in (on a busy machine, milliseconds).
// Otherwise, or when the wall clock was set meanwhile, the time the request
// took to reach it before now.
Nanos AnsweredAt(const pa_timing_info& info)
{
    const Nanos now = monotonicNow();
    const Nanos reached = now - static_cast<Nanos>(info.transport_usec) * 1000;
    if (!info.synchronized_clocks)
        return reached;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const Nanos wallNow = static_cast<Nanos>(wall.tv_sec) * 1'000'000'000 + wall.tv_nsec;
    const Nanos stamped =
        static_cast<Nanos>(info.timestamp.tv_sec) * 1'000'000'000 + static_cast<Nanos>(info.timestamp.tv_usec) * 1000;
    const Nanos age = wallNow - stamped;
    return age >= 0 && age < kLongestAnswerNs ? now - age : reached;
}

std::uint32_t MsToBytes(int ms)
{
    return static_cast<std::uint32_t>(PulseAudioBackend::kRate / 1000 * ms * kFrameBytes);
}

// The buffer that keeps at least `aheadMs` of sound ahead of what is heard,
// of which the sink holds `sinkMs`. With a latency to adjust, the server
// splits the target length into the sink's latency, two requests' worth, and
// the sink's latency again; between two of its requests the stream's buffer
// drains by one request.
int TargetLengthMs(int aheadMs, int sinkMs)
{
    const int requestMs = aheadMs - 2 * sinkMs;
    return 2 * sinkMs + 2 * requestMs;
}

pa_buffer_attr BufferAttr(int aheadMs, int sinkMs)
{
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = MsToBytes(TargetLengthMs(aheadMs, sinkMs));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = MsToBytes(aheadMs - 2 * sinkMs);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    return attr;
}

} // namespace

PulseAudioBackend::PulseAudioBackend()
    : aheadMs_(kInitialAheadMs)
{
}

PulseAudioBackend::~PulseAudioBackend()
{
    close();
}

void PulseAudioBackend::onContextState(pa_context* context, void* user)
{
    auto* self = static_cast<PulseAudioBackend*>(user);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        self->lost_ = true;
    pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseAudioBackend::onStreamState(pa_stream* stream, void* user)
{
    auto* self = static_cast<PulseAudioBackend*>(user);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self->lost_ = true;
    pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseAudioBackend::onUnderflow(pa_stream*, void* user)
{
    auto* self = static_cast<PulseAudioBackend*>(user);
    self->underruns_.fetch_add(1, std::memory_order_relaxed);
    self->refreshTiming();
}

void PulseAudioBackend::onTimingChanged(pa_stream*, void* user)
{
    static_cast<PulseAudioBackend*>(user)->refreshTiming();
}

void PulseAudioBackend::onWrite(pa_stream*, std::size_t bytes, void* user)
{
    auto* self = static_cast<PulseAudioBackend*>(user);
    if (!self->realtimeAsked_) {
        self->realtimeAsked_ = true;
        requestRealtimeScheduling(kAudioThreadPriority);
    }
    // Corked, or before the mixer is there, the server's requests are left
    // unanswered; the buffer is filled at the uncork, or at the start.
    if (!self->corked_.load() && self->mixer_ != nullptr) {
        self->render(bytes);
        self->pauseIfIdle();
    }
}

SoundResult PulseAudioBackend::open()
{
    close();
    if (stuckSince_ != 0 && monotonicNow() - stuckSince_ < kStuckPauseMs * kNanosPerMs)
        return SoundResult::NoDriver;
    lost_ = false;
    // A new stream runs at once: some servers (the null sink) take a second
    // or two to take up a new stream's timing, which must be over before
    // the first tick. It corks itself after a few seconds of silence.
    corked_ = false;
    realtimeAsked_ = false;
    quantum_ = {};
    sinkMs_ = kSinkMs;
    // The smaller share of the sink leaves the stream's buffer the most.
    rewriteFrames_ = static_cast<std::size_t>(kRate / 1000 * TargetLengthMs(kLargestAheadMs, kSinkMs));
    rewrite_ = std::make_unique_for_overwrite<float[]>(2 * rewriteFrames_);
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr)
        return SoundResult::NoDriver;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Veltrano Metronome");
    if (context_ == nullptr) {
        close();
        return SoundResult::NoDriver;
    }
    pa_context_set_state_callback(context_, &onContextState, this);
    // Never start a server of our own: no server means no sound output.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(loop_) < 0) {
        close();
        return SoundResult::NoDriver;
    }

    pa_threaded_mainloop_lock(loop_);
    // The loop is woken at the deadline, so no wait below outlasts it.
    const pa_usec_t deadline = pa_rtclock_now() + pa_usec_t{kConnectTimeoutMs} * 1000;
    deadlinePassed_ = false;
    pa_time_event* alarm = pa_context_rttime_new(
        context_, deadline,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
            auto* self = static_cast<PulseAudioBackend*>(user);
            self->deadlinePassed_ = true;
            pa_threaded_mainloop_signal(self->loop_, 0);
        },
        this);
    bool ready = false;
    while (!lost_ && !deadlinePassed_) {
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
            ready = true;
            break;
        }
        pa_threaded_mainloop_wait(loop_);
    }
    if (ready) {
        // Which server it is decides the sink's share of the buffer.
        pa_operation* asked = pa_context_get_server_info(context_, &onServerInfo, this);
        while (asked != nullptr && pa_operation_get_state(asked) == PA_OPERATION_RUNNING && !lost_
               && !deadlinePassed_)
            pa_threaded_mainloop_wait(loop_);
        if (asked != nullptr)
            pa_operation_unref(asked);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, 2};
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "vtmetronome");
        stream_ = pa_stream_new_with_proplist(context_, "Metronome ticks", &spec, nullptr, properties);
        pa_proplist_free(properties);
    }
    if (stream_ != nullptr) {
        pa_stream_set_state_callback(stream_, &onStreamState, this);
        pa_stream_set_write_callback(stream_, &onWrite, this);
        pa_stream_set_underflow_callback(stream_, &onUnderflow, this);
        pa_stream_set_started_callback(stream_, &onTimingChanged, this);
        pa_stream_set_moved_callback(stream_, &onTimingChanged, this);
        pa_stream_set_suspended_callback(stream_, &onTimingChanged, this);
        const pa_buffer_attr attr = BufferAttr(aheadMs_, sinkMs_);
        // The latency the mixer places sounds by is interpolated between the
        // server's timing reports, which the stream asks for itself
        // (refreshTiming, sampleLater): libpulse's own asking goes on every
        // 1.5 s while the stream is paused, waking the program and the server
        // of a stopped metronome for nothing.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY);
        ready = pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) == 0;
        while (ready && !lost_) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state) || deadlinePassed_)
                ready = false;
            else
                pa_threaded_mainloop_wait(loop_);
        }
        if (ready && !lost_) {
            onBufferSet(stream_, 1, this);
            refreshTiming();
        }
    }
    if (alarm != nullptr)
        pa_threaded_mainloop_get_api(loop_)->time_free(alarm);
    const bool ok = ready && !lost_ && stream_ != nullptr;
    const bool answered = pa_context_get_state(context_) == PA_CONTEXT_READY;
    stuckSince_ = !ok && answered ? monotonicNow() : 0;
    pa_threaded_mainloop_unlock(loop_);
    if (!ok) {
        close();
        return SoundResult::NoDriver;
    }
    return SoundResult::Ok;
}

void PulseAudioBackend::start(Mixer* mixer)
{
    pa_threaded_mainloop_lock(loop_);
    mixer_ = mixer;
    emptiedAt_ = mixer_->framesWritten();
    sampleLater();
    // The mixer counts the stream's frames from the first: nothing was
    // written before it, whatever the server asked for.
    const std::size_t writable = pa_stream_writable_size(stream_);
    render(writable == static_cast<std::size_t>(-1) ? 0 : writable);
    pa_threaded_mainloop_unlock(loop_);
}

void PulseAudioBackend::close()
{
    if (loop_ != nullptr)
        pa_threaded_mainloop_stop(loop_); // no callback runs after this
    if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_ != nullptr) {
        pa_threaded_mainloop_free(loop_); // and the sampling timer with it
        loop_ = nullptr;
    }
    sampleTimer_ = nullptr;
    refreshTimer_ = nullptr;
    mixer_ = nullptr;
}

bool PulseAudioBackend::isAlive() const
{
    return loop_ != nullptr && !lost_.load();
}

void PulseAudioBackend::wake()
{
    if (loop_ == nullptr)
        return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr && !lost_ && mixer_ != nullptr) {
        if (corked_) {
            corked_ = false;
            if (underruns_.load() != underrunsSeen_) {
                underrunsSeen_ = underruns_.load();
                aheadMs_ = std::min(aheadMs_ * 3 / 2, kLargestAheadMs);
                applyBufferSize();
            }
            pa_operation_unref(pa_stream_cork(stream_, 0, nullptr, nullptr));
            refreshTiming();
            sampleLater();
            // Fill the buffer now rather than at the server's next request:
            // the first sound starts a few milliseconds after the uncork.
            const std::size_t writable = pa_stream_writable_size(stream_);
            render(writable == static_cast<std::size_t>(-1) ? 0 : writable);
        } else {
            // What was queued changes what the server holds: now, not at its
            // next request.
            render(0);
        }
    }
    pa_threaded_mainloop_unlock(loop_);
}

bool PulseAudioBackend::playingFrame(std::int64_t& frame, Nanos& at) const
{
    if (loop_ == nullptr)
        return false;
    pa_threaded_mainloop_lock(loop_);
    bool ok = false;
    if (stream_ != nullptr && !lost_) {
        pa_operation* update = pa_stream_update_timing_info(
            stream_, [](pa_stream*, int, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
            loop_);
        while (update != nullptr && pa_operation_get_state(update) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop_);
        if (update != nullptr)
            pa_operation_unref(update);
        // The server's answer as it stands (see onSampleDue): what it still
        // holds back from what the mixer wrote, and what the device holds,
        // when it answered. Counted back from the mixer's frames, not from
        // the server's read position: a flush at a pause moves the server's
        // positions back by what it dropped, and the mixer's do not.
        const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        if (info != nullptr && mixer_ != nullptr && !info->read_index_corrupt && !info->write_index_corrupt) {
            at = AnsweredAt(*info);
            const std::int64_t queued = (info->write_index - info->read_index) / kFrameBytes;
            frame = mixer_->framesWritten() - queued - static_cast<std::int64_t>(info->sink_usec) * kRate / 1'000'000;
            ok = true;
        }
    }
    pa_threaded_mainloop_unlock(loop_);
    return ok;
}

void PulseAudioBackend::onServerInfo(pa_context*, const pa_server_info* info, void* user)
{
    auto* self = static_cast<PulseAudioBackend*>(user);
    // PipeWire's pulse server names itself "PulseAudio (on PipeWire x.y.z)".
    if (info != nullptr && info->server_name != nullptr && std::strstr(info->server_name, "PipeWire") != nullptr)
        self->sinkMs_ = kPipeWireSinkMs;
    pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseAudioBackend::onBufferSet(pa_stream* stream, int, void* user)
{
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream))
        static_cast<PulseAudioBackend*>(user)->blockFrames_ = static_cast<int>(granted->minreq / kFrameBytes);
}

void PulseAudioBackend::applyBufferSize()
{
    const pa_buffer_attr attr = BufferAttr(aheadMs_, sinkMs_);
    pa_operation_unref(pa_stream_set_buffer_attr(stream_, &attr, &onBufferSet, this));
}

void PulseAudioBackend::sampleLater()
{
    const pa_usec_t at = pa_rtclock_now() + kSampleEveryUs + sampleJitter_() % kSampleJitterUs;
    const auto due = [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        auto* self = static_cast<PulseAudioBackend*>(user);
        // Stopped and corked, the stream is left alone until it runs again.
        if (self->corked_ || self->stream_ == nullptr || self->lost_)
            return;
        if (pa_operation* asked = pa_stream_update_timing_info(self->stream_, &onSampleDue, self))
            pa_operation_unref(asked);
        self->sampleLater();
    };
    if (sampleTimer_ == nullptr)
        sampleTimer_ = pa_context_rttime_new(context_, at, due, this);
    else
        pa_context_rttime_restart(context_, sampleTimer_, at);
}

void PulseAudioBackend::refreshTiming()
{
    if (stream_ == nullptr || lost_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    if (pa_operation* asked = pa_stream_update_timing_info(stream_, nullptr, nullptr))
        pa_operation_unref(asked);
    if (corked_)
        return;
    refreshEveryUs_ = kRefreshFirstUs;
    const auto due = [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        auto* self = static_cast<PulseAudioBackend*>(user);
        if (self->corked_ || self->stream_ == nullptr || self->lost_)
            return;
        if (pa_operation* asked = pa_stream_update_timing_info(self->stream_, nullptr, nullptr))
            pa_operation_unref(asked);
        self->refreshEveryUs_ *= 2;
        if (self->refreshEveryUs_ <= kRefreshLastUs)
            pa_context_rttime_restart(self->context_, self->refreshTimer_, pa_rtclock_now() + self->refreshEveryUs_);
    };
    const pa_usec_t at = pa_rtclock_now() + refreshEveryUs_;
    if (refreshTimer_ == nullptr)
        refreshTimer_ = pa_context_rttime_new(context_, at, due, this);
    else
        pa_context_rttime_restart(context_, refreshTimer_, at);
}

void PulseAudioBackend::onSampleDue(pa_stream*, int success, void* user)
{
    auto* self = static_cast<PulseAudioBackend*>(user);
    const pa_timing_info* info = success ? pa_stream_get_timing_info(self->stream_) : nullptr;
    // A stream the server has not set playing yet is not heard anywhere.
    if (info == nullptr || !info->playing || info->write_index_corrupt || info->read_index_corrupt
        || self->corked_ || self->mixer_ == nullptr)
        return;
    // The server's answer as it stands, not libpulse's interpolation: that
    // smooths the reports over seconds, and after a change in the server
    // (another client joining) follows their step for as long. It says where
    // the server read when it answered: libpulse keeps the write position up
    // to what was written since.
    const std::int64_t queued = (info->write_index - info->read_index) / kFrameBytes;
    const Nanos latency =
        static_cast<Nanos>(queued) * 1'000'000'000 / kRate + static_cast<Nanos>(info->sink_usec) * 1000;
    self->mixer_->observe({.mono = AnsweredAt(*info), .latency = latency, .sampled = true});
}

OutputTiming PulseAudioBackend::timing()
{
    // When what is written next is heard, and how soon a change can be: the
    // server's and the device's delay plus a guard.
    OutputTiming timing{.mono = monotonicNow()};
    const pa_timing_info* info = pa_stream_get_timing_info(stream_);
    pa_usec_t latency = 0;
    int negative = 0;
    // Until the server plays the stream, its timing is what it reported
    // before: right after an uncork, that of the corked stream, whose
    // buffer the flush emptied.
    if (info != nullptr && info->playing && pa_stream_get_latency(stream_, &latency, &negative) == 0
        && negative == 0) {
        timing.latency = static_cast<Nanos>(latency) * 1000;
    } else {
        // libpulse cannot say, as right after an uncork: the server holds
        // at most what was written since it last held nothing, a full
        // buffer at most. A sink that keeps to the share asked of it
        // adjusts its latency, and takes back what it rendered ahead to
        // play new sound at once; one that holds far more (a pipe, a
        // Bluetooth headset) plays what it holds first. (Taken for a full
        // buffer, the first Start after a pause lit its lamps a whole
        // buffer, some 250 ms, after its beats were heard.)
        const Nanos device = static_cast<Nanos>(info != nullptr ? info->sink_usec : 0) * 1000;
        const bool fixedDevice = device > Nanos{2 * sinkMs_} * kNanosPerMs;
        const Nanos held = (mixer_->framesWritten() - emptiedAt_) * 1'000'000'000 / kRate;
        timing.guessed = true;
        timing.latency = (fixedDevice ? device : 0)
                         + std::min(held, Nanos{TargetLengthMs(aheadMs_, sinkMs_)} * kNanosPerMs);
    }
    pa_usec_t delay = kRewriteGuardUs;
    if (info != nullptr) {
        delay += info->sink_usec + info->transport_usec;
        // A server that takes the stream's data a quantum at a time (PipeWire)
        // can no longer change what it took, and reports it as heard while it
        // plays it: its reports, made at all moments of its cycle (see
        // onSampleDue), put the first frame of a take half a quantum before
        // the take. A change that reaches it right after a take is heard from
        // the next take's first frame on, half a quantum after it is made;
        // one that comes later in the cycle, sooner.
        if (info->read_index > 0 && !info->read_index_corrupt)
            quantum_.observe(static_cast<std::uint64_t>(info->read_index / kFrameBytes));
        delay += quantum_.frames() * 1'000'000 / kRate / 2;
    }
    timing.changeLatency = std::min(timing.latency, static_cast<Nanos>(delay) * 1000);
    return timing;
}

void PulseAudioBackend::render(std::size_t bytes)
{
    mixer_->observe(timing());

    // What the server asked for first: a stream that starts again begins its
    // session with it, before anything is placed on it.
    while (bytes >= kFrameBytes) {
        void* data = nullptr;
        std::size_t length = bytes - bytes % kFrameBytes;
        if (pa_stream_begin_write(stream_, &data, &length) < 0 || data == nullptr)
            break;
        length -= length % kFrameBytes;
        auto* out = static_cast<float*>(data);
        const int frames = static_cast<int>(length / kFrameBytes);
        mixer_->render(out, frames);
        pa_stream_write(stream_, data, length, nullptr, 0, PA_SEEK_RELATIVE);
        bytes -= length;
    }

    {
        const std::int64_t written = mixer_->framesWritten();
        const std::int64_t from = mixer_->takeCommands();
        // The buffer holds at most what the server holds; more could not be
        // written again anyway.
        const auto frames = static_cast<int>(std::min<std::int64_t>(written - from, rewriteFrames_));
        if (frames > 0) {
            mixer_->renderAgain(rewrite_.get(), written - frames, frames);
            // Back over what the server holds, and forward again to where it was.
            const auto back = static_cast<std::int64_t>(frames) * kFrameBytes;
            pa_stream_write(stream_, rewrite_.get(), static_cast<std::size_t>(back), nullptr, -back,
                            PA_SEEK_RELATIVE);
            mixer_->countRewritten(static_cast<std::uint64_t>(frames));
        }
    }
}

void PulseAudioBackend::pauseIfIdle()
{
    if (mixer_->silentFor(std::int64_t{kIdleSeconds} * kRate)) {
        corked_ = true;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!mixer_->silentFor(std::int64_t{kIdleSeconds} * kRate)) {
            corked_ = false; // a sound was queued meanwhile
            return;
        }
        // Dropping what is buffered makes the next uncork start at once.
        mixer_->pause();
        pa_operation_unref(pa_stream_cork(stream_, 1, nullptr, nullptr));
        pa_operation_unref(pa_stream_flush(stream_, nullptr, nullptr));
        emptiedAt_ = mixer_->framesWritten();
        // Once, so that the uncork finds the paused stream's timing valid.
        refreshTiming();
    }
}

} // namespace platform
