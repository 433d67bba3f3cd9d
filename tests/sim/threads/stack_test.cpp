// Threads as the handheld keeps them: a stack of the size asked for (and a
// margin for the host's larger frames) with a guard below it, its deepest use
// measured, a run past the guard or a thread that never calls the kernel
// stopped by name, and what a returned thread held released before anything
// else runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/kernel.h"
#include "sim/machine/machine.h"
#include "sim_log.h"

namespace {

using sim_test::Log;
using sim_test::Note;
using sim_test::Scripted;
using ::testing::ElementsAre;

constexpr int32_t kAsked = 4096;

// Uses about bytes of stack below its caller.
__attribute__((noinline)) int32_t UseStack(size_t bytes) {
  constexpr size_t kFrame = 1024;
  volatile char pad[kFrame];
  for (size_t i = 0; i < kFrame; i += 64) pad[i] = static_cast<char>(i);
  if (bytes <= kFrame) return pad[0];
  return UseStack(bytes - kFrame) + pad[64];
}

int32_t Shallow(uint32_t, void*) {
  return UseStack(1024);
}
int32_t Deep(uint32_t, void*) {
  return UseStack(24 * 1024);
}

const sim::ThreadInfo* Named(const std::vector<sim::ThreadInfo>& threads, const char* name) {
  for (const sim::ThreadInfo& thread : threads)
    if (thread.name == name) return &thread;
  return nullptr;
}

TEST(StackTest, DeepestUseIsMeasuredOnAStackLargerThanAsked) {
  sim::Scenario scenario;
  scenario.threads = {Scripted("starter", 20, [] {
    for (auto [name, entry] : {std::pair{"shallow", Shallow}, std::pair{"deep", Deep}})
      sceKernelStartThread(sceKernelCreateThread(name, entry, 30, kAsked, 0, nullptr), 0, nullptr);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(1000);
  const std::vector<sim::ThreadInfo> threads = machine.Threads();
  const sim::ThreadInfo* shallow = Named(threads, "shallow");
  const sim::ThreadInfo* deep = Named(threads, "deep");
  ASSERT_TRUE(shallow && deep);
  for (const sim::ThreadInfo* thread : {shallow, deep}) {
    EXPECT_EQ(thread->stackSize, kAsked);
    EXPECT_GE(thread->hostStackBytes, 16u * kAsked) << thread->name;
  }
  EXPECT_GE(shallow->stackPeakBytes, 1024u);
  EXPECT_GE(deep->stackPeakBytes, 24u * 1024);
  EXPECT_LT(shallow->stackPeakBytes + 16 * 1024, deep->stackPeakBytes);
  EXPECT_LT(deep->stackPeakBytes, deep->hostStackBytes);
}

int32_t Bottomless(uint32_t, void*) {
  return UseStack(SIZE_MAX / 2);
}

TEST(StackDeathTest, RunningPastTheGuardStopsTheRunNamingTheThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto play = [] {
    sim::Scenario scenario;
    scenario.threads = {Scripted("starter", 20, [] {
      sceKernelStartThread(sceKernelCreateThread("bottomless", Bottomless, 30, kAsked, 0, nullptr),
                           0, nullptr);
      return 0;
    })};
    sim::Machine machine(scenario);
    machine.RunFor(1000);
  };
  EXPECT_EXIT(play(), testing::ExitedWithCode(1),
              "thread \"bottomless\" ran past the end of its stack \\(4096 bytes asked");
}

TEST(WatchdogDeathTest, ThreadHoldingTheProcessorWithoutKernelCallsIsNamed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto play = [] {
    sim::Scenario scenario;
    scenario.watchdogMs = 200;
    scenario.threads = {Scripted("spinner", 20, []() -> int32_t {
      volatile uint64_t spins = 0;
      while (true) spins = spins + 1;
    })};
    sim::Machine machine(scenario);
    machine.RunFor(1000);
  };
  EXPECT_EXIT(play(), testing::ExitedWithCode(1),
              "thread \"spinner\" held the processor for 200 ms of host time without a kernel "
              "call");
}

// Slow host work between kernel calls is no stall as long as each stretch
// stays within the limit.
TEST(WatchdogTest, ThreadCallingTheKernelInTimeIsLeftAlone) {
  sim::Scenario scenario;
  scenario.watchdogMs = 100;
  scenario.threads = {Scripted("slow", 20, [] {
    for (int i = 0; i < 6; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      sceKernelGetThreadId();
    }
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(10000);
  const std::vector<sim::ThreadInfo> threads = machine.Threads();
  const sim::ThreadInfo* slow = Named(threads, "slow");
  ASSERT_NE(slow, nullptr);
  EXPECT_TRUE(slow->ended);
}

// The host cannot give a stack this large: the kernel's code, not an abort,
// and the thread stays dormant.
TEST(StackTest, StackTheHostCannotGiveIsTheKernelsNoMemory) {
  static int32_t started = 0, status = 0, deleted = 0;
  sim::Scenario scenario;
  scenario.threads = {Scripted("starter", 20, [] {
    int32_t id = sceKernelCreateThread("huge", Shallow, 30, 0x7FFFFFF0, 0, nullptr);
    started = sceKernelStartThread(id, 0, nullptr);
    ThreadStatus record{};
    record.size = sizeof record;
    sceKernelReferThreadStatus(id, &record);
    status = static_cast<int32_t>(record.status);
    deleted = sceKernelDeleteThread(id);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(1000);
  EXPECT_EQ(started, kernel_error::kOutOfMemory);
  EXPECT_EQ(status, static_cast<int32_t>(kThreadStatusDormant));
  EXPECT_EQ(deleted, 0);
}

// Slow to give back: without the baton rule the next thread would run meanwhile.
struct SlowRelease {
  ~SlowRelease() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Note("released");
  }
};

TEST(StackTest, WhatAReturnedThreadHeldGoesBeforeTheNextThreadRuns) {
  Log().clear();
  auto held = std::make_shared<SlowRelease>();
  sim::Scenario scenario;
  scenario.threads = {Scripted("done", 10, [held] { return 0; }), Scripted("next", 20, [] {
                        Note("next runs");
                        return 0;
                      })};
  held.reset();
  sim::Machine machine(scenario);
  scenario.threads.clear();  // the machine's copy holds the last reference now
  machine.RunFor(1000);
  EXPECT_THAT(Log(), ElementsAre("released", "next runs"));
}

}  // namespace
