#!/usr/bin/env bash
# Packs the .deb from the build tree the tests ran on (no second compile), runs lintian on it and
# checks that it holds what an installed Quinble needs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/default}"
out="$build/package"
cd "$here"

# The package installs under /usr; the tree keeps its own prefix afterwards.
old_prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
restore() { cmake -S "$here" -B "$build" -DCMAKE_INSTALL_PREFIX="$old_prefix" >/dev/null; }
trap restore EXIT
cmake -S "$here" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb="$(ls "$out"/quinble_*.deb)"
echo "Packed $deb"

lintian --fail-on error --suppress-tags binary-without-manpage "$deb"

root="$out/unpacked"
dpkg-deb -x "$deb" "$root"
failed=0
need() {
    if [[ -z "$(cd "$root" && find . -path "./$1" -print -quit)" ]]; then
        echo "missing from the package: $1"
        failed=1
    fi
}
need usr/bin/quinble
need usr/libexec/quinble/quinble-battery-helper
need usr/share/applications/quinble.desktop
need usr/share/icons/hicolor/scalable/apps/quinble.svg
need usr/share/icons/hicolor/symbolic/apps/quinble-symbolic.svg
need "usr/share/dbus-1/system.d/org.quinble.BatteryHelper.conf"
need "usr/share/dbus-1/system-services/org.quinble.BatteryHelper.service"
need "*/systemd/system/quinble-battery-helper.service"
need "usr/share/polkit-1/actions/org.quinble.battery-helper.policy"

# The helper that the bus and systemd start is the packaged one.
while read -r file; do
    exec_path="$(sed -n 's/^Exec\(Start\)\?=\([^ ]*\).*/\2/p' "$file" | head -n1)"
    if [[ ! -x "$root$exec_path" ]]; then
        echo "$(basename "$file") starts $exec_path, which the package does not hold"
        failed=1
    fi
done < <(find "$root" -name org.quinble.BatteryHelper.service -o -name quinble-battery-helper.service)

# Every run-time package of the package list is a dependency.
depends="$(dpkg-deb -f "$deb" Depends)"
while read -r pkg; do
    if ! grep -Eq "(^|, )$pkg( |,|$)" <<<"$depends"; then
        echo "Depends lacks $pkg"
        failed=1
    fi
done < <(sed -n '/^# runtime$/,/^# /{/^[^#]/p}' packaging/debian-packages.txt)

[[ $failed -eq 0 ]] && echo "Package holds the application, the helper, its bus, systemd and polkit files and the icons"
exit $failed
