// The shot's figures the report builds on: a capture that a later stream of
// another thread takes over, where the shot's work splits (quick or held), the
// frames a game thread lost, the shot's partition peaks, and which polls led
// to a shot.
#include <gtest/gtest.h>

#include "platform/ctrl.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/pixel_formats.h"
#include "platform/stream.h"
#include "platform/thread.h"
#include "sim/machine/machine.h"
#include "sim/state/machine_state.h"
#include "sim/state/probes.h"
#include "sim/threads/scheduler.h"
#include "sim_log.h"
#include "temp_dir.h"

namespace {

using sim_test::Scripted;

// 100 ms of the processor: six blanks' worth.
constexpr uint64_t kEncodeCycles = 100000 * sim::kCyclesPerUs;
constexpr uint32_t kBufferBytes = 1000;
constexpr uint32_t kEncoderBytes = 500;

// A shot as the plugin's watcher could make it: a poll, a buffer, the frame
// read under freeze, and the encode either before the thaw on the watcher
// (held) or after it on a thread of its own (quick).
struct Shape {
  bool quick = true;
  int32_t encoderPriority = 40;
};

Shape g_shape;
int32_t g_encoder = -1;

int OpenShot() {
  sim::StreamOpening record;
  record.threadId = sceKernelGetThreadId();
  record.devicePath = "ms0:/shot.png";
  record.mode = "wb";
  record.openUs = sim::CurrentMachine()->scheduler->NowUs();
  return sim::CurrentMachine()->probes->StreamOpened(record, true);
}

int32_t EncoderMain(uint32_t, void*) {
  const int32_t block =
      sceKernelAllocPartitionMemory(kPartitionUser, "memory", kMemoryLow, kEncoderBytes, nullptr);
  const int index = OpenShot();
  sim::CurrentMachine()->scheduler->Charge(kEncodeCycles);
  sceKernelFreePartitionMemory(block);
  sim::CurrentMachine()->probes->StreamClosed(index, 10);
  return 0;
}

int32_t WatcherBody() {
  sim::Scheduler& processor = *sim::CurrentMachine()->scheduler;
  processor.SetPluginContext(true);  // the module's own thread from here
  sceKernelDelayThread(1000);        // the loader starts the game
  int32_t ids[16];
  int32_t count = 0;
  sceKernelGetThreadmanIdList(kThreadListThreads, ids, 16, &count);
  const int32_t game = ids[count - 1];
  CtrlSample sample{};
  sceCtrlPeekBufferPositive(&sample, 1);
  const int32_t buffer =
      sceKernelAllocPartitionMemory(kPartitionUser, "memory", kMemoryLow, kBufferBytes, nullptr);
  const int index = g_shape.quick ? -1 : OpenShot();
  sceDisplayWaitVblankStart();
  void* frame = nullptr;
  int32_t width = 0, format = 0;
  sceDisplayGetFrameBuf(&frame, &width, &format, kDisplaySyncNextFrame);
  sceKernelSuspendThread(game);
  uint32_t* pixel = static_cast<uint32_t*>(frame);
  pixel[100] = ~pixel[100];
  if (!g_shape.quick) processor.Charge(kEncodeCycles);
  pixel[100] = ~pixel[100];
  sceKernelResumeThread(game);
  if (g_shape.quick) {
    g_encoder =
        sceKernelCreateThread("encoder", EncoderMain, g_shape.encoderPriority, 4096, 0, nullptr);
    sceKernelStartThread(g_encoder, 0, nullptr);
  } else {
    sim::CurrentMachine()->probes->StreamClosed(index, 10);
  }
  sceKernelDelayThread(50000);
  sceCtrlPeekBufferPositive(&sample, 1);  // a poll that takes no shot
  sceKernelDelayThread(200000);
  sceKernelFreePartitionMemory(buffer);
  return 0;
}

struct Played {
  sim::ShotRecord shot;
  std::vector<sim::PollRecord> polls;
  uint64_t sampleUs = 0;
};

Played Play(Shape shape) {
  g_shape = shape;
  g_encoder = -1;
  sim::Scenario scenario;
  scenario.costs = sim_test::FreeRunning();
  scenario.gameThreads = 1;
  scenario.gamePriority = 32;
  scenario.presses = {{kButtonNote, 0, 1000000}};
  scenario.threads = {Scripted("watcher", 16, WatcherBody)};
  sim::Machine machine(scenario);
  machine.RunFor(600000);
  Played played;
  const std::vector<sim::ShotRecord> streams = machine.Streams();
  EXPECT_EQ(streams.size(), 1u);
  if (!streams.empty()) played.shot = streams[0];
  played.polls = machine.Polls();
  return played;
}

TEST(ShotProbesTest, AStreamOfAnotherThreadTakesOverTheCaptureBeforeIt) {
  const Played played = Play({true, 40});
  ASSERT_EQ(played.polls.size(), 2u);
  EXPECT_EQ(played.shot.threadId, g_encoder);
  EXPECT_EQ(played.shot.triggerUs, played.polls[0].atUs);
  EXPECT_TRUE(played.shot.frameQueried);
  EXPECT_TRUE(played.shot.frameRestored);
  EXPECT_EQ(played.shot.devicePath, "ms0:/shot.png");
  EXPECT_TRUE(played.shot.closed);
  EXPECT_GE(played.shot.closeUs, played.shot.triggerUs + 100000);
  EXPECT_TRUE(played.polls[0].shot);
  EXPECT_FALSE(played.polls[1].shot);
  EXPECT_EQ(played.polls[0].buttons, kButtonNote);
}

TEST(ShotProbesTest, QuickWhenMostWorkRunsAfterTheFrameIsWholeAgain) {
  EXPECT_TRUE(Play({true, 40}).shot.quick);
  EXPECT_FALSE(Play({false, 40}).shot.quick);
}

// The game waits for every blank and draws at once: it loses a blank only
// while it cannot run, suspended or outranked.
TEST(ShotProbesTest, FramesLostWhileTheGameCannotRun) {
  EXPECT_LE(Play({true, 40}).shot.framesLost, 1u);   // the encode below the game
  EXPECT_GE(Play({true, 10}).shot.framesLost, 5u);   // above it
  EXPECT_GE(Play({false, 40}).shot.framesLost, 5u);  // held still for the encode
}

TEST(ShotProbesTest, PartitionPeaksCountTheShotsBlocksFromTheTriggerOn) {
  EXPECT_EQ(Play({true, 40}).shot.partitionPeaks.at(kPartitionUser), kBufferBytes + kEncoderBytes);
  EXPECT_EQ(Play({false, 40}).shot.partitionPeaks.at(kPartitionUser), kBufferBytes);
}

// The host build's cost table for a frame read: the capture's whole work on
// each pixel while the reader writes a stream, the copy's when it writes none,
// and the rest of the work when the copy's stream opens.
struct FramePrice {
  uint64_t freezeUs = 0;  // from the query to the resume
  uint64_t openUs = 0;    // the stream's open, on the encoder
};

FramePrice g_price;
bool g_copy = true;

int32_t StreamOpener(uint32_t, void*) {
  const uint64_t before = sim::CurrentMachine()->scheduler->NowUs();
  std::FILE* file = OpenDeviceStream("ms0:/shot.png", "wb");
  g_price.openUs = sim::CurrentMachine()->scheduler->NowUs() - before;
  if (file != nullptr) std::fclose(file);
  return 0;
}

int32_t FrameReader() {
  sim::CurrentMachine()->scheduler->SetPluginContext(true);
  std::FILE* held = g_copy ? nullptr : OpenDeviceStream("ms0:/held.png", "wb");
  void* frame = nullptr;
  int32_t width = 0, format = 0;
  sceDisplayGetFrameBuf(&frame, &width, &format, kDisplaySyncNextFrame);
  const uint64_t queried = sim::CurrentMachine()->scheduler->NowUs();
  const volatile uint8_t* bytes = static_cast<const uint8_t*>(frame);
  const int32_t pixel = PixelFormatBytes(format);
  uint32_t sum = 0;
  for (int32_t row = 0; row < kDisplayHeight; ++row)
    for (int32_t at = 0; at < kDisplayWidth * pixel; ++at) sum += bytes[row * width * pixel + at];
  sceKernelGetThreadId();  // the kernel call that charges the reads
  g_price.freezeUs = sim::CurrentMachine()->scheduler->NowUs() - queried;
  static_cast<void>(sum);
  if (held != nullptr) std::fclose(held);
  const int32_t encoder = sceKernelCreateThread("encoder", StreamOpener, 40, 4096, 0, nullptr);
  sceKernelStartThread(encoder, 0, nullptr);
  return 0;
}

FramePrice PlayPriced(bool copy, int32_t format = 3) {
  g_copy = copy;
  g_price = {};
  test_support::TempDir dir;
  sim::Scenario scenario;
  scenario.ms0.root = dir.Sub("ms0");
  scenario.costs = sim::CpuCosts::None();
  scenario.pixelFormat = format;
  const sim::CpuCosts table;
  scenario.costs.framePixel = table.framePixel;
  scenario.costs.copyWord = table.copyWord;
  scenario.threads = {Scripted("reader", 16, FrameReader)};
  sim::Machine machine(scenario);
  machine.RunFor(1000000);
  return g_price;
}

TEST(ShotProbesTest, ACopiedFramePaysTheCopyAndItsStreamTheRest) {
  const sim::CpuCosts table;
  constexpr uint64_t kPixels = uint64_t{kDisplayWidth} * kDisplayHeight;
  // The default frame is format 3: a word a pixel.
  const uint64_t copyCycles = kPixels * table.copyWord;
  const FramePrice copied = PlayPriced(true);
  EXPECT_EQ(copied.freezeUs, copyCycles / sim::kCyclesPerUs);
  EXPECT_NEAR(static_cast<double>(copied.openUs),
              static_cast<double>((kPixels * table.framePixel - copyCycles) / sim::kCyclesPerUs),
              1.0);
  const FramePrice encoded = PlayPriced(false);
  EXPECT_EQ(encoded.freezeUs, kPixels * table.framePixel / sim::kCyclesPerUs);
  EXPECT_EQ(encoded.openUs, 0u);
}

// The copy is priced by its words: a 16-bit frame's is half a format-3 one's.
TEST(ShotProbesTest, ACopyPaysForItsWords) {
  const sim::CpuCosts table;
  constexpr uint64_t kPixels = uint64_t{kDisplayWidth} * kDisplayHeight;
  EXPECT_EQ(PlayPriced(true, 0).freezeUs, kPixels / 2 * table.copyWord / sim::kCyclesPerUs);
  EXPECT_EQ(PlayPriced(true, 3).freezeUs, kPixels * table.copyWord / sim::kCyclesPerUs);
}

}  // namespace
