// Reading and relocating the handheld's module file, as its loader does.
#include "sim/mips/module_file.h"

#include <cstdio>
#include <cstring>

namespace sim::mips {
namespace {

// Turns a module file into an image that can run at a chosen address. ParseModuleFile checks the
// header, copies the segment and collects the relocations; Relocate then patches a loaded copy for
// its base; ReadTables comes last, because the pointers in the tables are handheld addresses only
// after Relocate has run with the same base. Word and Half check their bounds, and whatever is
// refused ends in a ModuleFormatError.
constexpr uint16_t kModuleType = 0xFFA0;
constexpr uint16_t kMachineMips = 8;
constexpr uint32_t kLoadSegment = 1;
constexpr uint32_t kRelocationSection = 0x700000A0;
constexpr uint32_t kFileOffsetMask = 0x1FFFFFFF;
constexpr uint32_t kHeaderSize = 52, kSectionHeaderSize = 40;
constexpr uint32_t kRecordSize = 8;
constexpr uint32_t kInfoSize = 52, kInfoNameSize = 28;
constexpr uint32_t kR32 = 2, kR26 = 4, kRHi16 = 5, kRLo16 = 6, kRNone = 0;
constexpr uint16_t kSyslib = 0x8000;
constexpr uint32_t kModuleStartNid = 0xD632ACDB;
constexpr uint32_t kModuleInfoNid = 0xF01D73A7;
constexpr uint32_t kStubSize = 8;
constexpr uint32_t kLowMask = 0xFFFF;
constexpr uint32_t kJumpMask = 0x03FFFFFF;
constexpr uint32_t kWordsOfLibraryEntry = 4;

// Being noreturn lets NextLow end on it without returning a value.
[[noreturn]] void Refuse(const std::string& why) {
  throw ModuleFormatError(why);
}

std::string Hex(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The 64-bit position keeps at + 4 from wrapping for offsets near the top of 32 bits, and memcpy
// allows unaligned positions.
uint32_t Word(const uint8_t* bytes, uint64_t size, uint64_t at) {
  if (at + 4 > size) Refuse("a table lies past the end at " + Hex(static_cast<uint32_t>(at)));
  uint32_t value;
  std::memcpy(&value, bytes + at, 4);
  return value;
}

uint16_t Half(const uint8_t* bytes, uint64_t size, uint64_t at) {
  if (at + 2 > size) Refuse("a table lies past the end");
  uint16_t value;
  std::memcpy(&value, bytes + at, 2);
  return value;
}

// Checks no bounds: Relocate has tested the offset before it writes.
void PutWord(uint8_t* bytes, uint32_t at, uint32_t value) {
  std::memcpy(bytes + at, &value, 4);
}

void CheckHeader(const std::vector<uint8_t>& f) {
  static const uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
  if (f.size() < kHeaderSize || std::memcmp(f.data(), kMagic, 4) != 0) Refuse("not an ELF file");
  if (f[4] != 1 || f[5] != 1) Refuse("not a 32-bit little-endian file");
  if (Half(f.data(), f.size(), 16) != kModuleType) Refuse("not a module (ELF type is not 0xFFA0)");
  if (Half(f.data(), f.size(), 18) != kMachineMips) Refuse("not MIPS code");
}

void ReadSegment(const std::vector<uint8_t>& f, ModuleFile& m) {
  // Positions 28 and 44 are the ELF header's program header offset and count; the segment's own
  // fields follow from at.
  const uint32_t phoff = Word(f.data(), f.size(), 28);
  if (Half(f.data(), f.size(), 44) != 1) Refuse("not exactly one segment");
  const uint64_t at = phoff;
  if (Word(f.data(), f.size(), at) != kLoadSegment) Refuse("its segment is not loadable");
  const uint32_t offset = Word(f.data(), f.size(), at + 4);
  const uint32_t vaddr = Word(f.data(), f.size(), at + 8);
  const uint32_t paddr = Word(f.data(), f.size(), at + 12);
  const uint32_t filesz = Word(f.data(), f.size(), at + 16);
  const uint32_t memsz = Word(f.data(), f.size(), at + 20);
  if (vaddr != 0) Refuse("its segment is not at address 0");
  // Summed in 64 bits, so a large offset cannot wrap past the test. The file part may be shorter
  // than the memory part, never longer.
  if (uint64_t{offset} + filesz > f.size() || filesz > memsz)
    Refuse("its segment lies past the end");
  const uint32_t infoFileOffset = paddr & kFileOffsetMask;
  // As vaddr is 0 here, equality means that no record position was given. With offset 0x80 and
  // paddr 0x1080, the record lies 0x1000 into the image, and the segment must hold at least 0x1034
  // bytes.
  if (paddr == vaddr || infoFileOffset < offset ||
      infoFileOffset - offset + uint64_t{kInfoSize} > filesz) {
    Refuse("no module record inside its segment");
  }
  m.image.assign(f.begin() + offset, f.begin() + offset + filesz);
  m.memorySize = memsz;
  m.infoOffset = infoFileOffset - offset;
  m.attribute = Half(m.image.data(), m.image.size(), m.infoOffset);
  const char* name = reinterpret_cast<const char*>(m.image.data() + m.infoOffset + 4);
  // A name may fill its whole field without a terminator.
  m.name.assign(name, strnlen(name, kInfoNameSize));
}

void ReadRelocations(const std::vector<uint8_t>& f, ModuleFile& m) {
  const uint32_t shoff = Word(f.data(), f.size(), 32);
  const uint16_t shnum = Half(f.data(), f.size(), 48);
  // A file with no section headers simply yields no relocations.
  for (uint32_t i = 0; i < shnum; ++i) {
    const uint64_t at = uint64_t{shoff} + uint64_t{i} * kSectionHeaderSize;
    if (Word(f.data(), f.size(), at + 4) != kRelocationSection) continue;
    const uint32_t offset = Word(f.data(), f.size(), at + 16);
    const uint32_t size = Word(f.data(), f.size(), at + 20);
    // Whole records only, so the loop below never reads half of one.
    if (uint64_t{offset} + size > f.size() || size % kRecordSize != 0) {
      Refuse("a relocation section lies past the end");
    }
    for (uint32_t r = 0; r < size; r += kRecordSize) {
      Relocation rel;
      rel.offset = Word(f.data(), f.size(), offset + r);
      const uint32_t info = Word(f.data(), f.size(), offset + r + 4);
      // The low byte is the type; the bits above it must be zero, since there is just one segment
      // to refer to.
      if ((info >> 8) != 0) Refuse("a relocation names a second segment at " + Hex(rel.offset));
      rel.type = info & 0xFF;
      m.relocations.push_back(rel);
    }
  }
}

// The low half of the next LO16 record after index, for a HI16's carry.
int32_t NextLow(const uint8_t* memory, uint32_t size, const std::vector<Relocation>& rels,
                size_t index) {
  // Relocate works in list order, so a LO16 record further on has not been applied yet and its
  // word still gives the unrelocated low half. Several HI16 records may share one LO16. The half
  // is signed, as the instruction using it will sign-extend it.
  for (size_t j = index + 1; j < rels.size(); ++j) {
    if (rels[j].type != kRLo16) continue;
    return static_cast<int16_t>(Word(memory, size, rels[j].offset) & kLowMask);
  }
  Refuse("a HI16 relocation at " + Hex(rels[index].offset) + " has no LO16 after it");
}

}  // namespace

ModuleFile ParseModuleFile(const std::vector<uint8_t>& bytes) {
  CheckHeader(bytes);
  ModuleFile module;
  ReadSegment(bytes, module);
  ReadRelocations(bytes, module);
  return module;
}

// Patches in place and in list order. Run it once per loaded copy: a second run would add base
// again. When a record is refused, those before it stay applied.
void Relocate(uint8_t* memory, uint32_t size, uint32_t base, const std::vector<Relocation>& rels) {
  for (size_t i = 0; i < rels.size(); ++i) {
    const Relocation& r = rels[i];
    if (r.type == kRNone) continue;
    // This test also covers the unchecked write in PutWord.
    if (uint64_t{r.offset} + 4 > size || r.offset % 4 != 0) {
      Refuse("a relocation points outside the image at " + Hex(r.offset));
    }
    const uint32_t word = Word(memory, size, r.offset);
    switch (r.type) {
      case kR32:
        PutWord(memory, r.offset, word + base);
        break;
      case kR26: {
        // The jump field counts words: 0x100 means byte 0x400, which at base 0x08800000 becomes
        // 0x08800400 and is stored as 0x02200100. The opcode bits stay.
        const uint32_t target = ((word & kJumpMask) << 2) + base;
        PutWord(memory, r.offset, (word & ~kJumpMask) | ((target >> 2) & kJumpMask));
        break;
      }
      case kRHi16: {
        // The full address is needed because adding base to the low half can carry. High 1 with
        // low 0x9000, which is -0x7000, means 0x9000; base 0x08804000 makes it 0x0880D000.
        const uint32_t value =
            (word << 16) + static_cast<uint32_t>(NextLow(memory, size, rels, i)) + base;
        // Taking the signed low half off first makes up for its later sign extension: 0x0880D000
        // has low half -0x3000, so the high half is 0x0881, not 0x0880.
        const uint32_t high =
            (value - static_cast<uint32_t>(static_cast<int16_t>(value & kLowMask))) >> 16;
        PutWord(memory, r.offset, (word & ~kLowMask) | (high & kLowMask));
        break;
      }
      case kRLo16:
        // A carry out of the low half is dropped here, as the matching HI16 has taken it into
        // account.
        PutWord(memory, r.offset, (word & ~kLowMask) | ((word + base) & kLowMask));
        break;
      default:
        Refuse("a relocation of type " + std::to_string(r.type) + " at " + Hex(r.offset) +
               " is not one the loader applies");
    }
  }
}

ModuleTables ReadTables(const uint8_t* memory, uint32_t size, uint32_t base, uint32_t infoOffset) {
  // Turns a handheld address into an offset in the image and refuses one outside it. The 64-bit
  // result keeps later additions from wrapping.
  auto local = [&](uint32_t address) -> uint64_t {
    if (address < base || address - base >= size)
      Refuse("a table points outside the image: " + Hex(address));
    return address - base;
  };
  ModuleTables tables;
  tables.globalPointer = Word(memory, size, infoOffset + 32);
  const uint64_t entTop = local(Word(memory, size, infoOffset + 36));
  // Not passed through local, which would refuse an end lying exactly at the image's end.
  const uint64_t entEnd = Word(memory, size, infoOffset + 40) - uint64_t{base};
  const uint64_t stubTop = local(Word(memory, size, infoOffset + 44));
  const uint64_t stubEnd = Word(memory, size, infoOffset + 48) - uint64_t{base};
  for (uint64_t at = entTop; at < entEnd;) {
    const uint16_t functions = Half(memory, size, at + 10);  // checks the bytes before it too
    const uint16_t attribute = Half(memory, size, at + 6);
    const uint8_t words = memory[at + 8];
    const uint8_t variables = memory[at + 9];
    const uint64_t table = local(Word(memory, size, at + 12));
    // Four words cover the fields read above; the minimum also keeps a zero length from holding
    // the loop in place.
    if (words < kWordsOfLibraryEntry) Refuse("an export entry is shorter than four words");
    const uint32_t count = uint32_t{functions} + variables;
    // Only an entry with the kSyslib bit is searched for the two NIDs; others are stepped over.
    for (uint32_t i = 0; (attribute & kSyslib) && i < count; ++i) {
      const uint32_t nid = Word(memory, size, table + 4 * i);
      // All NIDs come first, then all addresses, functions before variables in both. With 2
      // functions and 1 variable, the second function's NID is at table + 4 and its address at
      // table + 16.
      const uint32_t value = Word(memory, size, table + 4 * (count + i));
      if (nid == kModuleStartNid && i < functions) tables.entry = value;
      if (nid == kModuleInfoNid && i >= functions) tables.infoAddress = value;
    }
    at += uint64_t{words} * 4;
  }
  // Only the entry is required; a missing module_info leaves infoAddress at 0.
  if (tables.entry == 0) Refuse("it exports no module_start");
  for (uint64_t at = stubTop; at < stubEnd;) {
    const uint16_t functions = Half(memory, size, at + 10);
    const uint8_t words = memory[at + 8];
    const uint64_t nids = local(Word(memory, size, at + 12));
    const uint32_t stubs = Word(memory, size, at + 16);
    const char* name = reinterpret_cast<const char*>(memory + local(Word(memory, size, at)));
    const uint64_t nameRoom =
        size - static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(name) - memory);
    // The stub address is an entry's fifth word, hence the minimum of five. The name must end
    // inside the image before it is copied as a string below.
    if (words < 5 || memchr(name, 0, nameRoom) == nullptr) Refuse("a malformed import entry");
    for (uint32_t i = 0; i < functions; ++i) {
      Import import;
      import.library = name;
      import.nid = Word(memory, size, nids + 4 * i);
      import.stub = stubs + i * kStubSize;
      // Called for its check alone: a stub must start inside the image. Stubs lie 8 bytes apart,
      // so the third is at stubs + 16.
      local(import.stub);
      tables.imports.push_back(import);
    }
    at += uint64_t{words} * 4;
  }
  return tables;
}

}  // namespace sim::mips
