#!/usr/bin/env bash
# The tick benchmark on an output with a long latency, as a Bluetooth
# headset has: a private PulseAudio server whose default sink is a pipe sink
# read at the card's pace (bench/paced_reader). The sink reports the ~300 ms
# its FIFO holds as its latency and cannot take any of it back. PipeWire's
# pulse server (0.3.65) reports no latency for a pipe sink, so this runs on
# PulseAudio only. Run it as an ordinary user, as a musician meets the program.
# Usage: bench/slow-output.sh [seconds per run, default 600] [--load] [build folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
load=${2:-}
build=${3:-$top/build}

source "$top/scripts/sound-server.sh"
start_sound_server
reader=
silence=
trap 'kill $reader $silence 2>/dev/null || true; stop_sound_server' EXIT
mkfifo "$SOUND_SERVER_DIR/slow.fifo"
# It logs when it plays each tick, for the lamps to be held against the card
# itself beside the server's account.
export VT_HEARD_LOG=$SOUND_SERVER_DIR/heard.log
"$build/bin/paced_reader" "$SOUND_SERVER_DIR/slow.fifo" 4 48000 "$VT_HEARD_LOG" &
reader=$!
pactl load-module module-pipe-sink file="$SOUND_SERVER_DIR/slow.fifo" sink_name=vt_slow \
  format=s16le rate=48000 channels=2 >/dev/null
pactl set-default-sink vt_slow
# The reader stands for a headset that plays on at its own pace: a suspended
# pipe would leave it behind, and the output's timing with it.
pactl unload-module module-suspend-on-idle
# A headset's link goes on carrying sound, silence too, and keeps its
# latency through a pause of the program's stream. The pipe sink writes
# nothing while no stream plays: the FIFO would drain, and each Start after
# a pause would be heard at once, not 300 ms later. One silent stream keeps
# it written (and the server busy: its stopped figure here is that stream's).
pacat --raw --format=s16le --rate=48000 --channels=2 --device=vt_slow /dev/zero &
silence=$!
export VT_TEST_SINK=vt_slow
sleep 1
echo "== an output whose sink holds some 300 ms, $(id -un)"
"$build/bin/bench_ticks" "$seconds" $load
