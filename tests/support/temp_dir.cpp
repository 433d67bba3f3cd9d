/*
 * Makes a uniquely named folder under the host's temporary directory, deletes it with its contents
 * on destruction, and reads and writes whole files as raw bytes.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace test_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vistrel-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing, which would end the program
  // from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Sub(const std::string& name) const {
  std::filesystem::path sub = path_ / name;
  std::filesystem::create_directories(sub);
  return sub;
}

std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteHostFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support
