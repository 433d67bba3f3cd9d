// The system-state services: what was launched, from where, on what.
#include "platform/errors.h"
#include "platform/system.h"
#include "sim/state/machine_state.h"
#include "sim/threads/scheduler.h"

namespace {

const sim::Scenario* Launch() {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine == nullptr) return nullptr;
  machine->scheduler->KernelCall();
  return &machine->scenario;
}

}  // namespace

extern "C" {

int32_t sceKernelApplicationType(void) {
  const sim::Scenario* launch = Launch();
  return launch != nullptr ? launch->applicationType : kernel_error::kIllegalThread;
}

int32_t sceKernelBootFrom(void) {
  const sim::Scenario* launch = Launch();
  return launch != nullptr ? launch->bootFrom : kernel_error::kIllegalThread;
}

// The scenario's text lives as long as the machine, so the pointer stays valid.
const char* sceKernelInitFileName(void) {
  const sim::Scenario* launch = Launch();
  if (launch == nullptr || launch->launchFile.empty()) return nullptr;
  return launch->launchFile.c_str();
}

uint32_t sceKernelDevkitVersion(void) {
  const sim::Scenario* launch = Launch();
  return launch != nullptr ? launch->firmwareVersion : 0;
}

int32_t sceKernelGetModel(void) {
  const sim::Scenario* launch = Launch();
  return launch != nullptr ? launch->model : kernel_error::kIllegalThread;
}

}  // extern "C"
