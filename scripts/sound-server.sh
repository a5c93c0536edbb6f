# Sourced by the test script: a private PulseAudio server with one null sink,
# reachable only through its own socket, so tests never touch the user's sound.

start_sound_server() {
  SOUND_SERVER_DIR=$(mktemp -d /tmp/vt-pulse.XXXXXX)
  cat >"$SOUND_SERVER_DIR/default.pa" <<PA
load-module module-null-sink sink_name=vt_null rate=48000
set-default-sink vt_null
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
