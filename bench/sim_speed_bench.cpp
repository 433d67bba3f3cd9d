// The simulated machine's speed: a minute of virtual time with the module
// file booted as the plugin loader starts it, showing the desktop command's
// test picture: idle, with a shot every 2 s, and with game threads drawing
// flat frames or noise beside the shots; and the handheld's module file on
// the MIPS processor with a shot every second, on either engine. Real time per minute; the
// report divides the minute by it.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_frames.h"
#include "platform/ctrl.h"
#include "sim/machine/machine.h"
#include "test_picture.h"

namespace {

constexpr uint64_t kMinuteUs = 60 * sim::kMicrosPerSecond;
constexpr uint64_t kPressEveryUs = 2 * sim::kMicrosPerSecond;
constexpr uint64_t kPressHoldUs = 100000;

struct Play {
  sim::GameDraw draw = sim::GameDraw::Flat;
  uint64_t pressEveryUs = kPressEveryUs;
  bool mipsCpu = false;
  sim::MipsEngine engine = sim::kDefaultMipsEngine;
};

void MinuteOfPlay(benchmark::State& state, const Play& play) {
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
    scenario.gameDraw = play.draw;
    for (uint64_t at = play.pressEveryUs; presses && at < kMinuteUs; at += play.pressEveryUs)
      scenario.presses.push_back({kButtonNote, at, at + kPressHoldUs});
    const std::filesystem::path module =
        play.mipsCpu ? VISTREL_HANDHELD_MODULE_FILE : VISTREL_MODULE_FILE;
    sim::InstallOnDevice(scenario, scenario.modulePath, module);
    scenario.loadModuleFile = true;
    scenario.mipsCpu = play.mipsCpu;
    scenario.mipsEngine = play.engine;
    if (play.mipsCpu)
      scenario.moduleSymbols = std::filesystem::path(module).replace_extension(".sym");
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
  MinuteOfPlay(state, {});
}
// The game threads draw numbered noise, as the tests of the freeze have them.
void BM_MinuteOfPlayWithNoise(benchmark::State& state) {
  MinuteOfPlay(state, {sim::GameDraw::Noise});
}
// As `vistrel-sim --cpu mips` runs it, NOTE pressed every second, on our
// interpreter and on the reference engine.
void BM_MinuteOfMipsPlay(benchmark::State& state) {
  MinuteOfPlay(state,
               {sim::GameDraw::Flat, sim::kMicrosPerSecond, true, sim::MipsEngine::Interpreter});
}
void BM_MinuteOfMipsPlayOnUnicorn(benchmark::State& state) {
  MinuteOfPlay(state, {sim::GameDraw::Flat, sim::kMicrosPerSecond, true, sim::MipsEngine::Unicorn});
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
#ifdef VISTREL_HANDHELD_MODULE_FILE
BENCHMARK(BM_MinuteOfMipsPlay)
    ->Args({1, 0})
    ->ArgNames({"presses", "game_threads"})
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinuteOfMipsPlayOnUnicorn)
    ->Args({1, 0})
    ->ArgNames({"presses", "game_threads"})
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
