// The thread manager's services on the simulated processor.
#include <cstdint>

#include "platform/errors.h"
#include "platform/thread.h"
#include "sim/state/faults.h"
#include "sim/state/machine_state.h"
#include "sim/state/probes.h"
#include "sim/threads/scheduler.h"

namespace {

// The live processor after the kernel-call point, or null without a machine.
sim::Scheduler* Processor() {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine == nullptr) return nullptr;
  machine->scheduler->KernelCall();
  // The machine keeps ownership; callers only borrow the pointer and must not delete it.
  return machine->scheduler.get();
}

// As Processor, for the services a freeze is made of: the report's freeze
// window tells them from the rest of a capture's calls.
sim::Scheduler* FreezeProcessor() {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine == nullptr) return nullptr;
  // The mark is set before the kernel call and cleared right after it, so the service's own work
  // that follows is outside it.
  machine->probes->FreezeCall(sim::FreezeService::Hold);
  machine->scheduler->KernelCall();
  machine->probes->FreezeCall(sim::FreezeService::None);
  return machine->scheduler.get();
}

// A planned failure for the thread of that id, by its name; the thread list
// is only looked through when a failure is planned.
bool StartFails(int32_t id) {
  // Needs a live machine, which the caller has proved by getting a processor; there is no null
  // check here.
  const sim::MachineState& machine = *sim::CurrentMachine();
  if (!machine.faults->StartFailurePlanned()) return false;
  for (const sim::ThreadInfo& thread : machine.scheduler->Threads())
    if (thread.id == id) return machine.faults->StartFails(thread.name);
  // An id that is not in the list has no planned failure; the start itself then decides what to
  // answer.
  return false;
}

// Both ends are accepted. A smaller number is a higher priority, so highest holds the lower bound
// of the numbers.
struct PriorityRange {
  int32_t highest;  // the smallest number
  int32_t lowest;
};

constexpr PriorityRange kApplicationPriorities = {8, 119};
constexpr PriorityRange kLenientKernelPriorities = {1, 126};

// Only a kernel thread under rules other than Strict gets the wider range. Priority 5 is accepted
// for such a thread, but refused for a user thread, and for any thread under Strict, because 5 is
// below 8.
bool PriorityAccepted(sim::KernelRules rules, bool userThread, int32_t priority) {
  const PriorityRange range = rules != sim::KernelRules::Strict && !userThread
                                  ? kLenientKernelPriorities
                                  : kApplicationPriorities;
  return priority >= range.highest && priority <= range.lowest;
}

}  // namespace

extern "C" {

int32_t sceKernelCreateThread(const char* name, ThreadEntry entry, int32_t priority,
                              int32_t stackSize, uint32_t attributes, void* /*options*/) {
  sim::Scheduler* processor = Processor();
  if (processor == nullptr) return kernel_error::kIllegalThread;
  if (name == nullptr || entry == nullptr || stackSize < 0) return kernel_error::kIllegalArgument;
  // A user-mode caller gets a user thread whatever attributes it passes; a kernel-mode caller gets
  // one only by asking for it.
  const bool userThread = (attributes & kThreadAttrUser) != 0 || processor->CallerIsUserMode();
  if (!PriorityAccepted(sim::CurrentMachine()->scenario.kernelRules, userThread, priority))
    return kernel_error::kIllegalPriority;
  // Asked after the argument and priority checks, so a planned failure never hides one of their
  // errors.
  if (sim::CurrentMachine()->faults->CreationFails(name)) return sim::kFaultNoMemory;
  sim::ThreadParams params;
  params.name = name;
  params.priority = priority;
  params.userMode = userThread;
  params.stackSize = stackSize;
  params.entry = entry;
  return processor->Create(params);
}

int32_t sceKernelStartThread(int32_t id, uint32_t argLength, void* argp) {
  sim::Scheduler* processor = Processor();
  if (processor == nullptr) return kernel_error::kIllegalThread;
  // A planned failure returns before StartEntry, so the thread is left unstarted.
  if (StartFails(id)) return sim::kFaultNoMemory;
  int32_t result = processor->StartEntry(id, argLength, argp);
  // A started thread that outranks the caller may run before this call returns, so the caller must
  // have ready whatever that thread uses. A failed start gives no such turn.
  if (result == 0) processor->YieldIfOutranked();
  return result;
}

int32_t sceKernelDeleteThread(int32_t id) {
  sim::Scheduler* processor = Processor();
  if (processor == nullptr) return kernel_error::kIllegalThread;
  return processor->Delete(id);
}

int32_t sceKernelExitDeleteThread(int32_t status) {
  sim::Scheduler* processor = Processor();
  if (processor == nullptr) return kernel_error::kIllegalThread;
  return processor->ExitDelete(status);
}

int32_t sceKernelDelayThread(uint32_t microseconds) {
  sim::Scheduler* processor = Processor();
  if (processor == nullptr) return kernel_error::kIllegalThread;
  // The caller gives up the processor for the virtual time asked, and other threads can run
  // meanwhile.
  processor->Wait(sim::WaitKind::Delay, microseconds);
  return 0;
}

int32_t sceKernelGetThreadId(void) {
  sim::Scheduler* processor = FreezeProcessor();
  if (processor == nullptr) return kernel_error::kIllegalThread;
  int32_t id = processor->CurrentThreadId();
  // A negative id means that no simulated thread is running, and becomes the kernel's own error
  // code.
  return id >= 0 ? id : kernel_error::kOutsideThread;
}

int32_t sceKernelGetThreadmanIdList(int32_t type, int32_t* ids, int32_t capacity, int32_t* count) {
  sim::Scheduler* processor = FreezeProcessor();
  if (processor == nullptr) return kernel_error::kIllegalThread;
  if (type != kThreadListThreads) return kernel_error::kIllegalArgument;
  // The total goes to a local first, so a failed listing leaves the caller's count untouched and
  // is not reported to the probes.
  int32_t total = 0;
  const int32_t result = processor->IdList(ids, capacity, &total);
  if (result != 0) return result;
  if (count != nullptr) *count = total;
  // Capacity and total are both passed on, so a list too short for the threads present can be told
  // from a complete one.
  sim::CurrentMachine()->probes->ThreadsListed(processor->CurrentThreadId(), capacity, total);
  return 0;
}

int32_t sceKernelReferThreadStatus(int32_t id, ThreadStatus* status) {
  sim::Scheduler* processor = FreezeProcessor();
  if (processor == nullptr) return kernel_error::kIllegalThread;
  return processor->ReferStatus(id, status);
}

int32_t sceKernelSuspendThread(int32_t id) {
  sim::Scheduler* processor = FreezeProcessor();
  if (processor == nullptr) return kernel_error::kIllegalThread;
  int32_t result = processor->Suspend(id);
  // Reported under the caller's id, not the suspended thread's, and only when the suspension
  // succeeded.
  if (result == 0) sim::CurrentMachine()->probes->ThreadSuspended(processor->CurrentThreadId());
  return result;
}

int32_t sceKernelResumeThread(int32_t id) {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine == nullptr) return kernel_error::kIllegalThread;
  // Resume carries its own mark, so it sets it around Processor; FreezeProcessor would mark the
  // call as Hold. The machine was checked above, which is why the processor is used without a null
  // check.
  machine->probes->FreezeCall(sim::FreezeService::Resume);
  sim::Scheduler* processor = Processor();
  machine->probes->FreezeCall(sim::FreezeService::None);
  int32_t result = processor->Resume(id);
  if (result != 0) return result;
  // The frame is compared before a resumed thread of higher priority can draw.
  sim::CurrentMachine()->probes->ThreadResumed(processor->CurrentThreadId());
  // Must stay after the probe: yielding first would let the resumed thread change the frame before
  // it is compared.
  processor->YieldIfOutranked();
  return 0;
}

}  // extern "C"
