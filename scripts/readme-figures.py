#!/usr/bin/env python3
"""Prints the measured figures of the README and of doc/ from a build and
pastes each block of them between its markers, so that no figure is typed by
hand:

  <!-- figures NAME DIGEST --> ... <!-- /figures NAME -->

  readme-figures.py [BLOCK...]
      builds Release into build-rel/ (and the cross check into build-cross/
      for handheld-compiler), then pastes the blocks (default: all of them)
  readme-figures.py --no-build [--build DIR] [--cross DIR] [BLOCK...]
      pastes from the builds as they stand
  readme-figures.py --check [--build DIR] [--cross DIR] [BLOCK...]
      fails when any block differs from its digest (a figure edited by hand),
      and when a named block differs from what the builds give now

Blocks: version, module-file, pscm-listing, virtual-freeze, text-report (deterministic,
quick: the tests check them against the test build), host-stacks (a Release build's
host stacks), mips (the module file on the MIPS processor, a few seconds a
run; deterministic, so the tests check it too), handheld-compiler (the cross check's report), benchmarks (bench/run.sh's
table, minutes), gallery (bench/gallery_bench.py's sticks, a few minutes),
mips-profile (where the host's instructions go on the MIPS processor,
bench/mips_profile.py, three minutes), quick-capture (bench/quick_capture.py's
runs of the quick capture on both builds of the module, and its tables),
freeze-parts (the same runs' freeze in its parts and the goals, for the
README).
"""
import argparse
import difflib
import glob
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import textwrap

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMMAND = "python3 scripts/readme-figures.py"
MARKER = re.compile(r"<!-- figures ([a-z0-9-]+) ([0-9a-f]{12}) -->(.*?)<!-- /figures \1 -->",
                    re.S)
CLOCK = "2026-01-01 10:00:00"
MODULE_NAME = "Vistrel-png.prx"
STACK_BYTES = 4096
MIPS_HZ = 333_000_000
VISIBLE_PIXELS = 480 * 272


class Failure(Exception):
    pass


def number(n):
    return format(n, ",")


def paragraph(text):
    """Wrapped as the README's own paragraphs are."""
    return textwrap.fill(text, 78, break_long_words=False, break_on_hyphens=False)


def digest(text):
    return hashlib.sha256(text.encode()).hexdigest()[:12]


# --- the builds -------------------------------------------------------------

def find_one(build, pattern):
    """The file where the build puts it, else wherever the pattern finds it."""
    direct = os.path.join(build, pattern.replace("**/", "", 1))
    if os.path.isfile(direct):
        return direct
    found = sorted(p for p in glob.glob(os.path.join(build, pattern), recursive=True)
                   if os.path.isfile(p))
    if not found:
        raise Failure("%s: no %s; build it first" % (build, pattern))
    return found[0]


def cache_value(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith(key + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def run(command, cwd, check=True):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(command), done.returncode,
                                              done.stderr.strip()[-2000:]))
    return done


class Sim:
    """The build's desktop command, run in a fresh folder for each scenario."""

    def __init__(self, build):
        self.path = find_one(build, "**/vistrel-sim/vistrel-sim")

    def json(self, args, cwd=None):
        with tempfile.TemporaryDirectory(prefix="vistrel-figures-") as work:
            done = run([self.path, "--clock", CLOCK, "--quiet", "--json"] + args, cwd or work)
            return json.loads(done.stdout)


# --- module-file ------------------------------------------------------------

SHF_ALLOC = 0x2
SHT_NOBITS = 8
SHT_MODULE_RELOCATIONS = 0x700000A0
STUB_BYTES = 8
SENTINELS = (".lib.ent.top", ".lib.ent.btm", ".lib.stub.top", ".lib.stub.btm")


def elf_sections(data):
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
    headers = [struct.unpack_from("<10I", data, shoff + i * shentsize) for i in range(shnum)]
    names_at = headers[shstrndx][4]
    sections = []
    for h in headers[1:]:
        name = data[names_at + h[0]:data.index(b"\0", names_at + h[0])].decode()
        sections.append({"name": name, "type": h[1], "flags": h[2], "addr": h[3], "size": h[5]})
    return sections


def symbols(path):
    found = []
    with open(path) as f:
        for line in f:
            address, size, name = line.split(None, 2)
            found.append((int(address, 16), int(size, 16), name.strip()))
    return found


def section_note(section, syms):
    if section["name"] == ".sceStub.text":
        return " (%d stubs)" % (section["size"] // STUB_BYTES)
    if section["name"] == ".data":
        end = section["addr"] + section["size"]
        streams = [s for s in syms if section["addr"] <= s[0] < end and "Streams" in s[2]]
        if streams:
            return " (%s of them the two C streams with their buffers)" % number(streams[0][1])
    return ""


def module_file(ctx):
    path = find_one(ctx.build, "**/handheld-module/" + MODULE_NAME)
    with open(path, "rb") as f:
        data = f.read()
    phoff, = struct.unpack_from("<I", data, 0x1C)
    file_size, memory_size = struct.unpack_from("<II", data, phoff + 16)
    sections = elf_sections(data)
    syms = symbols(os.path.splitext(path)[0] + ".sym")
    lines = [paragraph("%s bytes with the rooms as they stand now: an image of %s bytes in the "
                       "file and %s in memory. The build prints these figures for the file it "
                       "made; `%s module-file` pastes them here."
                       % (number(len(data)), number(file_size), number(memory_size), COMMAND)),
             "", "| Section | Bytes |", "|---|---|"]
    for s in sections:
        if s["flags"] & SHF_ALLOC and s["name"] not in SENTINELS:
            lines.append("| `%s` | %s%s |" % (s["name"], number(s["size"]), section_note(s, syms)))
    sentinels = sum(s["size"] for s in sections if s["name"] in SENTINELS)
    relocations = sum(s["size"] // 8 for s in sections if s["type"] == SHT_MODULE_RELOCATIONS)
    lines.append("| the `.lib.ent` and `.lib.stub` sentinels | %s |" % number(sentinels))
    lines.append("| relocations | %s records |" % number(relocations))
    return "\n".join(lines)


# --- pscm-listing, virtual-freeze, host-stacks --------------------------------

PSCM_OF_XMB = "ms0/PSP/SCREENSHOT/XMB/PSCM.DAT"
NOISE_ARGS = ["--app", "game", "--game-threads", "2", "--game-draw", "noise",
              "--game-priority", "8"]


def pscm_listing(ctx):
    with tempfile.TemporaryDirectory(prefix="vistrel-figures-") as work:
        ctx.sim.json([], cwd=work)
        listing = run([ctx.sim.path, "--pscm", PSCM_OF_XMB], work).stdout.rstrip("\n")
    return "%s\n\n```text\n%s\n```" % (paragraph(
        "For the system menu's folder after the default run (`vistrel-sim`, then `vistrel-sim "
        "--pscm %s`; `%s pscm-listing` pastes it here):" % (PSCM_OF_XMB, COMMAND)), listing)


def only_shot(report, what):
    if len(report["shots"]) != 1:
        raise Failure("%s: %d shots, one expected" % (what, len(report["shots"])))
    return report["shots"][0]


def virtual_freeze(ctx):
    picture = only_shot(ctx.sim.json([]), "the default scenario")["freeze_virtual_us"]
    noise = only_shot(ctx.sim.json(NOISE_ARGS), "noise")["freeze_virtual_us"]
    return ("is %s for the built-in test picture (`vistrel-sim`) and %s for a noise frame "
            "(`vistrel-sim %s`), as `%s virtual-freeze` prints them"
            % (number(picture), number(noise), " ".join(NOISE_ARGS), COMMAND))


# A combination held for 0.6 s: a shot, the polls during its encode, and a
# second shot of the same second under the next free name.
TEXT_REPORT_ARGS = ["--press", "NOTE@1:0.6"]


def text_report(ctx):
    with tempfile.TemporaryDirectory(prefix="vistrel-figures-") as work:
        said = run([ctx.sim.path, "--clock", CLOCK] + TEXT_REPORT_ARGS, work).stdout
    shots = [line for line in said.splitlines() if " s quick" in line or "took no shot" in line]
    return "```text\n%s\n```\n\n%s" % ("\n".join(shots), paragraph(
        "The lines of `vistrel-sim %s` for its shots and polls; `%s text-report` pastes them "
        "here." % (" ".join(TEXT_REPORT_ARGS), COMMAND)))


def host_stacks(ctx):
    build_type = cache_value(ctx.build, "CMAKE_BUILD_TYPE")
    if build_type != "Release" or cache_value(ctx.build, "VISTREL_SANITIZE") == "ON":
        raise Failure("host-stacks: %s is not a Release build without sanitizers" % ctx.build)
    threads = ctx.sim.json([])["threads"]
    return ("In a Release build the default scenario gives %s bytes for the watcher "
            "\"Vistrel-png\" and %s for \"PBPThread\", each given %s bytes (`%s host-stacks`)"
            % (number(threads["Vistrel-png"]["stack_peak_bytes"]),
               number(threads["PBPThread"]["stack_peak_bytes"]), number(STACK_BYTES), COMMAND))


# --- mips --------------------------------------------------------------------

MIPS_FRAMES = (("photo", "photo-like (the benchmarks')"), ("noise", "noise (the benchmarks')"),
               ("one-colour", "one colour (the benchmarks')"), (None, "the built-in test picture"))
MIPS_FORMAT = 3


def mips(ctx):
    writer = find_one(ctx.build, "**/bench/write_frame")
    rows, peaks = [], {}
    with tempfile.TemporaryDirectory(prefix="vistrel-figures-") as frames:
        for kind, label in MIPS_FRAMES:
            args = ["--cpu", "mips", "--format", str(MIPS_FORMAT)]
            if kind:
                frame = os.path.join(frames, kind + ".raw")
                run([writer, kind, str(MIPS_FORMAT), frame], frames)
                args += ["--frame", frame]
            report = ctx.sim.json(args)
            shot = only_shot(report, "mips " + label)
            for thread in report["mips_threads"]:
                name = thread["name"]
                peaks[name] = max(peaks.get(name, 0), thread["stack_peak_bytes"])
            instructions = shot["instructions"]
            rows.append("| %s | %s | %s | %s | %s ms | %s |"
                        % (label, number(shot["bytes"]), number(instructions),
                           number(round(instructions / VISIBLE_PIXELS)),
                           number(round(instructions * 1000 / MIPS_HZ)),
                           number(shot["freeze_virtual_us"])))
    return "\n".join([
        paragraph("One capture in the system menu, frame in format %d at buffer width 512: the "
                  "benchmarks' frames as `bench/write_frame KIND %d FILE` writes them, each run "
                  "as `vistrel-sim --cpu mips --format %d --frame FILE --json`, and the default "
                  "scenario's test picture; `%s mips` runs them and pastes the table."
                  % (MIPS_FORMAT, MIPS_FORMAT, MIPS_FORMAT, COMMAND)),
        "",
        "| Frame | PNG bytes | Instructions | A visible pixel | At 333 MHz | `freeze_virtual_us` |",
        "|---|---|---|---|---|---|"] + rows + [
        "",
        paragraph("Peak stack use against the %s bytes each thread gets, the deepest of these "
                  "runs: the watcher (\"Vistrel-png\") %s bytes, the encoder (\"PNGThread\") "
                  "%s bytes, \"PBPThread\" %s bytes (writing the system menu's `PSCM.DAT`)."
                  % (number(STACK_BYTES), number(peaks.get("Vistrel-png", 0)),
                     number(peaks.get("PNGThread", 0)), number(peaks.get("PBPThread", 0))))])


# --- handheld-compiler, benchmarks ------------------------------------------------

def handheld_compiler(ctx):
    path = os.path.join(ctx.cross, "report.txt")
    try:
        with open(path) as f:
            report = f.read().rstrip("\n")
    except OSError:
        raise Failure("%s: no report; run bash scripts/cross-check.sh %s" % (path, ctx.cross))
    return "%s\n\n```text\n%s\n```" % (paragraph(
        "Its report today (`bash scripts/cross-check.sh`, which keeps it in "
        "`build-cross/report.txt`; `%s handheld-compiler` pastes it here):" % COMMAND), report)


def benchmarks(ctx):
    table = run([sys.executable, os.path.join(ROOT, "bench", "report.py"), ctx.build],
                ROOT).stdout.strip("\n")
    return "%s\n\n%s" % (table, paragraph(
        "Printed by `bash bench/run.sh`; `%s benchmarks` runs the same and pastes it here."
        % COMMAND))


QUICK_CAPTURE = os.path.join(ROOT, "bench", "quick_capture.py")


def quick_capture_table(ctx, *more):
    """The benchmark's runs, once for both of its blocks, then one of its tables."""
    if not getattr(ctx, "quick_capture_ran", False):
        jobs = os.environ.get("JOBS") or str(os.cpu_count() or 1)
        run([sys.executable, QUICK_CAPTURE, "run", "--build", ctx.build, "--jobs", jobs], ROOT)
        ctx.quick_capture_ran = True
    return run([sys.executable, QUICK_CAPTURE, "table", "--build", ctx.build] + list(more),
               ROOT).stdout.strip("\n")


def quick_capture(ctx):
    return "%s\n\n%s" % (quick_capture_table(ctx), paragraph(
        "`%s quick-capture` runs both on the build and pastes them here." % COMMAND))


def freeze_parts(ctx):
    return "%s\n\n%s" % (quick_capture_table(ctx, "--parts"), paragraph(
        "`%s freeze-parts` runs both on the build and pastes them here." % COMMAND))


def gallery(ctx):
    rows = run([sys.executable, os.path.join(ROOT, "bench", "gallery_bench.py"), ctx.build],
               ROOT).stdout.strip("\n")
    return "| Stick and page | Host time | Page or memory | Goal |\n| --- | --- | --- | --- |\n%s" \
        "\n\n%s" % (rows, paragraph(
            "Printed by `python3 bench/gallery_bench.py build-rel` (also run by `bash "
            "bench/run.sh`); `%s gallery` runs the same and pastes it here." % COMMAND))


def mips_profile(ctx):
    table = run([sys.executable, os.path.join(ROOT, "bench", "mips_profile.py"), ctx.build],
                ROOT).stdout.strip("\n")
    return "%s\n\n%s" % (table, paragraph(
        "Printed by `python3 bench/mips_profile.py build-rel` (callgrind, about three minutes); "
        "`%s mips-profile` runs the same and pastes it here." % COMMAND))


# --- version -------------------------------------------------------------------

def version(ctx):
    said = run([ctx.sim.path, "--version"], ctx.build).stdout.strip()
    number_ = said.split()[-1]
    return ("%s (`vistrel-sim --version` prints it; `%s version` pastes it here)"
            % (number_, COMMAND))


BLOCKS = {"version": version, "module-file": module_file, "pscm-listing": pscm_listing,
          "virtual-freeze": virtual_freeze, "host-stacks": host_stacks, "mips": mips,
          "handheld-compiler": handheld_compiler, "benchmarks": benchmarks, "gallery": gallery,
          "mips-profile": mips_profile, "quick-capture": quick_capture,
          "freeze-parts": freeze_parts, "text-report": text_report}
NEEDS_CROSS = {"handheld-compiler"}


# --- the README ------------------------------------------------------------------

class Context:
    def __init__(self, build, cross):
        self.build, self.cross = build, cross
        self._sim = None

    @property
    def sim(self):
        if self._sim is None:
            self._sim = Sim(self.build)
        return self._sim


def documents(root):
    """The README and each page of doc/, by name."""
    pages = [os.path.join(root, "README.md")]
    pages += sorted(glob.glob(os.path.join(root, "doc", "*.md")))
    return [p for p in pages if os.path.isfile(p)]


def read_pages(root):
    texts = {}
    for page in documents(root):
        with open(page) as f:
            texts[os.path.relpath(page, root)] = f.read()
    return texts


def blocks_in(texts):
    """Each block's match and the page it is on."""
    found = {}
    for page, text in texts.items():
        for m in MARKER.finditer(text):
            if m.group(1) in found:
                raise Failure("%s: block %s appears twice" % (page, m.group(1)))
            found[m.group(1)] = (page, m)
    unknown = sorted(set(found) - set(BLOCKS))
    missing = sorted(set(BLOCKS) - set(found))
    if unknown or missing:
        raise Failure("README.md and doc/: unknown blocks %s, missing blocks %s"
                      % (unknown, missing))
    return found


def wrapped(name, body):
    """Inline text stays inline; a block of lines gets lines of its own."""
    content = "\n%s\n" % body if "\n" in body else body
    return "<!-- figures %s %s -->%s<!-- /figures %s -->" % (name, digest(content), content, name)


def check_digests(found):
    edited = [(page, name) for name, (page, m) in found.items()
              if digest(m.group(3)) != m.group(2)]
    if edited:
        raise Failure("%s: the figures of %s were edited by hand; run %s %s"
                      % (", ".join(sorted({p for p, _ in edited})),
                         ", ".join(n for _, n in edited), COMMAND,
                         " ".join(n for _, n in edited)))


def check_against_builds(found, names, ctx):
    stale = []
    for name in names:
        page, m = found[name]
        want = wrapped(name, BLOCKS[name](ctx))
        have = m.group(0)
        if want != have:
            stale.append((page, name))
            sys.stdout.writelines(difflib.unified_diff(
                have.splitlines(True), want.splitlines(True), page, "the build"))
            print()
    if stale:
        raise Failure("%s: the figures of %s are not the build's; run %s %s"
                      % (", ".join(sorted({p for p, _ in stale})),
                         ", ".join(n for _, n in stale), COMMAND,
                         " ".join(n for _, n in stale)))


def write_whole(path, text):
    """Under a temporary name, renamed when whole."""
    folder = os.path.dirname(os.path.abspath(path))
    with tempfile.NamedTemporaryFile("w", dir=folder, prefix=".figures-", delete=False) as f:
        f.write(text)
    os.chmod(f.name, os.stat(path).st_mode & 0o777)
    os.replace(f.name, path)


def paste(root, texts, names, ctx):
    fresh = {}
    for name in names:
        say("measuring " + name)
        fresh[name] = wrapped(name, BLOCKS[name](ctx))
    for page, text in texts.items():
        out = MARKER.sub(lambda m: fresh.get(m.group(1), m.group(0)), text)
        if out != text:
            write_whole(os.path.join(root, page), out)
    everything = "".join(texts.values())
    for name in names:
        print("%s: %s" % (name, "pasted" if fresh[name] not in everything else "unchanged"))


def say(text):
    print("readme-figures.py: " + text, file=sys.stderr, flush=True)


def build(names, args):
    jobs = os.environ.get("JOBS") or str(os.cpu_count() or 1)
    if set(names) - NEEDS_CROSS:
        say("building %s (Release)" % args.build)
        run(["cmake", "-S", ROOT, "-B", args.build, "-DCMAKE_BUILD_TYPE=Release",
             "-DVISTREL_TESTS=OFF"], ROOT)
        run(["cmake", "--build", args.build, "-j", jobs], ROOT)
    if set(names) & NEEDS_CROSS:
        say("running the cross check into %s" % args.cross)
        run(["bash", os.path.join(ROOT, "scripts", "cross-check.sh"), args.cross], ROOT)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Environment: JOBS, the build's parallel jobs (default: the machine's cores).\n"
               "Exit status: 0 when the blocks were pasted (or, with --check, match), 1 when a\n"
               "build, a run or the check failed, 2 for a bad argument or an unknown block.")
    parser.add_argument("blocks", nargs="*", metavar="BLOCK",
                        help="the blocks to paste or check (default: all): " + ", ".join(BLOCKS))
    parser.add_argument("--build", default=os.path.join(ROOT, "build-rel"),
                        help="the Release build to read the figures from (default build-rel)")
    parser.add_argument("--cross", default=os.path.join(ROOT, "build-cross"),
                        help="the cross check's folder, for handheld-compiler (default build-cross)")
    parser.add_argument("--check", action="store_true",
                        help="paste nothing: fail when a block differs from its digest or, for "
                             "the blocks named, from what the builds give now")
    parser.add_argument("--no-build", action="store_true",
                        help="paste from the builds as they stand, building nothing")
    parser.add_argument("--root", default=ROOT, help=argparse.SUPPRESS)
    args = parser.parse_args()
    unknown = [b for b in args.blocks if b not in BLOCKS]
    if unknown:
        parser.error("unknown blocks %s; the blocks are %s" % (unknown, ", ".join(BLOCKS)))
    ctx = Context(os.path.abspath(args.build), os.path.abspath(args.cross))
    try:
        texts = read_pages(args.root)
        found = blocks_in(texts)
        if args.check:
            check_digests(found)
            check_against_builds(found, args.blocks, ctx)
            return 0
        names = args.blocks or list(BLOCKS)
        if not args.no_build:
            build(names, args)
        paste(args.root, texts, names, ctx)
    except Failure as failure:
        print("readme-figures.py: %s" % failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
