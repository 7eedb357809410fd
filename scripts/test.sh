#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test in parallel.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/install-deps.sh
python3 scripts/check-includes.py
cmake --preset default
cmake --build --preset default
ctest --test-dir build/default --output-on-failure -j "$(nproc)" "$@"
