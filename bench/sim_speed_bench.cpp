// The simulated machine's speed: a minute of virtual time with the module
// file booted as the plugin loader starts it, showing the desktop command's
// test picture: idle, with a shot every 2 s, and with game threads drawing
// flat frames or noise beside the shots. Real time per minute; the report
// divides the minute by it.
#include <benchmark/benchmark.h>

#include "bench_frames.h"
#include "platform/ctrl.h"
#include "sim/scenario/machine.h"
#include "test_picture.h"

namespace {

constexpr uint64_t kMinuteUs = 60 * sim::kMicrosPerSecond;
constexpr uint64_t kPressEveryUs = 2 * sim::kMicrosPerSecond;
constexpr uint64_t kPressHoldUs = 100000;

void MinuteOfPlay(benchmark::State& state, sim::GameDraw draw) {
  bool presses = state.range(0) != 0;
  int gameThreads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    bench::ScratchStick stick("speed");
    sim::Scenario scenario;
    scenario.ms0.root = stick.root();
    // The desktop command's default picture and format.
    scenario.frameWords = vistrel_sim::TestPicture(scenario.pixelFormat, scenario.bufferWidth);
    scenario.gameThreads = gameThreads;
    scenario.gameDraw = draw;
    for (uint64_t at = kPressEveryUs; presses && at < kMinuteUs; at += kPressEveryUs)
      scenario.presses.push_back({kButtonNote, at, at + kPressHoldUs});
    sim::InstallOnDevice(scenario, scenario.modulePath, VISTREL_MODULE_FILE);
    scenario.loadModuleFile = true;
    state.ResumeTiming();
    sim::Machine machine(scenario);
    machine.RunFor(kMinuteUs);
    state.PauseTiming();
    machine.Shutdown();
    state.ResumeTiming();
  }
  state.counters["virtual_seconds"] = static_cast<double>(kMinuteUs) / sim::kMicrosPerSecond;
}

void BM_MinuteOfPlay(benchmark::State& state) {
  MinuteOfPlay(state, sim::GameDraw::Flat);
}
// The game threads draw numbered noise, as the tests of the freeze have them.
void BM_MinuteOfPlayWithNoise(benchmark::State& state) {
  MinuteOfPlay(state, sim::GameDraw::Noise);
}

BENCHMARK(BM_MinuteOfPlay)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 4})
    ->ArgNames({"presses", "game_threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinuteOfPlayWithNoise)
    ->Args({1, 4})
    ->ArgNames({"presses", "game_threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
