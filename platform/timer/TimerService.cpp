#include "timer/TimerService.h"

#include "timer/Realtime.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace platform {

namespace {

// Below the audio thread, above everything else of the program.
constexpr int kTimerThreadPriority = 10;

// Whether this thread is inside a timer callback, where quiesce() must not
// wait for itself.
thread_local bool t_inCallback = false;

constexpr std::uint32_t kSlotBits = 6;
static_assert((std::size_t{1} << kSlotBits) == TimerService::kMaxEvents);

} // namespace

Nanos monotonicNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

TimerService::TimerService()
    : virtual_(false)
    // Without it, the window's events run on the service's thread.
    , windowTimer_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    timeBase_.setRemap([](void* self) { static_cast<TimerService*>(self)->remapDeadlines(); }, this);
    thread_ = std::thread([this] { threadMain(); });
}

TimerService::TimerService(VirtualClock)
    : virtual_(true)
{
}

TimerService::~TimerService()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (windowTimer_ >= 0)
        ::close(windowTimer_);
}

TimerId TimerService::makeId(std::size_t slot, std::uint32_t generation)
{
    return (generation << kSlotBits) | static_cast<TimerId>(slot);
}

TimerId TimerService::setEvent(std::uint32_t delayMs, TimerKind kind, TimerProc proc, void* user, Nanos start,
                               TimerTiming timing)
{
    if ((delayMs == 0 && kind == TimerKind::Periodic) || proc == nullptr)
        return 0;
    if (start == kStartNow)
        start = now();
    std::lock_guard lock(mutex_);
    for (std::size_t slot = 0; slot < events_.size(); ++slot) {
        Event& e = events_[slot];
        if (e.live)
            continue;
        // A new generation makes ids of earlier events in this slot stale.
        e.generation = (e.generation + 1) & ((1U << (32 - kSlotBits)) - 1);
        if (e.generation == 0)
            e.generation = 1;
        e.live = true;
        e.kind = kind;
        e.proc = proc;
        e.user = user;
        e.start = start;
        e.period = Nanos{delayMs} * kNanosPerMs;
        e.timing = timing;
        e.count = 0;
        if (runsBy(e, RunBy::WindowThread))
            armWindowTimerLocked();
        else
            wake_.notify_all();
        return makeId(slot, e.generation);
    }
    return 0;
}

bool TimerService::killEvent(TimerId id)
{
    const std::size_t slot = id & ((1U << kSlotBits) - 1);
    const std::uint32_t generation = id >> kSlotBits;
    std::lock_guard lock(mutex_);
    Event& e = events_[slot];
    if (!e.live || e.generation != generation)
        return false;
    e.live = false;
    // A stopped window event leaves the window's thread asleep.
    if (runsBy(e, RunBy::WindowThread))
        armWindowTimerLocked();
    return true;
}

Nanos TimerService::monotonic() const
{
    return virtual_ ? virtualNow_.load() : monotonicNow();
}

Nanos TimerService::now() const
{
    return timeBase_.toSound(monotonic());
}

std::uint32_t TimerService::timeGetTime() const
{
    return static_cast<std::uint32_t>(now() / kNanosPerMs);
}

Nanos TimerService::firesAt(const Event& e) const
{
    return e.timing == TimerTiming::AheadForSound ? e.due() - timeBase_.writeLead() : e.due();
}

bool TimerService::runsBy(const Event& e, RunBy runner) const
{
    const bool onWindowThread = e.timing == TimerTiming::AtDueOnWindowThread && windowTimer_ >= 0;
    switch (runner) {
    case RunBy::Anyone:
        return true;
    case RunBy::ServiceThread:
        return !onWindowThread;
    case RunBy::WindowThread:
        return onWindowThread;
    }
    return false;
}

int TimerService::earliestLocked(RunBy runner) const
{
    // Of events that run at the same instant the one with the shorter period
    // runs first: it counts the time up to that instant, before the longer
    // one starts something new at it.
    const auto before = [this](const Event& a, const Event& b) {
        const Nanos at = firesAt(a), bt = firesAt(b);
        return at < bt || (at == bt && a.period < b.period);
    };
    int best = -1;
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].live && runsBy(events_[i], runner) && (best < 0 || before(events_[i], events_[best])))
            best = static_cast<int>(i);
    }
    return best;
}

bool TimerService::runOneDue(std::unique_lock<std::mutex>& lock, Nanos limit, bool setClockToDue, RunBy runner)
{
    const int slot = earliestLocked(runner);
    if (slot < 0)
        return false;
    Event& e = events_[slot];
    const Nanos due = e.due();
    const Nanos fires = firesAt(e);
    if (fires > limit)
        return false;

    const TimerId id = makeId(slot, e.generation);
    const EventStamp stamp{e.start, due};
    const TimerProc proc = e.proc;
    void* const user = e.user;
    if (e.kind == TimerKind::OneShot)
        e.live = false;
    else
        ++e.count; // the next deadline follows from the count, never from now
    if (setClockToDue) {
        const Nanos dueMono = timeBase_.toMonotonic(fires);
        if (dueMono > virtualNow_.load())
            virtualNow_.store(dueMono);
    }

    // The callback runs unlocked: it may set or kill events, and killEvent on
    // another thread must not wait for it.
    ++dispatched_;
    lock.unlock();
    const bool outerInCallback = t_inCallback;
    t_inCallback = true;
    proc(id, user, stamp);
    t_inCallback = outerInCallback;
    lock.lock();
    ++completed_;
    idle_.notify_all();
    return true;
}

void TimerService::advanceTo(Nanos t)
{
    std::unique_lock lock(mutex_);
    while (runOneDue(lock, timeBase_.toSound(t), true, RunBy::Anyone)) {
    }
    if (t > virtualNow_.load())
        virtualNow_.store(t);
}

void TimerService::jumpTo(Nanos t)
{
    std::unique_lock lock(mutex_);
    if (t > virtualNow_.load())
        virtualNow_.store(t);
    while (runOneDue(lock, now(), false, RunBy::Anyone)) {
    }
}

void TimerService::runWindowEvents()
{
    if (windowTimer_ < 0)
        return;
    std::uint64_t expirations = 0;
    (void)::read(windowTimer_, &expirations, sizeof expirations);
    std::unique_lock lock(mutex_);
    windowTimerSetFor_ = 0; // expired, or set for a deadline read too early
    while (runOneDue(lock, now(), false, RunBy::WindowThread)) {
    }
    armWindowTimerLocked();
}

bool TimerService::inCallback()
{
    return t_inCallback;
}

void TimerService::armWindowTimerLocked()
{
    const int slot = earliestLocked(RunBy::WindowThread);
    // The deadline is mapped from sound time when it is set; the sound output
    // mostly steers that clock slowly, an early wake-up sets it again, and a
    // jump of sound time, a large change of its rate or a longer write lead
    // does at once.
    const Nanos deadline = slot < 0 ? 0 : std::max<Nanos>(1, timeBase_.toMonotonic(firesAt(events_[slot])));
    if (deadline == windowTimerSetFor_)
        return;
    windowTimerSetFor_ = deadline;
    itimerspec setting{};
    setting.it_value.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
    setting.it_value.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
    timerfd_settime(windowTimer_, TFD_TIMER_ABSTIME, &setting, nullptr);
}

void TimerService::remapDeadlines()
{
    {
        std::lock_guard lock(mutex_);
        if (windowTimer_ >= 0)
            armWindowTimerLocked();
    }
    wake_.notify_all();
}

void TimerService::quiesce()
{
    if (t_inCallback)
        return;
    std::unique_lock lock(mutex_);
    const std::uint64_t target = dispatched_;
    idle_.wait(lock, [&] { return completed_ >= target; });
}

void TimerService::stallTo(Nanos t)
{
    std::lock_guard lock(mutex_);
    if (t > virtualNow_.load())
        virtualNow_.store(t);
}

void TimerService::threadMain()
{
    realtime_ = requestRealtimeScheduling(kTimerThreadPriority);

    std::unique_lock lock(mutex_);
    while (!quit_) {
        const int slot = earliestLocked(RunBy::ServiceThread);
        if (slot < 0) {
            wake_.wait(lock);
            continue;
        }
        const Nanos due = firesAt(events_[slot]);
        if (due > now()) {
            // steady_clock is CLOCK_MONOTONIC on Linux. The sound output may
            // steer sound time while the thread sleeps: the deadline is
            // mapped again at every wake-up, and a jump, a large change of
            // rate or a longer write lead wakes the thread.
            const Nanos wake = timeBase_.toMonotonic(due);
            wake_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wake)));
            continue;
        }
        runOneDue(lock, now(), false, RunBy::ServiceThread);
    }
}

} // namespace platform
