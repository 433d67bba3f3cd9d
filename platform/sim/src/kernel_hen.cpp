// The custom firmware's system control call that hooks module starts.
#include "devices.h"
#include "machine_state.h"
#include "platform/module.h"
#include "scheduler.h"

extern "C" {

StartModuleHandler sctrlHENSetStartModuleHandler(StartModuleHandler handler) {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine == nullptr) return nullptr;
  machine->scheduler->KernelCall();
  return machine->devices->SwapStartHandler(handler);
}

}  // extern "C"
