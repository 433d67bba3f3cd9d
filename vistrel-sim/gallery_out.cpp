// The temporary page is opened O_CREAT|O_EXCL|O_NOFOLLOW under a fresh name:
// a file or link planted at any name beside the page is never opened.
#include "gallery_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace vistrel_sim {
namespace {

// O_EXCL makes open fail with EEXIST when the name is taken, the one error that Open answers by
// trying another name.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kPageMode = 0666;  // less the umask, as any new file
constexpr int kNameTries = 16;
constexpr size_t kBufferBytes = 1 << 16;

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The suffix is added to the whole path, so the temporary file shares the page's folder and a
// plain rename can put it in place. With number 0x1a2b, gallery.html becomes
// gallery.html.00001a2b.tmp; the suffix is 13 characters, which fits the 16 with its terminator.
std::string TempName(const std::filesystem::path& page, unsigned number) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", number);
  return page.string() + suffix;
}

}  // namespace

// lstat looks at the link itself, not at what it points to, so a link to a regular file still
// counts as a link.
std::string NotRegularKind(const std::filesystem::path& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
  return KindOf(info.st_mode);
}

std::string UnreplaceablePage(const std::filesystem::path& page) {
  const std::string kind = NotRegularKind(page);
  return kind.empty() ? "" : kind + ", which a page never replaces";
}

PageFile::PageFile(const std::filesystem::path& page) : page_(page) {
  buffer_.reserve(kBufferBytes);
}

// After a failed Finish the descriptor may already be closed while temp_ is still set, so the two
// clean-ups are tested separately.
PageFile::~PageFile() {
  if (fd_ >= 0) close(fd_);
  if (!placed_ && !temp_.empty()) unlink(temp_.c_str());
}

bool PageFile::Open() {
  std::random_device seed;
  std::mt19937 numbers(seed());
  for (int i = 0; i < kNameTries; ++i) {
    const std::string name = TempName(page_, numbers());
    fd_ = open(name.c_str(), kCreateFlags, kPageMode);
    if (fd_ >= 0) {
      // Set only once the file has been made here, so the destructor can't unlink a file that
      // belongs to someone else.
      temp_ = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  Fail("cannot make a file beside it");
  return false;
}

// The order matters: the bytes reach the disk and the descriptor closes without error before the
// rename, so a failure in any of these steps leaves the old page untouched.
bool PageFile::Finish() {
  if (!Flush() || failed_) return false;
  if (fsync(fd_) != 0) {
    Fail("cannot write it to the disk");
    return false;
  }
  const int fd = fd_;
  // Given up before close is called, so that the destructor does not close the same number again
  // when close reports an error.
  fd_ = -1;
  if (close(fd) != 0) {
    Fail("cannot write it to the disk");
    return false;
  }
  // Checked again: what took the page's name meanwhile is never replaced.
  const std::string taken = NotRegularKind(page_);
  if (!taken.empty()) {
    // Set directly, since Fail would add the text of errno, which has nothing to do with this
    // refusal.
    error_ = "it is now " + taken + ", which is never replaced";
    return false;
  }
  if (rename(temp_.c_str(), page_.c_str()) != 0) {
    Fail("cannot put it in place");
    return false;
  }
  placed_ = true;
  return true;
}

// No put area is ever set, so a character written singly arrives here and joins buffer_ through
// xsputn. An eof argument carries no byte and is answered as success.
PageFile::int_type PageFile::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

// A long text is appended whole, so the buffer can outgrow kBufferBytes before it is flushed.
// Returning 0 makes the ostream on top go bad, and later output is dropped.
std::streamsize PageFile::xsputn(const char* text, std::streamsize count) {
  if (failed_) return 0;
  buffer_.append(text, static_cast<size_t>(count));
  if (buffer_.size() >= kBufferBytes && !Flush()) return 0;
  return count;
}

// write may take only part of the buffer, so the loop goes on from done. The buffer is emptied
// even on failure, because failed_ stays set and nothing more is written.
bool PageFile::Flush() {
  size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, yet Fail reads it for the message.
      if (n == 0) errno = EIO;
      Fail("cannot write it");
      break;
    }
    done += static_cast<size_t>(n);
    bytes_ += static_cast<uint64_t>(n);
  }
  buffer_.clear();
  return !failed_;
}

// Keeps the first failure's words, as later ones only follow from it. It reads errno, so call it
// straight after the step that failed.
void PageFile::Fail(const std::string& step) {
  if (!failed_) error_ = step + ": " + std::strerror(errno);
  failed_ = true;
}

}  // namespace vistrel_sim
