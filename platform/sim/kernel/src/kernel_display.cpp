// The display's services: the vertical blank and the frame query.
#include "platform/display.h"
#include "platform/errors.h"
#include "sim/devices/devices.h"
#include "sim/state/machine_state.h"
#include "sim/state/probes.h"
#include "sim/threads/scheduler.h"

extern "C" {

// Lets a thread sleep until the next vertical blank and tells a caller which frame is on show.
// Both services pass the kernel-call point before they read the clock or the devices, and both
// report to the probes. The wait marks its kernel call as a freeze service, and clears the mark
// before the sleep itself.
int32_t sceDisplayWaitVblankStart(void) {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine == nullptr) return kernel_error::kIllegalThread;
  sim::Scheduler& processor = *machine->scheduler;
  machine->probes->FreezeCall(sim::FreezeService::BlankWait);
  processor.KernelCall();
  machine->probes->FreezeCall(sim::FreezeService::None);
  if (!processor.CallerIsPlugin())
    machine->probes->BlankAwaited(processor.CurrentThreadId(), processor.NowUs());
  // The target is worked out from the time after the kernel call, not from when the service was
  // entered.
  processor.WaitUntil(sim::WaitKind::Vblank, sim::NextVblankUs(processor.NowUs()));
  machine->probes->BlankReached();
  return 0;
}

int32_t sceDisplayGetFrameBuf(void** address, int32_t* bufferWidth, int32_t* pixelFormat,
                              int32_t /*sync*/) {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine == nullptr) return kernel_error::kIllegalThread;
  sim::Scheduler& processor = *machine->scheduler;
  processor.KernelCall();
  sim::Devices& devices = *machine->devices;
  // Each output is optional: a null pointer is skipped and the others are still filled.
  if (address != nullptr) *address = devices.FrameAddress();
  if (bufferWidth != nullptr) *bufferWidth = devices.BufferWidth();
  if (pixelFormat != nullptr) *pixelFormat = devices.PixelFormat();
  devices.FrameQueried();
  machine->probes->FrameQueried(processor.CurrentThreadId(), processor.CallerIsPlugin());
  return 0;
}

}  // extern "C"
