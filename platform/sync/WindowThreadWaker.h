#pragma once

// Wakes the window's thread from any thread without allocating or locking:
// the other thread writes to an eventfd, the window's event loop sees it and
// runs the handler there. Wakes that come before the handler has run fold
// into one.

#include <QObject>

#include <functional>
#include <thread>

class QSocketNotifier;

namespace platform {

class WindowThreadWaker : public QObject {
public:
    // Create on the window's thread; `handler` runs there.
    explicit WindowThreadWaker(std::function<void()> handler, QObject* parent = nullptr);
    ~WindowThreadWaker() override;

    // Any thread.
    void wake();
    // Whether the caller is the window's thread. Unlike asking Qt, this
    // never adopts (allocates for) a thread Qt did not start.
    bool onWindowThread() const { return std::this_thread::get_id() == windowThread_; }

private:
    std::thread::id windowThread_ = std::this_thread::get_id();
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> handler_;
};

} // namespace platform
