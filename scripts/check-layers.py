#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a room above its own.

Rooms, lowest first: core; platform, models and update on core; ui on those; tray on ui and
below; app on anything. Headers are included by their path from src/ ("core/WorkQueue.h"),
so the first folder of an include names its room. sim/, tests/ and bench/ may include anything.
"""
import pathlib
import re
import sys

ALLOWED = {
    "core": {"core"},
    "platform": {"platform", "core"},
    "models": {"models", "core"},
    "update": {"update", "core"},
    "ui": {"ui", "platform", "models", "update", "core"},
    "tray": {"tray", "ui", "platform", "models", "update", "core"},
    "app": {"app", "tray", "ui", "platform", "models", "update", "core"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def problems(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        room = path.relative_to(src).parts[0]
        if room not in ALLOWED:
            yield f"{path}: in no known room ({room}/)"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            parts = target.split("/")
            if target.endswith(".moc"):
                continue
            if len(parts) < 2 or not (src / target).is_file():
                yield f"{path}:{number}: \"{target}\" is not a path from src/"
            elif parts[0] not in ALLOWED[room]:
                yield f"{path}:{number}: {room}/ may not include {parts[0]}/ (\"{target}\")"


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    found = list(problems(src))
    for problem in found:
        print(problem, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
