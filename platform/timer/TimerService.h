#pragma once

// Multimedia-timer service: periodic and one-shot events identified by id,
// run on one thread of their own.
//
// Periodic events are due at start + k * period on the monotonic clock, so a
// callback that runs late never shifts the ones after it. Killing an event
// never waits for a callback that is running (callers may hold the engine
// lock that the callback is about to take); once kill returns, no further
// callback of that event is dispatched.
//
// Deadlines are kept in sound time (see TimeBase): the sound output steers
// that clock to follow the sound card, and the thread wakes at the monotonic
// moment each deadline maps to.
//
// An event may instead run on the window's thread, whose event loop watches
// the service's descriptor (see runWindowEvents), or on a thread that paints
// the window straight: what only changes the window is drawn and painted by
// one thread woken once.
//
// A virtual-clock service runs the same scheduling without a thread: the test
// moves time forward and the due callbacks run on the caller's thread.

#include "timer/TimeBase.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>

namespace platform {

constexpr Nanos kNanosPerMs = 1'000'000;

using TimerId = std::uint32_t; // 0 is never a valid id

// When a timer event belongs, in sound time: the event's start (the origin of
// a periodic event's grid) and the time this firing was due. A callback is
// handed its stamp and passes it on to the sounds it makes, so that they are
// placed where the event was due, not where the thread happened to wake.
struct EventStamp {
    Nanos start = 0;
    Nanos due = 0;
};

using TimerProc = void (*)(TimerId id, void* user, EventStamp at);

enum class TimerKind { OneShot, Periodic };

// When and where a callback runs: at the time it is due (what is shown
// then), or ahead of it by as much as the sound output writes ahead (what
// makes sound then, so that it is written in time and heard when it is due),
// both on the service's thread; or at the time it is due on the window's
// thread, for what only changes what the window shows.
enum class TimerTiming { AtDue, AheadForSound, AtDueOnWindowThread };

// A start of "now" for setEvent.
inline constexpr Nanos kStartNow = std::numeric_limits<Nanos>::min();

// Nanoseconds since an arbitrary fixed point, from CLOCK_MONOTONIC.
Nanos monotonicNow();

class TimerService {
public:
    struct VirtualClock {};

    // Real time: a thread of its own on CLOCK_MONOTONIC.
    TimerService();
    // Virtual time starting at 0; nothing runs until the clock is advanced.
    explicit TimerService(VirtualClock);
    ~TimerService();

    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // Schedules proc to be due delayMs after `start` (and every delayMs after
    // that for a periodic event); a one-shot of 0 ms is due at `start`.
    // Returns 0 when no slot is free or a periodic delayMs is 0.
    TimerId setEvent(std::uint32_t delayMs, TimerKind kind, TimerProc proc, void* user, Nanos start = kStartNow,
                     TimerTiming timing = TimerTiming::AtDue);

    // Removes the event. Returns false when the id names no live event (a
    // one-shot that already fired, or an event killed before).
    bool killEvent(TimerId id);

    // Waits until the callback running at the moment of the call, if any, has
    // returned: after killing its events, an object may go away once this
    // returns. Never call it holding a lock that callbacks take; inside a
    // callback it returns at once.
    void quiesce();

    // Readable while an AtDueOnWindowThread event is due: the window's event
    // loop, or the thread that paints the window, watches it and calls
    // runWindowEvents. -1 on a virtual clock, where advanceTo and jumpTo run
    // those events with the others.
    int windowEventsFd() const { return windowTimer_; }
    // On the one thread that watches the descriptor: runs the
    // AtDueOnWindowThread events that are due, in due order, and sets the
    // descriptor for the next one.
    void runWindowEvents();

    // Whether the calling thread is inside a timer callback.
    static bool inCallback();

    // The current sound time: what deadlines and stamps are measured in.
    Nanos now() const;
    // The clock under it: CLOCK_MONOTONIC, or the virtual clock.
    Nanos monotonic() const;
    // How sound time follows the monotonic clock; steered by the sound output.
    TimeBase& timeBase() { return timeBase_; }
    const TimeBase& timeBase() const { return timeBase_; }
    // Milliseconds of this service's clock, wrapping at 2^32.
    std::uint32_t timeGetTime() const;

    // The stamp of something done now, outside any timer event: the
    // earliest moment at which it can be heard.
    EventStamp stampNow() const
    {
        const Nanos t = now() + timeBase_.changeLead();
        return {t, t};
    }

    // Virtual clock only; t is monotonic time. Runs every event due up to t
    // in due order, with the clock standing at each event's due time while it
    // runs; then the clock stands at t.
    void advanceTo(Nanos t);
    void advanceBy(Nanos d) { advanceTo(monotonic() + d); }
    // Virtual clock only. Sets the clock to t first, then runs every event due
    // by then, as a timer thread that woke up late would.
    void jumpTo(Nanos t);
    // Virtual clock only. Moves the clock to t and runs nothing, as if the
    // timer thread were held up; a later jumpTo runs what fell due.
    void stallTo(Nanos t);

    // Whether the system granted the service's thread real-time scheduling
    // (it runs at normal priority otherwise).
    bool isRealtime() const { return realtime_.load(); }

    static constexpr std::size_t kMaxEvents = 64;

private:
    struct Event {
        std::uint32_t generation = 1;
        bool live = false;
        TimerKind kind = TimerKind::OneShot;
        TimerProc proc = nullptr;
        void* user = nullptr;
        Nanos start = 0;
        Nanos period = 0;
        TimerTiming timing = TimerTiming::AtDue;
        std::int64_t count = 0; // next firing is start + (count + 1) * period
        Nanos due() const { return start + (count + 1) * period; }
    };

    // Which events a thread runs: the virtual clock's caller runs them all.
    enum class RunBy { Anyone, ServiceThread, WindowThread };

    static TimerId makeId(std::size_t slot, std::uint32_t generation);
    bool runsBy(const Event& e, RunBy runner) const;
    // When an event runs, in sound time.
    Nanos firesAt(const Event& e) const;
    // Index of the live event of `runner` that runs first (the shorter
    // period first at a tie), or -1.
    int earliestLocked(RunBy runner) const;
    // Runs the earliest event of `runner` if it is due at `limit`. Takes and
    // releases the lock; `setClockToDue` moves the virtual clock to the
    // event's due time.
    bool runOneDue(std::unique_lock<std::mutex>& lock, Nanos limit, bool setClockToDue, RunBy runner);
    // Sets the window's descriptor to the earliest window-thread event.
    void armWindowTimerLocked();
    // Sound time jumped or changed its rate a lot, or the write lead grew:
    // the window's descriptor is set again, and the service's thread wakes
    // to map its deadline.
    void remapDeadlines();
    void threadMain();

    const bool virtual_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::uint64_t dispatched_ = 0;
    std::uint64_t completed_ = 0;
    std::array<Event, kMaxEvents> events_{};
    std::atomic<Nanos> virtualNow_{0};
    bool quit_ = false;
    std::atomic<bool> realtime_{false};
    TimeBase timeBase_;
    int windowTimer_ = -1; // a timerfd
    Nanos windowTimerSetFor_ = 0; // the monotonic deadline it is set to; 0 for none
    std::thread thread_;
};

} // namespace platform
