#!/usr/bin/env bash
# CPU of the whole program with its panel on screen (Xvfb) at 250 bpm 8/8,
# then stopped, against the test script's private sound server.
# Usage: bench/program-cpu.sh [seconds, default 30] [build folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${2:-$top/build}
config=$(mktemp -d)
mkdir -p "$config/Veltrano"
printf '[Settings]\nSelectedTempo=250\nBeatListNum=1\n[BeatList]\n00=808\n[Tips]\nShowTips=0\n' \
  >"$config/Veltrano/Veltrano Metronome 1.1.ini"
source "$top/scripts/sound-server.sh"
start_sound_server
Xvfb :77 -screen 0 640x480x24 >/dev/null 2>&1 &
xvfb=$!
cleanup() { kill "$app" "$xvfb" 2>/dev/null || true; stop_sound_server; rm -rf "$config"; }
trap cleanup EXIT
sleep 1
export DISPLAY=:77
(cd "$build/bin" && XDG_CONFIG_HOME=$config exec ./vtmetronome) >/dev/null 2>&1 &
app=$!
sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
window=$(xdotool search --pid "$app" | tail -1)
xdotool windowfocus "$window" key space
sleep 2
before=$(ticks); sleep "$seconds"; after=$(ticks)
echo "running at 250 bpm 8/8: $(awk -v t=$((after - before)) -v s="$seconds" -v hz="$hz" 'BEGIN {printf "%.2f", 100 * t / hz / s}') % of one core"
xdotool key space
sleep 2
before=$(ticks); sleep "$seconds"; after=$(ticks)
echo "stopped: $(awk -v t=$((after - before)) -v s="$seconds" -v hz="$hz" 'BEGIN {printf "%.2f", 100 * t / hz / s}') % of one core"
