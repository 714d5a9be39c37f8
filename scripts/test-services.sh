#!/usr/bin/env bash
# Runs a command inside private, headless desktop services and stops them again afterwards:
#   Xvfb (a free display) + openbox without key bindings, a private session bus,
#   gnome-keyring (Secret Service, unlocked login keyring),
#   PulseAudio with a null sink "test_sink" whose monitor is remapped as the default source
#   "test_mic", and a second null sink as the default output so sounds stay out of the microphone.
# Exits with the command's exit code. Every service is stopped by the pid this script started.
#   bash scripts/test-services.sh ctest --test-dir build
set -u -o pipefail
[ -e /proc/self/fd/0 ] || exec </dev/null
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

say() { echo "test-services: $*" >&2; }
RUN=$(mktemp -d "${TMPDIR:-/tmp}/tellwick-services.XXXXXX") || exit 1
chmod 700 "$RUN"
declare -a PIDS=() WHAT=()
STOPPED=0

stop_all() {
  [ $STOPPED = 1 ] && return; STOPPED=1
  local i p
  for ((i=${#PIDS[@]}-1; i>=0; i--)); do
    p=${PIDS[$i]}
    kill -0 "$p" 2>/dev/null || continue
    kill -TERM "$p" 2>/dev/null
    for _ in $(seq 40); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$p" 2>/dev/null && { say "${WHAT[$i]} ($p) still running, killing"; kill -KILL "$p" 2>/dev/null; }
    wait "$p" 2>/dev/null
  done
  rm -rf "$RUN"
}
trap stop_all EXIT
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM

track() { PIDS+=("$1"); WHAT+=("$2"); }
# poll every 50 ms until the check passes; a check that returns 2 means the service died.
# Each probe that talks to a service is bounded by timeout(1): a stuck probe must not hang the run.
until_ok() {
  local limit=$((SECONDS + $1)) rc; shift
  while :; do
    "$@" >/dev/null 2>&1; rc=$?
    [ $rc = 0 ] && return 0
    [ $rc = 2 ] || [ $SECONDS -ge $limit ] && return 1
    sleep 0.05
  done
}
give_up() { say "$1 did not start:"; shift; for f in "$@"; do [ -s "$f" ] && sed 's/^/  /' "$f" >&2; done; exit 1; }
running() { kill -0 "$1" 2>/dev/null; }

# private XDG folders, so tests never touch the user's settings, keyring or models
export XDG_RUNTIME_DIR=$RUN/runtime XDG_CONFIG_HOME=$RUN/config XDG_DATA_HOME=$RUN/data \
       XDG_CACHE_HOME=$RUN/cache XDG_STATE_HOME=$RUN/state
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/root}/.cache/ccache}
export NO_AT_BRIDGE=1
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS PULSE_SERVER WAYLAND_DISPLAY

# X server on a display it picks itself
export XAUTHORITY=$RUN/xauth
cookie=$(mcookie)
: > "$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
exec {dfd}>"$RUN/display"
Xvfb -displayfd "$dfd" -auth "$XAUTHORITY" -screen 0 1920x1080x24 -nolisten tcp -noreset \
  </dev/null >"$RUN/xvfb.log" 2>&1 &
track $! Xvfb; xpid=$!
exec {dfd}>&-
display_known() { running "$xpid" || return 2; [ -s "$RUN/display" ]; }
until_ok 10 display_known || give_up Xvfb "$RUN/xvfb.log"
export DISPLAY=":$(head -n1 "$RUN/display")"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
until_ok 10 xprop -root || give_up Xvfb "$RUN/xvfb.log"

# window manager with empty key and mouse bindings (its defaults grab Alt+Space and friends)
cat > "$RUN/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
XML
openbox --sm-disable --config-file "$RUN/openbox.xml" </dev/null >"$RUN/openbox.log" 2>&1 &
track $! openbox; wmpid=$!
wm_ready() {
  running "$wmpid" || return 2
  local w; w=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
  [ -n "$w" ] && xprop -id "$w" -notype _NET_SUPPORTING_WM_CHECK
}
until_ok 10 wm_ready || give_up openbox "$RUN/openbox.log"

# session bus at a fixed path (always exported: an unset address makes libdbus autolaunch one)
dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile \
  </dev/null >"$RUN/dbus.log" 2>&1 &
track $! dbus-daemon; buspid=$!
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
bus_ready() { running "$buspid" || return 2; timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId; }
until_ok 10 bus_ready || give_up dbus-daemon "$RUN/dbus.log"

# keyring: a non-empty throwaway password, or the login collection is never created
printf '%s' "tellwick-test-$$" | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$RUN/keyring.out" 2>"$RUN/keyring.log" &
track $! gnome-keyring; krpid=$!
# the probe waits for the daemon to own the Secret Service name first: asking secret-tool earlier
# makes the bus activate a second daemon, and ours then exits as "another secret service is running"
secrets_owned() {
  timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'
}
keyring_ready() {
  running "$krpid" || return 2
  secrets_owned || return 1
  printf "ok" | timeout 5 secret-tool store --label=probe tellwick-services probe || return 1
  [ "$(timeout 5 secret-tool lookup tellwick-services probe)" = ok ] || return 1
  timeout 5 secret-tool clear tellwick-services probe
}
until_ok 15 keyring_ready || give_up gnome-keyring "$RUN/keyring.log"

# PulseAudio: test_sink's monitor remapped as test_mic (not a ".monitor" source), and a quiet
# default output so start/stop sounds never reach the microphone
cat > "$RUN/pulse.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=test_sink rate=48000 channels=2 sink_properties=device.description=TestSink
load-module module-null-sink sink_name=quiet_sink rate=48000 channels=2 sink_properties=device.description=QuietSink
load-module module-remap-source master=test_sink.monitor source_name=test_mic source_properties=device.description=TestMic
set-default-sink quiet_sink
set-default-source test_mic
PA
printf 'autospawn = no\n' > "$RUN/pulse-client.conf"
export PULSE_CLIENTCONFIG=$RUN/pulse-client.conf PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
pulseaudio -n -F "$RUN/pulse.pa" --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
  --disallow-exit --log-target=file:"$RUN/pulse.log" </dev/null >"$RUN/pulse.err" 2>&1 &
track $! pulseaudio; papid=$!
pulse_ready() { running "$papid" || return 2; [ "$(pactl get-default-source 2>/dev/null)" = test_mic ]; }
until_ok 10 pulse_ready || give_up pulseaudio "$RUN/pulse.err" "$RUN/pulse.log"
export TEST_AUDIO_SINK=test_sink TEST_AUDIO_SOURCE=test_mic TELLWICK_TEST_SERVICES=1
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}

say "up: DISPLAY=$DISPLAY, session bus, keyring, PulseAudio"
exec {in}<&0
"$@" <&"$in" {in}<&- &
cmd=$!
exec {in}<&-
trap 'kill -INT $cmd 2>/dev/null' INT
trap 'kill -TERM $cmd 2>/dev/null' TERM
while :; do
  wait "$cmd"; rc=$?
  kill -0 "$cmd" 2>/dev/null || break
done
exit $rc
