// The kernel's partition memory services on the live machine.
#include "platform/errors.h"
#include "platform/memory.h"
#include "sim/memory/partitions.h"
#include "sim/state/faults.h"
#include "sim/state/machine_state.h"
#include "sim/threads/scheduler.h"

namespace {

sim::MachineState* Enter() {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine != nullptr) machine->scheduler->KernelCall();
  return machine;
}

}  // namespace

extern "C" {

int32_t sceKernelAllocPartitionMemory(int32_t partition, const char*, int32_t type, uint32_t size,
                                      void* address) {
  sim::MachineState* machine = Enter();
  if (machine == nullptr) return kernel_error::kIllegalPartition;
  // Only blocks placed by the allocator are modelled, not ones at a fixed address.
  if (address != nullptr) return kernel_error::kIllegalArgument;
  if (machine->scheduler->CallerIsPlugin() &&
      machine->faults->AllocationFails(machine->scheduler->NowUs()))
    return sim::kFaultNoMemory;
  return machine->memory->Allocate(partition, type, size);
}

void* sceKernelGetBlockHeadAddr(int32_t id) {
  sim::MachineState* machine = Enter();
  return machine ? machine->memory->HeadAddress(id) : nullptr;
}

int32_t sceKernelFreePartitionMemory(int32_t id) {
  sim::MachineState* machine = Enter();
  return machine ? machine->memory->Free(id) : kernel_error::kUnknownBlock;
}

}  // extern "C"
