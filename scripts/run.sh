#!/usr/bin/env bash
# Installs what is missing, builds and starts Quinble. Without a display it starts a virtual one,
# shows the panel in preview mode and writes a screenshot of it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target quinble quinble-render
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    exec build/default/app/quinble
fi
shot="$here/build/quinble-panel.png"
build/default/dev/quinble-render --route "${QUINBLE_PREVIEW_ROUTE:-dashboard}" --output "$shot" >/dev/null
echo "No display: wrote a screenshot of the panel to $shot"
