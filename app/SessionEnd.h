#pragma once

// How the run ends when the desktop ends it rather than the user: a logout,
// a shutdown, `kill`, Ctrl+C in a terminal, or a display that goes away.

#include <functional>

namespace SessionEnd {

// SIGTERM, SIGINT and SIGHUP end the run as File › Exit does: every event
// loop returns (a modal dialog's too, as if cancelled) and main closes the
// window in order, so the profile is written and the outputs are closed. A
// second signal ends the process at once.
void closeOnSignals();

// When the toolkit ends the process itself with exit() (its display
// connection broke), `save` runs first, and the process then ends with that
// status without the exit handlers of the objects still alive, which would
// reach into what earlier handlers already released.
void saveOnAbruptExit(std::function<void()> save);

// The run ended the ordinary way; an exit from here on is an ordinary one.
void endedNormally();

} // namespace SessionEnd
