// Sparse files by ftruncate, so a 3 GB claim costs the test nothing; the
// snapshot looks with lstat, so a FIFO or link in the tree is never opened.
#include "hostile_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "temp_dir.h"

namespace desktop_test {

namespace fs = std::filesystem;

void MakeSparse(const fs::path& file, uint64_t size) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  close(fd);
}

std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e :
       fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied)) {
    struct stat info;
    lstat(e.path().c_str(), &info);
    std::string state = std::to_string(info.st_mode);
    if (!S_ISDIR(info.st_mode)) {
      state += " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) +
               "." + std::to_string(info.st_mtim.tv_nsec);
    }
    if (S_ISREG(info.st_mode) && info.st_size < (1 << 20) && (info.st_mode & S_IRUSR))
      state += " " + std::to_string(std::hash<std::string>()(test_support::ReadHostFile(e.path())));
    // Lexically: fs::relative would follow a link and file it under its target.
    files[e.path().lexically_relative(dir).string()] = state;
  }
  return files;
}

std::string Shipped(const std::string& name) {
  return test_support::ReadHostFile(fs::path(VISTREL_SIM_PATH).parent_path() / name);
}

}  // namespace desktop_test
