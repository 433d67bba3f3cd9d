// A stick's screenshot folders as the gallery shows them: each folder's
// title and pictures from its PSCM.DAT, and its PNG files, newest first.
// The stick is only read; links are not followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vistrel_sim {

struct GalleryShot {
  std::string name;      // the file's name as the stick holds it
  std::string when;      // "2024-01-05 09:30:06" when the name follows the default template
  uint64_t newness = 0;  // larger is newer
  std::filesystem::path file;
};

enum class FolderMetadata { kNone, kDamaged, kGood };

struct GalleryFolder {
  std::string name;
  FolderMetadata metadata = FolderMetadata::kNone;
  std::string title;   // the PSF's TITLE up to its zero, with kGood
  std::string reason;  // why the PSCM.DAT could not be read, with kDamaged
  std::string icon0;   // the pictures that decode, else empty
  std::string pic1;
  std::vector<GalleryShot> shots;
};

// Every folder below root (a stick's PSP/SCREENSHOT), in the order of their
// titles (a folder without one by its name). The shots' files are listed,
// not read.
std::vector<GalleryFolder> ReadScreenshotFolders(const std::filesystem::path& root);

// A plain file's bytes (never through a link) into bytes; empty when it
// cannot be read.
void ReadPlainFile(const std::filesystem::path& file, std::string& bytes);

// True when bytes are a PNG that decodes whole; its pixels go to scratch,
// which a caller may keep to decode many pictures without reallocating.
bool PngDecodes(const std::string& bytes, std::string& scratch);

}  // namespace vistrel_sim
