#!/usr/bin/env python3
"""Makes the release archive a player copies onto a console's Memory Stick:
Vistrel-png-VERSION.zip, holding seplugins/ (the handheld's module file and
the three pictures beside it), INSTALL.txt (where the files go and the lines
for the custom firmware's plugin lists) and SHA256SUMS.

  make-release.py --module FILE --pictures DIR --version X.Y --out DIR

The same inputs give the same bytes: the entries in a fixed order with fixed
times and modes, whatever the files' own. The archive is written under a
temporary name and renamed once whole. Usually run by the handheld build
(scripts/make-release.sh).
"""
import argparse
import hashlib
import io
import os
import re
import sys
import zipfile

NAME = "Vistrel-png"
MODULE = "seplugins/Vistrel-png.prx"
PICTURES = ["default_icon0.png", "default_pic1.png", "xmb_pic1.png"]
# Zip's own first date: a fixed time, as a stamp that says nothing.
FIXED_TIME = (1980, 1, 1, 0, 0, 0)
FILE_MODE = 0o100644
UNIX = 3
EXIT_BAD_VALUE, EXIT_FAILED = 2, 1

# For each plugin-list convention, the lists and the line for each kind of
# launch. {dev} is ms0 (the Memory Stick) or ef0 (a PSP go's internal storage).
KINDS = [("vsh", "the system menu"), ("game", "games"), ("pops", "PlayStation games, POPS")]

INSTALL_HEAD = """\
{name} {version}: a screenshot plugin for the PlayStation Portable
==================================================================

Hold the NOTE button (by default) and the plugin writes the screen as a PNG
file below PSP/SCREENSHOT/ on the Memory Stick, one folder per title.

What is in this archive
-----------------------
  seplugins/Vistrel-png.prx     the plugin, a kernel module for custom firmware
  seplugins/default_icon0.png   pictures the plugin gives a screenshot folder
  seplugins/default_pic1.png      when the title has none of its own
  seplugins/xmb_pic1.png
  INSTALL.txt                   this text
  SHA256SUMS                    the files' SHA-256 sums: sha256sum -c SHA256SUMS

1. Copy the files
-----------------
Copy the folder seplugins/ of this archive to the root of the Memory Stick
(ms0:), where PSP/ is; a seplugins/ already there keeps its other files.

On a PSP go the plugin can live on the internal storage (ef0:) instead:
copy seplugins/ to the root of the internal storage, and use the ef0: lines
of step 2.

2. Add the plugin to the custom firmware's plugin lists
-------------------------------------------------------
Custom firmware starts a plugin in a launch when a plugin list for that
kind of launch names it and says it is on. It reads one of two conventions;
use the one your custom firmware reads (its documentation says which), or
both. Create a list that does not exist yet. Each line names the module file
by its path on the console. In the one list, a line is RUNLEVEL, PATH, on|off;
its run levels are vsh (the system menu), game (every game), pops (POPS),
umd (a game from a UMD or a disc image) and always (every launch).
"""

INSTALL_TAIL = """
To leave the plugin off in one kind of launch, end its line with 0 (one list
per kind) or off (one list); to remove it, delete the line.

3. Settings
-----------
The plugin reads its settings from seplugins/Vistrel-png.ini, beside the
module file, and creates that file with its defaults at its first start.
"""

STORAGES = [("ms0", "Memory Stick"), ("ef0", "internal storage of a PSP go")]


def per_kind_lists(dev):
    lines = []
    for kind, what in KINDS:
        lines.append("  In {dev}:/seplugins/{kind}.txt ({what}), add the line:".format(
            dev=dev, kind=kind, what=what))
        lines.append("    {dev}:/seplugins/Vistrel-png.prx 1".format(dev=dev))
    return lines


def one_list(dev):
    lines = ["  In {dev}:/SEPLUGINS/PLUGINS.TXT, add the lines:".format(dev=dev)]
    for kind, _ in KINDS:
        lines.append("    {kind}, {dev}:/seplugins/Vistrel-png.prx, on".format(kind=kind, dev=dev))
    return lines


def install_text(version):
    out = [INSTALL_HEAD.format(name=NAME, version=version)]
    for dev, where in STORAGES:
        out.append("One list per kind of launch, on the {where} ({dev}:)".format(
            where=where, dev=dev))
        out.extend(per_kind_lists(dev))
        out.append("")
        out.append("One list for every launch, on the {where} ({dev}:)".format(
            where=where, dev=dev))
        out.extend(one_list(dev))
        out.append("")
    out.append(INSTALL_TAIL)
    return "\n".join(out).encode("ascii")


def entry(name, data):
    info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = UNIX
    info.external_attr = FILE_MODE << 16
    return info, data


def archive_bytes(files):
    """files: {name: bytes}; the archive in sorted order, sums last."""
    sums = "".join("%s  %s\n" % (hashlib.sha256(files[n]).hexdigest(), n) for n in sorted(files))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name in sorted(files) + ["SHA256SUMS"]:
            data = files[name] if name in files else sums.encode("ascii")
            info, data = entry(name, data)
            archive.writestr(info, data, compresslevel=9)
    return buffer.getvalue()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser(
        description="Makes the release archive Vistrel-png-VERSION.zip (see the module's doc).")
    parser.add_argument("--module", required=True, help="the handheld's module file")
    parser.add_argument("--pictures", required=True, help="the folder of the three pictures")
    parser.add_argument("--version", required=True, help="the build's version, MAJOR.MINOR")
    parser.add_argument("--out", required=True, help="the folder to write the archive into")
    args = parser.parse_args()
    if not re.fullmatch(r"\d+\.\d+", args.version):
        print("make-release.py: --version: %r is not MAJOR.MINOR" % args.version, file=sys.stderr)
        return EXIT_BAD_VALUE
    try:
        files = {MODULE: read(args.module), "INSTALL.txt": install_text(args.version)}
        for picture in PICTURES:
            files["seplugins/" + picture] = read(os.path.join(args.pictures, picture))
        target = os.path.join(args.out, "%s-%s.zip" % (NAME, args.version))
        partial = target + ".partial"
        with open(partial, "wb") as f:
            f.write(archive_bytes(files))
        os.replace(partial, target)
    except OSError as e:
        print("make-release.py: %s" % e, file=sys.stderr)
        return EXIT_FAILED
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
