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

# Every process running the helper's program, also from a file that was replaced or removed since
# (the bus may start one between prerm and the removal of the files) and one that does not own its
# name yet. Helpers started after this look are left to the next script: postinst or postrm. One find
# reads every link, so the look costs the same on a machine with thousands of processes.
helper_program_pids() {
    find /proc/[0-9]*/exe -maxdepth 0 \( -lname "$helper" -o -lname "$helper (deleted)" \) \
        -printf '%h\n' 2>/dev/null | sed 's|^/proc/||'
}

stop_helper() {
    if [ -d /run/systemd/system ]; then
        deb-systemd-invoke stop quinble-battery-helper.service >/dev/null || true
    fi
    for pid in $(helper_bus_pid) $(helper_program_pids); do
        # Listed twice, or ended meanwhile.
        [ -d "/proc/$pid" ] || continue
        start-stop-daemon --stop --quiet --oknodo --retry TERM/10 --pid "$pid" || true
    done
}
