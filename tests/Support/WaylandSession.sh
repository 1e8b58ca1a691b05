#!/usr/bin/env bash
# Starts a headless sway with a session bus for the wayland tests and prints the environment
# that reaches it (KEY=VALUE lines), or fails with a reason on stderr.
#   WaylandSession.sh start FOLDER    the session lives in FOLDER; stop it with
#   WaylandSession.sh stop FOLDER
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command=${1:?start or stop}
folder=${2:?a folder for the session}

stop() {
    for name in portal portal-wlr pipewire dbus sway; do
        if [ -f "$folder/$name.pid" ]; then
            kill "$(cat "$folder/$name.pid")" 2>/dev/null || true
            rm -f "$folder/$name.pid"
        fi
    done
}

if [ "$command" = stop ]; then
    stop
    exit 0
fi

for tool in sway grim dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
mkdir -p "$folder/runtime"
chmod 700 "$folder/runtime"
runtime="$folder/runtime"

# sway will not run as root: as root, it runs as an ordinary user inside a user namespace of
# its own, and its sockets still reach the tests outside.
launcher=()
if [ "$(id -u)" -eq 0 ]; then
    if unshare --user --map-user=1000 --map-group=1000 true 2>/dev/null; then
        launcher=(unshare --user --map-user=1000 --map-group=1000)
    else
        echo "running as root and no user namespace can be made for sway" >&2
        exit 1
    fi
fi

# No direct scan-out: on the headless outputs, a full-screen window whose buffer sway hands
# straight to the output is missing from what screencopy reads (grim and our own tool get the
# last composed frame, the window beneath), and which output sway scans out varies by timing.
env -i PATH="$PATH" HOME="$folder" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=2 WLR_LIBINPUT_NO_DEVICES=1 \
    "${launcher[@]}" sway -D noscanout -c "$here/WaylandSessionSway.conf" >"$folder/sway.log" 2>&1 &
echo $! >"$folder/sway.pid"

socket=""
for _ in $(seq 100); do
    for candidate in "$runtime"/wayland-*; do
        [ -S "$candidate" ] && socket=$(basename "$candidate") && break
    done
    ipc=$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -n 1 || true)
    [ -n "$socket" ] && [ -n "$ipc" ] && break
    if ! kill -0 "$(cat "$folder/sway.pid")" 2>/dev/null; then
        echo "sway exited at start; its log:" >&2
        tail -n 20 "$folder/sway.log" >&2
        rm -f "$folder/sway.pid"
        exit 1
    fi
    sleep 0.1
done
if [ -z "$socket" ] || [ -z "$ipc" ]; then
    echo "sway made no Wayland socket in 10 s" >&2
    stop
    exit 1
fi
# The outputs are ready once a reference picture can be taken.
ready=""
for _ in $(seq 50); do
    if XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" grim "$folder/probe.png" 2>/dev/null; then
        ready=1
        break
    fi
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "sway started but its outputs cannot be read" >&2
    stop
    exit 1
fi

dbus-daemon --session --nofork --nopidfile --print-address=3 --address="unix:path=$runtime/bus" \
    3>"$folder/bus-address" >"$folder/dbus.log" 2>&1 &
echo $! >"$folder/dbus.pid"
bus=""
for _ in $(seq 50); do
    bus=$(head -n 1 "$folder/bus-address" 2>/dev/null || true)
    [ -n "$bus" ] && break
    sleep 0.1
done
if [ -z "$bus" ]; then
    echo "the session bus did not start" >&2
    stop
    exit 1
fi

# The Screenshot portal, where Debian's portal packages are installed. The portal offers
# Screenshot only when some backend also declares Access, hence the second declaration.
portal=/usr/libexec/xdg-desktop-portal
portal_wlr=/usr/libexec/xdg-desktop-portal-wlr
if [ -x "$portal" ] && [ -x "$portal_wlr" ] && command -v pipewire >/dev/null; then
    mkdir -p "$folder/portals"
    cat >"$folder/portals/wlr.portal" <<PORTAL
[portal]
DBusName=org.freedesktop.impl.portal.desktop.wlr
Interfaces=org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.Access;
UseIn=sway
PORTAL
    session_env=(XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" DBUS_SESSION_BUS_ADDRESS="$bus"
        XDG_CURRENT_DESKTOP=sway XDG_DESKTOP_PORTAL_DIR="$folder/portals" HOME="$folder")
    # The wlr backend gives up without PipeWire, which it needs for screen casts.
    env "${session_env[@]}" pipewire >"$folder/pipewire.log" 2>&1 &
    echo $! >"$folder/pipewire.pid"
    for _ in $(seq 50); do
        [ -S "$runtime/pipewire-0" ] && break
        sleep 0.1
    done
    env "${session_env[@]}" "$portal_wlr" -l ERROR >"$folder/portal-wlr.log" 2>&1 &
    echo $! >"$folder/portal-wlr.pid"
    # The portal looks for its backends once, at start: it starts after the backend owns its name.
    for _ in $(seq 50); do
        env "${session_env[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
            /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.impl.portal.desktop.wlr 2>/dev/null | grep -q 'boolean true' && break
        sleep 0.1
    done
    env "${session_env[@]}" "$portal" >"$folder/portal.log" 2>&1 &
    echo $! >"$folder/portal.pid"
fi

echo "XDG_RUNTIME_DIR=$runtime"
echo "WAYLAND_DISPLAY=$socket"
echo "SWAYSOCK=$ipc"
echo "DBUS_SESSION_BUS_ADDRESS=$bus"
echo "XDG_CURRENT_DESKTOP=sway"
