#!/usr/bin/env python3
"""The gallery of a large stick: 1,000 shots in 20 folders, each shot a
frame of numbered noise (the largest PNG a shot makes), each folder with the
system menu's PSCM.DAT. Prints the host seconds of `vistrel-sim --gallery`
on one core and the page's size.

Usage: gallery_bench.py BUILD_FOLDER"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

FOLDERS = 20
SHOTS_PER_FOLDER = 50


def one_core(command):
    return ["taskset", "-c", "0"] + command if shutil.which("taskset") else command


def main():
    sim = os.path.abspath(os.path.join(sys.argv[1], "vistrel-sim", "vistrel-sim"))
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sim, "--app", "game", "--game-threads", "1", "--game-draw", "noise",
                        "--quiet", "--clock", "2024-01-05 09:30:06"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([sim, "--quiet", "--clock", "2024-01-05 09:30:06"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        root = os.path.join(work, "ms0", "PSP", "SCREENSHOT")
        homebrew = os.path.join(root, "Homebrew")
        shot = os.path.join(homebrew, sorted(os.listdir(homebrew))[0])
        pscm = os.path.join(root, "XMB", "PSCM.DAT")
        for f in range(FOLDERS):
            folder = os.path.join(root, "F%02d" % f)
            os.makedirs(folder)
            shutil.copy(pscm, folder)
            for s in range(SHOTS_PER_FOLDER):
                shutil.copy(shot, os.path.join(folder, "20240105%06d.png" % (103000 + s)))
        page = os.path.join(work, "gallery.html")
        start = time.monotonic()
        subprocess.run(one_core([sim, "--gallery", "ms0", "--out", page]), cwd=work, check=True)
        seconds = time.monotonic() - start
        shots = FOLDERS * SHOTS_PER_FOLDER
        print("| `--gallery`: %d shots of %d bytes in %d folders, one core | %.2f s "
              "| page %d bytes | goal 10 s |" % (shots, os.path.getsize(shot), FOLDERS, seconds,
                                                os.path.getsize(page)))


if __name__ == "__main__":
    main()
