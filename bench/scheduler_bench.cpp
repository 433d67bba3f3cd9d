// Host cost of virtual time: a minute of play with a thread polling the
// controller every 100 ms, alone and beside drawing game threads; and a
// minute of the plugin itself beside four noise-drawing threads, with a
// shot every two seconds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <system_error>

#include "platform/kernel.h"
#include "sim/machine.h"

namespace {

constexpr uint64_t kMinuteUs = 60 * sim::kMicrosPerSecond;
constexpr uint64_t kPressEveryUs = 2 * sim::kMicrosPerSecond;
constexpr uint64_t kPressUs = 100000;
constexpr const char* kModulePath = "ms0:/seplugins/Vistrel-png.prx";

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

// The module file as the loader starts it, on a fresh stick every time.
void BM_MinuteOfPlay(benchmark::State& state) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / "vistrel-scheduler-bench";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "PSP");
    sim::Scenario scenario;
    scenario.ms0.root = root;
    scenario.applicationType = 0x200;
    scenario.gameThreads = 4;
    scenario.gameDraw = sim::GameDraw::Noise;
    for (uint64_t at = kPressEveryUs; at < kMinuteUs; at += kPressEveryUs)
      scenario.presses.push_back({0x800000, at, at + kPressUs});
    sim::InstallOnDevice(scenario, kModulePath, VISTREL_MODULE_FILE);
    scenario.loadModuleFile = true;
    state.ResumeTiming();
    sim::Machine machine(scenario);
    machine.RunFor(kMinuteUs);
    benchmark::DoNotOptimize(machine.Streams().size());
  }
  std::error_code error;
  std::filesystem::remove_all(root, error);
  ReportVirtualSecondsPerHostSecond(state);
}
BENCHMARK(BM_MinuteOfPlay)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
