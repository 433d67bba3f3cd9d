#!/usr/bin/env python3
"""Makes a title for the simulated handheld: its PARAM.SFO, an EBOOT.PBP, a
disc folder as a UMD holds it, and that disc's ISO and CSO images.

  make-title.py --title TEXT [--disc-id ABCD-12345] [--icon0 PNG] [--pic1 PNG]
                [--sfo FILE] [--pbp FILE] [--disc DIR] [--iso FILE] [--cso FILE]

Each file is written under a temporary name beside it, synced and renamed
once whole; the folders above it are made. The disc folder gets UMD_DATA.BIN
and PSP_GAME/ with PARAM.SFO, ICON0.PNG and PIC1.PNG (a picture not given is
removed from it, so that the folder holds this title alone; its other files
stay): it is made as a new folder beside DIR and put in DIR's place whole, so
a failure leaves DIR as it was. The images are made from it by
make-disc-image.py. A bad value stops the command before anything is
written, with one line and exit status 2; a file that cannot be written gives
status 1 and leaves nothing half written.
"""
import argparse
import hashlib
import os
import re
import shutil
import stat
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
# Far more than a 480 x 272 picture takes even stored uncompressed with alpha
# (522,512 bytes of rows): a larger file is no picture of the handheld's.
MAX_PICTURE_BYTES = 1 << 20
EXIT_BAD_VALUE, EXIT_FAILED = 2, 1


class BadValue(Exception):
    pass


class Parser(argparse.ArgumentParser):
    """argparse's errors as the command's own: one line, status 2."""

    def error(self, message):
        print("%s: %s (see --help)" % (self.prog, message), file=sys.stderr)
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
    try:
        size = len(title.encode())
    except UnicodeEncodeError as error:
        # The command line's bytes that are not UTF-8 arrive as lone surrogates.
        byte = ord(title[error.start]) & 0xFF
        raise BadValue("--title: not UTF-8 text (the byte 0x%02X at %d)" % (byte, error.start))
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


def read_bounded(option, path):
    """A regular file's bytes, at most MAX_PICTURE_BYTES of them; a FIFO or a
    device is refused before a byte is read, so nothing waits or runs on."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as error:
        raise BadValue("%s: %s: %s" % (option, path, error.strerror))
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise BadValue("%s: %s is not a regular file" % (option, path))
        data = os.read(fd, MAX_PICTURE_BYTES + 1)
        while data and len(data) <= MAX_PICTURE_BYTES:
            more = os.read(fd, MAX_PICTURE_BYTES + 1 - len(data))
            if not more:
                break
            data += more
    except OSError as error:
        raise BadValue("%s: %s: %s" % (option, path, error.strerror))
    finally:
        os.close(fd)
    if len(data) > MAX_PICTURE_BYTES:
        raise BadValue("%s: %s holds more than %d bytes, more than a picture of the handheld's"
                       % (option, path, MAX_PICTURE_BYTES))
    return data


def read_picture(option, path):
    if path is None:
        return b""
    data = read_bounded(option, path)
    if len(data) < 24 or data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise BadValue("%s: %s is not a PNG file" % (option, path))
    width, height = struct.unpack(">II", data[16:24])
    want = PICTURE_SIZES[option]
    if (width, height) != want:
        raise BadValue("%s: %s is %d x %d; the handheld shows %d x %d"
                       % (option, path, width, height, want[0], want[1]))
    return data


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def plain_file_mode():
    """What open() gives a new file: 0666 less the umask (a temporary file
    would keep 0600)."""
    return 0o666 & ~current_umask()


def write_whole(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    with tempfile.NamedTemporaryFile(dir=folder, prefix=".make-title-", delete=False) as f:
        partial = f.name
        try:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        except OSError as error:
            f.close()
            os.remove(partial)
            raise OSError(error.errno, error.strerror, path)
        except BaseException:
            f.close()
            os.remove(partial)
            raise
    try:
        os.chmod(partial, plain_file_mode())
        os.replace(partial, path)
    except BaseException:
        os.remove(partial)
        raise


def fill_disc(folder, disc_id, title, sfo, icon0, pic1):
    write_whole(os.path.join(folder, "UMD_DATA.BIN"), umd_data(disc_id, title))
    game = os.path.join(folder, "PSP_GAME")
    write_whole(os.path.join(game, "PARAM.SFO"), sfo)
    for name, data in (("ICON0.PNG", icon0), ("PIC1.PNG", pic1)):
        path = os.path.join(game, name)
        if data:
            write_whole(path, data)
        elif os.path.lexists(path):
            os.remove(path)


def link_or_copy(source, target):
    """The old disc's other files come along as hard links: no byte copied,
    and each file this title writes replaces its link, never its content."""
    try:
        os.link(source, target, follow_symlinks=False)
    except OSError:
        shutil.copy2(source, target, follow_symlinks=False)


def write_disc(given, disc_id, title, sfo, icon0, pic1):
    """The disc made as a new folder beside the folder given, then put in its
    place; a failure names the file as the folder given holds it."""
    folder = os.path.realpath(given)
    parent = os.path.dirname(folder)
    os.makedirs(parent, exist_ok=True)
    made = tempfile.mkdtemp(dir=parent, prefix=".make-title-")
    try:
        if os.path.isdir(folder):
            shutil.copytree(folder, made, symlinks=True, copy_function=link_or_copy,
                            dirs_exist_ok=True)
        else:
            os.chmod(made, 0o777 & ~current_umask())
        try:
            fill_disc(made, disc_id, title, sfo, icon0, pic1)
        except OSError as error:
            if not error.filename or not error.filename.startswith(made + os.sep):
                raise
            raise OSError(error.errno, error.strerror, given + error.filename[len(made):])
        put_in_place(made, folder)
    finally:
        if os.path.lexists(made):
            shutil.rmtree(made)


def put_in_place(made, folder):
    """Renames made to folder; an old folder goes aside first and comes back
    when the second rename fails, so folder is always whole."""
    if not os.path.lexists(folder):
        os.rename(made, folder)
        return
    old = tempfile.mkdtemp(dir=os.path.dirname(folder), prefix=".make-title-old-")
    try:
        os.rename(folder, old)  # onto the empty folder just made
        try:
            os.rename(made, folder)
        except OSError:
            os.rename(old, folder)
            raise
    finally:
        shutil.rmtree(old, ignore_errors=True)


def write_image(disc, image):
    folder = os.path.dirname(os.path.abspath(image))
    os.makedirs(folder, exist_ok=True)
    extension = os.path.splitext(image)[1]
    fd, partial = tempfile.mkstemp(dir=folder, prefix=".make-title-", suffix=extension)
    os.close(fd)
    try:
        # xorriso greets on standard error even when quiet: shown on failure only.
        made = subprocess.run([sys.executable, DISC_IMAGE_SCRIPT, disc, partial],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              errors="replace")
        if made.returncode != 0:
            said = made.stdout.strip().splitlines()
            raise OSError("%s: %s" % (image, said[-1] if said else "the image could not be made"))
        with open(partial, "rb") as f:
            os.fsync(f.fileno())
        os.chmod(partial, plain_file_mode())
        os.replace(partial, image)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


HELP_END = """Each file is written under a temporary name beside it and renamed once
whole; a disc folder is made new beside DIR and put in its place whole. Exit
status: 0 when everything was written, 2 for a bad value (one line, nothing
written), 1 when a file could not be written (nothing half written left)."""


def parse(argv):
    parser = Parser(prog="make-title.py", epilog=HELP_END,
                    formatter_class=argparse.RawDescriptionHelpFormatter,
                    description=__doc__.split("\n\n")[0])
    parser.add_argument("--title", required=True,
                        help="the TITLE: 1 to 127 bytes of UTF-8, no zero byte; it also names "
                        "a PBP's screenshot folder by its hash")
    parser.add_argument("--disc-id", metavar="ABCD-12345",
                        help="the disc identifier (four capital letters, a dash, five digits); "
                        "needed for --disc, --iso and --cso (a PBP's DISC_ID without it: %s)"
                        % HOMEBREW_DISC_ID)
    parser.add_argument("--icon0", metavar="PNG",
                        help="the icon, a 144 x 80 PNG file of at most 1 MiB (default: none)")
    parser.add_argument("--pic1", metavar="PNG",
                        help="the background, a 480 x 272 PNG file of at most 1 MiB "
                        "(default: none)")
    parser.add_argument("--sfo", metavar="FILE",
                        help="write the PBP's PARAM.SFO alone (CATEGORY MG) to FILE")
    parser.add_argument("--pbp", metavar="FILE",
                        help="write an EBOOT.PBP with the PARAM.SFO and pictures to FILE")
    parser.add_argument("--disc", metavar="DIR",
                        help="write a disc folder (UMD_DATA.BIN, PSP_GAME/) to DIR, replacing "
                        "this title's files in one that exists and keeping its others")
    parser.add_argument("--iso", metavar="FILE",
                        help="write the disc's ISO 9660 image to FILE (.iso; needs xorriso)")
    parser.add_argument("--cso", metavar="FILE",
                        help="write the disc's CSO image to FILE (.cso; needs xorriso)")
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
            if args.disc:
                write_disc(args.disc, disc_id, args.title, disc_sfo, icon0, pic1)
                disc = args.disc
            else:
                disc = os.path.join(work, "disc")
                fill_disc(disc, disc_id, args.title, disc_sfo, icon0, pic1)
            for image in (args.iso, args.cso):
                if image:
                    write_image(disc, image)
    except OSError as error:
        said = "%s: %s" % (error.filename, error.strerror) if error.filename else error
        print("make-title.py: %s" % said, file=sys.stderr)
        return EXIT_FAILED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
