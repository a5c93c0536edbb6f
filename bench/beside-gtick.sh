#!/usr/bin/env bash
# The tick benchmark beside gtick (a long-standing Linux metronome, Debian's
# package) on the same private sound server at the same time, each into a
# null sink of its own, both sinks' monitors captured. Run it as an ordinary
# user, as a musician meets the program.
# Usage: bench/beside-gtick.sh [seconds per run, default 600] [pulseaudio|pipewire] [--load|-] [build folder] [bench_ticks options]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
server=${2:-pipewire}
load=${3:-}
[ "$load" != - ] || load=
build=${4:-$top/build}
shift $(($# < 4 ? $# : 4))
command -v gtick >/dev/null || { echo "gtick is not installed (apt-get install gtick)" >&2; exit 1; }

source "$top/scripts/sound-server.sh"
work=$(mktemp -d)
cleanup() {
  # shellcheck disable=SC2086
  kill "${gtick_pid:-}" ${capture_pids:-} "${xvfb_pid:-}" 2>/dev/null || true
  stop_sound_server
  stop_pipewire_sessions
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$server" = pulseaudio ]; then
  start_sound_server
else
  start_pipewire_sessions
  export PULSE_SERVER=$PIPEWIRE_PULSE_SERVER VT_TEST_SINK=vt_null
fi
pactl load-module module-null-sink sink_name=gtick_null rate=48000 >/dev/null

# gtick at 120 bpm 4/4 (accent on the first beat), into its own sink.
mkdir -p "$work/home"
cat >"$work/home/.gtickrc" <<RC
SampleFilename = <default>
SoundDevice = <pulseaudio>
MinBPM = 30
MaxBPM = 250
Speed = 120
Volume = 100
Meter = 4
Accents = 1000
RC
# A display of its own, free whatever else runs (another of these runs on the other server).
Xvfb -displayfd 3 -screen 0 640x480x24 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(cat "$work/display")
DISPLAY=$display HOME=$work/home PULSE_SINK=gtick_null gtick >/dev/null 2>&1 &
gtick_pid=$!
sleep 2
# Twice: on a busy machine a capture stream can miss a cycle of the server.
capture_pids=
for capture in gtick second; do
  parec --device=gtick_null.monitor --format=float32le --channels=1 --rate=48000 --latency-msec=20 --raw \
    >"$work/$capture.raw" &
  capture_pids="$capture_pids $!"
done
DISPLAY=$display xdotool search --sync --pid "$gtick_pid" | tail -1 | xargs -I{} env DISPLAY=$display xdotool windowfocus {} key space

echo "== beside gtick on $server, $(id -un)"
PULSE_SINK=vt_null "$build/bin/bench_ticks" "$seconds" $load "$@"
# shellcheck disable=SC2086
kill $capture_pids
wait $capture_pids 2>/dev/null || true
echo "gtick, 120 bpm 4/4, over the whole benchmark:"
"$build/bin/bench_ticks" --grid "$work/gtick.raw" "$work/second.raw" 500 4
