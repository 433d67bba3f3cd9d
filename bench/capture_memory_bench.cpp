// Memory of one capture: the peak partition bytes while a frame is encoded,
// beside the least that libpng and zlib need at their default settings.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/partition_blocks.h"
#include "capture/capture_screen.h"
#include "sim/machine.h"

namespace {

constexpr uint64_t kRunUs = 5000000;
constexpr uint32_t kRowBytes = 480 * 3;

// zlib's deflate at level 6, windowBits 15, memLevel 8: window, prev and head
// of 64 KB each, and a pending buffer of 64 KB; its state comes on top.
constexpr uint64_t kDeflateWindowBits = 15;
constexpr uint64_t kDeflateMemLevel = 8;
constexpr uint64_t kDeflateLeast = (2ull << kDeflateWindowBits) * 2     // window and prev
                                   + (2ull << (kDeflateMemLevel + 7))   // head
                                   + (4ull << (kDeflateMemLevel + 6));  // pending
static_assert(kDeflateLeast == (1ull << 17) + (1ull << 17), "deflate's least");

// libpng's row buffer, previous row and the two rows its filter choice tries,
// each with the filter byte, and its 8 KB compressed-data buffer.
constexpr uint64_t kPngRowsLeast = 4ull * (kRowBytes + 1);
constexpr uint64_t kPngZbufLeast = 8192;

std::vector<uint32_t> Noise(size_t count) {
  std::vector<uint32_t> words(count);
  uint32_t state = 1;
  for (uint32_t& word : words) {
    state = state * 1664525u + 1013904223u;
    word = state ^ (state >> 15);
  }
  return words;
}

void BM_CapturePeakPartitionBytes(benchmark::State& state) {
  std::filesystem::path root = std::filesystem::temp_directory_path() / "vistrel-capture-bench";
  std::filesystem::create_directories(root);
  bool noisy = state.range(0) != 0;
  uint64_t peak = 0;
  for (auto _ : state) {
    sim::Scenario scenario;
    scenario.ms0.root = root;
    scenario.pixelFormat = 3;
    scenario.frameWords = noisy ? Noise(512 * 272) : std::vector<uint32_t>(512 * 272, 0xFF336699u);
    sim::ThreadSpec capture;
    capture.name = "capture";
    capture.userMode = false;
    capture.body = [] {
      SelectPartitions();
      CaptureScreen("ms0:/bench.png");
      return 0;
    };
    scenario.threads.push_back(capture);
    sim::Machine machine(scenario);
    machine.RunUntil(kRunUs);
    peak = 0;
    for (int32_t id : machine.PartitionIds()) peak += machine.Partition(id).peakBytes;
  }
  std::filesystem::remove_all(root);
  state.counters["peak_partition_bytes"] = static_cast<double>(peak);
  state.counters["deflate_least_bytes"] = static_cast<double>(kDeflateLeast);
  state.counters["libpng_least_bytes"] = static_cast<double>(kPngRowsLeast + kPngZbufLeast);
  state.counters["row_buffer_bytes"] = static_cast<double>(kRowBytes);
  state.counters["above_least_bytes"] =
      static_cast<double>(peak) -
      static_cast<double>(kDeflateLeast + kPngRowsLeast + kPngZbufLeast + kRowBytes);
}

BENCHMARK(BM_CapturePeakPartitionBytes)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("noisy")
    ->Unit(benchmark::kMillisecond);

}  // namespace
