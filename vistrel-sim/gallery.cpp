// vistrel-sim --gallery: checks the stick and the page's place before reading
// anything, so a bad path writes nothing; a failure later leaves nothing.
#include "gallery.h"

#include <csignal>
#include <new>
#include <string>

#include "gallery_out.h"
#include "gallery_page.h"
#include "gallery_stick.h"
#include "option_error.h"
#include "progress.h"
#include "pscm_file.h"

namespace vistrel_sim {
namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;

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
  if (fs::is_directory(fs::symlink_status(page, error))) return out + Shown(page) + " is a folder";
  const std::string kind = UnreplaceablePage(page);
  if (!kind.empty()) return out + Shown(page) + " is " + kind;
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

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads the stick and writes the page; "" when it is in place, else why not.
std::string MakePage(const GalleryRequest& r, Progress& line, GalleryCounts& counts,
                     uint64_t& bytes) {
  const fs::path root = r.stick / "PSP" / "SCREENSHOT";
  // Absolute both, the same way: each shot is linked relative to the page.
  std::error_code error;
  const fs::path stick = fs::weakly_canonical(fs::absolute(root, error), error);
  std::vector<GalleryFolder> folders;
  std::string unread;
  if (!ReadScreenshotFolders(stick, folders, unread)) return Shown(root) + " " + unread;
  PageFile file(r.page);
  if (!file.Open()) return "cannot write " + Shown(r.page) + ": " + file.Error();
  std::ostream stream(&file);
  GalleryPageOptions options;
  options.selfContained = r.selfContained;
  options.pageFolder = fs::weakly_canonical(fs::absolute(r.page, error).parent_path(), error);
  options.progress = [&line](size_t done, size_t total) {
    if (line.Due())
      line.ShowLine(std::to_string(done) + " of " + std::to_string(total) + " shots read");
  };
  counts = WriteGalleryPage(folders, stream, options);
  if (!file.Finish()) return "cannot write " + Shown(r.page) + ": " + file.Error();
  bytes = file.Bytes();
  return "";
}

}  // namespace

int RunGallery(const GalleryRequest& r, std::ostream& out, std::ostream& err) {
  const std::string fault = CheckPaths(r.stick, r.page);
  if (!fault.empty()) {
    err << "vistrel-sim: " << fault << "\n";
    return kExitBadOption;
  }
  // A file-size limit then fails a write, which is reported, instead of
  // ending the command with a half page.
  std::signal(SIGXFSZ, SIG_IGN);
  Progress line(err, r.progress, 0);
  GalleryCounts counts;
  uint64_t bytes = 0;
  std::string failed;
  try {
    failed = MakePage(r, line, counts, bytes);
  } catch (const std::bad_alloc&) {
    failed = "out of memory";
  } catch (const std::exception& e) {
    failed = e.what();
  }
  line.Clear();
  if (!failed.empty()) {
    err << "vistrel-sim: " << kGalleryOption << ": " << failed << "; no page written\n";
    return kExitFailed;
  }
  if (!r.quiet) {
    out << "wrote " << Shown(r.page) << ": " << Plural(counts.folders, "folder", "folders") << ", "
        << Plural(counts.shots, "shot", "shots");
    if (counts.notShown > 0) out << " (" << counts.notShown << " not shown)";
    out << ", " << bytes << " bytes\n";
  }
  return 0;
}

}  // namespace vistrel_sim
