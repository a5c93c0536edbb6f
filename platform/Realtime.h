#pragma once

namespace platform {

// Asks for SCHED_FIFO at `priority` (1..99) for the calling thread, lowered to
// what RLIMIT_RTPRIO allows. Returns false, changing nothing, when the system
// refuses; callers then go on at normal priority.
bool requestRealtimeScheduling(int priority);

} // namespace platform
