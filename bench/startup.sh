#!/usr/bin/env bash
# Start-up time to the first paint (median of 10 runs, offscreen) and the
# resident memory after start with the default MIDI voices.
# Usage: bench/startup.sh [build folder]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
times=()
for _ in $(seq 10); do
  read -r ms qt total < <(cd "$build/bin" && XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=offscreen ./bench_startup 2>/dev/null)
  times+=("$ms")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 5,6p | awk '{s+=$1} END {printf "%.1f", s/2}')
echo "process start to first paint: median $median ms (runs: ${times[*]})"
echo "resident memory after start: $((total / 1024)) MB (Qt application alone: $((qt / 1024)) MB)"
