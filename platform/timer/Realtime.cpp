/*
 * Gets real-time scheduling for the calling thread, first by setting SCHED_FIFO itself and, if
 * that fails, by asking RealtimeKit over D-Bus. The bus route reads the service's highest
 * priority, lowers the request to it, limits the process's real-time CPU time and only then sends
 * the request. Both routes act on the thread that calls, so a thread has to ask for itself. The
 * bus calls block, each for up to kCallTimeoutMs.
 */
#include "timer/Realtime.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdint>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
constexpr int kCallTimeoutMs = 1000;
// What RealtimeKit asks of a client: real-time CPU time limited to this.
constexpr rlim_t kRealtimeCpuMicros = 200000;

bool SetFifoDirectly(int priority)
{
    int allowed = std::min(priority, sched_get_priority_max(SCHED_FIFO));
    // Other users than root are held to the soft limit: a request for 10 under a limit of 5
    // becomes 5, and a limit of 0 ends in the refusal below.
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

bool LimitRealtimeCpuTime()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    // A lower hard limit already in force is kept: writing 200000 over 100000 would raise it,
    // which an unprivileged process may not do.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= kRealtimeCpuMicros
        && limit.rlim_cur == limit.rlim_max)
        return true;
    // This binds the whole process, and without privilege a lowered hard limit cannot be raised
    // again.
    limit.rlim_cur = limit.rlim_max = kRealtimeCpuMicros;
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// The service's MaxRealtimePriority, or -1 when it cannot be read.
int MaxPriority(DBusConnection* bus)
{
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    if (call == nullptr)
        return -1;
    // libdbus takes a string argument as the address of a char pointer, hence the named variables.
    const char* interface = kService;
    const char* property = "MaxRealtimePriority";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, &error);
    dbus_message_unref(call);
    int result = -1;
    if (reply != nullptr) {
        DBusMessageIter iter, variant;
        // Properties.Get wraps its value in a variant. Both types are checked before the read, so
        // a reply of another shape leaves the result at -1.
        if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&iter, &variant);
            if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT32) {
                dbus_int32_t value = 0;
                dbus_message_iter_get_basic(&variant, &value);
                result = value;
            }
        }
        dbus_message_unref(reply);
    }
    dbus_error_free(&error);
    return result;
}

} // namespace

bool askRealtimeKit(int priority)
{
    DBusError error;
    dbus_error_init(&error);
    // A private connection: nothing else in the process shares it, and it is
    // closed again at once.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    dbus_error_free(&error);
    if (bus == nullptr)
        return false;
    // By default libdbus ends the process when a bus connection drops.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);

    bool granted = false;
    const int most = MaxPriority(bus);
    // An unreadable maximum leaves the request as it is; a maximum of 5 turns 10 into 5, and one
    // of 0 skips the request below.
    if (most != -1)
        priority = std::min(priority, most);
    if (priority >= 1 && LimitRealtimeCpuTime()) {
        DBusMessage* call = dbus_message_new_method_call(kService, kPath, kService, "MakeThreadRealtime");
        if (call != nullptr) {
            // The service is another process, so it needs the kernel's thread id; a pthread_t
            // means nothing there.
            const dbus_uint64_t thread = static_cast<dbus_uint64_t>(syscall(SYS_gettid));
            const dbus_uint32_t level = static_cast<dbus_uint32_t>(priority);
            dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &level, DBUS_TYPE_INVALID);
            dbus_error_init(&error);
            DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, &error);
            granted = reply != nullptr && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
            if (reply != nullptr)
                dbus_message_unref(reply);
            dbus_error_free(&error);
            dbus_message_unref(call);
        }
    }
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return granted;
}

bool requestRealtimeScheduling(int priority)
{
    // A 1 us timer slack lets timed waits wake close to their deadline even
    // when real-time scheduling is refused.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    return SetFifoDirectly(priority) || askRealtimeKit(priority);
}

} // namespace platform
