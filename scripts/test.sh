#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three times: a
# plain build (and the Debian package from it, checked by lintian),
# AddressSanitizer with UndefinedBehaviorSanitizer, and the threaded services
# under ThreadSanitizer. The end-to-end sound tests of the plain build run on
# PulseAudio and again on PipeWire. The program is also built with Clang,
# whose thread-safety analysis checks the locking rules; any warning fails it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

export QT_QPA_PLATFORM=offscreen
# The tests' own sound server: PulseAudio with a null sink on a private socket.
# The tests' own sound servers: PulseAudio with a null sink on a private
# socket, and a private PipeWire session with one as well.
source "$top/scripts/sound-server.sh"
start_sound_server
start_pipewire_sessions
trap 'stop_sound_server; stop_pipewire_sessions' EXIT

status=0
run_suite() {
  local name=$1 dir=$2
  shift 2
  echo "=== $name"
  if ! (cd "$dir" && ctest --output-on-failure --timeout 600 "$@"); then
    status=1
  fi
}

"$top/scripts/build.sh" "$top/build"
run_suite "plain build" "$top/build"
if [ -n "${PIPEWIRE_PULSE_SERVER:-}" ]; then
  PULSE_SERVER=$PIPEWIRE_PULSE_SERVER run_suite "plain build, sound tests on PipeWire" "$top/build" -L sound-server
fi

echo "=== Locking rules: the program built with Clang's thread-safety analysis"
if ! "$top/scripts/build.sh" "$top/build-clang" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS=-Werror -- vtmetronome; then
  status=1
fi

echo "=== Debian package, checked by lintian"
if ! "$top/scripts/package.sh" "$top/build"; then
  status=1
fi

"$top/scripts/build.sh" "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$top/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "AddressSanitizer and UndefinedBehaviorSanitizer" "$top/build-asan"

"$top/scripts/build.sh" "$top/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=thread -- test_timer_service test_engine
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tests/tsan.supp" \
  run_suite "ThreadSanitizer" "$top/build-tsan" -L threads

exit $status
