#!/usr/bin/env python3
"""Installing from the release archive as a player does: the archive unpacked
onto an empty stick, the plugin-list lines added exactly as its install text
gives them, and a shot in the system menu, in a game from a disc image and
in POPS. With the game's line off, nothing happens in a game and the stick
stays as it was. Also: the archive's name, the module record and
vistrel-sim --version carry one version, the sums hold, and the archive's
bytes come out the same when it is made again.

  install_test.py --sim FILE --archive FILE --version X.Y --source DIR --cpu host|mips
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

CLOCK = "2026-12-22 11:30:00"
DISC_ID = "ULUS-10041"
# A line of the install text that says where lines go, and the lines below it.
WHERE = re.compile(r"^(\s*)In (\w+0):/(\S+?)(?: \(.*\))?, add the lines?:$")
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAILED: " + message, file=sys.stderr)


def install_lines(text):
    """{(device, list path on it): [lines]} in the order the text gives them,
    one dict per convention: per-kind lists and the one list."""
    per_kind, one = {}, {}
    lines = text.splitlines()
    for i, line in enumerate(lines):
        match = WHERE.match(line)
        if not match:
            continue
        indent, device, path = match.group(1), match.group(2), match.group(3)
        added = []
        for below in lines[i + 1:]:
            if not below.startswith(indent + " ") or WHERE.match(below) or not below.strip():
                break
            added.append(below.strip())
        target = one if path.upper() == "SEPLUGINS/PLUGINS.TXT" else per_kind
        target.setdefault((device, path), []).extend(added)
    return per_kind, one


def unpack(archive, stick):
    os.makedirs(stick)
    if shutil.which("unzip"):
        subprocess.run(["unzip", "-q", archive, "-d", stick], check=True)
    else:
        with zipfile.ZipFile(archive) as z:
            z.extractall(stick)


def fat_path(root, path):
    """path below root as a FAT stick finds it: each name matched ignoring
    letter case, a name not there yet kept as written."""
    for name in path.split("/"):
        there = [n for n in os.listdir(root) if n.lower() == name.lower()] \
            if os.path.isdir(root) else []
        root = os.path.join(root, there[0] if there else name)
    return root


def add_lines(stick, lists, edit=lambda path, line: line):
    for (device, path), lines in lists.items():
        target = fat_path(stick, path)
        with open(target, "a", newline="") as f:
            for line in lines:
                f.write(edit(path, line) + "\n")


def tree(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            full = os.path.join(folder, name)
            with open(full, "rb") as f:
                files[os.path.relpath(full, root)] = hashlib.sha256(f.read()).hexdigest()
        if not names and folder != root:
            files[os.path.relpath(folder, root) + "/"] = "folder"
    return files


def run_sim(args, work, extra):
    command = [args.sim, "--cpu", args.cpu, "--clock", CLOCK, "--quiet", "--json"] + extra
    result = subprocess.run(command, cwd=work, capture_output=True, text=True)
    if result.returncode != 0:
        check(False, "%s exited %d: %s" % (" ".join(extra), result.returncode, result.stderr))
        return None
    return json.loads(result.stdout)


LAUNCHES = {
    "system menu": (["--app", "xmb"], "XMB"),
    "game from a disc image": (["--app", "game", "--boot", "umd", "--disc", "DISC"], "ULUS10041"),
    "POPS": (["--app", "pops"], "Homebrew"),
}


def launch_args(launch, disc):
    return [disc if a == "DISC" else a for a in LAUNCHES[launch][0]]


def shoot_each_launch(args, work, disc, lists, convention):
    for launch in LAUNCHES:
        stick = os.path.join(work, "%s-%s" % (convention, launch.replace(" ", "-")))
        unpack(args.archive, stick)
        add_lines(stick, lists)
        report = run_sim(args, work, ["--ms", stick] + launch_args(launch, disc))
        if report is None:
            continue
        shots = [s for s in report["shots"] if s["kept"]]
        where = "%s, %s" % (convention, launch)
        check(len(shots) == 1, "%s: %d shots kept" % (where, len(shots)))
        check(report.get("plugin_lists", {}).get("started") is True,
              "%s: module not started: %s" % (where, report.get("plugin_lists")))
        folder = "ms0:/PSP/SCREENSHOT/%s/" % LAUNCHES[launch][1]
        check(all(s["path"].startswith(folder) for s in shots),
              "%s: shots %s not in %s" % (where, [s["path"] for s in shots], folder))


def game_line_off(args, work, disc, per_kind):
    stick = os.path.join(work, "game-off")
    unpack(args.archive, stick)
    off = lambda path, line: re.sub(r" 1$", " 0", line) if path == "seplugins/game.txt" else line
    add_lines(stick, per_kind, off)
    before = tree(stick)
    report = run_sim(args, work, ["--ms", stick] + launch_args("game from a disc image", disc))
    if report is None:
        return
    check(report["shots"] == [] and report["unopened_shots"] == [],
          "game line off: shots %s" % report["shots"])
    check(report["plugin_lists"]["started"] is False, "game line off: the module started")
    check(tree(stick) == before, "game line off: the stick changed")


def psp_go_internal_storage(args, work, per_kind):
    ef0 = os.path.join(work, "go-ef0")
    unpack(args.archive, ef0)
    add_lines(ef0, {key: lines for key, lines in per_kind.items() if key[0] == "ef0"})
    report = run_sim(args, work, ["--model", "4", "--ef", ef0, "--ms", os.path.join(work, "go-ms0"),
                                  "--module-path", "ef0:/seplugins/Vistrel-png.prx"])
    if report is not None:
        check(len(report["shots"]) == 1 and report["shots"][0]["path"].startswith("ef0:/"),
              "PSP go, internal storage: shots %s" % report["shots"])


def module_version(prx):
    """The module record's {minor, major}: the segment's physical address is
    the record's file offset (with the kernel bit)."""
    phoff, = struct.unpack_from("<I", prx, 28)
    paddr, = struct.unpack_from("<I", prx, phoff + 12)
    record = paddr & 0x7FFFFFFF
    minor, major = prx[record + 2], prx[record + 3]
    return "%d.%d" % (major, minor)


def check_archive(args, work):
    name = os.path.basename(args.archive)
    check(name == "Vistrel-png-%s.zip" % args.version, "archive named %s" % name)
    version = subprocess.run([args.sim, "--version"], capture_output=True, text=True).stdout
    check(version == "vistrel-sim %s\n" % args.version, "--version says %r" % version)
    with zipfile.ZipFile(args.archive) as z:
        names = z.namelist()
        files = {n: z.read(n) for n in names}
    expected = ["INSTALL.txt", "SHA256SUMS", "seplugins/Vistrel-png.prx",
                "seplugins/default_icon0.png", "seplugins/default_pic1.png",
                "seplugins/xmb_pic1.png"]
    check(sorted(names) == expected, "archive holds %s" % names)
    check(module_version(files["seplugins/Vistrel-png.prx"]) == args.version,
          "module record says %s" % module_version(files["seplugins/Vistrel-png.prx"]))
    sums = dict(reversed(line.split("  ", 1)) for line in files["SHA256SUMS"].decode().splitlines())
    check(sorted(sums) == sorted(n for n in names if n != "SHA256SUMS"), "sums cover %s" % sums)
    for n, digest in sums.items():
        check(hashlib.sha256(files[n]).hexdigest() == digest, "sum of %s" % n)
    for picture in expected[3:]:
        with open(os.path.join(args.source, "pictures", os.path.basename(picture)), "rb") as f:
            check(f.read() == files[picture], "%s is the shipped picture" % picture)
    # Made again from copies with other times and places: the same bytes.
    again = os.path.join(work, "again")
    os.makedirs(os.path.join(again, "pictures"))
    module = os.path.join(again, "module.prx")
    with open(module, "wb") as f:
        f.write(files["seplugins/Vistrel-png.prx"])
    for picture in expected[3:]:
        copy = os.path.join(again, "pictures", os.path.basename(picture))
        shutil.copyfile(os.path.join(args.source, "pictures", os.path.basename(picture)), copy)
        os.utime(copy, (1e9, 1e9))
    subprocess.run([sys.executable, os.path.join(args.source, "scripts/make-release.py"),
                    "--module", module, "--pictures", os.path.join(again, "pictures"),
                    "--version", args.version, "--out", again], check=True, capture_output=True)
    with open(os.path.join(again, name), "rb") as f, open(args.archive, "rb") as g:
        check(f.read() == g.read(), "the archive made again differs")
    return files["INSTALL.txt"].decode("ascii")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--sim", "--archive", "--version", "--source", "--cpu"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        text = check_archive(args, work) if args.cpu == "host" else \
            zipfile.ZipFile(args.archive).read("INSTALL.txt").decode("ascii")
        per_kind, one = install_lines(text)
        check(len(per_kind) == 6 and all(len(v) == 1 for v in per_kind.values()),
              "per-kind lists in the install text: %s" % per_kind)
        check(len(one) == 2 and all(len(v) == 3 for v in one.values()),
              "the one list in the install text: %s" % one)
        ms0 = lambda lists: {k: v for k, v in lists.items() if k[0] == "ms0"}
        disc = os.path.join(work, "game.iso")
        subprocess.run([sys.executable, os.path.join(args.source, "scripts/make-title.py"),
                        "--title", "Sky Racer", "--disc-id", DISC_ID, "--iso", disc], check=True)
        if args.cpu == "host":
            shoot_each_launch(args, work, disc, ms0(per_kind), "per-kind")
            shoot_each_launch(args, work, disc, ms0(one), "one-list")
            game_line_off(args, work, disc, ms0(per_kind))
            psp_go_internal_storage(args, work, per_kind)
        else:
            # The handheld's processor is slow to simulate: one convention.
            shoot_each_launch(args, work, disc, ms0(one), "one-list")
    if FAILURES:
        return 1
    print("installed from %s on the %s processor" % (os.path.basename(args.archive), args.cpu))
    return 0


if __name__ == "__main__":
    sys.exit(main())
