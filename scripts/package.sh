#!/usr/bin/env bash
# Installs what is missing, builds the program and its Debian package, and
# checks the package with lintian (errors fail). Prints the package's path.
# Usage: scripts/package.sh [build folder, default build]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$dir" >/dev/null
rm -f "$dir"/vtmetronome_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/vtmetronome_*.deb)
lintian --fail-on error --allow-root "$deb"
echo "$deb"
