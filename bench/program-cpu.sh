#!/usr/bin/env bash
# CPU of the whole program with its panel on screen (Xvfb), of the X server
# drawing it and of the sound server playing it (against the server with no
# client), at 120 bpm 4/4 and 250 bpm 8/8, then stopped; resident
# memory with the default MIDI voices, running and stopped. Against the test
# script's private PulseAudio, or its PipeWire session. Then two yardsticks
# on the same display: the least a 20 ms step costs through Qt's widgets here
# (repaint_floor: the program's path where it cannot put the panel straight
# onto its window), and gtick (Debian's long-standing metronome, if
# installed) at 120 bpm 4/4 on the same server.
# Usage: bench/program-cpu.sh [seconds, default 30] [pulseaudio|pipewire] [build folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
server=${2:-pulseaudio}
build=${3:-$top/build}
config=$(mktemp -d)
mkdir -p "$config/Veltrano"
profile="$config/Veltrano/Veltrano Metronome 1.1.ini"
source "$top/scripts/sound-server.sh"
if [ "$server" = pipewire ]; then
  start_pipewire_sessions
  export PULSE_SERVER=$PIPEWIRE_PULSE_SERVER
else
  start_sound_server
fi
Xvfb :77 -screen 0 640x480x24 >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
  kill $app "$xvfb" 2>/dev/null || true
  [ -z "${home:-}" ] || rm -rf "$home"
  stop_sound_server
  stop_pipewire_sessions
  rm -rf "$config"
}
trap cleanup EXIT
sleep 1
export DISPLAY=:77
# Nanoseconds on a CPU, summed over the process's threads: exact, where the
# clock-tick counts of /proc/<pid>/stat only sample a program that wakes 100
# times a second for a tenth of a millisecond.
ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%d", sum}'; }
# A thread that ended meanwhile takes its count with it: never below zero.
percent() { awk -v t="$1" -v s="$seconds" 'BEGIN {printf "%.2f", (t > 0 ? 100 * t / 1e9 / s : 0)}'; }
# The sound server's processes: the test script's PulseAudio, or its
# PipeWire session (pipewire, wireplumber and pipewire-pulse).
if [ "$server" = pipewire ]; then
  server_pids=$(cat "$PIPEWIRE_DIR/desktop/pids")
else
  server_pids=$(cat "$SOUND_SERVER_DIR/pulse/pid")
fi
server_ticks() {
  local pid sum=0
  for pid in $server_pids; do sum=$((sum + $(ticks "$pid"))); done
  echo "$sum"
}
# CPU of the program, of the X server and of the sound server over `seconds`.
measure() {
  local program=$(ticks "$app") x=$(ticks "$xvfb") sound=$(server_ticks)
  sleep "$seconds"
  echo "program $(percent $(($(ticks "$app") - program))) %, X server $(percent $(($(ticks "$xvfb") - x))) %," \
    "sound server $(percent $(($(server_ticks) - sound))) %"
}

echo "== $server, $(id -un), $seconds s each"
sound=$(server_ticks)
sleep "$seconds"
echo "no client: sound server $(percent $(($(server_ticks) - sound))) %"
for run in "120 bpm 4/4|SelectedTempo=120" "250 bpm 8/8|SelectedTempo=250\nBeatListNum=1\n[BeatList]\n00=808"; do
  printf "[Settings]\n${run#*|}\n[Tips]\nShowTips=0\n" >"$profile"
  (cd "$build/bin" && XDG_CONFIG_HOME=$config exec ./vtmetronome) >/dev/null 2>&1 &
  app=$!
  sleep 3
  xdotool search --sync --pid "$app" | tail -1 | xargs -I{} xdotool windowfocus {} key space
  sleep 2
  echo "running at ${run%%|*}: $(measure); resident $(awk '/VmRSS/ {print $2, $3}' "/proc/$app/status")"
  xdotool key space
  sleep 11 # the output pauses after 5 s of silence, and the server suspends the idle sink 5 s later
  echo "stopped: $(measure); resident $(awk '/VmRSS/ {print $2, $3}' "/proc/$app/status")"
  kill "$app"
  wait "$app" 2>/dev/null || true
done

"$build/bin/repaint_floor" >/dev/null 2>&1 &
app=$!
sleep 3
echo "a bare 20 ms repaint of the bar: $(measure)"
kill "$app"
wait "$app" 2>/dev/null || true

command -v gtick >/dev/null || exit 0
home=$(mktemp -d)
printf "SampleFilename = <default>\nSoundDevice = <pulseaudio>\nSpeed = 120\nMeter = 4\nAccents = 1000\n" >"$home/.gtickrc"
HOME=$home gtick >/dev/null 2>&1 &
app=$!
sleep 3
xdotool search --sync --pid "$app" | tail -1 | xargs -I{} xdotool windowfocus {} key space
sleep 2
echo "gtick at 120 bpm 4/4: $(measure); resident $(awk '/VmRSS/ {print $2, $3}' "/proc/$app/status")"
kill "$app"
wait "$app" 2>/dev/null || true
