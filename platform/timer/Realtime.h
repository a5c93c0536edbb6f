#pragma once

namespace platform {

// Asks for real-time scheduling at `priority` (1..99) for the calling thread:
// SCHED_FIFO directly where RLIMIT_RTPRIO (or root) allows it, otherwise
// through RealtimeKit on the system bus, as the desktop's sound servers do.
// Returns false, changing nothing, when both refuse; callers then go on at
// normal priority.
bool requestRealtimeScheduling(int priority);

// The RealtimeKit request alone: the system bus (DBUS_SYSTEM_BUS_ADDRESS, or
// the usual socket) is asked to make the calling thread SCHED_RR at
// `priority`, lowered to what the service allows. RealtimeKit serves only
// processes that limit their real-time CPU time, so RLIMIT_RTTIME is set to
// 200 ms first where it is higher.
bool askRealtimeKit(int priority);

} // namespace platform
