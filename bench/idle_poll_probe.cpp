// Polls with no button held: the module file booted as the plugin loader
// starts it, then a minute of virtual time measured alone. Run it under
// callgrind (bench/instructions.py); the costs of that minute are dumped
// apart from the boot's, with the number of polls in it.
// Usage: idle_poll_probe
#include <valgrind/callgrind.h>

#include <cstdio>

#include "bench_frames.h"
#include "sim/machine/machine.h"

namespace {
constexpr uint64_t kWarmUpUs = sim::kMicrosPerSecond;
constexpr uint64_t kMinuteUs = 60 * sim::kMicrosPerSecond;
constexpr uint64_t kCallsPerPoll = 2;  // the peek and the sleep
}  // namespace

int main() {
  bench::ScratchStick stick("idle");
  sim::Scenario scenario;
  scenario.ms0.root = stick.root();
  sim::InstallOnDevice(scenario, scenario.modulePath, VISTREL_MODULE_FILE);
  scenario.loadModuleFile = true;
  sim::Machine machine(scenario);
  machine.RunFor(kWarmUpUs);
  uint64_t callsBefore = machine.KernelCalls();
  CALLGRIND_ZERO_STATS;
  machine.RunFor(kMinuteUs);
  CALLGRIND_DUMP_STATS_AT("idle minute");
  uint64_t calls = machine.KernelCalls() - callsBefore;
  std::printf("polls %llu\n", static_cast<unsigned long long>(calls / kCallsPerPoll));
  return calls % kCallsPerPoll == 0 ? 0 : 1;
}
