// A picture is written to a fresh name beside its own and renamed over it, so
// a link planted at either name is never written through, and a picture that
// cannot be written whole leaves the old file, not half a new one.
#include "pscm_extract.h"

#include <csignal>
#include <string>

#include "gallery_out.h"

namespace vistrel_sim {
namespace {

namespace fs = std::filesystem;

constexpr int kExitWriteFailed = 1;

struct Picture {
  const char* section;
  const char* file;
  const std::string& bytes;
};

std::string Shown(const fs::path& path) {
  return ShowText(path.string());
}

// Why file cannot take a picture, or "".
std::string Unreplaceable(const fs::path& file) {
  const std::string kind = NotRegularKind(file);
  return kind.empty()
             ? ""
             : Shown(file) + " is " + kind + ", which " + kExtractOption + " never replaces";
}

// "" when file holds bytes, else why not.
std::string WritePicture(const fs::path& file, const std::string& bytes) {
  PageFile picture(file);
  if (!picture.Open()) return picture.Error();
  std::ostream stream(&picture);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return picture.Finish() ? "" : picture.Error();
}

}  // namespace

int ExtractPictures(const PscmContents& contents, const fs::path& dir, std::ostream& out,
                    std::ostream& err) {
  const std::string option = std::string("vistrel-sim: ") + kExtractOption + ": ";
  const Picture pictures[] = {{"ICON0", "ICON0.PNG", contents.icon0},
                              {"PIC1", "PIC1.PNG", contents.pic1}};
  // Both names checked first: a refused one leaves the other unwritten too.
  for (const Picture& p : pictures) {
    const std::string taken = p.bytes.empty() ? "" : Unreplaceable(dir / p.file);
    if (!taken.empty()) {
      err << option << taken << "\n";
      return kExitWriteFailed;
    }
  }
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) {
    err << option << "cannot create " << Shown(dir) << ": " << error.message() << "\n";
    return kExitWriteFailed;
  }
  // A file-size limit then fails a write, which is reported, instead of
  // ending the command with a half picture.
  std::signal(SIGXFSZ, SIG_IGN);
  for (const Picture& p : pictures) {
    const fs::path file = dir / p.file;
    if (p.bytes.empty()) {
      out << p.section << " is empty: no " << p.file << " written\n";
      continue;
    }
    const std::string failed = WritePicture(file, p.bytes);
    if (!failed.empty()) {
      err << option << "cannot write " << Shown(file) << ": " << failed << "\n";
      return kExitWriteFailed;
    }
    out << "wrote " << Shown(file) << " (" << p.bytes.size() << " bytes)\n";
  }
  return 0;
}

}  // namespace vistrel_sim
