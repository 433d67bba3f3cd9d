// The real-time clock's service: the scenario's start date moved on by virtual time.
#include "platform/errors.h"
#include "platform/rtc.h"
#include "sim/devices/devices.h"
#include "sim/state/machine_state.h"
#include "sim/threads/scheduler.h"

extern "C" {

int32_t sceRtcGetCurrentClockLocalTime(ClockTime* time) {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine == nullptr) return kernel_error::kIllegalThread;
  machine->scheduler->KernelCall();
  if (time == nullptr) return kernel_error::kIllegalArgument;
  *time = sim::ClockAfter(machine->scenario.clock, machine->scheduler->NowUs());
  return 0;
}

}  // extern "C"
