// The handheld's simple devices: the display's frame in video memory, the
// controller's timeline, the local clock, the system state and the start-module
// hook. Plain state read by the kernel services; time comes from the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/module.h"
#include "platform/rtc.h"
#include "sim/memory/video_ram.h"
#include "sim/scenario/scenario.h"

namespace sim {

// The k-th vertical blank lies at floor(k * 100000000 / 5994) us: 59.94 per second.
uint64_t VblankUs(uint64_t index);
// The index of the last blank at or before nowUs.
uint64_t VblankIndex(uint64_t nowUs);
// The time of the first blank strictly after nowUs.
uint64_t NextVblankUs(uint64_t nowUs);

// The local date and time elapsedUs after start, calendar-correct.
ClockTime ClockAfter(const DateTime& start, uint64_t elapsedUs);

class Devices {
 public:
  // Throws std::invalid_argument for a frame the video memory cannot show.
  explicit Devices(const Scenario& scenario);

  // Display.
  void* FrameAddress();  // null with Scenario::nullFrame
  // kVideoMemoryBytes, shown or not, as the display reports it: the MIPS
  // processor maps this view.
  uint8_t* VideoMemory() { return video_.Shown(); }
  int32_t BufferWidth() const { return bufferWidth_; }
  int32_t PixelFormat() const { return pixelFormat_; }
  std::vector<uint32_t> FrameWords() const;
  void SetFrameWords(const std::vector<uint32_t>& words);
  // Paints the visible 480 x 272 pixels with one word, leaving the rest of each line.
  void FillVisible(uint32_t word);
  // The visible 480 x 272 pixels of a whole frame area's words (bufferWidth
  // x 272), the rest of each line left as it is.
  void DrawVisible(const std::vector<uint32_t>& words);
  // The frame area in the simulation's own view: drawing and probes never pay.
  uint8_t* OwnFrame() { return video_.Own(); }
  const uint8_t* OwnFrame() const { return video_.Own(); }
  size_t FrameBytes() const { return FrameWordCount() * PixelBytes(); }
  size_t PixelBytes() const;
  // A frame query: the frame's pages are charged again at their first touch.
  void FrameQueried();
  // Touches the frame's closed pages in a buffer the host is about to read or
  // write itself, so that they are opened and charged first.
  void TouchShown(const void* data, size_t length) { video_.Touch(data, length); }

  // Controller.
  uint32_t Buttons(uint64_t nowUs) const;
  uint32_t Stamp(uint64_t nowUs) const { return static_cast<uint32_t>(stampAtBoot_ + nowUs); }

  // Start-module hook: gives the handler installed before.
  StartModuleHandler SwapStartHandler(StartModuleHandler handler);
  StartModuleHandler StartHandler() const { return startHandler_; }

 private:
  size_t FrameWordCount() const;
  std::vector<uint64_t> PagePixels() const;

  VideoRam video_;
  int32_t bufferWidth_;
  int32_t pixelFormat_;
  bool nullFrame_;
  std::vector<ButtonSpan> presses_;
  uint32_t stampAtBoot_;
  StartModuleHandler startHandler_ = nullptr;
};

}  // namespace sim
