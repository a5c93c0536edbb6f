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
        std::uint64_t count = 0;
        while (::read(fd_, &count, sizeof count) > 0) {
        }
        handler_();
    });
}

WindowThreadWaker::~WindowThreadWaker()
{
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
