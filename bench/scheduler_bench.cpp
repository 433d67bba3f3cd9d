// Host cost of virtual time: a minute of play with a thread polling the
// controller every 100 ms, alone and beside drawing game threads.
#include <benchmark/benchmark.h>

#include "platform/kernel.h"
#include "sim/machine.h"

namespace {

constexpr uint64_t kMinuteUs = 60 * sim::kMicrosPerSecond;

int32_t Poller() {
  while (true) {
    CtrlSample sample{};
    sceCtrlPeekBufferPositive(&sample, 1);
    sceKernelDelayThread(100000);
  }
}

void BM_MinuteOfPolling(benchmark::State& state) {
  for (auto _ : state) {
    sim::Scenario scenario;
    scenario.gameThreads = static_cast<int>(state.range(0));
    sim::ThreadSpec poller;
    poller.name = "poller";
    poller.priority = 16;
    poller.userMode = false;
    poller.body = Poller;
    scenario.threads = {poller};
    sim::Machine machine(scenario);
    machine.RunFor(kMinuteUs);
    benchmark::DoNotOptimize(machine.KernelCalls());
  }
}
BENCHMARK(BM_MinuteOfPolling)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
