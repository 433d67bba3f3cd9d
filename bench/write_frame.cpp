// Writes one of the benchmark frames as a .raw file for "vistrel-sim --frame",
// so that the desktop command's runs are measured on the benchmarks' frames:
// kBufferWidth x 272 little-endian pixel words, 2 bytes each in formats 0 to
// 2, 4 in format 3.
//
//   write_frame photo|noise|one-colour FORMAT FILE
#include <cstdio>
#include <fstream>
#include <string>

#include "bench_frames.h"

namespace {

constexpr int kFormatCount = 4;
constexpr int kTrueColourFormat = 3;

int Usage() {
  std::fprintf(stderr, "usage: write_frame photo|noise|one-colour FORMAT FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench::FrameKind kind;
  if (argc != 4 || !bench::ParseFrameKind(argv[1], &kind)) return Usage();
  const std::string format = argv[2];
  if (format.size() != 1 || format[0] < '0' || format[0] >= '0' + kFormatCount) return Usage();
  const int pixelFormat = format[0] - '0';
  const int bytes = pixelFormat == kTrueColourFormat ? 4 : 2;
  std::string raw;
  for (uint32_t word : bench::MakeFrame(kind, pixelFormat))
    for (int i = 0; i < bytes; ++i) raw += static_cast<char>(word >> (8 * i));
  std::ofstream out(argv[3], std::ios::binary);
  out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "write_frame: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
