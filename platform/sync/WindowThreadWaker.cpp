/*
 * Turns writes to a non-blocking eventfd into handler calls on the thread whose event loop watches
 * it; if the descriptor cannot be created, wake() does nothing and the handler never runs.
 */
#include "sync/WindowThreadWaker.h"

#include <QSocketNotifier>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

WindowThreadWaker::WindowThreadWaker(std::function<void()> handler, QObject* parent)
    : QObject(parent)
    , fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    , handler_(std::move(handler))
{
    if (fd_ < 0)
        return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // One read takes every wake-up since the last and clears the count.
        std::uint64_t count = 0;
        (void)::read(fd_, &count, sizeof count);
        handler_();
    });
}

WindowThreadWaker::~WindowThreadWaker()
{
    // The notifier goes before the descriptor is closed, so the event loop never watches a closed
    // or reused number.
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

void WindowThreadWaker::wake()
{
    const std::uint64_t one = 1;
    if (fd_ >= 0)
        (void)::write(fd_, &one, sizeof one);
}

} // namespace platform
