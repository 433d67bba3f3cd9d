// The handheld's 2 MiB of video memory, mapped twice: the view the display
// reports to the system's code, whose frame pages are closed at every frame
// query and opened (and charged) one by one as they are first touched, and
// the simulation's own view, always open, for drawing and inspection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class VideoRam {
 public:
  explicit VideoRam(size_t bytes);
  ~VideoRam();
  VideoRam(const VideoRam&) = delete;
  VideoRam& operator=(const VideoRam&) = delete;

  uint8_t* Shown() { return shown_; }  // what the display reports
  uint8_t* Own() { return own_; }
  const uint8_t* Own() const { return own_; }

  // Sets the visible pixels of each page, which its first touch notes.
  void SetPagePixels(std::vector<uint64_t> pagePixels);
  // A frame query: every page with visible pixels is closed in the shown view.
  void CloseChargedPages();
  // From the fault handler: opens the page holding address in the shown
  // view and notes its pixels for the touching thread; false when address
  // is not ours.
  bool OpenPage(const void* address);
  // Touches every closed page of the shown view in [data, data + length), as
  // the host's own I/O calls would fail on them rather than fault.
  void Touch(const void* data, size_t length);

  static size_t PageBytes();

 private:
  size_t bytes_;
  uint8_t* shown_ = nullptr;
  uint8_t* own_ = nullptr;
  std::vector<uint64_t> pagePixels_;
  std::vector<std::atomic<bool>> closed_;
};

}  // namespace sim
