#!/usr/bin/env bash
# Draws every bitmap, the icon and the cursor into res/en and res/ko, and the
# desktop's icons into res/desktop. For artists: change
# tools/drawskin.cpp, run this, look at the results and commit them
# with the change. Needs the fonts Liberation Sans and
# NanumGothic (fonts-liberation, fonts-nanum).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build" -- drawskin
QT_QPA_PLATFORM=offscreen "$top/build/tools/drawskin" "$top/res"
