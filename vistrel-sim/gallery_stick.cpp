// Reading the screenshot folders: symbolic links and anything but plain
// files and folders are passed over, so the page shows only what lies on the
// stick itself.
#include "gallery_stick.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>

#include "pscm_file.h"

namespace vistrel_sim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPscmName = "PSCM.DAT";
constexpr const char* kPngSuffix = ".png";
constexpr size_t kStampDigits = 14;                 // the default template: YYYYMMDDhhmmss.png
constexpr uint64_t kMaxPixels = uint64_t{1} << 24;  // what a page can show, and decode safely

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsPngName(const std::string& name) {
  const size_t n = std::char_traits<char>::length(kPngSuffix);
  return name.size() > n && Lower(name.substr(name.size() - n)) == kPngSuffix;
}

// What lstat says of path: a plain file or a folder, never a link.
bool IsPlain(const fs::path& path, bool folder) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return false;
  return folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// "2024-01-05 09:30:06" from "20240105093006.png", else "".
std::string StampOf(const std::string& name) {
  if (name.size() != kStampDigits + 4 || !IsPngName(name)) return "";
  for (size_t i = 0; i < kStampDigits; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return "";
  return name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2) + " " +
         name.substr(8, 2) + ":" + name.substr(10, 2) + ":" + name.substr(12, 2);
}

// The same order as a stamp's digits: the file's local modification time.
uint64_t ModifiedNewness(const fs::path& file) {
  struct stat info;
  if (lstat(file.c_str(), &info) != 0) return 0;
  std::tm local{};
  localtime_r(&info.st_mtime, &local);
  char digits[32];
  std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local);
  return std::stoull(digits);
}

GalleryShot ListShot(const fs::path& file) {
  GalleryShot shot;
  shot.name = file.filename().string();
  shot.when = StampOf(shot.name);
  shot.newness = shot.when.empty() ? ModifiedNewness(file) : std::stoull(shot.name.substr(0, 14));
  shot.file = file;
  return shot;
}

std::string TitleOf(const PscmContents& contents) {
  for (const PsfEntryView& entry : contents.entries)
    if (entry.key == "TITLE") return entry.data.substr(0, entry.data.find('\0'));
  return "";
}

void ReadMetadata(const fs::path& file, GalleryFolder& folder) {
  if (!IsPlain(file, false)) return;
  std::string bytes, scratch;
  ReadPlainFile(file, bytes);
  folder.metadata = FolderMetadata::kDamaged;
  try {
    const PscmContents contents = ReadPscm(bytes);
    folder.metadata = FolderMetadata::kGood;
    folder.title = TitleOf(contents);
    if (PngDecodes(contents.icon0, scratch)) folder.icon0 = contents.icon0;
    if (PngDecodes(contents.pic1, scratch)) folder.pic1 = contents.pic1;
  } catch (const PscmError& e) {
    folder.reason = e.what();
  }
}

bool NewerFirst(const GalleryShot& a, const GalleryShot& b) {
  return a.newness != b.newness ? a.newness > b.newness : a.name > b.name;
}

bool ByTitle(const GalleryFolder& a, const GalleryFolder& b) {
  const std::string ka = Lower(a.metadata == FolderMetadata::kGood ? a.title : a.name);
  const std::string kb = Lower(b.metadata == FolderMetadata::kGood ? b.title : b.name);
  return ka != kb ? ka < kb : a.name < b.name;
}

// The folder's PSCM.DAT (named as the FAT matches names) and PNG files.
void ListFolder(const fs::path& dir, GalleryFolder& folder) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (Lower(name) == Lower(kPscmName)) {
      ReadMetadata(entry.path(), folder);
    } else if (IsPngName(name) && IsPlain(entry.path(), false)) {
      folder.shots.push_back(ListShot(entry.path()));
    }
  }
}

}  // namespace

bool PngDecodes(const std::string& bytes, std::string& scratch) {
  if (bytes.empty()) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  if (uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  scratch.resize(PNG_IMAGE_SIZE(image));
  const bool whole = png_image_finish_read(&image, nullptr, scratch.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return whole;
}

void ReadPlainFile(const fs::path& file, std::string& bytes) {
  bytes.clear();
  if (!IsPlain(file, false)) return;
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (!in || size <= 0) return;
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(bytes.data(), size)) bytes.clear();
}

std::vector<GalleryFolder> ReadScreenshotFolders(const fs::path& root) {
  std::vector<GalleryFolder> folders;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
    if (!IsPlain(entry.path(), true)) continue;
    GalleryFolder folder;
    folder.name = entry.path().filename().string();
    ListFolder(entry.path(), folder);
    std::sort(folder.shots.begin(), folder.shots.end(), NewerFirst);
    folders.push_back(std::move(folder));
  }
  std::sort(folders.begin(), folders.end(), ByTitle);
  return folders;
}

}  // namespace vistrel_sim
