# The battery helper restores normal charging and sleep when it gets SIGTERM, then ends; the bus
# starts whatever version is installed on the next request.
helper=@QUINBLE_HELPER_PATH@

# The process that owns the helper's name on the system bus, also when its file is already gone.
helper_bus_pid() {
    command -v dbus-send >/dev/null 2>&1 || return 0
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.quinble.BatteryHelper 2>/dev/null |
        sed -n 's/^ *uint32 \([0-9][0-9]*\)$/\1/p'
}

stop_helper() {
    if [ -d /run/systemd/system ]; then
        deb-systemd-invoke stop quinble-battery-helper.service >/dev/null || true
    fi
    pid=$(helper_bus_pid)
    if [ -n "$pid" ]; then
        start-stop-daemon --stop --quiet --oknodo --retry TERM/10 --pid "$pid" || true
    fi
    if [ -x "$helper" ]; then
        start-stop-daemon --stop --quiet --oknodo --retry TERM/10 --exec "$helper" || true
    fi
}
