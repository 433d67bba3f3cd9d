// A stick's screenshot folders as the gallery shows them: each folder's
// title from its PSCM.DAT, and its PNG files, newest first. The stick is only
// read, each file within a bound; links are not followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vistrel_sim {

// The largest a shot's PNG can be: 480 x 272 RGB stored uncompressed takes
// 393,031 bytes with its chunks; twice that leaves room for any encoder.
constexpr uint64_t kMaxShotBytes = 800 * 1024;
// The largest PSCM.DAT read: its header, its SFO and a title's icon and
// background as the photo browser shows them, 144 x 80 and 480 x 272, which
// even stored uncompressed with alpha take less than 700 KB together.
constexpr uint64_t kMaxPscmBytes = 2 * 1024 * 1024;

struct GalleryShot {
  std::string name;      // the file's name as the stick holds it
  std::string when;      // "2024-01-05 09:30:06" when the name follows the default template
  uint64_t newness = 0;  // larger is newer
  std::filesystem::path file;
  std::string unread;  // why the file could not even be looked at, else ""
};

enum class FolderMetadata { kNone, kUnusable, kGood };

struct GalleryFolder {
  std::string name;
  std::filesystem::path dir;
  std::filesystem::path pscm;  // its PSCM.DAT by the name the folder holds, else empty
  FolderMetadata metadata = FolderMetadata::kNone;
  std::string title;     // the PSF's TITLE up to its zero, with kGood
  std::string reason;    // why the PSCM.DAT cannot be used, with kUnusable
  std::string unlisted;  // why the folder itself cannot be read, else ""
  std::vector<GalleryShot> shots;
};

// A folder's pictures from its PSCM.DAT, those that decode; read again as
// each folder is written, so that only one folder's are held at a time.
struct FolderPictures {
  std::string icon0;
  std::string pic1;
};

// Every folder below root (a stick's PSP/SCREENSHOT), in the order of their
// titles (a folder without one by its name); the shots are listed, not read.
// False, with why in error, when root itself cannot be read.
bool ReadScreenshotFolders(const std::filesystem::path& root, std::vector<GalleryFolder>& folders,
                           std::string& error);

// The folder's PSCM.DAT read again, now for its pictures too.
FolderPictures ReadFolderPictures(const GalleryFolder& folder);

}  // namespace vistrel_sim
