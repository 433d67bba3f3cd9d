// The kernel functions a module may import, by library and NID (the first
// four bytes of the SHA-1 of the name, little-endian), each bound to the
// simulation's own service: the same code the host build calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/mips/call.h"

namespace sim::mips {

class Runtime;

using Service = void (*)(Call& call, Runtime& runtime);

struct Binding {
  const char* library;
  const char* name;
  Service service;
  // Works on memory alone, never waits nor wakes a thread: served on the
  // processor without stopping the run (see Runtime::OnStub).
  bool inPlace = false;
};

// The NID of a function name.
uint32_t NidOf(const std::string& name);

// The service for an import, or null when the simulation has none.
const Binding* FindBinding(const std::string& library, uint32_t nid);

// The services of sceIoOpen and sceIoClose, which the stream probes watch.
Service StreamOpenService();
Service StreamCloseService();

// The tables of kernel_bindings.cpp and sysclib_bindings.cpp.
const std::vector<Binding>& KernelBindings();
const std::vector<Binding>& SysclibBindings();

}  // namespace sim::mips
