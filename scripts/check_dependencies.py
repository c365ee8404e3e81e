#!/usr/bin/env python3
"""Checks the dependency direction of the source tree.

- The core (demo/, card/, player/) includes only platform/platform.h, its own
  headers and <cstdint>/<cstddef>, followed transitively.
- demo/ reaches the player only through its control interface header.
- machine/ includes no header of the core.
- SDL appears only in the live front end (app/live.cpp and app/live_*).
- web/ reaches the core only through its public headers, and nothing of app/.
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
CORE = ("demo", "card", "player")
CORE_SYSTEM = {"cstdint", "cstddef"}
# What the browser front end may include of the core.
CORE_PUBLIC = {"demo/driver.h", "demo/frames.h", "player/control.h", "player/observe.h", "player/mod_format.h"}


def includes(path):
    return INCLUDE.findall(path.read_text(errors="replace"))


def main():
    src = Path(sys.argv[1] if len(sys.argv) > 1 else "src").resolve()
    problems = []

    def local(name, here):
        for base in (src, here.parent):
            candidate = base / name
            if candidate.is_file():
                return candidate.resolve()
        return None

    # Core: follow includes transitively from every core file.
    for top in CORE:
        for start in sorted((src / top).rglob("*")):
            if start.suffix not in (".h", ".cpp"):
                continue
            seen, todo = set(), [start]
            while todo:
                path = todo.pop()
                if path in seen:
                    continue
                seen.add(path)
                for kind, name in includes(path):
                    target = local(name, path) if kind == '"' else None
                    if target is None:
                        if name not in CORE_SYSTEM:
                            problems.append(f"{start.relative_to(src)}: reaches <{name}> through {path.relative_to(src)}")
                        continue
                    rel = target.relative_to(src).as_posix()
                    if rel.split("/")[0] not in CORE and rel != "platform/platform.h":
                        problems.append(f"{start.relative_to(src)}: reaches {rel} through {path.relative_to(src)}")
                        continue
                    if top == "demo" and rel.startswith("player/") and rel != "player/control.h":
                        problems.append(f"{start.relative_to(src)}: reaches the player past its control interface ({rel})")
                    todo.append(target)

    for path in sorted((src / "machine").rglob("*")):
        if path.suffix in (".h", ".cpp"):
            for kind, name in includes(path):
                if name.split("/")[0] in CORE or name.startswith("platform/"):
                    problems.append(f"{path.relative_to(src)}: the machine includes {name}")

    for path in sorted((src / "web").rglob("*")):
        if path.suffix in (".h", ".cpp"):
            for kind, name in includes(path):
                top = name.split("/")[0]
                if top == "app" or (top in CORE and name not in CORE_PUBLIC):
                    problems.append(f"{path.relative_to(src)}: the browser front end includes {name}")

    for path in sorted(src.rglob("*")):
        if path.suffix in (".h", ".cpp"):
            rel = path.relative_to(src).as_posix()
            for kind, name in includes(path):
                if name.startswith("SDL") and not rel.startswith("app/live"):
                    problems.append(f"{rel}: SDL outside the live front end")

    for problem in sorted(set(problems)):
        print(problem)
    if problems:
        print(f"{len(set(problems))} dependency problem(s)")
        return 1
    print("dependency direction: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
