/*
 * Waits on the service's event descriptor in one of two ways: a Qt notifier in an event loop, or a
 * poll loop on a separate thread. Starting the thread disables the notifier, and stopping it does
 * not enable the notifier again, so this object then runs no more events. An eventfd wakes the
 * poll loop to end it.
 */
#include "sync/WindowThreadTimers.h"

#include <QSocketNotifier>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

thread_local bool t_ownThread = false;

} // namespace

WindowThreadTimers::WindowThreadTimers(TimerService& service, std::function<void()> after, QObject* parent)
    : QObject(parent)
    , service_(service)
{
    // Without a descriptor notifier_ stays null, which also makes runOnOwnThread return at once.
    if (service.windowEventsFd() < 0)
        return;
    notifier_ = new QSocketNotifier(service.windowEventsFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [&service, after = std::move(after)] {
        service.runWindowEvents();
        after();
    });
}

WindowThreadTimers::~WindowThreadTimers()
{
    stopOwnThread();
    delete notifier_;
}

void WindowThreadTimers::runOnOwnThread(std::function<void()> after)
{
    if (notifier_ == nullptr || own_.joinable())
        return;
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0)
        return;
    notifier_->setEnabled(false);
    own_ = std::thread([this, after = std::move(after)] {
        t_ownThread = true;
        pollfd watched[2] = {{service_.windowEventsFd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            // Stop is tested first, so events ready in the same wake-up are left unrun.
            if ((watched[1].revents & POLLIN) != 0)
                break;
            if ((watched[0].revents & POLLIN) != 0) {
                service_.runWindowEvents();
                after();
            }
        }
    });
}

void WindowThreadTimers::stopOwnThread()
{
    if (!own_.joinable())
        return;
    const std::uint64_t one = 1;
    (void)::write(stopFd_, &one, sizeof one);
    // The thread polls stopFd_ until it ends, so the descriptor is closed only after the join.
    own_.join();
    ::close(stopFd_);
    stopFd_ = -1;
}

bool WindowThreadTimers::onOwnThread()
{
    return t_ownThread;
}

} // namespace platform
