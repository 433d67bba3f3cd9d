// A desk tool's output file (the gallery's page, --extract's pictures): made
// new beside its name, written whole, then put in its place, so that no link
// is followed, nothing but a regular file (or nothing) is replaced, and an
// unfinished file is never left behind.
#pragma once

#include <filesystem>
#include <streambuf>
#include <string>

namespace vistrel_sim {

// What lies at path when it is not a regular file: "a symbolic link", "a
// FIFO", "a device"...; "" for a regular file or nothing.
std::string NotRegularKind(const std::filesystem::path& path);

// Why page cannot be written there, or "": it is a link, a FIFO, a device...
std::string UnreplaceablePage(const std::filesystem::path& page);

class PageFile : public std::streambuf {
 public:
  explicit PageFile(const std::filesystem::path& page);
  // Removes the temporary file unless Finish put it in place.
  ~PageFile() override;
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // False when the temporary file cannot be made; Error says why.
  bool Open();
  // Writes what is buffered, syncs it to the disk and renames it over the
  // page; false (the page left as it was) when any step failed.
  bool Finish();
  // Why the page could not be written, in words: "No space left on device".
  const std::string& Error() const { return error_; }
  uint64_t Bytes() const { return bytes_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  bool Flush();
  void Fail(const std::string& step);

  std::filesystem::path page_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool failed_ = false;
  bool placed_ = false;
  uint64_t bytes_ = 0;
  std::string error_;
  std::string buffer_;
};

}  // namespace vistrel_sim
