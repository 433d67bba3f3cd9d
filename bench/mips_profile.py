#!/usr/bin/env python3
"""Where the host's instructions go when the handheld's module file runs on
the simulated MIPS processor: one capture of the default scenario
(`vistrel-sim --cpu mips`, the built-in test picture) under callgrind, on
each engine. On our interpreter: its own functions and the rest of the
simulation. On Unicorn, the reference: the processor library's own code, the
allocator calls it makes, the MIPS code it translated, the simulation's hooks
on it and the rest of the simulation. Self costs, so that the translated
code's jumps between blocks (which callgrind takes for calls) count nothing
twice.

Usage: mips_profile.py BUILD_DIR   (a Release build; about three minutes)
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import textwrap

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import callgrind_profile  # noqa: E402

LIBRARY = re.compile(r"/libunicorn\.so")
C_LIBRARY = re.compile(r"/libc\.so")
TRANSLATED = "???"  # callgrind's object for code that no file holds
# The library's functions that a guest store runs through once the
# translated code leaves it to a helper.
STORE_PATH = re.compile(r"^(helper_(le|be|ret)_st|cpu_st|helper_sw[lr]|page_collection_|"
                        r"tb_invalidate_phys_page_fast|memory_mapping|g_tree_|g_malloc|g_free|"
                        r"g_slice_)")

# What the translated code calls for a store of 1, 2 or 4 bytes, or half of an unaligned word.
STORE_HELPER = re.compile(r"^helper_(le_st[lwq]|ret_stb|sw[lr])_mmu|^helper_sw[lr]_")


INTERPRETER = re.compile(r"^sim::mips::(Interpreter::|PageTable::|BlockInstructions|FlowOf)")


def profile_capture(build, engine):
    sim = os.path.join(build, "vistrel-sim", "vistrel-sim")
    with tempfile.TemporaryDirectory(prefix="vistrel-mips-profile-") as scratch:
        out = os.path.join(scratch, "callgrind.out")
        command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                   "--compress-strings=no", "--compress-pos=no", sim, "--cpu", "mips",
                   "--mips-engine", engine,
                   "--json", "--quiet", "--ms", os.path.join(scratch, "ms0")]
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode != 0:
            raise SystemExit("vistrel-sim --cpu mips failed:\n" + run.stderr[-2000:])
        report = json.loads(run.stdout)
        return callgrind_profile.read(out), report


def parts(profile):
    object_of = profile.object_of
    in_library = lambda f: LIBRARY.search(object_of.get(f, "")) is not None
    in_c_library = lambda f: C_LIBRARY.search(object_of.get(f, "")) is not None
    translated = lambda f: object_of.get(f) == TRANSLATED
    own = sum(c for f, c in profile.self_by_function.items() if in_library(f))
    store = sum(c for f, c in profile.self_by_function.items()
                if in_library(f) and STORE_PATH.match(f))
    unnamed = sum(c for f, c in profile.self_by_function.items()
                  if in_library(f) and f.startswith("0x"))
    allocator = sum(c for (caller, callee), c in profile.edges.items()
                    if in_library(caller) and in_c_library(callee))
    hooks = sum(c for (caller, callee), c in profile.edges.items()
                if (translated(caller) or in_library(caller)) and not translated(callee)
                and not in_library(callee) and not in_c_library(callee))
    stores = sum(n for (caller, callee), n in profile.calls.items()
                 if translated(caller) and STORE_HELPER.match(callee))
    return {"stores": stores, "own": own, "store": store, "unnamed": unnamed, "allocator": allocator,
            "translated": profile.self_by_object.get(TRANSLATED, 0), "hooks": hooks}


def table(profile, report):
    total = profile.total()
    p = parts(profile)
    library = p["own"] + p["allocator"] + p["translated"]
    guest = sum(t["instructions"] for t in report["mips_threads"])
    rest = total - library - p["hooks"]

    def row(label, cost):
        return "| %s | %s | %.1f %% |" % (label, format(cost, ","), 100.0 * cost / total)

    return "\n".join([
        "| Host instructions of one capture on `--cpu mips`, on Unicorn | Instructions | Share |",
        "|---|---|---|",
        row("the processor library, in all", library),
        row("- its own code: the store path's named functions", p["store"]),
        row("- its own code: its functions without a symbol", p["unnamed"]),
        row("- its own code: the rest", p["own"] - p["store"] - p["unnamed"]),
        row("- `malloc` and `free` it calls", p["allocator"]),
        row("- the MIPS code it translated", p["translated"]),
        row("the simulation's hooks on the processor", p["hooks"]),
        row("the rest of the simulation", rest),
        "| in all, for %s MIPS instructions | %s | %s a MIPS instruction |"
        % (format(guest, ","), format(total, ","), format(round(total / guest), ",")),
        "",
        textwrap.fill(
            "The translated code left %s stores to the library's helpers, every store the "
            "capture made: %s host instructions each in the helpers, the library's functions "
            "without a symbol and the allocator." % (
                format(p["stores"], ","),
                format(round((p["store"] + p["unnamed"] + p["allocator"]) / max(p["stores"], 1)),
                       ",")), 78, break_long_words=False, break_on_hyphens=False)])


def interpreter_table(profile, report):
    total = profile.total()
    own = sum(c for f, c in profile.self_by_function.items() if INTERPRETER.match(f))
    guest = sum(t["instructions"] for t in report["mips_threads"])

    def row(label, cost):
        return "| %s | %s | %.1f %% |" % (label, format(cost, ","), 100.0 * cost / total)

    return "\n".join([
        "| Host instructions of one capture on `--cpu mips`, on our interpreter | Instructions "
        "| Share |",
        "|---|---|---|",
        row("the interpreter", own),
        row("the rest of the simulation", total - own),
        "| in all, for %s MIPS instructions | %s | %s a MIPS instruction |"
        % (format(guest, ","), format(total, ","), format(round(total / guest), ","))])


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\nUsage:")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Needs valgrind. Exit status: 0 when the tables were printed, non-zero "
               "otherwise, 2 for a bad argument.")
    parser.add_argument("build", metavar="BUILD_DIR",
                        help="a Release build (about three minutes)")
    build = parser.parse_args().build
    profile, report = profile_capture(build, "interpreter")
    print(interpreter_table(profile, report))
    print()
    profile, report = profile_capture(build, "unicorn")
    print(table(profile, report))


if __name__ == "__main__":
    main()
