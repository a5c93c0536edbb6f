#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" --run
"$top/scripts/build.sh" "$top/build" -- vtmetronome
# The program keeps relative names (help file, default sounds) in the folder
# it was started from: its own.
cd "$top/build/bin"
exec ./vtmetronome "$@"
