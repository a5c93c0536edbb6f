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
# The tests' own sound servers: PulseAudio with a null sink on a private
# socket, and a private PipeWire session with one as well.
source "$top/scripts/sound-server.sh"
start_sound_server
start_pipewire_sessions
trap 'stop_sound_server; stop_pipewire_sessions' EXIT

# Every step runs whatever the others did; each one that fails is named at
# the end, and the script then exits non-zero.
failed=()
step() {
  local name=$1
  shift
  echo "=== $name"
  if ! "$@"; then
    failed+=("$name")
    return 1
  fi
}
suite() {
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --timeout 600 "$@")
}

if step "plain build" "$top/scripts/build.sh" "$top/build"; then
  step "plain build: tests" suite "$top/build" || true
  if [ -n "${PIPEWIRE_PULSE_SERVER:-}" ]; then
    PULSE_SERVER=$PIPEWIRE_PULSE_SERVER step "plain build: sound tests on PipeWire" suite "$top/build" -L sound-server || true
  fi
  step "Debian package, checked by lintian" "$top/scripts/package.sh" "$top/build" || true
fi

step "Locking rules: the program built with Clang's thread-safety analysis" \
  "$top/scripts/build.sh" "$top/build-clang" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-Werror -- vtmetronome || true

if step "AddressSanitizer and UndefinedBehaviorSanitizer: build" "$top/scripts/build.sh" "$top/build-asan" \
    -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=address,undefined; then
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$top/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    step "AddressSanitizer and UndefinedBehaviorSanitizer: tests" suite "$top/build-asan" || true
fi

if step "ThreadSanitizer: build" "$top/scripts/build.sh" "$top/build-tsan" -DCMAKE_BUILD_TYPE=Debug \
    -DVT_SANITIZE=thread -- test_timer_service test_engine; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tests/tsan.supp" \
    step "ThreadSanitizer: tests" suite "$top/build-tsan" -L threads || true
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "=== Failed:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "=== Everything passed"
