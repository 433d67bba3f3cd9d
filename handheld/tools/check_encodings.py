#!/usr/bin/env python3
"""Fails when the module file's code holds an instruction that the handheld's
processor and the simulation's MIPS32 processor decode differently, or that
the handheld lacks. The check reads a disassembly of every executable section
of the module file and looks at each instruction word's encoding:

- opcode SPECIAL2 (0x1C): halt/mfic/mtic on the handheld, mul/clz/madd on MIPS32;
- SPECIAL functions 0x16/0x17 (clz/clo), 0x1C-0x1F (madd/maddu and two
  unused), 0x2C-0x2F (max/min, msub/msubu): the handheld's own, not MIPS32's;
- conditional traps (SPECIAL 0x30-0x36, REGIMM 0x08-0x0E): the handheld has none;
- ldc1/sdc1 (0x35/0x3D), which are vector loads on the handheld, and
  double-precision coprocessor 1 formats, which it lacks.

Usage: check_encodings.py OBJDUMP MODULE SYMBOLS
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

SHF_EXECINSTR = 0x4
SHT_PROGBITS = 1
SPECIAL, REGIMM, COP1, SPECIAL2 = 0x00, 0x01, 0x11, 0x1C
OWN_SPECIAL_FUNCTIONS = {0x16, 0x17, 0x1C, 0x1D, 0x1E, 0x1F, 0x2C, 0x2D, 0x2E, 0x2F}
TRAP_SPECIAL_FUNCTIONS = set(range(0x30, 0x37))
TRAP_REGIMM = set(range(0x08, 0x0F))
VECTOR_OPCODES = {0x35: "ldc1 (a vector load on the handheld)",
                  0x3D: "sdc1 (a vector store on the handheld)"}
COP1_DOUBLE_FORMATS = {0x11, 0x15}
LINE = re.compile(r"^\s*([0-9a-f]+):\s+([0-9a-f]{8})\s+(.*)$")


def why_refused(word):
    opcode = word >> 26
    function = word & 0x3F
    if opcode == SPECIAL2:
        return "SPECIAL2 (mul/clz/madd on MIPS32, other instructions on the handheld)"
    if opcode == SPECIAL and function in OWN_SPECIAL_FUNCTIONS:
        return f"SPECIAL function {function:#x} (the handheld's own encoding)"
    if opcode == SPECIAL and function in TRAP_SPECIAL_FUNCTIONS:
        return "a conditional trap (the handheld has none)"
    if opcode == REGIMM and (word >> 16) & 0x1F in TRAP_REGIMM:
        return "a conditional trap with an immediate (the handheld has none)"
    if opcode in VECTOR_OPCODES:
        return VECTOR_OPCODES[opcode]
    if opcode == COP1 and (word >> 21) & 0x1F in COP1_DOUBLE_FORMATS:
        return "double precision (the handheld's coprocessor 1 has single only)"
    return None


def code_sections(module):
    with open(module, "rb") as f:
        data = f.read()
    shoff, = struct.unpack_from("<I", data, 32)
    shnum, = struct.unpack_from("<H", data, 48)
    for i in range(shnum):
        _, kind, flags, addr, offset, size = struct.unpack_from("<6I", data, shoff + i * 40)
        if kind == SHT_PROGBITS and flags & SHF_EXECINSTR and size > 0:
            yield addr, data[offset:offset + size]


def symbol_of(address, symbols):
    best = "?"
    for start, size, name in symbols:
        if start <= address < start + max(size, 4):
            best = name
    return best


def read_symbols(path):
    found = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            start, size, name = line.split(maxsplit=2)
            found.append((int(start, 16), int(size, 16), name.strip()))
    return found


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    objdump, module, symbols_path = sys.argv[1:]
    symbols = read_symbols(symbols_path)
    refused, seen = [], 0
    for address, code in code_sections(module):
        with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as raw:
            raw.write(code)
        try:
            listing = subprocess.run(
                [objdump, "-D", "-b", "binary", "-m", "mips:isa32", "-EL",
                 f"--adjust-vma={address:#x}", raw.name],
                check=True, capture_output=True, text=True).stdout
        finally:
            os.unlink(raw.name)
        for line in listing.splitlines():
            match = LINE.match(line)
            if not match:
                continue
            seen += 1
            at, word, text = int(match[1], 16), int(match[2], 16), match[3]
            reason = why_refused(word)
            if reason:
                refused.append(f"  {at:#010x} {symbol_of(at, symbols)}: {word:08x} {text}: {reason}")
    if seen == 0:
        sys.exit(f"check_encodings: no instruction found in {module}")
    if refused:
        sys.exit(f"{module}: {len(refused)} instructions the handheld decodes otherwise or "
                 "lacks:\n" + "\n".join(refused))
    print(f"{module}: {seen} instructions, every encoding the handheld's")


if __name__ == "__main__":
    main()
