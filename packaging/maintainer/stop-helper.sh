# The battery helper restores normal charging and sleep when it gets SIGTERM, then ends; the bus
# starts whatever version is installed on the next request.
helper=@QUINBLE_HELPER_PATH@
# The helper's own folder, where a note names the battery that a helper which ended without giving
# it back (killed, say) may have left held; and the sysfs tree that battery is in.
runtime=/run/quinble-battery-helper
sysfs=/sys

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

# Once the helpers are stopped: normal charging again where the note says a helper left the battery
# held. The helper's program does it while it is there; once it is gone, the battery folder the note
# names is given its normal behaviour (or its full threshold), as the helper would.
give_back_charging() {
    # Only the note in the helper's own folder: a real folder of root's.
    [ -d "$runtime" ] && [ ! -L "$runtime" ] && [ "$(stat -c %u "$runtime")" = 0 ] || return 0
    [ -f "$runtime/charge-held" ] || return 0
    if [ -x "$helper" ]; then
        "$helper" --restore --runtime-dir "$runtime" --sysfs-root "$sysfs" || true
        return 0
    fi
    battery="$(sed -n 2p "$runtime/charge-held")"
    [ -n "$battery" ] && [ "$(cat "$battery/type" 2>/dev/null)" = Battery ] || return 0
    if grep -qw inhibit-charge "$battery/charge_behaviour" 2>/dev/null; then
        echo auto >"$battery/charge_behaviour" 2>/dev/null || return 0
    elif [ -f "$battery/charge_control_end_threshold" ]; then
        echo 100 >"$battery/charge_control_end_threshold" 2>/dev/null || return 0
    else
        return 0
    fi
    rm -f "$runtime/charge-held"
}
