// The gallery as one self-contained HTML page: every picture inside it as a
// data URI, no script, nothing loaded from anywhere else.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gallery_stick.h"

namespace vistrel_sim {

// Called after each shot's file is read, with the count so far and of all.
using GalleryProgress = std::function<void(size_t done, size_t total)>;

// Writes the page to out, reading each shot's file as it goes: a PNG that
// does not decode is listed by name as damaged.
void WriteGalleryPage(const std::vector<GalleryFolder>& folders, std::ostream& out,
                      const GalleryProgress& progress);

// Text from the stick as HTML text: UTF-8 kept, any other byte and control
// characters as \xNN, and the characters that could end a text or an
// attribute as entities.
std::string HtmlText(const std::string& bytes);

std::string Base64(const std::string& bytes);
// The same into text, which a caller may keep to reuse its memory.
void AppendBase64(const std::string& bytes, std::string& text);

}  // namespace vistrel_sim
