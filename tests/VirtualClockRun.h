#pragma once

#include "sound/OfflineAudioBackend.h"
#include "timer/TimerService.h"

#include <QCoreApplication>

#include <algorithm>

// Runs `ms` milliseconds of virtual time: the card takes its blocks, the
// timers fire, and what was posted to the window's thread runs.
inline void RunVirtualClock(platform::TimerService& clock, platform::OfflineAudioBackend& card, int ms)
{
    const platform::Nanos until = clock.monotonic() + platform::Nanos{ms} * platform::kNanosPerMs;
    while (clock.monotonic() < until) {
        const platform::Nanos next = std::min(until, clock.monotonic() + platform::kNanosPerMs);
        clock.stallTo(next);
        card.pump();
        clock.jumpTo(next);
    }
    card.pump();
    QCoreApplication::processEvents();
}
