// Replays every file of the folders (or files) named on the command line
// through the fuzz target, so that a corpus and the inputs that once failed
// run under ctest with the normal compiler. A failure is the sanitizers' or a
// crash; the target itself checks what must hold.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path place = argv[i];
    if (std::filesystem::is_regular_file(place)) {
      Replay(place);
      ++replayed;
      continue;
    }
    if (!std::filesystem::is_directory(place)) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(place))
      if (entry.is_regular_file() && entry.path().filename() != ".keep") files.push_back(entry);
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) Replay(file);
    replayed += static_cast<int>(files.size());
  }
  std::printf("replayed %d inputs\n", replayed);
  return 0;
}
