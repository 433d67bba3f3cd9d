// What both disc fuzzers do with an image that opened: look up the paths the
// system reads, and a few that are not there, and read every file found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/discs/disc_image.h"

namespace fuzz {

inline void WalkDisc(sim::DiscImage& image) {
  const std::vector<std::vector<std::string>> paths = {
      {"UMD_DATA.BIN"},         {"PSP_GAME", "PARAM.SFO"},           {"PSP_GAME", "ICON0.PNG"},
      {"PSP_GAME", "PIC1.PNG"}, {"PSP_GAME", "SYSDIR", "EBOOT.BIN"}, {"A", "B", "C", "D", "E"},
  };
  std::vector<uint8_t> buffer(3000);
  for (const std::vector<std::string>& path : paths) {
    sim::DiscEntry entry;
    if (image.Find(path, entry) < 0 || entry.folder) continue;
    for (uint64_t at = 0;;) {
      const int32_t n = image.Read(entry, at, buffer.data(), static_cast<uint32_t>(buffer.size()));
      if (n <= 0) break;
      at += static_cast<uint64_t>(n);
    }
  }
}

}  // namespace fuzz
