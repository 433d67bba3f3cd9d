#!/usr/bin/env python3
"""Makes a title for the simulated handheld: its PARAM.SFO, an EBOOT.PBP, a
disc folder as a UMD holds it, and that disc's ISO and CSO images.

  make-title.py --title TEXT [--disc-id ABCD-12345] [--icon0 PNG] [--pic1 PNG]
                [--sfo FILE] [--pbp FILE] [--disc DIR] [--iso FILE] [--cso FILE]

Each output is written under a temporary name and renamed once whole; the
folders above it are made. The disc folder gets UMD_DATA.BIN and PSP_GAME/
with PARAM.SFO, ICON0.PNG and PIC1.PNG (a picture not given is removed from
it, so that the folder holds this title alone); the images are made from it
by make-disc-image.py. A bad value stops the command before anything is
written, with one line and exit status 2.
"""
import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DISC_IMAGE_SCRIPT = os.path.join(HERE, "make-disc-image.py")

PSF_MAGIC, PSF_VERSION = 0x46535000, 0x00000101  # 00 50 53 46
PBP_MAGIC, PBP_VERSION = 0x50425000, 0x00010000  # 00 50 42 50
PSF_TEXT, PSF_INTEGER = 0x0204, 0x0404
TITLE_SLOT = 128
# A homebrew tool's DISC_ID when it is given none.
HOMEBREW_DISC_ID = "UCJS10041"
CATEGORY_MEMORY_STICK, CATEGORY_UMD = "MG", "UG"
# The executable a PBP carries; the simulation never runs it.
DATA_PSP = b"\x7fELF" + bytes(60)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PICTURE_SIZES = {"--icon0": (144, 80), "--pic1": (480, 272)}
EXIT_BAD_VALUE, EXIT_FAILED = 2, 1


class BadValue(Exception):
    pass


class Parser(argparse.ArgumentParser):
    """argparse's errors as the command's own: one line, status 2."""

    def error(self, message):
        print("%s: %s" % (self.prog, message), file=sys.stderr)
        sys.exit(EXIT_BAD_VALUE)


def text_field(key, text, slot=0):
    value = text.encode() + b"\0"
    return (key, PSF_TEXT, value, slot or (len(value) + 3) // 4 * 4)


def integer_field(key, value):
    return (key, PSF_INTEGER, struct.pack("<I", value), 4)


def build_psf(fields):
    """The header, the index, the key table padded to 4 bytes, the slots in
    index order: every offset the true one."""
    index, keys, data = b"", b"", b""
    for key, kind, value, slot in fields:
        index += struct.pack("<HHIII", len(keys), kind, min(len(value), slot), slot, len(data))
        keys += key.encode() + b"\0"
        data += value[:slot].ljust(slot, b"\0")
    keys = keys.ljust((len(keys) + 3) // 4 * 4, b"\0")
    key_table = 20 + len(index)
    header = struct.pack("<5I", PSF_MAGIC, PSF_VERSION, key_table, key_table + len(keys),
                         len(fields))
    return header + index + keys + data


def param_sfo(title, disc_id, category):
    """The keys of a title's PARAM.SFO in alphabetical order, TITLE last."""
    return build_psf([integer_field("BOOTABLE", 1), text_field("CATEGORY", category, 4),
                      text_field("DISC_ID", disc_id, 16), text_field("DISC_VERSION", "1.00", 8),
                      integer_field("PARENTAL_LEVEL", 1), text_field("PSP_SYSTEM_VER", "1.00", 8),
                      integer_field("REGION", 0x8000), text_field("TITLE", title, TITLE_SLOT)])


def build_pbp(sfo, icon0, pic1):
    """The 40-byte header, then PARAM.SFO, ICON0, ICON1, PIC0, PIC1, SND0,
    DATA.PSP and DATA.PSAR in that order."""
    sections = [sfo, icon0, b"", b"", pic1, b"", DATA_PSP, b""]
    offsets, at = [], 40
    for section in sections:
        offsets.append(at)
        at += len(section)
    return struct.pack("<10I", PBP_MAGIC, PBP_VERSION, *offsets) + b"".join(sections)


def umd_data(disc_id, title):
    serial = hashlib.sha1(title.encode()).hexdigest()[:16].upper()
    return ("%s-%s|%s|0001|G" % (disc_id[:4], disc_id[4:], serial)).encode()


def check_title(title):
    size = len(title.encode())
    if size == 0:
        raise BadValue("--title: the title is empty")
    if size >= TITLE_SLOT:
        raise BadValue("--title: %d bytes, at most %d fit the TITLE slot with its zero"
                       % (size, TITLE_SLOT - 1))
    if "\0" in title:
        raise BadValue("--title: a zero byte would end the title")


def check_disc_id(text):
    """ABCD-12345 or ABCD12345; the identifier without its dash."""
    if not re.fullmatch(r"[A-Z]{4}-?[0-9]{5}", text):
        raise BadValue("--disc-id: %r is not four capital letters, a dash and five digits "
                       "(e.g. ULUS-10041)" % text)
    return text.replace("-", "")


def read_picture(option, path):
    if path is None:
        return b""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        raise BadValue("%s: %s: %s" % (option, path, error.strerror))
    if len(data) < 24 or data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise BadValue("%s: %s is not a PNG file" % (option, path))
    width, height = struct.unpack(">II", data[16:24])
    want = PICTURE_SIZES[option]
    if (width, height) != want:
        raise BadValue("%s: %s is %d x %d; the handheld shows %d x %d"
                       % (option, path, width, height, want[0], want[1]))
    return data


def plain_file_mode():
    """What open() gives a new file: 0666 less the umask (a temporary file
    would keep 0600)."""
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def write_whole(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    with tempfile.NamedTemporaryFile(dir=folder, prefix=".make-title-", delete=False) as f:
        f.write(data)
    os.chmod(f.name, plain_file_mode())
    os.replace(f.name, path)


def write_disc(folder, disc_id, title, sfo, icon0, pic1):
    write_whole(os.path.join(folder, "UMD_DATA.BIN"), umd_data(disc_id, title))
    game = os.path.join(folder, "PSP_GAME")
    write_whole(os.path.join(game, "PARAM.SFO"), sfo)
    for name, data in (("ICON0.PNG", icon0), ("PIC1.PNG", pic1)):
        path = os.path.join(game, name)
        if data:
            write_whole(path, data)
        elif os.path.lexists(path):
            os.remove(path)


def write_image(disc, image):
    folder = os.path.dirname(os.path.abspath(image))
    os.makedirs(folder, exist_ok=True)
    extension = os.path.splitext(image)[1]
    fd, partial = tempfile.mkstemp(dir=folder, prefix=".make-title-", suffix=extension)
    os.close(fd)
    try:
        # xorriso greets on standard error even when quiet: shown on failure only.
        made = subprocess.run([sys.executable, DISC_IMAGE_SCRIPT, disc, partial],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if made.returncode != 0:
            raise OSError("%s: %s" % (image, made.stdout.strip().splitlines()[-1:]))
        os.chmod(partial, plain_file_mode())
        os.replace(partial, image)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def parse(argv):
    parser = Parser(prog="make-title.py",
                                     description=__doc__.split("\n\n")[0].replace("\n", " "))
    parser.add_argument("--title", required=True, help="the TITLE, at most 127 bytes of UTF-8")
    parser.add_argument("--disc-id", help="ABCD-12345; needed for a disc (default for a PBP: %s)"
                        % HOMEBREW_DISC_ID)
    parser.add_argument("--icon0", metavar="PNG", help="the icon, 144 x 80 (default: none)")
    parser.add_argument("--pic1", metavar="PNG", help="the background, 480 x 272 (default: none)")
    parser.add_argument("--sfo", metavar="FILE", help="write the PBP's PARAM.SFO alone")
    parser.add_argument("--pbp", metavar="FILE", help="write an EBOOT.PBP")
    parser.add_argument("--disc", metavar="DIR", help="write a disc folder")
    parser.add_argument("--iso", metavar="FILE", help="write the disc's ISO 9660 image")
    parser.add_argument("--cso", metavar="FILE", help="write the disc's CSO image")
    return parser.parse_args(argv)


def check(args):
    check_title(args.title)
    outputs = [args.sfo, args.pbp, args.disc, args.iso, args.cso]
    if not any(outputs):
        raise BadValue("nothing to write: give --sfo, --pbp, --disc, --iso or --cso")
    for option, path, extension in (("--iso", args.iso, ".iso"), ("--cso", args.cso, ".cso")):
        if path and os.path.splitext(path)[1].lower() != extension:
            raise BadValue("%s: %s must end in %s" % (option, path, extension))
    for option, path in (("--sfo", args.sfo), ("--pbp", args.pbp), ("--iso", args.iso),
                         ("--cso", args.cso)):
        if path and os.path.isdir(path):
            raise BadValue("%s: %s is a folder" % (option, path))
    if args.disc and os.path.exists(args.disc) and not os.path.isdir(args.disc):
        raise BadValue("--disc: %s is not a folder" % args.disc)
    disc_wanted = args.disc or args.iso or args.cso
    if disc_wanted and not args.disc_id:
        raise BadValue("--disc, --iso and --cso need a --disc-id")
    disc_id = check_disc_id(args.disc_id) if args.disc_id else HOMEBREW_DISC_ID
    if (args.iso or args.cso) and not shutil.which("xorriso"):
        raise BadValue("--iso and --cso need xorriso (scripts/install-deps.sh installs it)")
    return disc_id, read_picture("--icon0", args.icon0), read_picture("--pic1", args.pic1)


def main(argv):
    args = parse(argv)
    try:
        disc_id, icon0, pic1 = check(args)
    except BadValue as error:
        print("make-title.py: %s" % error, file=sys.stderr)
        return EXIT_BAD_VALUE
    try:
        own_sfo = param_sfo(args.title, disc_id, CATEGORY_MEMORY_STICK)
        if args.sfo:
            write_whole(args.sfo, own_sfo)
        if args.pbp:
            write_whole(args.pbp, build_pbp(own_sfo, icon0, pic1))
        if not (args.disc or args.iso or args.cso):
            return 0
        disc_sfo = param_sfo(args.title, disc_id, CATEGORY_UMD)
        with tempfile.TemporaryDirectory() as work:
            disc = args.disc or os.path.join(work, "disc")
            write_disc(disc, disc_id, args.title, disc_sfo, icon0, pic1)
            for image in (args.iso, args.cso):
                if image:
                    write_image(disc, image)
    except OSError as error:
        print("make-title.py: %s" % error, file=sys.stderr)
        return EXIT_FAILED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
