#!/usr/bin/env python3
"""Makes a disc image from a disc folder, for "vistrel-sim --disc IMAGE".

  make-disc-image.py FOLDER IMAGE.iso
  make-disc-image.py FOLDER IMAGE.cso [--block-size 2048|4096] [--version 1|2] [--raw-every N]

The ISO 9660 image is made by xorriso; a CSO image compresses it block by
block with raw deflate. --raw-every N stores every N-th block raw as well as
those that do not shrink, so that both kinds of block occur.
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("image")
    parser.add_argument("--block-size", type=int, choices=(2048, 4096), default=2048)
    parser.add_argument("--version", type=int, choices=(1, 2), default=1)
    parser.add_argument("--raw-every", type=int, default=0)
    args = parser.parse_args()
    if not os.path.isdir(args.folder):
        sys.exit("make-disc-image.py: no such folder: " + args.folder)
    extension = os.path.splitext(args.image)[1].lower()
    if extension == ".iso":
        make_iso(args.folder, args.image)
    elif extension == ".cso":
        with tempfile.TemporaryDirectory() as work:
            iso = os.path.join(work, "disc.iso")
            make_iso(args.folder, iso)
            with open(iso, "rb") as f:
                make_cso(f.read(), args.image, args.block_size, args.version, args.raw_every)
    else:
        sys.exit("make-disc-image.py: the image must end in .iso or .cso")


if __name__ == "__main__":
    main()
