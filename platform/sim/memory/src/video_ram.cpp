// Video memory on one shared host file mapped at two addresses. Closing a
// page of the shown view leaves the simulation's view untouched, so drawing
// and probes never fault and never pay.
#include "sim/memory/video_ram.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "sim/memory/host_faults.h"

namespace sim {
namespace {

// Maps one memory file twice, so bytes written through either view show in the other while each
// view keeps its own page protection. CloseChargedPages takes access away from pages of the shown
// view that have a nonzero pixel count; OpenPage gives it back and counts those pixels once per
// closing. Touch reads one byte in each closed page of a range, to set that off. closed_ and
// pagePixels_ share one index, the page number from shown_.
uint8_t* MapView(int fd, size_t bytes) {
  void* view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) throw std::runtime_error("cannot map video memory");
  return static_cast<uint8_t*>(view);
}

}  // namespace

size_t VideoRam::PageBytes() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// Rounds up so a partly used last page has its flag: 10000 bytes in 4096-byte pages need 3.
VideoRam::VideoRam(size_t bytes) : bytes_(bytes), closed_((bytes + PageBytes() - 1) / PageBytes()) {
  int fd = memfd_create("video memory", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot make video memory");
  }
  try {
    shown_ = MapView(fd, bytes);
    own_ = MapView(fd, bytes);
  } catch (...) {
    // The destructor does not run when the constructor throws, so a view already mapped is
    // released here.
    if (shown_ != nullptr) munmap(shown_, bytes);
    close(fd);
    throw;
  }
  // The two mappings keep the file alive without its descriptor.
  close(fd);
  InstallFaultHandler();
  SetFaultVideoMemory(this);
}

VideoRam::~VideoRam() {
  // Withdrawn before unmapping, so the fault handler is not left pointing at views that are gone.
  SetFaultVideoMemory(nullptr);
  munmap(shown_, bytes_);
  munmap(own_, bytes_);
}

void VideoRam::SetPagePixels(std::vector<uint64_t> pagePixels) {
  // One count per page, missing ones zero, so CloseChargedPages can index closed_ with the same i.
  pagePixels.resize(closed_.size(), 0);
  pagePixels_ = std::move(pagePixels);
}

// One protection change per run of pages: the frame's pages follow each other.
void VideoRam::CloseChargedPages() {
  const size_t page = PageBytes();
  size_t i = 0;
  while (i < pagePixels_.size()) {
    if (pagePixels_[i] == 0) {
      ++i;
      continue;
    }
    size_t first = i;
    // Flags go up before access is taken away, so a fault right after mprotect finds its page
    // marked and gets counted.
    for (; i < pagePixels_.size() && pagePixels_[i] != 0; ++i) closed_[i].store(true);
    mprotect(shown_ + first * page, (i - first) * page, PROT_NONE);
  }
}

bool VideoRam::OpenPage(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  const auto start = reinterpret_cast<uintptr_t>(shown_);
  if (at < start || at >= start + bytes_) return false;
  const size_t index = (at - start) / PageBytes();
  mprotect(shown_ + index * PageBytes(), PageBytes(), PROT_READ | PROT_WRITE);
  // The exchange lets just one of several threads faulting on the same page add its pixels.
  if (closed_[index].exchange(false)) AddTouchPixels(pagePixels_[index]);
  return true;
}

}  // namespace sim

namespace sim {

void VideoRam::Touch(const void* data, size_t length) {
  const auto start = reinterpret_cast<uintptr_t>(shown_);
  auto from = reinterpret_cast<uintptr_t>(data);
  const uintptr_t to = std::min(from + length, start + bytes_);
  from = std::max(from, start);
  // Moves to the next page start: in 4096-byte pages, offset 5000 is followed by 8192.
  for (uintptr_t at = from; at < to; at = (at / PageBytes() + 1) * PageBytes()) {
    const size_t index = (at - start) / PageBytes();
    // Volatile keeps the compiler from dropping a read whose value is unused.
    if (closed_[index].load()) static_cast<void>(*reinterpret_cast<volatile const uint8_t*>(at));
  }
}

}  // namespace sim
