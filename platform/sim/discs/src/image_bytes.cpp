// Image bytes from a host file (read in place, never loaded whole) or from
// memory (the fuzzers' inputs).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/discs/disc_image.h"
#include "sim/scenario/scenario.h"

namespace sim {
namespace {

// Gives both kinds of image the same bounded read: a request that does not lie wholly within the
// size fails before any byte is copied. The host variant owns its descriptor and closes it when
// destroyed; the memory variant owns its vector.
class HostBytes : public ImageBytes {
 public:
  HostBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~HostBytes() override { close(fd_); }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* data, size_t length) const override {
    // Subtracting after the first test avoids the overflow that offset + length could have.
    if (offset > size_ || length > size_ - offset) return false;
    size_t done = 0;
    while (done < length) {
      // Reads at a given position leave no file offset to share, and a short read continues where
      // it stopped.
      ssize_t n = pread(fd_, static_cast<char*>(data) + done, length - done,
                        static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file ended before its recorded size, so the loop must stop here.
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

class MemoryBytes : public ImageBytes {
 public:
  explicit MemoryBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* data, size_t length) const override {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
    // An empty vector may have a null data pointer, which memcpy must not get.
    if (length > 0) std::memcpy(data, bytes_.data() + offset, length);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<ImageBytes> HostImageBytes(const std::filesystem::path& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw DiscImageError(std::strerror(errno));
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // No HostBytes owns the descriptor yet, so it is closed by hand before throwing.
    close(fd);
    throw DiscImageError("not a regular file");
  }
  return std::make_unique<HostBytes>(fd, static_cast<uint64_t>(info.st_size));
}

std::unique_ptr<ImageBytes> MemoryImageBytes(std::vector<uint8_t> bytes) {
  return std::make_unique<MemoryBytes>(std::move(bytes));
}

}  // namespace sim
