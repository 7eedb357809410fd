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

# Notes included: lintian reports a missing hardening flag as a warning or a note, never as an error.
report="$out/lintian.txt"
lintian --fail-on error --display-info --suppress-tags binary-without-manpage "$deb" | tee "$report"

root="$out/unpacked"
dpkg-deb -x "$deb" "$root"
failed=0
if grep -q ': hardening-' "$report"; then
    echo "a program or module lacks Debian's standard hardening (lintian's hardening- tags above)"
    failed=1
fi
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
# Every engine module built beside the tests, in the private folder the application loads them from.
modules=("$build"/lib/quinble/modules/*.so)
if [[ ! -e "${modules[0]}" ]]; then
    echo "no engine module in $build/lib/quinble/modules"
    failed=1
fi
for module in "${modules[@]}"; do
    need "usr/lib/quinble/modules/$(basename "$module")"
done

# The modules are private: no maintainer script or trigger runs ldconfig for them.
control="$out/control"
dpkg-deb -e "$deb" "$control"
for script in preinst postinst prerm postrm triggers; do
    if [[ -f "$control/$script" ]] && grep -q ldconfig "$control/$script"; then
        echo "$script runs ldconfig"
        failed=1
    fi
done

# Removing and upgrading the package stop the helper: the scripts are there and stop the packaged one.
for script in prerm postinst postrm; do
    if [[ ! -x "$control/$script" ]]; then
        echo "the package has no executable $script"
        failed=1
    fi
done
for script in prerm postinst postrm; do
    stopped="$(sed -n 's/^helper=//p' "$control/$script" 2>/dev/null)"
    if [[ -z "$stopped" || ! -x "$root$stopped" ]]; then
        echo "$script stops '$stopped', which the package does not hold"
        failed=1
    fi
done

# The helper that the bus and systemd start is the packaged one.
while read -r file; do
    exec_path="$(sed -n 's/^Exec\(Start\)\?=\([^ ]*\).*/\2/p' "$file" | head -n1)"
    if [[ ! -x "$root$exec_path" ]]; then
        echo "$(basename "$file") starts $exec_path, which the package does not hold"
        failed=1
    fi
done < <(find "$root" -name org.quinble.BatteryHelper.service -o -name quinble-battery-helper.service)

# The package list's run-time section runs from its "# runtime" heading to the next one-word heading;
# longer comments are notes within it, as packaging/CMakeLists.txt reads it.
mapfile -t runtime < <(awk '/^# [a-z]+$/ { in_runtime = ($0 == "# runtime"); next }
                            in_runtime && /^[^#[:space:]]/ { print $1 }' packaging/debian-packages.txt)
if [[ ${#runtime[@]} -eq 0 ]]; then
    echo "packaging/debian-packages.txt has no run-time package"
    exit 1
fi

# Every run-time package is a dependency.
depends="$(dpkg-deb -f "$deb" Depends)"
for pkg in "${runtime[@]}"; do
    if ! grep -Eq "(^|, )$pkg( |,|$)" <<<"$depends"; then
        echo "Depends lacks $pkg"
        failed=1
    fi
done

# What the application loads at run time without linking it, which the package's library scan cannot
# see, comes with a run-time package or one of its direct dependencies, as installed on this machine.
brought="$(printf '%s\n' "${runtime[@]}"
           dpkg-query -W -f='${Depends}, ${Pre-Depends}\n' "${runtime[@]}" | tr ',|' '\n' |
               sed 's/^ *//; s/[ :(].*//')"
comes_with_runtime() { # <file pattern for dpkg -S> <what the application does with it>
    local owners
    owners="$(dpkg -S "$1" 2>/dev/null | sed 's/: .*//; s/:[a-z0-9]*//g; s/, /\n/g')"
    if [[ -z "$owners" ]]; then
        echo "$1, $2, is in no installed package"
        failed=1
    elif ! grep -qxF -f <(echo "$owners") <<<"$brought"; then
        echo "$1, $2, comes with ${owners//$'\n'/ }, which no run-time package brings"
        failed=1
    fi
}
while read -r library; do
    comes_with_runtime "*/$library" "opened by name"
done < <(grep -rhoE '"lib[^"/]*\.so(\.[0-9]+)+"' app core platform ml shell tools ui | tr -d '"' | sort -u)
# The English models of the text and speech recognisers and the summary's dictionary.
comes_with_runtime "*/tessdata/eng.traineddata" "read by the text recogniser"
comes_with_runtime "/usr/share/pocketsphinx/model/en-us/en-us.lm.bin" "read by the speech recogniser"
comes_with_runtime "/usr/share/wordnet/index.noun" "read by the summary"

[[ $failed -eq 0 ]] && echo "Package holds the application, its modules, the helper, its bus, systemd and polkit files and the icons, and depends on what they load"
exit $failed
