// The freeze window of one capture beside a bare libpng encode of the same
// converted rows at the same settings, both on one simulated thread in one
// run. Run it under callgrind (bench/instructions.py): the window is the
// capture's calls from the freeze to the thaw, the bare encode its row writes.
// Usage: freeze_window_probe photo|noise|one-colour FORMAT
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/partition_blocks.h"
#include "bench_frames.h"
#include "capture/capture_screen.h"
#include "capture/thread_freeze.h"
#include "platform/stream.h"
#include "sim/machine/machine.h"

namespace {

constexpr uint64_t kRunUs = 10 * sim::kMicrosPerSecond;
constexpr const char* kWindowPath = "ms0:/window.png";
constexpr const char* kBarePath = "ms0:/bare.png";

using Rows = std::vector<std::vector<uint8_t>>;

// The RGB bytes of a pixel word, worked out apart from the system's code, so
// that the capture does its own first conversion of the run.
void PutRgb(int32_t format, uint32_t w, uint8_t* out) {
  static const int kShift[4][3] = {{0, 5, 11}, {0, 5, 10}, {0, 4, 8}, {0, 8, 16}};
  static const int kBits[4][3] = {{5, 6, 5}, {5, 5, 5}, {4, 4, 4}, {8, 8, 8}};
  for (int c = 0; c < 3; ++c) {
    uint32_t field = (w >> kShift[format][c]) & ((1u << kBits[format][c]) - 1);
    out[c] = static_cast<uint8_t>(field << (8 - kBits[format][c]));
  }
}

// The rows the capture will hand to the encoder.
Rows ConvertedRows(const std::vector<uint32_t>& words, int32_t format) {
  Rows rows(bench::kHeight, std::vector<uint8_t>(bench::kWidth * 3));
  for (int32_t r = 0; r < bench::kHeight; ++r)
    for (int32_t c = 0; c < bench::kWidth; ++c)
      PutRgb(format, words[static_cast<size_t>(r) * bench::kBufferWidth + c], &rows[r][c * 3]);
  return rows;
}

png_voidp BareAlloc(png_structp, png_alloc_size_t size) {
  return BlockAlloc(static_cast<uint32_t>(size));
}
void BareFree(png_structp, png_voidp address) {
  BlockFree(address);
}
void BareError(png_structp, png_const_charp message) {
  std::fprintf(stderr, "bare encode: %s\n", message);
  std::exit(1);
}
void BareWarning(png_structp, png_const_charp) {}

// What the capture asks of libpng, without the frame: same memory functions,
// same stream kind, same header. The row writes are the measured part.
__attribute__((noinline)) void BareEncodeRows(const Rows& rows) {
  std::FILE* file = OpenDeviceStream(kBarePath, "wb");
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, BareError,
                                              BareWarning, nullptr, BareAlloc, BareFree);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, bench::kWidth, bench::kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (const std::vector<uint8_t>& row : rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

std::vector<char> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  bench::FrameKind kind;
  if (argc != 3 || !bench::ParseFrameKind(argv[1], &kind)) {
    std::fprintf(stderr, "usage: freeze_window_probe photo|noise|one-colour FORMAT\n");
    return 2;
  }
  int32_t format = std::atoi(argv[2]);
  bench::ScratchStick stick("window");
  sim::Scenario scenario;
  scenario.ms0.root = stick.root();
  scenario.pixelFormat = format;
  scenario.frameWords = bench::MakeFrame(kind, format);
  Rows rows = ConvertedRows(scenario.frameWords, format);
  bench::AddBenchThread(scenario, [&rows] {
    SelectPartitions();
    RecordStartupThreads();  // as the watcher does: the boot's threads stay running
    CaptureScreen(kWindowPath);
    BareEncodeRows(rows);
  });
  sim::Machine machine(scenario);
  machine.RunUntil(kRunUs);
  machine.Shutdown();
  // Same rows, same settings: the two files must be the same bytes.
  std::vector<char> window = FileBytes(stick.root() / "window.png");
  if (window.empty() || window != FileBytes(stick.root() / "bare.png")) {
    std::fprintf(stderr, "the capture and the bare encode wrote different files\n");
    return 1;
  }
  std::printf("%s format %d: %zu bytes\n", argv[1], format, window.size());
  return 0;
}
