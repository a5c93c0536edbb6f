#!/usr/bin/env bash
# Configures and builds one build tree.
# Usage: scripts/build.sh <build folder> [extra cmake arguments...] [-- targets...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  cmake_args+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
targets=("$@")

cmake -S "$top" -B "$dir" "${cmake_args[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
else
  cmake --build "$dir" -j "$(nproc)"
fi
