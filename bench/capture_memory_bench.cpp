// Memory of one capture: the peak partition bytes while a frame is encoded,
// beside what libpng and zlib ask for at the same settings plus one row,
// measured in the same run by a bare encode on a counting allocator.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "base/partition_blocks.h"
#include "bench_frames.h"
#include "capture/capture_screen.h"
#include "sim/machine/machine.h"

namespace {

constexpr uint64_t kRunUs = 5 * sim::kMicrosPerSecond;
constexpr uint64_t kRowBytes = bench::kWidth * 3;

// What the libraries ask for: bytes and blocks held, and their peak.
struct Counting {
  std::map<void*, size_t> blocks;
  uint64_t bytes = 0;
  uint64_t peakBytes = 0;
  size_t blocksAtPeak = 0;
};

png_voidp CountingAlloc(png_structp png, png_alloc_size_t size) {
  auto* counting = static_cast<Counting*>(png_get_mem_ptr(png));
  void* address = std::malloc(size);
  counting->blocks[address] = size;
  counting->bytes += size;
  if (counting->bytes > counting->peakBytes) {
    counting->peakBytes = counting->bytes;
    counting->blocksAtPeak = counting->blocks.size();
  }
  return address;
}

void CountingFree(png_structp png, png_voidp address) {
  if (address == nullptr) return;
  auto* counting = static_cast<Counting*>(png_get_mem_ptr(png));
  counting->bytes -= counting->blocks[address];
  counting->blocks.erase(address);
  std::free(address);
}

void Discard(png_structp, png_bytep, png_size_t) {}
void Flush(png_structp) {}

// The capture's libpng calls on rows of zeros: the libraries' memory does not
// depend on the pixels at these settings.
Counting BareEncodeMemory() {
  Counting counting;
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                              &counting, CountingAlloc, CountingFree);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, nullptr, Discard, Flush);
  png_set_IHDR(png, info, bench::kWidth, bench::kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(kRowBytes);
  for (int32_t r = 0; r < bench::kHeight; ++r) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return counting;
}

void BM_CapturePeakPartitionBytes(benchmark::State& state) {
  bench::FrameKind kind = static_cast<bench::FrameKind>(state.range(0));
  bench::ScratchStick stick("memory");
  uint64_t peak = 0;
  uint64_t held = 0;
  Counting need;
  for (auto _ : state) {
    sim::Scenario scenario;
    scenario.ms0.root = stick.root();
    scenario.frameWords = bench::MakeFrame(kind, scenario.pixelFormat);
    bench::AddBenchThread(scenario, [] {
      SelectPartitions();
      CaptureScreen("ms0:/memory.png");
    });
    sim::Machine machine(scenario);
    machine.RunUntil(kRunUs);
    peak = held = 0;
    for (int32_t id : machine.PartitionIds()) {
      peak += machine.Partition(id).peakBytes;
      held += machine.Partition(id).currentBytes;
    }
    need = BareEncodeMemory();
  }
  // Every block carries the 8-byte header that frees it by address.
  uint64_t headers = 8 * (need.blocksAtPeak + 1);
  state.counters["peak_partition_bytes"] = static_cast<double>(peak);
  state.counters["libraries_need_bytes"] = static_cast<double>(need.peakBytes);
  state.counters["row_bytes"] = static_cast<double>(kRowBytes);
  state.counters["block_headers_bytes"] = static_cast<double>(headers);
  state.counters["above_need_bytes"] =
      static_cast<double>(peak) - static_cast<double>(need.peakBytes + kRowBytes);
  state.counters["held_after_bytes"] = static_cast<double>(held);
  state.SetLabel(bench::FrameKindName(kind));
}

BENCHMARK(BM_CapturePeakPartitionBytes)
    ->Arg(static_cast<int>(bench::FrameKind::Photo))
    ->Arg(static_cast<int>(bench::FrameKind::Noise))
    ->Arg(static_cast<int>(bench::FrameKind::OneColour))
    ->Unit(benchmark::kMillisecond);

}  // namespace
