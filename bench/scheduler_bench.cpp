// Host cost of virtual time: a minute of play with a thread polling the
// controller every 100 ms, alone and beside game threads drawing flat frames
// or noise.
#include <benchmark/benchmark.h>

#include "platform/kernel.h"
#include "sim/machine/machine.h"

namespace {

constexpr uint64_t kMinuteUs = 60 * sim::kMicrosPerSecond;

// Never returns, so only the bounded RunFor ends the run. A delay of 100000 us gives about 600
// polls in the minute.
int32_t Poller() {
  while (true) {
    CtrlSample sample{};
    sceCtrlPeekBufferPositive(&sample, 1);
    sceKernelDelayThread(100000);
  }
}

sim::GameDraw DrawOf(int64_t arg) {
  return arg != 0 ? sim::GameDraw::Noise : sim::GameDraw::Flat;
}

// kIsRate divides the virtual seconds by the elapsed time: 10 iterations in 5 s give 10 * 60 / 5 =
// 120. The elapsed time is wall time only because the benchmark is registered with UseRealTime.
void ReportVirtualSecondsPerHostSecond(benchmark::State& state) {
  state.counters["virtual_s_per_host_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kMinuteUs / sim::kMicrosPerSecond,
      benchmark::Counter::kIsRate);
}

void BM_MinuteOfPolling(benchmark::State& state) {
  for (auto _ : state) {
    sim::Scenario scenario;
    scenario.gameThreads = static_cast<int>(state.range(0));
    scenario.gameDraw = DrawOf(state.range(1));
    sim::ThreadSpec poller;
    poller.name = "poller";
    poller.priority = 16;
    poller.userMode = false;
    poller.body = Poller;
    scenario.threads = {poller};
    // Building and destroying the machine are timed together with the minute, as nothing pauses
    // the timer.
    sim::Machine machine(scenario);
    machine.RunFor(kMinuteUs);
    benchmark::DoNotOptimize(machine.KernelCalls());
  }
  ReportVirtualSecondsPerHostSecond(state);
}
BENCHMARK(BM_MinuteOfPolling)
    ->ArgNames({"game_threads", "noise"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
