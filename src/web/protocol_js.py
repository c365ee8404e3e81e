#!/usr/bin/env python3
"""Writes protocol.js, the JavaScript side of protocol.h: one frozen object
per enum, with the header's names and values.

    protocol_js.py protocol.h protocol.js

Reads only the plain form protocol.h keeps to and fails on anything else, so
that the two sides cannot drift apart silently.
"""
import os
import re
import sys

ENUM_START = re.compile(r"^enum class (\w+) : \w+ \{$")
MEMBER = re.compile(r"^(\w+)(?: = (-?\d+))?,(?:\s*//.*)?$")


def enums(text, name):
    """[(enum, [(member, value)])] in the header's order."""
    found, current, members, last = [], None, [], -1
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if current is None:
            match = ENUM_START.match(line)
            if match:
                current, members, last = match.group(1), [], -1
            elif line.startswith("enum"):
                raise ValueError(f"{name}:{number}: an enum this script does not read: {line}")
            continue
        if line == "};":
            found.append((current, members))
            current = None
            continue
        if not line or line.startswith("//"):
            continue
        match = MEMBER.match(line)
        if not match:
            raise ValueError(f"{name}:{number}: not `member = value,` in enum {current}: {line}")
        last = int(match.group(2)) if match.group(2) is not None else last + 1
        members.append((match.group(1), last))
    if current is not None:
        raise ValueError(f"{name}: enum {current} does not end")
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        try:
            found = enums(f.read(), source)
        except ValueError as error:
            print(f"protocol_js.py: {error}", file=sys.stderr)
            return 1
    lines = ["// Made from protocol.h by protocol_js.py: edit the header, not this file."]
    for name, members in found:
        body = ", ".join(f"{member}: {value}" for member, value in members)
        lines.append(f"export const {name} = Object.freeze({{ {body} }});")
    with open(target + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(target + ".tmp", target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
