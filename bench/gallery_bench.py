#!/usr/bin/env python3
"""The gallery of large sticks, on one core:

- 1,000 shots in 20 folders, each shot a frame of numbered noise (the largest
  PNG a shot makes), each folder with the system menu's PSCM.DAT: the host
  seconds of `vistrel-sim --gallery` and the page's size, with the full
  pictures linked (the default) and inside the page (--self-contained);
- 5,001 folders holding 12,000 shots, each folder with that PSCM.DAT: the
  command's peak memory (its largest resident set), which one folder's
  pictures bound, not the stick's;
- a hostile stick: a shot whose text chunk claims 2 GB, and a sparse 3 GB
  shot and PSCM.DAT: the peak memory, which the bounded reads keep small.

The shots and PSCM.DAT files are hard links to one file each, so the sticks
take little room. Usage: gallery_bench.py BUILD_FOLDER"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

FOLDERS = 20
SHOTS_PER_FOLDER = 50
LARGE_FOLDERS = 5001
LARGE_SHOTS = 12000
KIB = 1024
SPARSE_BYTES = 3 << 30
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def one_core(command):
    return ["taskset", "-c", "0"] + command if shutil.which("taskset") else command


def run_measured(command, cwd):
    """Host seconds and peak resident KiB of the command."""
    start = time.monotonic()
    child = subprocess.Popen(one_core(command), cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed" % " ".join(command))
    return time.monotonic() - start, usage.ru_maxrss


def make_shots(sim, work):
    """A shot of noise, one of the test picture and the system menu's PSCM.DAT."""
    for extra in (["--app", "game", "--game-threads", "1", "--game-draw", "noise"], []):
        subprocess.run([sim, "--quiet", "--clock", "2024-01-05 09:30:06"] + extra, cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
    root = os.path.join(work, "ms0", "PSP", "SCREENSHOT")
    first = lambda folder: os.path.join(root, folder, sorted(os.listdir(
        os.path.join(root, folder)))[0])
    return first("Homebrew"), first("XMB"), os.path.join(root, "XMB", "PSCM.DAT")


def fill(root, shots_of, shot, pscm):
    for f, count in enumerate(shots_of):
        folder = os.path.join(root, "F%05d" % f)
        os.makedirs(folder)
        os.link(pscm, os.path.join(folder, "PSCM.DAT"))
        for s in range(count):
            os.link(shot, os.path.join(folder, "20240105%06d.png" % (103000 + s)))


def hostile(root):
    """The files that once took gigabytes of memory to list."""
    folder = os.path.join(root, "HOSTILE")
    os.makedirs(folder)
    header = struct.pack(">IIBBBBB", 480, 272, 8, 2, 0, 0, 0)
    header_chunk = struct.pack(">I", len(header)) + b"IHDR" + header + struct.pack(">I", 0)
    with open(os.path.join(folder, "claim.png"), "wb") as f:
        f.write(PNG_SIGNATURE + header_chunk + struct.pack(">I", 0x7FFFFFFF) + b"tEXt")
    for name in ("sparse.png", "PSCM.DAT"):
        with open(os.path.join(folder, name), "wb") as f:
            f.truncate(SPARSE_BYTES)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.rsplit(" Usage:", 1)[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Exit status: 0 when every stick was measured, non-zero otherwise, "
               "2 for a bad argument.")
    parser.add_argument("build", metavar="BUILD_FOLDER",
                        help="a Release build, whose vistrel-sim is measured")
    sim = os.path.abspath(os.path.join(parser.parse_args().build, "vistrel-sim", "vistrel-sim"))
    with tempfile.TemporaryDirectory() as work:
        noise, small, pscm = make_shots(sim, work)
        fill(os.path.join(work, "noise", "PSP", "SCREENSHOT"), [SHOTS_PER_FOLDER] * FOLDERS,
             noise, pscm)
        shots = FOLDERS * SHOTS_PER_FOLDER
        for flag, kind in (([], "linked"), (["--self-contained"], "inside the page")):
            page = os.path.join(work, "gallery.html")
            seconds, _ = run_measured([sim, "--gallery", "noise", "--out", page, "--quiet"]
                                      + flag, work)
            print("| `--gallery%s`: %d shots of noise (%d bytes each) in %d folders, the full "
                  "pictures %s | %.2f s | page %d bytes | 10 s%s |"
                  % ("".join(" " + f for f in flag), shots, os.path.getsize(noise), FOLDERS,
                     kind, seconds, os.path.getsize(page),
                     "" if flag else "; page at most about 40 MB"))
            os.remove(page)
        extra = LARGE_SHOTS - 2 * LARGE_FOLDERS
        fill(os.path.join(work, "large", "PSP", "SCREENSHOT"),
             [3] * extra + [2] * (LARGE_FOLDERS - extra), small, pscm)
        page = os.path.join(work, "large.html")
        seconds, peak = run_measured([sim, "--gallery", "large", "--out", page, "--quiet"], work)
        print("| `--gallery`: %d shots in %d folders, each with a PSCM.DAT of %d bytes | %.2f s "
              "| peak memory %.1f MiB | memory a few tens of MiB |"
              % (LARGE_SHOTS, LARGE_FOLDERS, os.path.getsize(pscm), seconds, peak / KIB))
        hostile(os.path.join(work, "hostile", "PSP", "SCREENSHOT"))
        page = os.path.join(work, "hostile.html")
        seconds, peak = run_measured([sim, "--gallery", "hostile", "--out", page, "--quiet"], work)
        print("| `--gallery`: a shot whose text chunk claims 2 GB, a sparse 3 GB shot and a "
              "sparse 3 GB PSCM.DAT | %.2f s | peak memory %.1f MiB | memory a few tens of MiB |"
              % (seconds, peak / KIB))


if __name__ == "__main__":
    main()
