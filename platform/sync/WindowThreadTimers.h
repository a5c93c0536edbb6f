#pragma once

// Runs a timer service's window-thread events (AtDueOnWindowThread) on the
// window's thread: its event loop watches the service's descriptor, and
// `after` runs there once the due callbacks have returned, to paint at once
// what they drew. A window that can be painted from any thread may have
// them run on a thread of their own instead, which keeps the window's
// thread asleep while the panel animates. On a virtual clock it does
// nothing: the test runs those events itself.

#include "timer/TimerService.h"

#include <QObject>

#include <functional>
#include <thread>

class QSocketNotifier;

namespace platform {

class WindowThreadTimers : public QObject {
public:
    // Create on the window's thread; the service must outlive it.
    WindowThreadTimers(TimerService& service, std::function<void()> after, QObject* parent = nullptr);
    ~WindowThreadTimers() override;

    // From now on the events run on a thread of their own, and `after` runs
    // there once they have. On the window's thread; once.
    void runOnOwnThread(std::function<void()> after);
    // Back to nothing at all: the own thread is ended, once its events have
    // returned. On the window's thread.
    void stopOwnThread();
    // Whether the caller is that own thread.
    static bool onOwnThread();

private:
    TimerService& service_;
    QSocketNotifier* notifier_ = nullptr;
    std::thread own_;
    int stopFd_ = -1;
};

} // namespace platform
