// Frames the benchmarks capture: a photo-like picture, noise and one colour,
// in any of the display's formats, and the machine setup they share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"

namespace bench {

constexpr int32_t kBufferWidth = 512;
constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 272;

enum class FrameKind { Photo, Noise, OneColour };

// "photo", "noise", "one-colour"; false for any other name.
bool ParseFrameKind(const std::string& name, FrameKind* kind);
const char* FrameKindName(FrameKind kind);

// kBufferWidth x 272 pixel words of the format (16-bit formats in the low half).
std::vector<uint32_t> MakeFrame(FrameKind kind, int32_t pixelFormat);

// A fresh Memory Stick folder below the host's temporary folder, removed when
// the object goes.
class ScratchStick {
 public:
  explicit ScratchStick(const std::string& name);
  ~ScratchStick();
  ScratchStick(const ScratchStick&) = delete;
  ScratchStick& operator=(const ScratchStick&) = delete;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// A kernel-mode thread of the scenario that runs body once at boot.
void AddBenchThread(sim::Scenario& scenario, std::function<void()> body);

}  // namespace bench
