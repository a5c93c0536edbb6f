/*
 * Turns termination signals into an ordinary end of the event loop and saves when exit() is called
 * unexpectedly. The signal handler only writes to a pipe, whose notifier then leaves the loop from
 * normal code. The exit handler runs the save unless endedNormally was called first.
 */
#include "SessionEnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace SessionEnd {

namespace {

int g_signalPipe[2] = {-1, -1};
std::function<void()> g_save;
bool g_endedNormally = false;

void onSignal(int signal)
{
    // Only what is safe in a signal handler: one byte into the pipe. The
    // handler was reset to the default action on entry.
    const auto byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

void onExit(int status, void*)
{
    if (g_endedNormally || !g_save)
        return;
    // Set before the save, so it cannot run twice.
    g_endedNormally = true;
    g_save();
    // _exit does not flush stdio buffers.
    std::fflush(nullptr);
    _exit(status);
}

} // namespace

void closeOnSignals()
{
    // Non-blocking, so the handler cannot hang and the draining loop ends when the pipe is empty.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char drained[16];
        while (::read(g_signalPipe[0], drained, sizeof drained) > 0) {
        }
        QCoreApplication::exit(0);
    });
    struct sigaction action{};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void saveOnAbruptExit(std::function<void()> save)
{
    g_save = std::move(save);
    on_exit(onExit, nullptr);
}

void endedNormally()
{
    g_endedNormally = true;
}

} // namespace SessionEnd
