#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own layer; prints each offending include."""
import pathlib
import re
import sys

# Which project folders each layer may include (its own folder is always allowed).
ALLOWED = {
    "core": set(),
    "shared": set(),
    "ml": {"core"},
    "platform": {"core", "shared", "ml"},
    "ui": {"core"},
    "tools": {"core", "platform", "ui", "app"},
    "app": {"core", "shared", "ml", "platform", "ui", "tools"},
    "shell": {"core", "shared", "ml", "platform", "ui", "tools", "app"},
    "battery-helper": {"core", "shared"},
}
# The entry composes everything.
UNRESTRICTED = {"app/main.cpp"}
# Tools see the app model, never the composition root that builds the Linux adapters.
FORBIDDEN = {"tools": {"app/LinuxPorts.h"}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def offences(root: pathlib.Path):
    for layer, allowed in ALLOWED.items():
        folder = root / layer
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in {".h", ".cpp"}:
                continue
            relative = path.relative_to(root).as_posix()
            if relative in UNRESTRICTED:
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                top = target.split("/", 1)[0]
                if "/" not in target or top not in ALLOWED:
                    continue
                if top != layer and top not in allowed or target in FORBIDDEN.get(layer, set()):
                    yield f"{relative}:{number}: {layer}/ may not include \"{target}\""


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    found = list(offences(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) run against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
