#!/usr/bin/env python3
"""Checks the include graph of the system's rooms against their floors.

Each room's CMakeLists.txt names the rooms below it in its vistrel_room(...)
line; that line is the only statement of the rule. A file of a room may
include its own room, the rooms below it and the platform's headers; an
include of any other room (above or beside), of the simulation ("sim/") or of
the module's host side ("module/") fails the check.

Usage: check-floors.py [--root DIR] [--probe ROOM:HEADER ...]
A probe adds one include to ROOM as if a file held it, to show that the check
refuses that edge.
"""
import argparse
import pathlib
import re
import sys

ROOM_LINE = re.compile(r"^\s*vistrel_room\(([^)]*)\)", re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
OUTSIDE = {"sim", "module"}  # never reachable from the system's code


def floors(root):
    rooms = {}
    for cmake in sorted(root.glob("plugin/*/CMakeLists.txt")):
        match = ROOM_LINE.search(cmake.read_text())
        if match:
            name, *below = match.group(1).split()
            rooms[name] = set(below)
    return rooms


def includes(room_dir):
    for path in sorted(room_dir.rglob("*")):
        if path.suffix in (".h", ".cpp"):
            for header in INCLUDE.findall(path.read_text()):
                yield path, header


def refused(room, allowed, rooms, header):
    top = header.split("/", 1)[0]
    if "/" not in header:
        return False  # a library's or the C library's own header
    if top in OUTSIDE:
        return True
    return top in rooms and top not in allowed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent,
                        type=pathlib.Path)
    parser.add_argument("--probe", action="append", default=[])
    args = parser.parse_args()
    rooms = floors(args.root)
    if not rooms:
        print("check-floors: no rooms found below", args.root)
        return 2
    faults = []
    for room, below in rooms.items():
        allowed = {room, "platform"} | below
        found = list(includes(args.root / "plugin" / room))
        found += [(pathlib.Path(room) / "(probe)", p.split(":", 1)[1])
                  for p in args.probe if p.split(":", 1)[0] == room]
        for path, header in found:
            if refused(room, allowed, rooms, header):
                faults.append(f"{path}: {room} may not include {header}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
