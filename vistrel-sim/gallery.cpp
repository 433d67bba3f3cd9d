// vistrel-sim --gallery: checks the stick and the page's place before reading
// anything, so a bad path writes nothing.
#include "gallery.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "gallery_page.h"
#include "gallery_stick.h"
#include "option_error.h"
#include "progress.h"
#include "pscm_file.h"

namespace vistrel_sim {
namespace {

namespace fs = std::filesystem;

constexpr int kExitWriteFailed = 1;
constexpr const char* kTempSuffix = ".tmp";

std::string Shown(const fs::path& path) {
  return ShowText(path.string());
}

// Why the paths cannot be used, or "" when they can.
std::string CheckPaths(const fs::path& stick, const fs::path& page) {
  std::error_code error;
  const std::string gallery = std::string(kGalleryOption) + ": ";
  const std::string out = std::string(kGalleryOutOption) + ": ";
  if (fs::exists(fs::symlink_status(stick, error)) && !fs::is_directory(stick, error))
    return gallery + Shown(stick) + " is not a folder";
  if (!fs::is_directory(stick, error)) return gallery + "no such folder: " + Shown(stick);
  if (!fs::is_directory(stick / "PSP" / "SCREENSHOT", error))
    return gallery + Shown(stick) + " holds no PSP/SCREENSHOT folder";
  if (page.empty() || page.filename().empty()) return out + "names no file";
  if (fs::is_directory(page, error)) return out + Shown(page) + " is a folder";
  const fs::path folder = page.has_parent_path() ? page.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, error)) return out + "no such folder: " + Shown(folder);
  // The stick is only read: the page goes anywhere but onto it.
  const fs::path stickPath = fs::weakly_canonical(stick, error);
  const fs::path pagePath = fs::weakly_canonical(fs::absolute(page, error), error);
  const std::string s = stickPath.string(), p = pagePath.string();
  if (p.compare(0, s.size(), s) == 0 && (p.size() == s.size() || p[s.size()] == '/'))
    return out + Shown(page) + " lies inside the stick folder, which is only read";
  return "";
}

// The page under a temporary name first: a page that could not be finished
// never takes the place of a whole one.
bool WritePage(const fs::path& page, const std::vector<GalleryFolder>& folders,
               const GalleryProgress& progress) {
  const fs::path temp = page.string() + kTempSuffix;
  bool whole = false;
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    WriteGalleryPage(folders, file, progress);
    file.close();
    whole = !file.fail();
  }
  std::error_code error;
  if (whole) fs::rename(temp, page, error);
  if (whole && !error) return true;
  fs::remove(temp, error);
  return false;
}

}  // namespace

int RunGallery(const fs::path& stick, const fs::path& page, std::ostream& err, bool progress) {
  const std::string fault = CheckPaths(stick, page);
  if (!fault.empty()) {
    err << "vistrel-sim: " << fault << "\n";
    return kExitBadOption;
  }
  Progress line(err, progress, 0);
  const std::vector<GalleryFolder> folders = ReadScreenshotFolders(stick / "PSP" / "SCREENSHOT");
  const bool written = WritePage(page, folders, [&line](size_t done, size_t total) {
    if (line.Due())
      line.ShowLine(std::to_string(done) + " of " + std::to_string(total) + " shots read");
  });
  line.Clear();
  if (!written) {
    err << "vistrel-sim: " << kGalleryOutOption << ": cannot write " << Shown(page) << "\n";
    return kExitWriteFailed;
  }
  return 0;
}

}  // namespace vistrel_sim
