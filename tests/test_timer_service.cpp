#include "timer/TimerService.h"

#include <QTest>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using platform::kNanosPerMs;
using platform::Nanos;
using platform::EventStamp;
using platform::TimerId;
using platform::TimerKind;
using platform::TimerService;
using platform::TimerTiming;

Q_DECLARE_METATYPE(TimerTiming)

namespace {

// What a callback saw, for the virtual-clock tests (single thread).
struct Recorder {
    TimerService* service = nullptr;
    std::vector<Nanos> dueTimes{};
    std::vector<Nanos> clockTimes{};
    int killAfter = -1; // kill the event from inside its own callback at this call
    static void proc(TimerId id, void* user, EventStamp at)
    {
        auto* self = static_cast<Recorder*>(user);
        self->dueTimes.push_back(at.due);
        self->clockTimes.push_back(self->service->now());
        if (static_cast<int>(self->dueTimes.size()) == self->killAfter)
            QVERIFY(self->service->killEvent(id));
    }
};

// Arms a 500 ms one-shot, then 100 ms one-shots from inside each callback:
// the shape of the panel's auto-repeat.
struct RepeatChain {
    TimerService* service = nullptr;
    std::vector<Nanos> dueTimes{};
    static void proc(TimerId, void* user, EventStamp at)
    {
        auto* self = static_cast<RepeatChain*>(user);
        self->dueTimes.push_back(at.due);
        self->service->setEvent(100, TimerKind::OneShot, &RepeatChain::proc, self);
    }
};

} // namespace

class TestTimerService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void periodicDeadlinesDoNotDriftOverAnHour_data()
    {
        QTest::addColumn<int>("periodMs");
        QTest::addColumn<bool>("lateWakeUps");
        QTest::newRow("500 ms, on time") << 500 << false;
        QTest::newRow("500 ms, woken late") << 500 << true;
        QTest::newRow("120 ms, woken late") << 120 << true;
        QTest::newRow("3750 ms, woken late") << 3750 << true;
    }
    void periodicDeadlinesDoNotDriftOverAnHour()
    {
        QFETCH(int, periodMs);
        QFETCH(bool, lateWakeUps);
        TimerService service{TimerService::VirtualClock{}};
        service.advanceTo(7 * kNanosPerMs); // a start that is not on a round number
        Recorder recorder{.service = &service};
        const Nanos start = service.now();
        QVERIFY(service.setEvent(periodMs, TimerKind::Periodic, &Recorder::proc, &recorder) != 0);

        const Nanos hour = Nanos{3600} * 1000 * kNanosPerMs;
        std::mt19937 random(42);
        // Late wake-ups: the thread comes back anywhere up to three periods
        // late, and runs what is due in a burst.
        std::uniform_int_distribution<Nanos> step(1, Nanos{periodMs} * 3 * kNanosPerMs);
        while (service.now() < start + hour) {
            const Nanos next = std::min(start + hour, service.now() + step(random));
            lateWakeUps ? service.jumpTo(next) : service.advanceTo(next);
        }

        const std::size_t expected = static_cast<std::size_t>(hour / (Nanos{periodMs} * kNanosPerMs));
        QCOMPARE(recorder.dueTimes.size(), expected);
        for (std::size_t k = 0; k < recorder.dueTimes.size(); ++k) {
            const Nanos ideal = start + Nanos(k + 1) * periodMs * kNanosPerMs;
            QCOMPARE(recorder.dueTimes[k], ideal);
            if (!lateWakeUps)
                QCOMPARE(recorder.clockTimes[k], ideal);
            else
                QVERIFY(recorder.clockTimes[k] >= ideal);
        }
    }

    void oneShotFiresOnceAndItsIdGoesStale()
    {
        TimerService service{TimerService::VirtualClock{}};
        Recorder recorder{.service = &service};
        const TimerId id = service.setEvent(50, TimerKind::OneShot, &Recorder::proc, &recorder);
        service.advanceBy(49 * kNanosPerMs);
        QCOMPARE(recorder.dueTimes.size(), 0u);
        service.advanceBy(1000 * kNanosPerMs);
        QCOMPARE(recorder.dueTimes, std::vector<Nanos>{50 * kNanosPerMs});
        QVERIFY(!service.killEvent(id));

        // The slot is reused; the old id must not kill the new event.
        Recorder second{.service = &service};
        const TimerId newId = service.setEvent(10, TimerKind::OneShot, &Recorder::proc, &second);
        QVERIFY(newId != id);
        QVERIFY(!service.killEvent(id));
        service.advanceBy(10 * kNanosPerMs);
        QCOMPARE(second.dueTimes.size(), 1u);
    }

    void killedEventNeverRunsAgain()
    {
        TimerService service{TimerService::VirtualClock{}};
        Recorder recorder{.service = &service};
        const TimerId id = service.setEvent(20, TimerKind::Periodic, &Recorder::proc, &recorder);
        service.advanceBy(65 * kNanosPerMs);
        QCOMPARE(recorder.dueTimes.size(), 3u);
        QVERIFY(service.killEvent(id));
        QVERIFY(!service.killEvent(id));
        service.advanceBy(1000 * kNanosPerMs);
        QCOMPARE(recorder.dueTimes.size(), 3u);
    }

    void eventKilledInsideItsOwnCallbackStops()
    {
        TimerService service{TimerService::VirtualClock{}};
        Recorder recorder{.service = &service};
        recorder.killAfter = 3;
        service.setEvent(100, TimerKind::Periodic, &Recorder::proc, &recorder);
        // One jump over ten periods: the burst must stop at the kill.
        service.jumpTo(1000 * kNanosPerMs);
        QCOMPARE(recorder.dueTimes.size(), 3u);
    }

    void eventsRunInDueOrderAndCallbacksCanArmNewOnes()
    {
        TimerService service{TimerService::VirtualClock{}};
        RepeatChain chain{.service = &service};
        Recorder tick{.service = &service};
        service.setEvent(500, TimerKind::OneShot, &RepeatChain::proc, &chain);
        service.setEvent(250, TimerKind::Periodic, &Recorder::proc, &tick);
        service.advanceTo(900 * kNanosPerMs);
        QCOMPARE(chain.dueTimes, (std::vector<Nanos>{500 * kNanosPerMs, 600 * kNanosPerMs, 700 * kNanosPerMs,
                                                     800 * kNanosPerMs, 900 * kNanosPerMs}));
        QCOMPARE(tick.dueTimes, (std::vector<Nanos>{250 * kNanosPerMs, 500 * kNanosPerMs, 750 * kNanosPerMs}));
    }

    // A tie goes to the shorter period, whichever was set first: a 20 ms
    // step due with a 500 ms tick still belongs to the beat before.
    // Whichever thread an event is for, the virtual clock's caller runs it
    // in its place among the others.
    void theShorterPeriodRunsFirstAtATie_data()
    {
        QTest::addColumn<bool>("longerSetFirst");
        QTest::addColumn<TimerTiming>("shorterTiming");
        QTest::newRow("longer set first") << true << TimerTiming::AtDue;
        QTest::newRow("shorter set first") << false << TimerTiming::AtDue;
        QTest::newRow("shorter for the window's thread") << true << TimerTiming::AtDueOnWindowThread;
    }
    void theShorterPeriodRunsFirstAtATie()
    {
        QFETCH(bool, longerSetFirst);
        QFETCH(TimerTiming, shorterTiming);
        TimerService service{TimerService::VirtualClock{}};
        QCOMPARE(service.windowEventsFd(), -1);
        std::vector<int> order;
        const auto record = [](TimerId, void* user, EventStamp) { static_cast<std::vector<int>*>(user)->push_back(1); };
        const auto recordLonger = [](TimerId, void* user, EventStamp) { static_cast<std::vector<int>*>(user)->push_back(500); };
        const Nanos start = service.now();
        if (longerSetFirst)
            service.setEvent(500, TimerKind::Periodic, recordLonger, &order, start);
        service.setEvent(20, TimerKind::Periodic, record, &order, start, shorterTiming);
        if (!longerSetFirst)
            service.setEvent(500, TimerKind::Periodic, recordLonger, &order, start);
        service.advanceTo(1000 * kNanosPerMs);
        QCOMPARE(order.size(), 52u);
        QCOMPARE(order[24], 1); // 500 ms: the step, then the tick
        QCOMPARE(order[25], 500);
        QCOMPARE(order[50], 1);
        QCOMPARE(order[51], 500);
    }

    // A callback is handed where its firing belongs: the grid's origin and
    // the due time, however late the thread ran it.
    void aCallbackIsHandedItsStamp()
    {
        struct Stamps {
            std::vector<EventStamp> seen;
            static void proc(TimerId, void* user, EventStamp at) { static_cast<Stamps*>(user)->seen.push_back(at); }
        } stamps;
        TimerService service{TimerService::VirtualClock{}};
        service.setEvent(30, TimerKind::Periodic, &Stamps::proc, &stamps, 5 * kNanosPerMs);
        service.jumpTo(100 * kNanosPerMs);
        QCOMPARE(stamps.seen.size(), 3u);
        for (std::size_t k = 0; k < stamps.seen.size(); ++k) {
            QCOMPARE(stamps.seen[k].start, 5 * kNanosPerMs);
            QCOMPARE(stamps.seen[k].due, Nanos(5 + 30 * (k + 1)) * kNanosPerMs);
        }
    }

    void refusedRequestsReturnNoId()
    {
        TimerService service{TimerService::VirtualClock{}};
        Recorder recorder{.service = &service};
        QCOMPARE(service.setEvent(0, TimerKind::Periodic, &Recorder::proc, &recorder), TimerId{0});
        QCOMPARE(service.setEvent(10, TimerKind::Periodic, nullptr, nullptr), TimerId{0});
        for (std::size_t i = 0; i < TimerService::kMaxEvents; ++i)
            QVERIFY(service.setEvent(10, TimerKind::Periodic, &Recorder::proc, &recorder) != 0);
        QCOMPARE(service.setEvent(10, TimerKind::Periodic, &Recorder::proc, &recorder), TimerId{0});
        QVERIFY(!service.killEvent(0));
    }

    // The engine kills its timers while holding the lock that their callbacks
    // take first. Kill must return at once, and afterwards at most the one
    // callback that was already dispatched may still run.
    void killUnderTheCallbacksLockDoesNotWait()
    {
        struct Shared {
            std::mutex engineLock;
            std::atomic<int> begun{0};
            static void proc(TimerId, void* user, EventStamp)
            {
                auto* self = static_cast<Shared*>(user);
                self->begun.fetch_add(1);
                std::lock_guard lock(self->engineLock);
            }
        } shared;

        TimerService service;
        for (int round = 0; round < 50; ++round) {
            const TimerId id = service.setEvent(1, TimerKind::Periodic, &Shared::proc, &shared);
            QVERIFY(id != 0);
            std::this_thread::sleep_for(std::chrono::microseconds(300 * (round % 7)));
            int begunAtKill = 0;
            {
                std::lock_guard lock(shared.engineLock);
                QVERIFY(service.killEvent(id));
                begunAtKill = shared.begun.load();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            QVERIFY(shared.begun.load() <= begunAtKill + 1);
        }
    }

    // Quiesce waits for a running callback on any thread that is not itself
    // inside one.
    void quiesceWaitsForARunningCallback()
    {
        struct Held {
            std::atomic<bool> begun{false};
            std::atomic<bool> release{false};
            static void proc(TimerId, void* user, EventStamp)
            {
                auto* self = static_cast<Held*>(user);
                self->begun = true;
                while (!self->release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } held;
        TimerService service;
        QVERIFY(service.setEvent(1, TimerKind::OneShot, &Held::proc, &held) != 0);
        while (!held.begun)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::atomic<bool> returned{false};
        std::thread owner([&] {
            service.quiesce();
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool returnedWhileRunning = returned;
        held.release = true;
        owner.join();
        QVERIFY(!returnedWhileRunning);
        QVERIFY(returned);
    }

    // Two threads set and kill events while callbacks run and kill
    // themselves: the race detector's test of the service's locking.
    void concurrentSetKillAndSelfKill()
    {
        struct Counter {
            TimerService* service = nullptr;
            std::atomic<int> calls{0};
            static void selfKilling(TimerId id, void* user, EventStamp)
            {
                auto* self = static_cast<Counter*>(user);
                if (self->calls.fetch_add(1) % 3 == 0)
                    self->service->killEvent(id);
            }
        };
        TimerService service;
        Counter counter{&service};
        auto worker = [&] {
            for (int i = 0; i < 300; ++i) {
                const TimerId id = service.setEvent(1, i % 2 ? TimerKind::Periodic : TimerKind::OneShot,
                                                    &Counter::selfKilling, &counter);
                if (i % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(2500));
                service.killEvent(id);
            }
        };
        std::thread a(worker);
        std::thread b(worker);
        a.join();
        b.join();
        QVERIFY(counter.calls.load() > 0);
    }

    // Real time: an event for the window's thread runs there only, when that
    // thread finds the descriptor readable and asks; each firing due by then
    // runs, on the grid. Killed, it leaves the descriptor quiet.
    void windowEventsRunWhereTheWindowAsks()
    {
        struct Seen {
            std::atomic<int> onOtherThreads{0};
            std::vector<Nanos> dueTimes;
            std::thread::id window = std::this_thread::get_id();
            static void proc(TimerId, void* user, EventStamp at)
            {
                auto* self = static_cast<Seen*>(user);
                if (std::this_thread::get_id() != self->window)
                    ++self->onOtherThreads;
                else
                    self->dueTimes.push_back(at.due);
            }
        } seen;
        TimerService service;
        pollfd descriptor{service.windowEventsFd(), POLLIN, 0};
        QVERIFY(descriptor.fd >= 0);
        // Its grid starts later, so that nothing is due yet however slowly
        // this thread runs on a busy machine.
        const Nanos start = service.now() + 500 * kNanosPerMs;
        const TimerId id = service.setEvent(30, TimerKind::Periodic, &Seen::proc, &seen, start,
                                            TimerTiming::AtDueOnWindowThread);
        QCOMPARE(poll(&descriptor, 1, 0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        QCOMPARE(poll(&descriptor, 1, 0), 1);
        const Nanos before = service.now();
        service.runWindowEvents();
        const Nanos after = service.now();
        QCOMPARE(seen.onOtherThreads.load(), 0);
        QVERIFY(seen.dueTimes.size() >= 3);
        for (std::size_t k = 0; k < seen.dueTimes.size(); ++k)
            QCOMPARE(seen.dueTimes[k], start + Nanos(k + 1) * 30 * kNanosPerMs);
        QVERIFY(seen.dueTimes.back() <= after);
        QVERIFY(seen.dueTimes.back() + 30 * kNanosPerMs > before);
        QVERIFY(service.killEvent(id));
        QCOMPARE(poll(&descriptor, 1, 100), 0);
        QCOMPARE(seen.onOtherThreads.load(), 0);
    }

    // What sleeps until a deadline mapped before wakes when the deadline
    // moves: when sound time jumps forward (the sound output found its
    // sounds heard far sooner than it assumed), on the service's thread and
    // on the window's; when the output writes further ahead, for what makes
    // sound.
    void aMovedDeadlineWakesWhatSleepsOnIt_data()
    {
        QTest::addColumn<bool>("byLead");
        QTest::newRow("sound time jumps") << false;
        QTest::newRow("the write lead grows") << true;
    }
    void aMovedDeadlineWakesWhatSleepsOnIt()
    {
        QFETCH(bool, byLead);
        struct Fired {
            std::atomic<bool> fired{false};
            static void proc(TimerId, void* user, EventStamp) { static_cast<Fired*>(user)->fired = true; }
        } onService, onWindow;
        TimerService service;
        pollfd descriptor{service.windowEventsFd(), POLLIN, 0};
        QVERIFY(descriptor.fd >= 0);
        QVERIFY(service.setEvent(3000, TimerKind::OneShot, &Fired::proc, &onService, platform::kStartNow,
                                 byLead ? TimerTiming::AheadForSound : TimerTiming::AtDue)
                != 0);
        QVERIFY(service.setEvent(3000, TimerKind::OneShot, &Fired::proc, &onWindow, platform::kStartNow,
                                 TimerTiming::AtDueOnWindowThread)
                != 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QVERIFY(!onService.fired && poll(&descriptor, 1, 0) == 0);
        platform::TimeBase& timeBase = service.timeBase();
        if (byLead)
            timeBase.setLeads(2900 * kNanosPerMs, 0);
        else
            timeBase.jump(service.monotonic(), 2900 * kNanosPerMs, timeBase.rate());
        // Well before the 2.9 s the deadlines were mapped to.
        QTRY_VERIFY_WITH_TIMEOUT(onService.fired, 1500);
        if (byLead)
            return;
        QCOMPARE(poll(&descriptor, 1, 1500), 1);
        service.runWindowEvents();
        QVERIFY(onWindow.fired);
    }

    // A callback that overruns its period delays the next ones, but their
    // deadlines stay on the grid of the start.
    void lateCallbacksKeepTheGrid()
    {
        struct Slow {
            std::mutex mutex;
            std::vector<Nanos> dueTimes;
            static void proc(TimerId, void* user, EventStamp at)
            {
                auto* self = static_cast<Slow*>(user);
                std::lock_guard lock(self->mutex);
                self->dueTimes.push_back(at.due);
                if (self->dueTimes.size() % 4 == 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(7));
            }
        } slow;
        TimerService service;
        const Nanos before = service.now();
        const TimerId id = service.setEvent(2, TimerKind::Periodic, &Slow::proc, &slow);
        const Nanos after = service.now();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        service.killEvent(id);
        std::lock_guard lock(slow.mutex);
        QVERIFY(slow.dueTimes.size() >= 8);
        const Nanos first = slow.dueTimes.front();
        QVERIFY(first >= before + 2 * kNanosPerMs && first <= after + 2 * kNanosPerMs);
        for (std::size_t k = 0; k < slow.dueTimes.size(); ++k)
            QCOMPARE(slow.dueTimes[k], first + Nanos(k) * 2 * kNanosPerMs);
    }
};

QTEST_GUILESS_MAIN(TestTimerService)
#include "test_timer_service.moc"
