// The kernel's partition memory services on the live machine.
#include "platform/errors.h"
#include "platform/memory.h"
#include "sim/memory/partitions.h"
#include "sim/state/faults.h"
#include "sim/state/machine_state.h"
#include "sim/state/probes.h"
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
  const bool byPlugin = machine->scheduler->CallerIsPlugin();
  if (byPlugin && machine->faults->AllocationFails(machine->scheduler->NowUs()))
    return sim::kFaultNoMemory;
  const bool userCaller = machine->scheduler->CallerIsUserMode();
  const int32_t block = machine->memory->Allocate(partition, type, size, userCaller);
  // Counted where the bytes are: a block asked of 8 on the strict kernel is 2's.
  if (byPlugin && block >= 0)
    machine->probes->BlockTaken(block, machine->memory->PartitionOf(block), size);
  return block;
}

void* sceKernelGetBlockHeadAddr(int32_t id) {
  sim::MachineState* machine = Enter();
  return machine ? machine->memory->HeadAddress(id) : nullptr;
}

int32_t sceKernelFreePartitionMemory(int32_t id) {
  sim::MachineState* machine = Enter();
  if (machine == nullptr) return kernel_error::kUnknownBlock;
  const int32_t result = machine->memory->Free(id);
  if (result == 0) machine->probes->BlockReleased(id);
  return result;
}

}  // extern "C"
