#!/usr/bin/env python3
"""Checks the dependency direction of the source tree.

- The core (demo/, card/, player/) includes only platform/platform.h, its own
  headers and <cstdint>/<cstddef>, followed transitively.
- demo/ reaches the player only through its control interface header.
- card/ includes nothing of player/ but the shared state record, player/state.h.
- app/ (with its output/, sound/ and live/) includes of the player only its
  control interface, its outside view and the MOD layout (player/control.h,
  player/observe.h, player/mod_format.h), of the demo only its public headers
  (demo/driver.h, demo/frames.h, demo/card_test.h).
- session/ (what every front end shares) includes of the core only what app/
  may include of it, nothing of app/ or web/, and no host library (SDL,
  CLI11, libsndfile, libsoxr, libpng, libav*, nlohmann-json, zlib).
- web/ includes of the core only what app/ may include of it (without the
  card test), session/, and nothing of app/.
- machine/ includes no header of the core.
- Each module's library only in its module: SDL in the live front end
  (app/live/), libav* in the video module (app/output/video/), libpng in the
  PNG module (app/output/png/).
- No include circle among the host files (app/, machine/, platform/host/,
  session/, web/), and no circle among their units (a header and its .cpp
  taken as one): no two files that need each other.
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE_SUFFIXES = (".h", ".cpp")
CORE = ("demo", "card", "player")
CORE_SYSTEM = {"cstdint", "cstddef"}
CARD_MAY_INCLUDE = {"player/state.h"}
DEMO_MAY_INCLUDE = {"player/control.h"}
APP_MAY_INCLUDE = {
    "player": {"player/control.h", "player/observe.h", "player/mod_format.h"},
    "demo": {"demo/driver.h", "demo/frames.h", "demo/card_test.h"},
}
SESSION_MAY_INCLUDE = {
    "player": APP_MAY_INCLUDE["player"],
    "demo": APP_MAY_INCLUDE["demo"],
    "card": set(),
    "app": set(),
    "web": set(),
}
HOST_LIBRARIES = ("SDL", "CLI/", "sndfile", "soxr", "png", "libav", "libsw", "nlohmann/", "zlib")
WEB_MAY_INCLUDE = {
    "player": APP_MAY_INCLUDE["player"],
    "demo": {"demo/driver.h", "demo/frames.h"},
    "card": set(),
    "app": set(),
}
HOST = ("app", "machine", "platform/host", "session", "web")
# A module's folder, what its library's headers start with, and the module.
MODULES = (
    ("app/live/", ("SDL",), "the live front end"),
    ("app/output/video/", ("libav", "libsw"), "the video module"),
    ("app/output/png/", ("png.h", "pngconf.h"), "the PNG module"),
)


def includes(path):
    return INCLUDE.findall(path.read_text(errors="replace"))


def sources(folder):
    if not folder.is_dir():
        return []
    return [p for p in sorted(folder.rglob("*")) if p.suffix in SOURCE_SUFFIXES]


class Tree:
    def __init__(self, src):
        self.src = src

    def rel(self, path):
        return path.relative_to(self.src).as_posix()

    def local(self, name, here):
        """The file a quoted include names, from src/ or beside the includer."""
        for base in (self.src, here.parent):
            candidate = base / name
            if candidate.is_file():
                return candidate.resolve()
        return None

    def local_includes(self, path):
        """(name, resolved file or None) for every include of path."""
        out = []
        for kind, name in includes(path):
            out.append((kind, name, self.local(name, path) if kind == '"' else None))
        return out


def check_core(tree, problems):
    """Core files reach only platform.h, their own headers and two system headers."""
    for top in CORE:
        for start in sources(tree.src / top):
            seen, todo = set(), [start]
            while todo:
                path = todo.pop()
                if path in seen:
                    continue
                seen.add(path)
                for kind, name, target in tree.local_includes(path):
                    where = f"{tree.rel(start)}: reaches"
                    if target is None:
                        if name not in CORE_SYSTEM:
                            problems.append(f"{where} <{name}> through {tree.rel(path)}")
                        continue
                    rel = tree.rel(target)
                    if rel.split("/")[0] not in CORE and rel != "platform/platform.h":
                        problems.append(f"{where} {rel} through {tree.rel(path)}")
                        continue
                    if top == "demo" and rel.startswith("player/") and rel not in DEMO_MAY_INCLUDE:
                        problems.append(f"{tree.rel(start)}: reaches the player past its control interface ({rel})")
                    todo.append(target)


def check_direct(tree, folder, allowed, problems, what):
    """Direct includes from folder/ of another folder's headers stay inside allowed[folder]."""
    for path in sources(tree.src / folder):
        for kind, name, target in tree.local_includes(path):
            if target is None:
                continue
            rel = tree.rel(target)
            top = rel.split("/")[0]
            if top in allowed and rel not in allowed[top]:
                problems.append(f"{tree.rel(path)}: {what} includes {rel}")


def check_machine(tree, problems):
    for path in sources(tree.src / "machine"):
        for kind, name in includes(path):
            if name.split("/")[0] in CORE or name.startswith("platform/"):
                problems.append(f"{tree.rel(path)}: the machine includes {name}")


def check_modules(tree, problems):
    for path in sources(tree.src):
        rel = tree.rel(path)
        for kind, name in includes(path):
            for folder, headers, module in MODULES:
                if name.startswith(headers) and not rel.startswith(folder):
                    problems.append(f"{rel}: <{name}> outside {module} ({folder})")


def check_session_libraries(tree, problems):
    for path in sources(tree.src / "session"):
        for kind, name in includes(path):
            if kind == "<" and name.startswith(HOST_LIBRARIES):
                problems.append(f"{tree.rel(path)}: the session layer includes <{name}>")


def report_circles(nodes, edges, name_of, problems, what):
    """Reports each circle of the graph once, as a path."""
    state = {}  # 1 on the current path, 2 done
    reported = set()

    def visit(node, trail):
        state[node] = 1
        trail.append(node)
        for target in edges[node]:
            if state.get(target) == 1:
                circle = trail[trail.index(target):]
                key = frozenset(circle)
                if key not in reported:
                    reported.add(key)
                    problems.append(f"{what}: " + " -> ".join(name_of(n) for n in circle + [target]))
            elif state.get(target) is None:
                visit(target, trail)
        trail.pop()
        state[node] = 2

    for node in nodes:
        if state.get(node) is None:
            visit(node, [])


def check_unit_circles(tree, problems):
    """A unit is a header with its .cpp (and its private X_impl.h): no unit
    needs, through others, one that needs it."""
    files = [p.resolve() for folder in HOST for p in sources(tree.src / folder)]

    def unit_of(path):
        stem = path.with_suffix("")
        return stem.with_name(stem.name[:-len("_impl")]) if stem.name.endswith("_impl") else stem

    unit = {path: unit_of(path) for path in files}
    units = sorted(set(unit.values()))
    edges = {u: set() for u in units}
    for path in files:
        for _, _, target in tree.local_includes(path):
            if target in unit and unit[target] != unit[path]:
                edges[unit[path]].add(unit[target])
    edges = {u: sorted(t) for u, t in edges.items()}
    report_circles(units, edges, lambda u: tree.rel(u), problems, "files that need each other")


def check_host_circles(tree, problems):
    """No include circle among the host files."""
    files = [p.resolve() for folder in HOST for p in sources(tree.src / folder)]
    host = set(files)
    edges = {path: [t for _, _, t in tree.local_includes(path) if t in host] for path in files}
    report_circles(files, edges, tree.rel, problems, "include circle")


def main():
    src = Path(sys.argv[1] if len(sys.argv) > 1 else "src").resolve()
    tree = Tree(src)
    problems = []
    check_core(tree, problems)
    check_direct(tree, "card", {"player": CARD_MAY_INCLUDE}, problems, "the card layer")
    check_direct(tree, "app", APP_MAY_INCLUDE, problems, "the front end")
    check_direct(tree, "session", SESSION_MAY_INCLUDE, problems, "the session layer")
    check_session_libraries(tree, problems)
    check_direct(tree, "web", WEB_MAY_INCLUDE, problems, "the browser front end")
    check_machine(tree, problems)
    check_modules(tree, problems)
    check_host_circles(tree, problems)
    check_unit_circles(tree, problems)

    for problem in sorted(set(problems)):
        print(problem)
    if problems:
        print(f"{len(set(problems))} dependency problem(s)")
        return 1
    print("dependency direction: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
