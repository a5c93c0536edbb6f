#include "Realtime.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

bool requestRealtimeScheduling(int priority)
{
    // A 1 us timer slack lets timed waits wake close to their deadline even
    // when real-time scheduling is refused.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);

    int allowed = std::min(priority, sched_get_priority_max(SCHED_FIFO));
    if (geteuid() != 0) {
        rlimit limit{};
        if (getrlimit(RLIMIT_RTPRIO, &limit) != 0)
            return false;
        if (limit.rlim_cur != RLIM_INFINITY)
            allowed = std::min<long>(allowed, static_cast<long>(limit.rlim_cur));
    }
    if (allowed < 1)
        return false;
    sched_param param{};
    param.sched_priority = allowed;
    // RESET_ON_FORK: a helper process started from this thread must not
    // inherit real-time priority.
    return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

} // namespace platform
