#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three times: a
# plain build (and the Debian package from it, checked by lintian), Clang with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded services
# under ThreadSanitizer. The Clang build also runs its thread-safety analysis,
# which checks the locking rules; any warning fails it. The end-to-end sound
# tests of the plain build run on PulseAudio and on PipeWire, those of the
# sanitized build on PulseAudio.
#
# The sound tests mostly wait for what the servers play, so those on
# PulseAudio run while the sanitized trees build: the tests must hold on a
# busy machine anyway. Those on PipeWire wait for the builds (see below). Two
# runs that listen to one sound server never overlap.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

export QT_QPA_PLATFORM=offscreen
# The tests' own sound servers: PulseAudio with a null sink on a private
# socket, and a private PipeWire session with one as well.
source "$top/scripts/sound-server.sh"
start_sound_server
start_pipewire_sessions
logs=$(mktemp -d)
trap 'stop_sound_server; stop_pipewire_sessions; rm -rf "$logs"' EXIT

# Every step runs whatever the others did; each one that fails is named at
# the end, and the script then exits non-zero.
failed=()
took() {
  printf '=== %s: %d:%02d\n' "$1" $(($2 / 60)) $(($2 % 60))
}
step() {
  local name=$1 began=$SECONDS status=0
  shift
  echo "=== $name"
  "$@" || status=1
  took "$name" $((SECONDS - began))
  [ $status -eq 0 ] || failed+=("$name")
  return $status
}
# A step in the background: its output is shown, and its result counted,
# when it is collected.
background_names=()
background_pids=()
in_background() {
  local name=$1
  shift
  local log="$logs/${#background_pids[@]}"
  (
    began=$SECONDS
    status=0
    "$@" || status=1
    took "$name" $((SECONDS - began))
    exit $status
  ) >"$log" 2>&1 &
  background_pids+=($!)
  background_names+=("$name")
}
collect() {
  local i
  for i in "${!background_pids[@]}"; do
    echo "=== ${background_names[$i]}"
    wait "${background_pids[$i]}" || failed+=("${background_names[$i]}")
    cat "$logs/$i"
  done
  background_names=()
  background_pids=()
  rm -f "$logs"/*
}
suite() {
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --timeout 600 "$@")
}
# The tests that need no sound server, then those that listen to it.
all_of_suite() {
  local status=0
  suite "$1" -LE sound-server || status=1
  suite "$1" -L sound-server || status=1
  return $status
}
on_pipewire() {
  PULSE_SERVER=$PIPEWIRE_PULSE_SERVER "$@"
}
sanitized() {
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$top/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tests/tsan.supp" "$@"
}

if step "plain build" "$top/scripts/build.sh" "$top/build"; then
  in_background "plain build: tests (the sound tests on PulseAudio)" all_of_suite "$top/build"
fi

# The sanitized trees build the tests and what they run, not the benchmarks.
asan_built=false
step "Clang with AddressSanitizer and UndefinedBehaviorSanitizer, and the locking rules: build" \
  "$top/scripts/build.sh" "$top/build-asan" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DVT_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-Werror -- vt_tests && asan_built=true
tsan_built=false
step "ThreadSanitizer: build" "$top/scripts/build.sh" "$top/build-tsan" -DCMAKE_BUILD_TYPE=Debug \
  -DVT_SANITIZE=thread -- test_timer_service test_engine && tsan_built=true
collect

# Not beside a build, which takes every core for a minute: PipeWire's graph
# then misses cycles again and again, with real-time priority or without, and
# a missed cycle moves the sound of every client that plays through it. So
# every tree is built by now.
[ -d "$top/build/bin" ] && in_background "plain build: sound tests on PipeWire" \
  on_pipewire suite "$top/build" -L sound-server
[ -d "$top/build/bin" ] && in_background "Debian package, checked by lintian" "$top/scripts/package.sh" "$top/build"
# One after the other, as in the plain build: the sound tests take the test
# server away and bring it back, and a test of the others that plays
# through it (the installed program's) must not find it gone.
if $asan_built; then
  in_background "AddressSanitizer and UndefinedBehaviorSanitizer: tests, then the sound tests" \
    sanitized all_of_suite "$top/build-asan"
fi
$tsan_built && step "ThreadSanitizer: tests" sanitized suite "$top/build-tsan" -L threads || true
collect

took "all of it" $SECONDS
if [ ${#failed[@]} -gt 0 ]; then
  echo "=== Failed:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "=== Everything passed"
