// The stick is outside input: a file can be a link, a FIFO, a device, or
// claim gigabytes it does not hold, so every read is bounded and checked on
// the open handle, not on the name.
#include "gallery_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vistrel_sim {
namespace {

// O_NONBLOCK: a FIFO put where a file was listed must not hang the page.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Owns one descriptor for a scope, so ReadStickFile can return from each of its checks without
// closing by hand. Copying is deleted because two owners would close the same number twice, the
// second time perhaps a descriptor opened since. A failed open is held as -1 and not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

StickRead Unreadable(int error) {
  StickRead read;
  read.outcome = StickReadOutcome::kUnreadable;
  read.error = error;
  return read;
}

StickRead Outcome(StickReadOutcome outcome, uint64_t size = 0) {
  StickRead read;
  read.outcome = outcome;
  read.size = size;
  return read;
}

// Reads the size fstat gave: what a growing file adds meanwhile is not read.
StickRead ReadAll(int fd, uint64_t size, std::string& bytes) {
  // The buffer is allocated in full before the first read, so size must already have been held
  // against the caller's limit, as ReadStickFile does.
  bytes.resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    // A signal arrived before a byte was moved: the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unreadable(errno);
    // The file ended before the size fstat gave. With 1000 bytes expected and 600 there, got stops
    // at 600 and the resize below cuts the 400 zero bytes left over.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  if (got == 0) return Outcome(StickReadOutcome::kEmpty);
  return Outcome(StickReadOutcome::kRead, got);
}

}  // namespace

StickRead ReadStickFile(const std::filesystem::path& file, uint64_t limit, std::string& bytes) {
  bytes.clear();
  const Fd fd(open(file.c_str(), kReadFlags));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Outcome(StickReadOutcome::kMissing);
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link, so a link is
    // told apart from a real read error.
    if (errno == ELOOP) return Outcome(StickReadOutcome::kNotRegular);
    return Unreadable(errno);
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0) return Unreadable(errno);
  if (!S_ISREG(info.st_mode)) return Outcome(StickReadOutcome::kNotRegular);
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size == 0) return Outcome(StickReadOutcome::kEmpty);
  if (size > limit) return Outcome(StickReadOutcome::kTooLarge, size);
  StickRead read = ReadAll(fd.get(), size, bytes);
  // A read that fails midway leaves the buffer at full size and partly filled; clearing it keeps
  // the rule that bytes holds data only with kRead.
  if (read.outcome != StickReadOutcome::kRead) bytes.clear();
  return read;
}

std::string ErrorWords(int error) {
  if (error == EACCES || error == EPERM) return "permission";
  if (error == EIO) return "input/output error";
  return std::strerror(error);
}

std::string StickReadReason(const StickRead& read, uint64_t limit) {
  switch (read.outcome) {
    case StickReadOutcome::kRead:
      return "";
    case StickReadOutcome::kMissing:
      return "gone while the page was made";
    case StickReadOutcome::kNotRegular:
      return "not a regular file, not read";
    case StickReadOutcome::kEmpty:
      return "empty";
    case StickReadOutcome::kTooLarge:
      return "too large: " + std::to_string(read.size) + " bytes, at most " +
             std::to_string(limit) + " are read";
    case StickReadOutcome::kUnreadable:
      break;
  }
  return "cannot be read (" + ErrorWords(read.error) + ")";
}

bool ListStickFolder(const std::filesystem::path& dir, std::vector<std::string>& names,
                     int& error) {
  names.clear();
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* folder = fd < 0 ? nullptr : fdopendir(fd);
  if (folder == nullptr) {
    // Saved before close, which may set errno itself. The descriptor is still ours here: fdopendir
    // takes it over only on success, and then closedir closes it.
    error = errno;
    if (fd >= 0) close(fd);
    return false;
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // zeroed before each call, since building the names in between may change it.
  errno = 0;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  error = errno;
  closedir(folder);
  return error == 0;
}

bool IsStickFolder(const std::filesystem::path& path) {
  struct stat info;
  // lstat looks at the link and not at its target; a path that cannot be looked at counts as no
  // folder.
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace vistrel_sim
