// vistrel-sim --gallery: a stick's screenshots as one HTML page, each folder
// under its title's own name and icon.
#pragma once

#include <filesystem>
#include <ostream>

namespace vistrel_sim {

constexpr const char* kGalleryOption = "--gallery";
constexpr const char* kGalleryOutOption = "--out";
constexpr const char* kSelfContainedOption = "--self-contained";
constexpr const char* kDefaultGalleryFile = "gallery.html";

struct GalleryRequest {
  std::filesystem::path stick;
  std::filesystem::path page;
  bool selfContained = false;  // the full pictures inside the page, not linked
  bool quiet = false;          // no line on what was written
  bool progress = false;       // show the shots read on err
};

// Writes the page under a temporary name beside it that is renamed once the
// page is whole, and says on out what it wrote. Gives the exit status: 2 (one
// line on err, no file written) for a stick or page path that cannot be
// used, 1 when the stick's screenshot folder cannot be read or the page
// cannot be written (nothing left behind).
int RunGallery(const GalleryRequest& request, std::ostream& out, std::ostream& err);

}  // namespace vistrel_sim
