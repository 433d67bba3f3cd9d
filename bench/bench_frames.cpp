// Benchmark frames: made from RGB by dropping low bits, as a game would
// draw them, so every format sees the same picture.
#include "bench_frames.h"

#include <unistd.h>

#include <cmath>

namespace bench {
namespace {

struct Rgb {
  uint32_t r, g, b;
};

// The range is tested before the cast because converting a negative double to an unsigned integer
// is undefined. Fractions are cut off, not rounded.
uint32_t Clamp(double value) {
  return value < 0 ? 0 : value > 255 ? 255 : static_cast<uint32_t>(value);
}

// Advances a linear congruential generator modulo 2^32. Its low bits repeat quickly, so the result
// folds higher bits into them; the caller's state keeps the unfolded value.
uint32_t NextNoise(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state ^ (state >> 15);
}

// Soft gradients, a few hard-edged shapes and a little grain, as in a
// rendered scene: it compresses about as well as a game's screen does.
Rgb PhotoPixel(int32_t x, int32_t y, uint32_t& grainState) {
  double sky = 0.5 + 0.5 * std::sin(x * 0.013 + y * 0.021);
  double hills = 0.5 + 0.5 * std::sin(x * 0.041 - y * 0.017) * std::cos(y * 0.033);
  double grain = static_cast<double>(NextNoise(grainState) % 9) - 4.0;
  // Blocks of 60 x 45 pixels form diagonal runs: (300, 0) gives 5 + 0 and (240, 45) gives 4 + 1,
  // both divisible by 5, so both are inside.
  bool inBox = (x / 60 + y / 45) % 5 == 0;
  double r = 40 + 160 * sky + grain + (inBox ? 30 : 0);
  double g = 60 + 120 * hills + grain;
  double b = 90 + 140 * (1.0 - sky) * hills + grain - (inBox ? 40 : 0);
  return {Clamp(r), Clamp(g), Clamp(b)};
}

// Red takes the lowest bits. In format 0, 0x33, 0x66, 0x99 become 6, 25 and 19, which pack to
// 0x9B26. That format has no room for extra; the others put its low 1, 4 or 8 bits on top.
uint32_t ToFormat(const Rgb& c, int32_t pixelFormat, uint32_t extra) {
  switch (pixelFormat) {
    case 0:
      return (c.r >> 3) | ((c.g >> 2) << 5) | ((c.b >> 3) << 11);
    case 1:
      return (c.r >> 3) | ((c.g >> 3) << 5) | ((c.b >> 3) << 10) | ((extra & 1) << 15);
    case 2:
      return (c.r >> 4) | ((c.g >> 4) << 4) | ((c.b >> 4) << 8) | ((extra & 0xF) << 12);
    default:
      return c.r | (c.g << 8) | (c.b << 16) | (extra << 24);
  }
}

}  // namespace

bool ParseFrameKind(const std::string& name, FrameKind* kind) {
  for (FrameKind k : {FrameKind::Photo, FrameKind::Noise, FrameKind::OneColour}) {
    if (name == FrameKindName(k)) {
      *kind = k;
      return true;
    }
  }
  // *kind is left unwritten here, so callers may read it only after true.
  return false;
}

const char* FrameKindName(FrameKind kind) {
  switch (kind) {
    case FrameKind::Photo:
      return "photo";
    case FrameKind::Noise:
      return "noise";
    default:
      return "one-colour";
  }
}

std::vector<uint32_t> MakeFrame(FrameKind kind, int32_t pixelFormat) {
  std::vector<uint32_t> words(static_cast<size_t>(kBufferWidth) * kHeight);
  // A fixed seed makes each call repeat the same sequence, so photo grain matches across formats.
  uint32_t state = 1;
  uint32_t mask = pixelFormat == 3 ? 0xFFFFFFFFu : 0xFFFFu;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kBufferWidth; ++x) {
      uint32_t& word = words[static_cast<size_t>(y) * kBufferWidth + x];
      if (kind == FrameKind::Noise) {
        word = NextNoise(state) & mask;
      } else if (kind == FrameKind::OneColour) {
        word = ToFormat({0x33, 0x66, 0x99}, pixelFormat, 0xFF);
      } else {
        word = ToFormat(PhotoPixel(x, y, state), pixelFormat, 0xFF);
      }
    }
  }
  return words;
}

ScratchStick::ScratchStick(const std::string& name) {
  // The process id keeps simultaneous runs apart, but two live sticks with one name in one process
  // would share a folder.
  root_ = std::filesystem::temp_directory_path() /
          ("vistrel-bench-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_ / "PSP");
}

ScratchStick::~ScratchStick() {
  // The error_code overload doesn't report file errors by throwing, which would end the program if
  // it left a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

// The body is copied, but whatever it captures by reference must outlive the thread's run.
void AddBenchThread(sim::Scenario& scenario, std::function<void()> body) {
  sim::ThreadSpec thread;
  thread.name = "bench";
  thread.priority = 16;
  thread.userMode = false;
  thread.body = [body] {
    body();
    return 0;
  };
  scenario.threads.push_back(thread);
}

}  // namespace bench
