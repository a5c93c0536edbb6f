#pragma once

// Runs a timer service's window-thread events (AtDueOnWindowThread) on the
// window's thread: its event loop watches the service's descriptor, and
// `after` runs there once the due callbacks have returned, to paint at once
// what they drew. On a virtual clock it does nothing: the test runs those
// events itself.

#include "timer/TimerService.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace platform {

class WindowThreadTimers : public QObject {
public:
    // Create on the window's thread; the service must outlive it.
    WindowThreadTimers(TimerService& service, std::function<void()> after, QObject* parent = nullptr);
    ~WindowThreadTimers() override;

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace platform
