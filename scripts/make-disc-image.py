#!/usr/bin/env python3
"""Makes a disc image from a disc folder, for "vistrel-sim --disc IMAGE".

  make-disc-image.py FOLDER IMAGE.iso
  make-disc-image.py FOLDER IMAGE.cso [--block-size 2048|4096] [--cso-version 1|2]
                    [--raw-every N]

The ISO 9660 image is made by xorriso; a CSO image compresses it block by
block with raw deflate. --raw-every N stores every N-th block raw as well as
those that do not shrink, so that both kinds of block occur. The image is
written under a temporary name and renamed once whole.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib

SECTOR = 2048
TOP_BIT = 0x80000000


def make_iso(folder, out):
    subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "3",
                    "-full-iso9660-filenames", "-no-pad", "-V", "VISTREL_DISC", "-o", out, folder],
                   check=True, stdout=subprocess.DEVNULL)


def deflate(block):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(block) + packer.flush()


def make_cso(iso, out, block_size, version, raw_every):
    total = len(iso)
    blocks = (total + block_size - 1) // block_size
    padded = iso + bytes(blocks * block_size - total)
    header = b"CISO" + struct.pack("<IQIBBH", 24, total, block_size, version, 0, 0)
    at = len(header) + 4 * (blocks + 1)
    index, data = [], []
    for number in range(blocks):
        block = padded[number * block_size:(number + 1) * block_size]
        packed = deflate(block)
        raw = len(packed) >= block_size or (raw_every and number % raw_every == raw_every - 1)
        stored = block if raw else packed
        # Version 1 marks a raw block by the top bit; version 2 by its size alone.
        index.append(at | (TOP_BIT if raw and version == 1 else 0))
        data.append(stored)
        at += len(stored)
    index.append(at)
    with open(out, "wb") as f:
        f.write(header + struct.pack("<%dI" % len(index), *index) + b"".join(data))


def parse_args():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        epilog="Exit status: 0 when the image is written, 1 when xorriso or the write "
               "fails, 2 for a bad option.")
    parser.add_argument("folder", help="the disc folder, laid out as a disc "
                        "(UMD_DATA.BIN, PSP_GAME/...), as make-title.py --disc makes it")
    parser.add_argument("image", help="the image to write: IMAGE.iso (ISO 9660) or "
                        "IMAGE.cso (the ISO compressed block by block)")
    parser.add_argument("--block-size", type=int, choices=(2048, 4096), default=2048,
                        help="CSO only: bytes a block holds before it is compressed "
                        "(default 2048)")
    parser.add_argument("--cso-version", type=int, choices=(1, 2), default=1,
                        help="CSO only: the format's version; 1 marks a block stored raw by "
                        "its index word's top bit, 2 by its stored size alone (default 1)")
    # The option's first name, kept working for those who use it.
    parser.add_argument("--version", dest="cso_version", type=int, choices=(1, 2),
                        default=argparse.SUPPRESS, help=argparse.SUPPRESS)
    parser.add_argument("--raw-every", type=int, default=0, metavar="N",
                        help="CSO only: store every N-th block raw besides those that do not "
                        "shrink, so that both kinds occur (default 0: none)")
    args = parser.parse_args()
    if args.raw_every < 0:
        parser.error("--raw-every: N must be 0 or more")
    return args


def write_whole(image, write):
    """write(path) fills a temporary file beside image, renamed when whole."""
    folder = os.path.dirname(os.path.abspath(image))
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".disc-image-")
    os.close(fd)
    try:
        write(temporary)
        os.chmod(temporary, 0o644)
        os.replace(temporary, image)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def main():
    args = parse_args()
    if not os.path.isdir(args.folder):
        sys.exit("make-disc-image.py: no such folder: " + args.folder)
    extension = os.path.splitext(args.image)[1].lower()
    if extension not in (".iso", ".cso"):
        sys.exit("make-disc-image.py: the image must end in .iso or .cso")
    if not os.path.isdir(os.path.dirname(os.path.abspath(args.image))):
        sys.exit("make-disc-image.py: no such folder for the image: " + args.image)

    def write(path):
        if extension == ".iso":
            make_iso(args.folder, path)
            return
        with tempfile.TemporaryDirectory() as work:
            iso = os.path.join(work, "disc.iso")
            make_iso(args.folder, iso)
            with open(iso, "rb") as f:
                make_cso(f.read(), path, args.block_size, args.cso_version, args.raw_every)

    try:
        write_whole(args.image, write)
    except FileNotFoundError as e:
        sys.exit("make-disc-image.py: %s: %s" % (e.filename or args.image, e.strerror))
    except (OSError, subprocess.CalledProcessError) as e:
        sys.exit("make-disc-image.py: cannot write %s: %s" % (args.image, e))


if __name__ == "__main__":
    main()
