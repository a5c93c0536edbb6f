# Sourced by the test script: a private PulseAudio server with one null sink,
# reachable only through its own socket, so tests never touch the user's sound.
# Like a desktop's, it suspends a sink that nothing plays to.

start_sound_server() {
  SOUND_SERVER_DIR=$(mktemp -d /tmp/vt-pulse.XXXXXX)
  cat >"$SOUND_SERVER_DIR/default.pa" <<PA
load-module module-null-sink sink_name=vt_null rate=48000
set-default-sink vt_null
load-module module-suspend-on-idle
load-module module-native-protocol-unix auth-anonymous=1 socket=$SOUND_SERVER_DIR/native
PA
  if launch_sound_server; then
    export PULSE_SERVER=unix:$SOUND_SERVER_DIR/native
    export VT_TEST_SINK=vt_null
    # Tests that take the server away and bring it back use these.
    export SOUND_SERVER_DIR
    VT_SOUND_SERVER_SCRIPT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sound-server.sh
    export VT_SOUND_SERVER_SCRIPT
  else
    echo "warning: the test sound server did not start; sound tests will be skipped" >&2
  fi
}

launch_sound_server() {
  # XDG_RUNTIME_DIR and HOME keep the server's state out of the user's folders.
  XDG_RUNTIME_DIR=$SOUND_SERVER_DIR HOME=$SOUND_SERVER_DIR \
    pulseaudio -n -F "$SOUND_SERVER_DIR/default.pa" --daemonize=yes --use-pid-file=yes \
      --exit-idle-time=-1 --system=false --log-target=file:"$SOUND_SERVER_DIR/log" 2>/dev/null || true
  for _ in $(seq 50); do
    [ -S "$SOUND_SERVER_DIR/native" ] && return 0
    sleep 0.1
  done
  return 1
}

# Ends the server and waits until it is gone, keeping its folder.
kill_sound_server() {
  local pid
  pid=$(cat "$SOUND_SERVER_DIR/pulse/pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$SOUND_SERVER_DIR/native" "$SOUND_SERVER_DIR/pulse/pid"
}

stop_sound_server() {
  if [ -n "${SOUND_SERVER_DIR:-}" ]; then
    kill_sound_server
    rm -rf "$SOUND_SERVER_DIR"
  fi
}

# A private PipeWire session as today's desktops run it (session bus,
# pipewire, wireplumber, pipewire-pulse) with a null sink of the same name,
# beside the PulseAudio server above; and a second one without its session
# manager, whose pulse server answers but never takes a stream up.
# Sets PIPEWIRE_PULSE_SERVER and STUCK_PULSE_SERVER to their sockets.
start_pipewire_sessions() {
  PIPEWIRE_DIR=$(mktemp -d /tmp/vt-pipewire.XXXXXX)
  export PIPEWIRE_DIR
  if launch_pipewire "$PIPEWIRE_DIR/desktop" with-session-manager; then
    PULSE_SERVER=unix:$PIPEWIRE_DIR/desktop/pulse/native pactl load-module module-null-sink sink_name=vt_null >/dev/null &&
      PULSE_SERVER=unix:$PIPEWIRE_DIR/desktop/pulse/native pactl set-default-sink vt_null &&
      export PIPEWIRE_PULSE_SERVER=unix:$PIPEWIRE_DIR/desktop/pulse/native
  fi
  [ -n "${PIPEWIRE_PULSE_SERVER:-}" ] || echo "warning: the test PipeWire session did not start; its sound tests will be skipped" >&2
  if launch_pipewire "$PIPEWIRE_DIR/stuck"; then
    export STUCK_PULSE_SERVER=unix:$PIPEWIRE_DIR/stuck/pulse/native
  fi
}

# launch_pipewire <runtime folder> [with-session-manager]
launch_pipewire() {
  local dir=$1
  mkdir -p "$dir" && chmod 700 "$dir"
  (
    export XDG_RUNTIME_DIR=$dir HOME=$dir
    unset PULSE_SERVER
    dbus-daemon --session --fork --nopidfile --print-address=3 --address="unix:path=$dir/bus" 3>"$dir/bus-address" >/dev/null
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
    pipewire >"$dir/pipewire.log" 2>&1 &
    echo $! >>"$dir/pids"
    for _ in $(seq 50); do [ -S "$dir/pipewire-0" ] && break; sleep 0.1; done
    if [ "${2:-}" = with-session-manager ]; then
      wireplumber >"$dir/wireplumber.log" 2>&1 &
      echo $! >>"$dir/pids"
    fi
    pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
    echo $! >>"$dir/pids"
  )
  for _ in $(seq 50); do
    [ -S "$dir/pulse/native" ] && PULSE_SERVER=unix:$dir/pulse/native pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

stop_pipewire_sessions() {
  [ -n "${PIPEWIRE_DIR:-}" ] || return 0
  local pids
  for dir in "$PIPEWIRE_DIR"/*/; do
    pids=$(cat "$dir/pids" 2>/dev/null) || continue
    # shellcheck disable=SC2086
    kill $pids 2>/dev/null || true
    pkill -f "dbus-daemon --session --fork --nopidfile --print-address=3 --address=unix:path=$dir" 2>/dev/null || true
  done
  sleep 0.3
  rm -rf "$PIPEWIRE_DIR"
}
