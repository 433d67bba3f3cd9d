// The gallery's readers of a stick's bytes: a picture decoded from its
// critical chunks and shrunk, and text made HTML. What must hold: a picture
// that decodes has at most the pixels the gallery shows, its small copy
// decodes again within its box; the text has no character that could end a
// text or an attribute, and is UTF-8 with nothing that prints nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/utf8_text.h"
#include "gallery_page.h"
#include "gallery_picture.h"
#include "pscm_file.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

void CheckPicture(const std::string& bytes) {
  vistrel_sim::DecodedPicture picture;
  const std::string fault = vistrel_sim::DecodePng(bytes, picture);
  if (!fault.empty()) {
    Check(fault.find('\n') == std::string::npos);
    return;
  }
  Check(uint64_t{picture.width} * picture.height <= vistrel_sim::kMaxShownPixels);
  Check(picture.rgb.size() == size_t{picture.width} * picture.height * 3);
  std::string small;
  Check(vistrel_sim::ThumbnailPng(picture, vistrel_sim::kThumbnailWidth,
                                  vistrel_sim::kThumbnailHeight, small));
  vistrel_sim::DecodedPicture again;
  Check(vistrel_sim::DecodePng(small, again).empty());
  Check(again.width >= 1 && again.width <= vistrel_sim::kThumbnailWidth);
  Check(again.height >= 1 && again.height <= vistrel_sim::kThumbnailHeight);
}

void CheckText(const std::string& bytes) {
  const std::string html = vistrel_sim::HtmlText(bytes);
  Check(html.find_first_of("<>\"'") == std::string::npos);
  const auto* text = reinterpret_cast<const uint8_t*>(html.data());
  for (size_t at = 0; at < html.size();) {
    const uint32_t length = Utf8CharLength(text + at, static_cast<uint32_t>(html.size() - at));
    Check(length > 0 && at + length <= html.size());
    Check(!vistrel_sim::IsNonPrinting(text + at, length));
    at += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckPicture(bytes);
  CheckText(bytes);
  return 0;
}
