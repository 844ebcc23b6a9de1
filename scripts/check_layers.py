#!/usr/bin/env python3
"""Fails when an #include runs from a lower server room into a higher one.

The rooms of server/ and what each may include (itself always); see server/CMakeLists.txt.
A file straight under server/ and a room not listed here are faults as well, so a new file or
room has to take its place in the stack before it builds in.
"""
import pathlib
import re
import sys

BELOW = {
    "http": [],
    "window": ["http"],
    "dispatch": ["window", "http"],
    "pages": ["dispatch", "window", "http"],
    "operator": ["dispatch", "window", "http"],
    "routes": ["pages", "operator", "dispatch", "window", "http"],
    "main": ["routes", "pages", "operator", "dispatch", "window", "http"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"server/([^"]+)"', re.M)


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    server = root / "server"
    faults = []
    arrows = 0
    for path in sorted(server.rglob("*")):
        if path.suffix not in (".cc", ".h") or not path.is_file():
            continue
        rel = path.relative_to(server)
        if len(rel.parts) != 2 or rel.parts[0] not in BELOW:
            faults.append(f"server/{rel}: not in a room")
            continue
        room = rel.parts[0]
        text = path.read_text(encoding="utf-8", errors="replace")
        for m in INCLUDE.finditer(text):
            target = m.group(1).split("/")
            line = text.count("\n", 0, m.start()) + 1
            if len(target) != 2 or target[0] not in BELOW:
                faults.append(f"server/{rel}:{line}: includes server/{m.group(1)}, in no room")
            elif target[0] != room:
                arrows += 1
                if target[0] not in BELOW[room]:
                    faults.append(f"server/{rel}:{line}: {room} includes {m.group(1)} "
                                  f"({target[0]} is not below {room})")
    # The subsystems below the server never include it.
    for folder in ("common", "tablestore", "accountbook", "inventory", "inventory_reports",
                   "ledgers", "reports", "office"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".cc", ".h") and path.is_file():
                text = path.read_text(encoding="utf-8", errors="replace")
                for m in INCLUDE.finditer(text):
                    faults.append(f"{path.relative_to(root)}: includes server/{m.group(1)}")
    for fault in faults:
        print(fault)
    print(f"{arrows} include arrows between server rooms, {len(faults)} running up or astray")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
