// Module records: what a module declares about itself, and what the system
// passes to the start-module handler for each module it starts.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t kModuleKernel = 0x1000;  // module attribute: runs in kernel mode

// The record a module exports as module_info.
struct ModuleInfo {
  uint16_t attribute;
  uint8_t versionMinor;
  uint8_t versionMajor;
  char name[28];  // zero-terminated
};

// The system's record of a module being started. Code at 0x80000000 and above
// is kernel-mode, so codeAddress read as signed is negative for those.
struct ModuleRecord {
  uint32_t next;
  uint16_t attribute;
  uint8_t version[2];
  char name[27];  // zero-terminated
  char terminal;
  uint8_t reserved[72];
  uint32_t codeAddress;
  uint32_t codeSize;
  uint32_t dataSize;
};
static_assert(offsetof(ModuleRecord, name) == 8, "name at byte 8");
static_assert(offsetof(ModuleRecord, codeAddress) == 108, "code address at byte 108");

// A module's entry, as the plugin loader calls it.
using ModuleEntry = int32_t (*)(uint32_t argLength, void* argp);

// Called for every module the system starts; gives the handler chain's result.
using StartModuleHandler = int32_t (*)(ModuleRecord* module);

extern "C" {

// Installs a start-module handler; gives the one installed before, or null.
StartModuleHandler sctrlHENSetStartModuleHandler(StartModuleHandler handler);

}  // extern "C"
