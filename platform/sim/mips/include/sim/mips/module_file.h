// The handheld's module file as its loader reads it: the ELF header with the
// module type, one loadable segment whose physical address gives the module
// record's file offset, and relocation sections in the loader's format.
// Everything here reads bytes; nothing runs.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim::mips {

// A module file the loader refuses; the message is one line.
class ModuleFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Relocation {
  uint32_t offset = 0;  // of the word, from the image's start
  uint32_t type = 0;    // R_MIPS_* number
};

struct ModuleFile {
  uint16_t attribute = 0;
  std::string name;
  uint32_t memorySize = 0;     // the image with its zeroed tail
  std::vector<uint8_t> image;  // the bytes the file holds
  uint32_t infoOffset = 0;     // the module record, from the image's start
  std::vector<Relocation> relocations;
};

// Reads a module file; throws ModuleFormatError for one the loader refuses.
ModuleFile ParseModuleFile(const std::vector<uint8_t>& bytes);

// Applies the relocations to memory (size bytes) loaded at base; throws
// ModuleFormatError for one that points outside it or is of a kind the
// loader does not apply.
void Relocate(uint8_t* memory, uint32_t size, uint32_t base,
              const std::vector<Relocation>& relocations);

// One imported function: its library, NID and stub.
struct Import {
  std::string library;
  uint32_t nid = 0;
  uint32_t stub = 0;  // address of its 8-byte stub
};

struct ModuleTables {
  uint32_t entry = 0;        // module_start
  uint32_t infoAddress = 0;  // module_info as exported
  uint32_t globalPointer = 0;
  std::vector<Import> imports;
};

// Reads the export and import tables of a relocated image at base; throws
// ModuleFormatError when they are malformed or module_start is missing.
ModuleTables ReadTables(const uint8_t* memory, uint32_t size, uint32_t base, uint32_t infoOffset);

}  // namespace sim::mips
