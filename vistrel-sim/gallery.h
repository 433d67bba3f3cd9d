// vistrel-sim --gallery: a stick's screenshots as one HTML page, each folder
// under its title's own name and icon.
#pragma once

#include <filesystem>
#include <ostream>

namespace vistrel_sim {

constexpr const char* kGalleryOption = "--gallery";
constexpr const char* kGalleryOutOption = "--out";
constexpr const char* kDefaultGalleryFile = "gallery.html";

// Writes the page for the stick folder to page, under a temporary name that
// is renamed once the page is whole. Gives the exit status: 2 (one line on
// err, no file written) for a stick or page path that cannot be used, 1 when
// the page cannot be written. With progress, shows the files read on err.
int RunGallery(const std::filesystem::path& stick, const std::filesystem::path& page,
               std::ostream& err, bool progress);

}  // namespace vistrel_sim
