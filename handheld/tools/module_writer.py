#!/usr/bin/env python3
"""Turns the linked module (an ELF executable at address 0, linked with its
relocations kept) into the handheld's module file: one loadable segment at
file offset 0x60, every allocated section, the relocations of those sections
in the loader's format, and the section names. Also writes a symbol list for
the simulated handheld's fault reports and prints the file's sections.

Usage: module_writer.py ELF MODULE SYMBOLS
"""
import struct
import sys

ET_MODULE = 0xFFA0
EM_MIPS = 8
SHT_PROGBITS, SHT_SYMTAB, SHT_STRTAB, SHT_NOBITS, SHT_REL = 1, 2, 3, 8, 9
SHT_MODULE_RELOCATIONS = 0x700000A0
SHF_ALLOC = 0x2
PT_LOAD = 1
KERNEL_ATTRIBUTE = 0x1000
KERNEL_SEGMENT = 0x80000000
MODULE_INFO_SECTION = ".rodata.sceModuleInfo"
MODULE_INFO_SIZE = 52
MODULE_NAME = "Vistrel-png"
IMAGE_OFFSET = 0x60
EHDR_SIZE, PHDR_SIZE, SHDR_SIZE, REL_SIZE = 52, 32, 40, 8
# Relocation types the loader applies; PC-relative and gp-relative ones need
# nothing when the whole image moves, and R_MIPS_NONE is kept as it is.
R_MIPS_NONE, R_MIPS_32, R_MIPS_26, R_MIPS_HI16, R_MIPS_LO16 = 0, 2, 4, 5, 6
R_MIPS_GPREL16, R_MIPS_PC16 = 7, 10
APPLIED = {R_MIPS_NONE, R_MIPS_32, R_MIPS_26, R_MIPS_HI16, R_MIPS_LO16}
DROPPED = {R_MIPS_GPREL16, R_MIPS_PC16}


class Section:
    def __init__(self, data, header):
        (self.name_offset, self.type, self.flags, self.addr, self.offset, self.size,
         self.link, self.info, self.align, self.entsize) = struct.unpack_from("<10I", data, header)
        self.name = ""
        self.data = data[self.offset:self.offset + self.size] if self.type != SHT_NOBITS else b""


def fail(message):
    sys.exit("module_writer: " + message)


def read_sections(data):
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        fail("not a 32-bit little-endian ELF file")
    machine, = struct.unpack_from("<H", data, 18)
    if machine != EM_MIPS:
        fail("not MIPS code")
    shoff, = struct.unpack_from("<I", data, 32)
    shnum, shstrndx = struct.unpack_from("<HH", data, 48)
    sections = [Section(data, shoff + i * SHDR_SIZE) for i in range(shnum)]
    names = sections[shstrndx].data
    for s in sections:
        s.name = names[s.name_offset:names.index(b"\0", s.name_offset)].decode()
    return sections


def symbols(sections):
    """(address, size, name) of every function and object, by address."""
    found = []
    for table in (s for s in sections if s.type == SHT_SYMTAB):
        strings = sections[table.link].data
        for at in range(0, len(table.data), 16):
            name, value, size, info, _, shndx = struct.unpack_from("<IIIBBH", table.data, at)
            if info & 0xF in (1, 2) and shndx != 0:
                text = strings[name:strings.index(b"\0", name)].decode()
                found.append((value, size, text))
    return sorted(found)


def relocations(section, sections, undefined):
    """The loader's records for one relocation section."""
    out = bytearray()
    for at in range(0, len(section.data), REL_SIZE):
        offset, info = struct.unpack_from("<II", section.data, at)
        kind, symbol = info & 0xFF, info >> 8
        if symbol in undefined:
            fail(f"relocation at {offset:#x} against an undefined symbol")
        if kind in DROPPED:
            continue
        if kind not in APPLIED:
            fail(f"relocation type {kind} at {offset:#x} is not one the loader applies")
        out += struct.pack("<II", offset, kind)  # both segment indices 0: one segment
    return bytes(out)


def undefined_symbol_indices(sections, section):
    table = sections[section.link]
    return {i for i in range(1, len(table.data) // 16)
            if struct.unpack_from("<H", table.data, i * 16 + 14)[0] == 0}


def check_module_info(info):
    if info is None or info.size != MODULE_INFO_SIZE:
        fail(f"no {MODULE_INFO_SECTION} of {MODULE_INFO_SIZE} bytes")
    attribute, = struct.unpack_from("<H", info.data, 0)
    name = info.data[4:32].split(b"\0", 1)[0].decode()
    if attribute & KERNEL_ATTRIBUTE == 0 or name != MODULE_NAME:
        fail(f"module record says {name!r} with attribute {attribute:#x}")
    return attribute


def write(elf_path, module_path, symbols_path):
    with open(elf_path, "rb") as f:
        data = f.read()
    sections = read_sections(data)
    allocated = sorted((s for s in sections if s.flags & SHF_ALLOC and s.size > 0),
                       key=lambda s: s.addr)
    if not allocated or allocated[0].addr != 0:
        fail("the image must start at address 0")
    info = next((s for s in allocated if s.name == MODULE_INFO_SECTION), None)
    attribute = check_module_info(info)

    index_of = {id(s): i + 1 for i, s in enumerate(allocated)}
    rel_sections = []
    for s in sections:
        if s.type != SHT_REL or s.info >= len(sections):
            continue
        target = sections[s.info]
        if id(target) in index_of and target.name != ".sceStub.text":
            records = relocations(s, sections, undefined_symbol_indices(sections, s))
            rel_sections.append((".rel" + target.name, index_of[id(target)], records))
    if not rel_sections:
        fail("no relocations: link with --emit-relocs")

    progbits_end = max(s.addr + s.size for s in allocated if s.type != SHT_NOBITS)
    file_size = (progbits_end + 3) & ~3
    memory_size = max(s.addr + s.size for s in allocated)
    image = bytearray(file_size)
    for s in allocated:
        if s.type != SHT_NOBITS:
            image[s.addr:s.addr + s.size] = s.data

    names = bytearray(b"\0")

    def name(text):
        at = len(names)
        names.extend(text.encode() + b"\0")
        return at

    headers_at = (IMAGE_OFFSET + len(image) + 3) & ~3
    section_count = 1 + len(allocated) + len(rel_sections) + 1
    payload_at = headers_at + section_count * SHDR_SIZE
    headers = [struct.pack("<10I", *([0] * 10))]
    for s in allocated:
        offset = IMAGE_OFFSET + (s.addr if s.type != SHT_NOBITS else file_size)
        headers.append(struct.pack("<10I", name(s.name), s.type, s.flags, s.addr, offset, s.size,
                                   0, 0, s.align, s.entsize))
    payload = bytearray()
    for rel_name, target, records in rel_sections:
        headers.append(struct.pack("<10I", name(rel_name), SHT_MODULE_RELOCATIONS, 0, 0,
                                   payload_at + len(payload), len(records), 0, target, 4, REL_SIZE))
        payload += records
    names_name = name(".shstrtab")
    headers.append(struct.pack("<10I", names_name, SHT_STRTAB, 0, 0, payload_at + len(payload),
                               len(names) + 0, 0, 0, 1, 0))
    payload += names

    entry, = struct.unpack_from("<I", data, 24)
    flags, = struct.unpack_from("<I", data, 36)
    ident = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    ehdr = ident + struct.pack("<HHIIIIIHHHHHH", ET_MODULE, EM_MIPS, 1, entry, EHDR_SIZE,
                               headers_at, flags, EHDR_SIZE, PHDR_SIZE, 1, SHDR_SIZE,
                               section_count, section_count - 1)
    info_address = IMAGE_OFFSET + info.addr
    if attribute & KERNEL_ATTRIBUTE:
        info_address |= KERNEL_SEGMENT
    phdr = struct.pack("<8I", PT_LOAD, IMAGE_OFFSET, 0, info_address, file_size, memory_size, 5,
                       0x10)
    out = bytearray(ehdr + phdr)
    out += bytes(IMAGE_OFFSET - len(out))
    out += image
    out += bytes(headers_at - len(out))
    out += b"".join(headers) + payload
    with open(module_path, "wb") as f:
        f.write(out)
    with open(symbols_path, "w", encoding="utf-8") as f:
        for address, size, text in symbols(sections):
            f.write(f"{address:08x} {size:x} {text}\n")

    print(f"{module_path}: {len(out)} bytes; image {file_size} bytes in the file, "
          f"{memory_size} in memory")
    for s in allocated:
        print(f"  {s.name:<24} {s.addr:#08x} {s.size:8d}")
    for rel_name, _, records in rel_sections:
        print(f"  {rel_name:<24} {len(records) // REL_SIZE:8d} relocations")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    write(*sys.argv[1:])


if __name__ == "__main__":
    main()
