// A fresh host folder per test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A sub-folder, created on demand.
  std::filesystem::path Sub(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole host file; empty when it cannot be read.
std::string ReadHostFile(const std::filesystem::path& path);
void WriteHostFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace test_support
