// Reads and writes take length / speed of virtual time, during which the
// calling thread waits and other threads run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/io.h"
#include "platform/stream.h"
#include "platform/thread.h"
#include "sim/machine/machine.h"
#include "temp_dir.h"

namespace {

// Thread bodies do their I/O inside the simulation and leave what they saw in captured locals,
// which the test checks after RunFor returns. Scenario() gives both tests the same device speed
// and no processor costs, so a difference between two clock readings is transfer time alone. One
// test measures that time; the other has a lower thread watch for the writer's wait.
constexpr uint32_t kBytesPerSecond = 1000000;  // one byte per microsecond

sim::ThreadSpec Thread(std::string name, int32_t priority, std::function<int32_t()> body) {
  sim::ThreadSpec thread;
  thread.name = std::move(name);
  thread.priority = priority;
  thread.body = std::move(body);
  return thread;
}

class TransferTest : public ::testing::Test {
 protected:
  sim::Scenario Scenario() {
    sim::Scenario scenario;
    scenario.ms0.root = dir.Sub("ms0");
    scenario.ms0.bytesPerSecond = kBytesPerSecond;
    scenario.costs = sim::CpuCosts::None();  // the transfer's time alone
    return scenario;
  }
  test_support::TempDir dir;
  // Points at the test's local machine: set it before RunFor starts bodies that read the clock
  // through it, and don't use it after the test returns.
  sim::Machine* machine = nullptr;
};

TEST_F(TransferTest, VirtualTimeAdvancesByLengthOverSpeed) {
  uint64_t opened = 0, written = 0, read = 0, closed = 0;
  int32_t wrote = 0, got = 0;
  sim::Scenario scenario = Scenario();
  // The body captures by reference, so these locals are declared before the machine and outlive
  // it.
  scenario.threads = {Thread("io", 30, [&] {
    const std::string bytes(2500, 'w');
    int32_t fd = sceIoOpen("ms0:/t.bin", 0x0A03, kIoAccessMode);
    opened = machine->NowUs();
    wrote = sceIoWrite(fd, bytes.data(), 2500);
    written = machine->NowUs();
    sceIoLseek32(fd, 0, kIoSeekSet);
    char buffer[4000];
    got = sceIoRead(fd, buffer, sizeof buffer);  // time for the bytes moved, not asked for
    read = machine->NowUs();
    sceIoClose(fd);
    closed = machine->NowUs();
    return 0;
  })};
  sim::Machine m(scenario);
  machine = &m;
  m.RunFor(100000);
  EXPECT_EQ(wrote, 2500);
  EXPECT_EQ(got, 2500);
  EXPECT_EQ(written - opened, 2500u);
  // The buffer asks for 4000 bytes but 2500 come, and the seek between the two readings adds
  // nothing.
  EXPECT_EQ(read - written, 2500u);
  EXPECT_EQ(closed, read);
}

TEST_F(TransferTest, AnotherThreadRunsDuringTheTransfer) {
  bool inTransfer = false;
  bool ranDuringTransfer = false;
  bool writerDone = false;
  sim::Scenario scenario = Scenario();
  // The writer outranks the game (20 against 40), so the game gets the processor only while the
  // writer waits.
  scenario.threads = {Thread("writer", 20,
                             [&] {
                               std::FILE* file = OpenDeviceStream("ms0:/shot.png", "wb");
                               const std::string bytes(50000, 'p');
                               // The flag spans fclose too, because buffered bytes may reach the
                               // device only there.
                               inTransfer = true;
                               std::fwrite(bytes.data(), 1, bytes.size(), file);
                               std::fclose(file);
                               inTransfer = false;
                               writerDone = true;
                               return 0;
                             }),
                      Thread("game", 40, [&] {
                        while (!writerDone) {
                          if (inTransfer) ranDuringTransfer = true;
                          // The transfer lasts 50 ms at this speed, so a look every millisecond
                          // falls inside it many times.
                          sceKernelDelayThread(1000);
                        }
                        return 0;
                      })};
  sim::Machine m(scenario);
  machine = &m;
  m.RunFor(1000000);
  EXPECT_TRUE(writerDone);
  EXPECT_TRUE(ranDuringTransfer);
  EXPECT_EQ(test_support::ReadHostFile(dir.path() / "ms0" / "shot.png").size(), 50000u);
  EXPECT_TRUE(m.Shutdown());
}

}  // namespace
