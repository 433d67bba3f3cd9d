// The gallery as one HTML page: small copies of the shots inside it, each
// opening the full picture from the stick by its path relative to the page
// (or from inside the page, when it is to be one self-contained file); no
// script, nothing loaded from the network.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gallery_stick.h"

namespace vistrel_sim {

// The small copy of a shot: a quarter of the handheld's 480 x 272, each pixel
// the mean of four by four. Even a frame of noise then takes 33 KB of the page.
constexpr uint32_t kThumbnailWidth = 120;
constexpr uint32_t kThumbnailHeight = 68;

// Called after each shot's file is read, with the count so far and of all.
using GalleryProgress = std::function<void(size_t done, size_t total)>;

struct GalleryPageOptions {
  bool selfContained = false;        // the full pictures inside the page too
  std::filesystem::path pageFolder;  // where the page lies, absolute: links start there
  GalleryProgress progress;
};

struct GalleryCounts {
  size_t folders = 0;
  size_t shots = 0;
  size_t notShown = 0;  // listed by name with why: damaged, unreadable, too large
};

// Writes the page to out, reading each folder's pictures and each shot's file
// as it goes, one at a time.
GalleryCounts WriteGalleryPage(const std::vector<GalleryFolder>& folders, std::ostream& out,
                               const GalleryPageOptions& options);

// Text from the stick as HTML text: as ShowText gives it (non-printing
// characters and bytes that are not UTF-8 as \xNN, a backslash doubled),
// and the characters that could end a text or an attribute as entities.
std::string HtmlText(const std::string& bytes);

// A path as a relative URL: every byte but letters, digits, "-._~" and "/"
// as %XX.
std::string UrlPath(const std::filesystem::path& path);

std::string Base64(const std::string& bytes);
// The same into text, which a caller may keep to reuse its memory.
void AppendBase64(const std::string& bytes, std::string& text);

}  // namespace vistrel_sim
