// Reading the screenshot folders: symbolic links and anything but plain
// files and folders are passed over, so the page shows only what lies on the
// stick itself; what cannot be read is said so, never taken for empty.
#include "gallery_stick.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>

#include "gallery_picture.h"
#include "gallery_read.h"
#include "pscm_file.h"

namespace vistrel_sim {
namespace {

namespace fs = std::filesystem;

// Turns a screenshot root into a sorted list of folders and shots. ReadScreenshotFolders lists the
// root and gives each real folder to ListFolder, which reads the metadata and adds a record for
// each PNG name without opening the picture. Trouble with one folder or file is kept as text in
// its own record, and the others go on; only a root that cannot be listed fails the call.
// ReadFolderPictures comes later, on a folder from that list, and goes through the same
// ReadMetadata, this time keeping the pictures.
constexpr const char* kPscmName = "PSCM.DAT";
constexpr const char* kPngSuffix = ".png";
constexpr size_t kStampDigits = 14;  // the default template: YYYYMMDDhhmmss.png

std::string Lower(std::string text) {
  // The cast to unsigned char is needed: a byte above 0x7F can be negative as a char, and tolower
  // is undefined for that.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsPngName(const std::string& name) {
  const size_t n = std::char_traits<char>::length(kPngSuffix);
  // The length test comes first so that the subtraction cannot wrap below zero. It is strict, so a
  // file named just ".png" is no shot, while "A.PNG" is one.
  return name.size() > n && Lower(name.substr(name.size() - n)) == kPngSuffix;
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
uint64_t ModifiedNewness(const struct stat& info) {
  std::tm local{};
  localtime_r(&info.st_mtime, &local);
  char digits[32];
  if (std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local) == 0) return 0;
  return std::stoull(digits);
}

// A PNG name that is a plain file (or cannot be looked at) is a shot.
void ListShot(const fs::path& file, std::vector<GalleryShot>& shots) {
  struct stat info;
  const bool seen = lstat(file.c_str(), &info) == 0;
  // Only a file seen to be something else is dropped; one that lstat fails on stays in the list
  // with its reason.
  if (seen && !S_ISREG(info.st_mode)) return;
  GalleryShot shot;
  shot.name = file.filename().string();
  shot.when = StampOf(shot.name);
  shot.file = file;
  if (!seen) shot.unread = "cannot be read (" + ErrorWords(errno) + ")";
  // The stamp in the name wins over the modification time, so copying files does not reorder them.
  // Both give numbers of the same form: 2024-01-05 09:30:06 is 20240105093006 either way. A shot
  // with neither gets 0 and sorts last.
  shot.newness = !shot.when.empty() ? std::stoull(shot.name.substr(0, kStampDigits))
                 : seen             ? ModifiedNewness(info)
                                    : 0;
  shots.push_back(std::move(shot));
}

std::string TitleOf(const PscmContents& contents) {
  for (const PsfEntryView& entry : contents.entries)
    if (entry.key == "TITLE") return entry.data.substr(0, entry.data.find('\0'));
  return "";
}

// The folder's metadata, and with pictures also its pictures that decode.
void ReadMetadata(const fs::path& file, GalleryFolder& folder, FolderPictures* pictures) {
  std::string bytes;
  const StickRead read = ReadStickFile(file, kMaxPscmBytes, bytes);
  // Set before the file is judged, so an unreadable or damaged one keeps it; kGood replaces it
  // only once ReadPscm has returned.
  folder.metadata = FolderMetadata::kUnusable;
  if (read.outcome != StickReadOutcome::kRead) {
    folder.reason = StickReadReason(read, kMaxPscmBytes);
    return;
  }
  try {
    const PscmContents contents = ReadPscm(bytes);
    folder.metadata = FolderMetadata::kGood;
    folder.title = TitleOf(contents);
    if (pictures == nullptr) return;
    // A picture that does not decode leaves its string empty and does not spoil the title or the
    // other picture.
    if (PngDecodes(contents.icon0)) pictures->icon0 = contents.icon0;
    if (PngDecodes(contents.pic1)) pictures->pic1 = contents.pic1;
  } catch (const PscmError& e) {
    folder.reason = std::string("damaged: ") + e.what();
  }
}

bool NewerFirst(const GalleryShot& a, const GalleryShot& b) {
  // Equal times fall back to the name, which is unique in a folder, so the order does not hang on
  // how the listing came.
  return a.newness != b.newness ? a.newness > b.newness : a.name > b.name;
}

bool ByTitle(const GalleryFolder& a, const GalleryFolder& b) {
  const std::string ka = Lower(a.metadata == FolderMetadata::kGood ? a.title : a.name);
  const std::string kb = Lower(b.metadata == FolderMetadata::kGood ? b.title : b.name);
  // Keys are compared without case, so "alpha" comes before "Beta"; two folders with the same
  // title are ordered by folder name.
  return ka != kb ? ka < kb : a.name < b.name;
}

// The PSCM.DAT's name as the FAT matches names, in the folder's listing.
std::string PscmNameIn(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (Lower(name) == Lower(kPscmName)) return name;
  return "";
}

void ListFolder(GalleryFolder& folder) {
  std::vector<std::string> names;
  int error = 0;
  if (!ListStickFolder(folder.dir, names, error)) {
    folder.unlisted = "cannot be read (" + ErrorWords(error) + ")";
    return;
  }
  const std::string pscm = PscmNameIn(names);
  if (!pscm.empty()) folder.pscm = folder.dir / pscm;
  // The null pointer asks for the title alone. A folder without the file skips this and keeps
  // kNone, which is distinct from kUnusable.
  if (!pscm.empty()) ReadMetadata(folder.pscm, folder, nullptr);
  for (const std::string& name : names)
    if (IsPngName(name)) ListShot(folder.dir / name, folder.shots);
  std::sort(folder.shots.begin(), folder.shots.end(), NewerFirst);
}

}  // namespace

bool ReadScreenshotFolders(const fs::path& root, std::vector<GalleryFolder>& folders,
                           std::string& error) {
  folders.clear();
  std::vector<std::string> names;
  int code = 0;
  if (!ListStickFolder(root, names, code)) {
    error = "cannot be read (" + ErrorWords(code) + ")";
    return false;
  }
  for (const std::string& name : names) {
    if (!IsStickFolder(root / name)) continue;
    GalleryFolder folder;
    folder.name = name;
    folder.dir = root / name;
    ListFolder(folder);
    folders.push_back(std::move(folder));
  }
  std::sort(folders.begin(), folders.end(), ByTitle);
  return true;
}

FolderPictures ReadFolderPictures(const GalleryFolder& folder) {
  FolderPictures pictures;
  if (folder.metadata != FolderMetadata::kGood) return pictures;
  // A scratch folder takes the title and state of the second read. If the file has gone bad since
  // the listing, the caller's folder is unchanged and the pictures are just empty.
  GalleryFolder again;
  ReadMetadata(folder.pscm, again, &pictures);
  return pictures;
}

}  // namespace vistrel_sim
