#!/usr/bin/env python3
"""Checks the include graph of both wings' rooms against their floors.

The plugin's rooms (plugin/ROOM/) and the simulated handheld's rooms
(platform/sim/ROOM/, included as "sim/ROOM/...") each name the rooms below
them in their CMakeLists.txt: vistrel_room(...) for the plugin's,
vistrel_sim_room(...) for the simulation's; that line is the only statement
of the rule. A file of a room may include its own room, the rooms below it
and the platform's headers. Refused: an include of any other room of its wing
(above or beside); from the plugin, anything of the simulation ("sim/") or of
the module's host side ("module/"); from the simulation, the plugin's rooms
or the module's host side.

Usage: check-floors.py [--root DIR] [--probe ROOM:HEADER ...]
A probe adds one include to ROOM (a plugin room's name, or sim/NAME for the
simulation's) as if a file held it, to show that the check refuses that edge.
"""
import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)


class Wing:
    """The rooms of one wing: where they lie and how their includes read."""

    def __init__(self, folder, declaration, prefix):
        self.folder = folder  # the rooms' parent folder, from the root
        self.line = re.compile(r"^\s*" + declaration + r"\(([^)]*)\)", re.M)
        self.prefix = prefix  # before a room's name, in its key and its includes

    def floors(self, root):
        rooms = {}
        for cmake in sorted((root / self.folder).glob("*/CMakeLists.txt")):
            match = self.line.search(cmake.read_text())
            if match:
                name, *below = match.group(1).split()
                rooms[self.prefix + name] = (cmake.parent, {self.prefix + b for b in below})
        return rooms

    def room_of(self, header):
        """The key of the room a header names, or None when it names none of ours."""
        if not header.startswith(self.prefix) or "/" not in header[len(self.prefix):]:
            return None
        return self.prefix + header[len(self.prefix):].split("/", 1)[0]


PLUGIN = Wing("plugin", "vistrel_room", "")
SIM = Wing("platform/sim", "vistrel_sim_room", "sim/")


def includes(room_dir):
    for path in sorted(room_dir.rglob("*")):
        if path.suffix in (".h", ".cpp"):
            for header in INCLUDE.findall(path.read_text()):
                yield path, header


def refused(room, allowed, plugin_rooms, header):
    if "/" not in header:
        return False  # a library's or the C library's own header
    top = header.split("/", 1)[0]
    if top == "module":
        return True  # the module's host side, reachable from no room
    if room.startswith(SIM.prefix):
        if top == "sim":
            return SIM.room_of(header) not in allowed  # "sim/x.h" names no room
        return top in plugin_rooms
    if top == "sim":
        return True  # the plugin has no way to the simulation
    return top in plugin_rooms and top not in allowed


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\nUsage:")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Exit status: 0 when every include keeps to its floors, 1 when one does not\n"
               "(each printed), 2 for a bad argument or when no rooms are found.")
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent,
                        type=pathlib.Path, help="the checkout to check (default: this one)")
    parser.add_argument("--probe", action="append", default=[], metavar="ROOM:HEADER",
                        help="add one include of HEADER to ROOM (a plugin room, or sim/NAME), "
                             "as if a file held it; may be repeated")
    args = parser.parse_args()
    plugin_rooms = PLUGIN.floors(args.root)
    sim_rooms = SIM.floors(args.root)
    for wing, rooms in ((PLUGIN, plugin_rooms), (SIM, sim_rooms)):
        if not rooms:
            print("check-floors: no rooms found in", args.root / wing.folder)
            return 2
    faults = []
    for room, (folder, below) in {**plugin_rooms, **sim_rooms}.items():
        allowed = {room, "platform"} | below
        found = list(includes(folder))
        found += [(pathlib.Path(room) / "(probe)", p.split(":", 1)[1])
                  for p in args.probe if p.split(":", 1)[0] == room]
        for path, header in found:
            if refused(room, allowed, plugin_rooms, header):
                faults.append(f"{path}: {room} may not include {header}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
