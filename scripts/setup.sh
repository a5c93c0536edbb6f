#!/usr/bin/env bash
# Installs the Debian packages the program needs, and with them those its
# tests and benchmarks need; with --run only those of building and running the
# program. Does nothing when all are present. Without root it prints the
# install command instead and fails.
# Usage: scripts/setup.sh [--run]
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
  # the Latin key of a key typed under another keyboard layout
  qt6-base-private-dev
  # the panel's straight path to its window on X11
  libxcb1-dev
  # sound: PulseAudio's client library (PulseAudio and PipeWire desktops), SDL2
  # where there is no such server, FluidSynth with the system's General MIDI
  # SoundFont
  libpulse-dev libsdl2-dev libfluidsynth-dev timgm6mb-soundfont
  # real-time priority for ordinary users: RealtimeKit over the system bus
  libdbus-1-dev
  # Korean text and the stand-in for Arial; Qt's own dialogs in Korean
  fonts-nanum fonts-liberation qt6-translations-l10n
)
if [ "${1:-}" != "--run" ]; then
  packages+=(
    # the locking rules, checked by Clang's thread-safety analysis
    clang
    # tests: private session buses, private sound servers with a null sink
    # (PulseAudio, and PipeWire as today's desktops run it), and their
    # capture tools
    dbus-daemon pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber
    # benchmarks and the keyboard-layout test: the program on a virtual
    # screen, driven by key presses under a Russian keyboard layout
    xvfb xauth xdotool
    x11-xkb-utils
    # the artwork generator's scalable icon
    qt6-svg-dev
    # the install test and the package: the launcher entry's and the
    # metadata's validators, the package's library dependencies and its check
    desktop-file-utils appstream dpkg-dev lintian
  )
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
