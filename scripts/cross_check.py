#!/usr/bin/env python3
"""The handheld build's check: the imports of the system's objects and the
stack its threads' own frames need, from the cross compiler's call graphs.

Usage: cross_check.py --imports NM_OUTPUT --allowed LIST --headers DIR
                      --graphs DIR --size SIZE_OUTPUT --budget BYTES

The call graphs are gcc's -fcallgraph-info=su files (one .ci per object).
Frames of libpng, zlib and the C library are not in them: calls into those
are counted as leaves, and the system's own functions that no system code
calls (the callbacks handed to libpng) are added on top of the deepest such
call, since libpng may call them from there.
"""

import argparse
import glob
import re
import sys

THREAD_ROOTS = ("_Z11WatcherMainjPv", "_Z13PbpThreadMainjPv", "_Z13PngThreadMainjPv")
# Entered on other threads than the three above: module_start by the loader,
# the start-module handler (which calls the handler before it) on the thread
# that starts modules.
ENTRY_POINTS = ("module_start", "_Z13OnModuleStartP12ModuleRecord")
STACK_RE = re.compile(r"\\n(\d+) bytes \(([a-z,]+)\)")
NODE_RE = re.compile(r'node: \{ title: "([^"]*)" label: "([^"]*)"( shape : ellipse)? \}')
EDGE_RE = re.compile(r'edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')
INDIRECT = "__indirect_call"


class Graph:
    def __init__(self):
        self.frames = {}  # defined function -> own frame bytes
        self.names = {}  # defined or external function -> readable name
        self.calls = {}  # defined function -> set of callees
        self.unbounded = []

    def read(self, path):
        with open(path) as text:
            for line in text:
                node = NODE_RE.search(line)
                if node:
                    title, label, external = node.groups()
                    self.names.setdefault(title, label.split("\\n")[0])
                    if not external:
                        self.add_frame(title, label)
                    continue
                edge = EDGE_RE.search(line)
                if edge:
                    self.calls.setdefault(edge.group(1), set()).add(edge.group(2))

    def add_frame(self, title, label):
        stack = STACK_RE.search(label)
        if not stack:
            self.unbounded.append(title)
            return
        size, kind = int(stack.group(1)), stack.group(2)
        if kind not in ("static", "dynamic,bounded"):
            self.unbounded.append(title)
        self.frames[title] = size
        self.calls.setdefault(title, set())

    def short(self, title):
        name = self.names.get(title, title)
        name = re.sub(r"^.*?(\S+)\(", r"\1(", name)  # drop the return type
        return name.split("(")[0]


def deepest(graph, root, ends, memo, path=()):
    """(bytes, chain) of the deepest own frames from root down to a call of
    an external function that ends() accepts; bytes is None when none."""
    if root in path:
        raise SystemExit("recursion: " + " > ".join(graph.short(f) for f in path + (root,)))
    if root in memo:
        return memo[root]
    best = (None, ())
    for callee in sorted(graph.calls.get(root, ())):
        if callee in graph.frames:
            below = deepest(graph, callee, ends, memo, path + (root,))
        else:
            below = (0, (callee,)) if ends(callee) else (None, ())
        if below[0] is not None and (best[0] is None or below[0] > best[0]):
            best = below
    result = (None, ()) if best[0] is None else (graph.frames[root] + best[0], (root,) + best[1])
    memo[root] = result
    return result


def reachable(graph, roots):
    seen, todo = set(), list(roots)
    while todo:
        f = todo.pop()
        if f in seen:
            continue
        seen.add(f)
        todo.extend(c for c in graph.calls.get(f, ()) if c in graph.frames or c == INDIRECT)
    return seen


def platform_names(headers):
    names = set()
    for header in glob.glob(headers + "/*.h"):
        with open(header) as text:
            inside = False
            for line in text:
                if line.startswith('extern "C"'):
                    inside = True
                elif line.startswith("}"):
                    inside = False
                elif inside:
                    found = re.match(r"[A-Za-z].*?\b([A-Za-z_]\w*)\(", line)
                    if found:
                        names.add(found.group(1))
    return names


def check_imports(nm_output, allowed_file, headers):
    with open(allowed_file) as text:
        patterns = [l.strip() for l in text if l.strip() and not l.startswith("#")]
    platform = platform_names(headers)
    with open(nm_output) as text:
        imports = sorted({l.split()[-1] for l in text if l.strip()})
    refused = [n for n in imports
               if n not in platform and not any(re.fullmatch(p, n) for p in patterns)]
    return imports, refused


def chain_text(graph, chain):
    return " > ".join("%s %d" % (graph.short(f), graph.frames[f]) if f in graph.frames
                      else "[%s]" % graph.short(f) for f in chain)


def library_of(name, platform):
    name = name.replace("__builtin_", "")
    if name.startswith("png_"):
        return "libpng"
    return "the platform" if name in platform else "the C library"


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\nUsage:")[0] + "\nRun by scripts/cross-check.sh.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Exit status: 0 when the check passes, 1 when it fails, 2 for a bad argument.")
    for option, meaning in (("--imports", "nm -u's list of the undefined symbols"),
                            ("--allowed", "the list of the imports allowed"),
                            ("--headers", "the platform's headers, whose functions may be imported"),
                            ("--graphs", "the folder of the objects' .ci call graphs"),
                            ("--size", "size's output for the system's object")):
        parser.add_argument(option, required=True, help=meaning)
    parser.add_argument("--budget", type=int, required=True, metavar="BYTES",
                        help="the stack the threads' own frames may use")
    args = parser.parse_args()
    failures = []

    imports, refused = check_imports(args.imports, args.allowed, args.headers)
    with open(args.size) as text:
        sizes = text.read().split("\n")[1].split()
    print("code for the handheld (-march=mips32 -Os): text %s, data %s, bss %s bytes"
          % tuple(sizes[:3]))
    print("imports: %d, all of them platform services, C library or libpng" % len(imports)
          if not refused else "imports outside the allowed: " + ", ".join(refused))
    if refused:
        failures.append("imports")

    graph = Graph()
    for path in sorted(glob.glob(args.graphs + "/*.ci")):
        graph.read(path)
    if graph.unbounded:
        failures.append("frames of unbounded size: " + ", ".join(map(graph.short, graph.unbounded)))
    called = {c for callees in graph.calls.values() for c in callees}
    callbacks = sorted(f for f in graph.frames
                       if f not in called and f not in THREAD_ROOTS and f not in ENTRY_POINTS)
    for root in THREAD_ROOTS:
        if root not in graph.frames:
            failures.append("no thread entry " + root)
            continue
        if INDIRECT in reachable(graph, [root] + callbacks):
            failures.append("an indirect call below " + graph.short(root))
    if failures:
        for failure in failures:
            print("FAILED: " + failure)
        return 1

    platform = platform_names(args.headers)
    anything = (lambda name: True, {})
    atop = max((deepest(graph, c, *anything) for c in callbacks), key=lambda d: d[0] or 0)
    print("functions that no system code calls (libpng's callbacks among them), deepest "
          "%d bytes: %s" % (atop[0] or 0, chain_text(graph, atop[1])))
    worst = 0
    for root in THREAD_ROOTS:
        for library in ("libpng", "the C library", "the platform"):
            ends = lambda name, lib=library: library_of(name, platform) == lib
            own, chain = deepest(graph, root, ends, {})
            if own is None:
                continue
            # libpng may call back into the system from its deepest frame.
            total = own + (atop[0] or 0 if library == "libpng" else 0)
            worst = max(worst, total)
            print("%s, own frames at a call into %s: %d bytes (%d left below): %s"
                  % (graph.short(root), library, total, 4096 - total, chain_text(graph, chain)
                     + (" > callback" if library == "libpng" else "")))
    print("budget for the system's own frames: %d of the 4096-byte stack, so that at least %d "
          "are left for libpng, zlib and the C library; deepest %d"
          % (args.budget, 4096 - args.budget, worst))
    if worst > args.budget:
        print("FAILED: the system's own frames need %d bytes, past the budget of %d"
              % (worst, args.budget))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
