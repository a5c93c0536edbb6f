#!/usr/bin/env bash
# Fuzzes the WAVE reader and the sample conversion with libFuzzer for a while
# (default 300 s).
# Usage: bench/fuzz/run.sh [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$top/platform" $(pkg-config --cflags sdl2) \
  "$top/bench/fuzz/fuzz_wavefile.cpp" "$top/platform/sound/WaveFile.cpp" "$top/platform/files/RegularFile.cpp" \
  "$top/platform/sound/SampleConversion.cpp" $(pkg-config --libs sdl2) -o "$work/fuzz_wavefile"
mkdir -p "$work/corpus"
# Seeds: the default tick sounds, when built.
cp "$top"/build/bin/*.wav "$work/corpus/" 2>/dev/null || true
"$work/fuzz_wavefile" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$work/corpus"
