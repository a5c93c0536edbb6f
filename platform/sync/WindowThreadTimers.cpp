#include "sync/WindowThreadTimers.h"

#include <QSocketNotifier>

namespace platform {

WindowThreadTimers::WindowThreadTimers(TimerService& service, std::function<void()> after, QObject* parent)
    : QObject(parent)
{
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
    delete notifier_;
}

} // namespace platform
