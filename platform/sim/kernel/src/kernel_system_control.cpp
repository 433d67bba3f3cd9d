// The custom firmware's system control call that hooks module starts. Its
// one scheduling point comes before the swap and none follows it, so the
// caller has stored the handler it gets back before any other thread runs:
// no module start is handled between the installation and that store. Keep
// it so: a point after the swap would reopen the gap.
#include "platform/module.h"
#include "sim/devices/devices.h"
#include "sim/state/machine_state.h"
#include "sim/threads/scheduler.h"

extern "C" {

StartModuleHandler sctrlHENSetStartModuleHandler(StartModuleHandler handler) {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine == nullptr) return nullptr;
  machine->scheduler->KernelCall();
  return machine->devices->SwapStartHandler(handler);
}

}  // extern "C"
