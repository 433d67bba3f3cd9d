// The module's entry: start the watcher thread and return at once; the module
// stays loaded whether or not the thread could be made.
#include "platform/module.h"

#include "control/watcher.h"
#include "platform/thread.h"

namespace {
constexpr int32_t kWatcherPriority = 16;
constexpr int32_t kWatcherStackSize = 4096;
// The build's version: the record holds each part in one byte.
static_assert(VISTREL_VERSION_MAJOR <= 255 && VISTREL_VERSION_MINOR <= 255, "version fits a byte");
}  // namespace

extern "C" {

const ModuleInfo module_info = {kModuleKernel, VISTREL_VERSION_MINOR, VISTREL_VERSION_MAJOR,
                                "Vistrel-png"};

int32_t module_start(uint32_t argLength, void* argp) {
  int32_t id = sceKernelCreateThread(kModuleName, WatcherMain, kWatcherPriority, kWatcherStackSize,
                                     0, nullptr);
  if (id >= 0) sceKernelStartThread(id, argLength, argp);
  return 0;
}

}  // extern "C"
