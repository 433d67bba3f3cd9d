// The controller's service: the latest sample, never waiting.
#include <algorithm>
#include <cstring>

#include "platform/ctrl.h"
#include "platform/errors.h"
#include "sim/devices/devices.h"
#include "sim/state/faults.h"
#include "sim/state/machine_state.h"
#include "sim/state/probes.h"
#include "sim/threads/scheduler.h"

namespace {

// Answers a controller peek by filling the caller's buffer with copies of one sample, built at a
// single virtual time. The kernel-call point comes first, then the argument check, then the
// planned faults, so a refused or failed peek leaves the buffer as it was.
constexpr uint8_t kAnalogAtRest = 128;

// Needs count to be at least 1, which the peek has checked: a negative count would become a huge
// size here.
bool Cleared(const CtrlSample* samples, int32_t count) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
  const size_t size = sizeof(CtrlSample) * static_cast<size_t>(count);
  return std::all_of(bytes, bytes + size, [](uint8_t byte) { return byte == 0; });
}

}  // namespace

extern "C" {

int32_t sceCtrlPeekBufferPositive(CtrlSample* samples, int32_t count) {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine == nullptr) return kernel_error::kIllegalThread;
  sim::Scheduler& processor = *machine->scheduler;
  processor.KernelCall();
  if (samples == nullptr || count < 1) return kernel_error::kIllegalArgument;
  uint64_t now = processor.NowUs();
  // Looked at before the samples are written, while the buffer still holds what the plugin handed
  // over.
  if (processor.CallerIsPlugin()) machine->faults->PeekHanded(Cleared(samples, count));
  if (machine->faults->PeekEmpty(now)) return sim::kFaultPeekError;
  CtrlSample sample{};
  sample.timeStamp = machine->devices->Stamp(now);
  sample.buttons = machine->devices->Buttons(now);
  sample.analogX = kAnalogAtRest;
  sample.analogY = kAnalogAtRest;
  for (int32_t i = 0; i < count; ++i) samples[i] = sample;
  machine->probes->ControllerPeeked(processor.CurrentThreadId(), now, processor.CallerIsPlugin(),
                                    sample.timeStamp, sample.buttons);
  return count;
}

}  // extern "C"
