// The C library's calls that the processor serves in place, without stopping
// its run, give the run that trapping at each would: the same virtual times,
// the same instructions, the same files. Two drawing game threads above the
// watcher make vertical blanks and hand-offs fall among the calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ctrl.h"
#include "sim/machine/machine.h"
#include "temp_dir.h"

namespace {

constexpr uint64_t kSecondUs = 1000000;

struct Played {
  std::vector<sim::ShotRecord> streams;
  std::vector<sim::CpuThreadReport> threads;
  uint64_t kernelCalls = 0;
  std::string shot;  // the first shot's bytes
};

Played Play(bool inPlace) {
  test_support::TempDir dir;
  sim::Scenario scenario;
  scenario.ms0.root = dir.Sub("ms0");
  scenario.clock = sim::DateTime{2024, 1, 5, 9, 30, 7};
  scenario.presses = {{kButtonNote, kSecondUs, kSecondUs + 100000}};
  scenario.gameThreads = 2;
  scenario.gamePriority = 8;
  scenario.gameDraw = sim::GameDraw::Flat;
  scenario.mipsCpu = true;
  scenario.mipsCallsInPlace = inPlace;
  scenario.moduleSymbols = VISTREL_HANDHELD_SYMBOLS;
  sim::InstallOnDevice(scenario, scenario.modulePath, VISTREL_HANDHELD_MODULE);
  scenario.loadModuleFile = true;
  Played played;
  {
    sim::Machine machine(scenario);
    machine.RunUntil(kSecondUs + kSecondUs / 2);
    EXPECT_TRUE(machine.Shutdown());
    EXPECT_FALSE(machine.Fault().has_value()) << *machine.Fault();
    played.streams = machine.Streams();
    played.threads = machine.CpuThreads();
    played.kernelCalls = machine.KernelCalls();
  }
  if (!played.streams.empty())
    played.shot = test_support::ReadHostFile(played.streams.front().hostPath);
  return played;
}

TEST(InPlaceCalls, GiveTheRunThatTrappingGives) {
  const Played trapping = Play(false);
  const Played inPlace = Play(true);
  ASSERT_FALSE(trapping.streams.empty());
  ASSERT_EQ(inPlace.streams.size(), trapping.streams.size());
  for (size_t i = 0; i < trapping.streams.size(); ++i) {
    SCOPED_TRACE(trapping.streams[i].devicePath);
    EXPECT_EQ(inPlace.streams[i].devicePath, trapping.streams[i].devicePath);
    EXPECT_EQ(inPlace.streams[i].openUs, trapping.streams[i].openUs);
    EXPECT_EQ(inPlace.streams[i].freezeVirtualUs, trapping.streams[i].freezeVirtualUs);
    EXPECT_EQ(inPlace.streams[i].drawsDuringCapture, trapping.streams[i].drawsDuringCapture);
    EXPECT_EQ(inPlace.streams[i].instructions, trapping.streams[i].instructions);
    EXPECT_EQ(inPlace.streams[i].bytes, trapping.streams[i].bytes);
  }
  ASSERT_EQ(inPlace.threads.size(), trapping.threads.size());
  for (size_t i = 0; i < trapping.threads.size(); ++i) {
    EXPECT_EQ(inPlace.threads[i].name, trapping.threads[i].name);
    EXPECT_EQ(inPlace.threads[i].instructions, trapping.threads[i].instructions);
  }
  EXPECT_EQ(inPlace.kernelCalls, trapping.kernelCalls);
  EXPECT_FALSE(trapping.shot.empty());
  EXPECT_EQ(inPlace.shot, trapping.shot);
}

}  // namespace
