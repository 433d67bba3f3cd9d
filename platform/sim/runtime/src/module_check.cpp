// A module file checked as the loader loads it, without a machine.
#include "sim/runtime/module_check.h"

#include <cstdio>
#include <cstring>

#include "platform/module.h"
#include "sim/mips/bindings.h"

namespace sim::mips {
namespace {

// Where partition 1 starts in the handheld's memory map: any base does for
// the check, the loader's own keeps its arithmetic the same.
constexpr uint32_t kKernelBase = 0x88000000u;
// No model has more main memory: a larger image never loads.
constexpr uint32_t kLargestImage = 64u * 1024 * 1024;
constexpr uint32_t kStubSize = 8;

}  // namespace

void CheckModuleRecord(const ModuleFile& module) {
  if ((module.attribute & kModuleKernel) == 0) throw ModuleFormatError("not a kernel module");
  if (module.name.empty()) throw ModuleFormatError("its module record has no name");
}

void CheckModuleFile(const std::vector<uint8_t>& bytes) {
  const ModuleFile module = ParseModuleFile(bytes);
  CheckModuleRecord(module);
  if (module.memorySize > kLargestImage) {
    throw ModuleFormatError("its image of " + std::to_string(module.memorySize) +
                            " bytes is larger than the handheld's memory");
  }
  std::vector<uint8_t> memory(module.memorySize, 0);
  std::memcpy(memory.data(), module.image.data(), module.image.size());
  const uint32_t size = module.memorySize;
  Relocate(memory.data(), size, kKernelBase, module.relocations);
  const ModuleTables tables = ReadTables(memory.data(), size, kKernelBase, module.infoOffset);
  for (const Import& import : tables.imports) {
    if (FindBinding(import.library, import.nid) == nullptr) {
      char nid[12];
      std::snprintf(nid, sizeof nid, "0x%08X", import.nid);
      throw ModuleFormatError(import.library + " has no function of NID " + nid);
    }
    if (import.stub < kKernelBase || uint64_t{import.stub} - kKernelBase + kStubSize > size)
      throw ModuleFormatError("an import stub lies outside the image");
  }
}

}  // namespace sim::mips
