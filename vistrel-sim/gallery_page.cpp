// The page: one section per folder, its icon beside the title, its
// background behind the heading, its shots as thumbnails that open full size
// (CSS :target, so the page needs no script).
#include "gallery_page.h"

#include <algorithm>
#include <cstdio>

namespace vistrel_sim {
namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;

// The content policy forbids everything but the page's own style and
// data: pictures, so that nothing from the stick can fetch or run anything.
const char* kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Screenshots</title>
<style>
body { margin: 0; font: 15px/1.4 sans-serif; background: #16181d; color: #e8e8ea; }
body > h1 { margin: 0; padding: 16px 24px 4px; font-size: 22px; }
.summary { margin: 0; padding: 0 24px 12px; color: #9a9ca3; }
section { margin: 0 0 18px; }
section > header { display: flex; align-items: center; gap: 14px; padding: 14px 24px;
  min-height: 80px; background: #262932 center / cover no-repeat; }
header .icon { width: 144px; height: 80px; flex: none; border-radius: 4px;
  box-shadow: 0 1px 6px rgba(0,0,0,.6); }
header h2 { margin: 0; font-size: 19px; text-shadow: 0 1px 3px #000; }
header .folder-name, header .count, header .meta { display: block; font-size: 13px;
  font-weight: normal; color: #d0d2d8; text-shadow: 0 1px 3px #000; }
header .meta.damaged { color: #ffb4a8; }
.shots { display: flex; flex-wrap: wrap; gap: 10px; padding: 10px 24px; }
figure { margin: 0; width: 240px; }
figure img { display: block; width: 240px; height: 136px; object-fit: contain; background: #000; }
figcaption { font-size: 12px; color: #b8bac1; overflow-wrap: anywhere; }
figure.damaged { height: 136px; display: flex; flex-direction: column; justify-content: center;
  align-items: center; background: #2e1f22; color: #ffb4a8; font-size: 13px; }
figure .close { display: none; }
figure:target { position: fixed; inset: 0; width: auto; z-index: 10; background: rgba(0,0,0,.92);
  display: flex; flex-direction: column; align-items: center; justify-content: center; }
figure:target img { width: auto; height: auto; max-width: 96vw; max-height: 88vh; }
figure:target .close { display: block; position: absolute; top: 10px; right: 20px; color: #fff;
  font-size: 28px; text-decoration: none; }
</style>
</head>
<body>
)";

struct Entity {
  char byte;
  const char* text;
};
// Everything that could end a text or a quoted attribute.
constexpr Entity kEntities[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};

void AppendEscaped(std::string& html, unsigned char byte) {
  for (const Entity& e : kEntities) {
    if (byte == static_cast<unsigned char>(e.byte)) {
      html += e.text;
      return;
    }
  }
  // Bytes of 0x80 and above reach here only outside a whole UTF-8 character.
  if (byte < kFirstPrintable || byte >= kDelete) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    html += escaped;
  } else {
    html += static_cast<char>(byte);
  }
}

// Bytes in a well-formed UTF-8 sequence of more than one byte at i, else 0.
size_t Utf8Length(const std::string& s, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(s[i]);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || length == 0 || i + length > s.size()) return 0;
  const unsigned char second = static_cast<unsigned char>(s[i + 1]);
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
    return 0;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return length;
}

constexpr const char* kPngDataUri = "data:image/png;base64,";

std::string DataUri(const std::string& png) {
  return kPngDataUri + Base64(png);
}

std::string ShotCount(size_t n) {
  return std::to_string(n) + (n == 1 ? " shot" : " shots");
}

class PageWriter {
 public:
  PageWriter(std::ostream& out, const GalleryProgress& progress, size_t total)
      : out_(out), progress_(progress), total_(total) {}

  void Folder(const GalleryFolder& f, size_t index) {
    out_ << "<section class=\"folder\" data-shots=\"" << f.shots.size() << "\">\n";
    Header(f);
    out_ << "<div class=\"shots\">\n";
    for (size_t i = 0; i < f.shots.size(); ++i)
      Shot(f.shots[i], "s" + std::to_string(index) + "-" + std::to_string(i));
    out_ << "</div>\n</section>\n";
  }

 private:
  void Header(const GalleryFolder& f) {
    out_ << (f.pic1.empty() ? "<header>"
                            : "<header style=\"background-image: url(" + DataUri(f.pic1) + ")\">");
    if (!f.icon0.empty())
      out_ << "<img class=\"icon\" src=\"" << DataUri(f.icon0) << "\" alt=\"\">";
    const std::string name = HtmlText(f.name);
    out_ << "<div><h2><span class=\"title\">"
         << (f.metadata == FolderMetadata::kGood ? HtmlText(f.title) : name)
         << "</span><span class=\"folder-name\">" << name << "</span></h2>";
    if (f.metadata == FolderMetadata::kNone) out_ << "<span class=\"meta none\">no metadata</span>";
    if (f.metadata == FolderMetadata::kDamaged) {
      out_ << "<span class=\"meta damaged\">PSCM.DAT damaged: " << HtmlText(f.reason) << "</span>";
    }
    out_ << "<span class=\"count\">" << ShotCount(f.shots.size()) << "</span></div></header>\n";
  }

  void Shot(const GalleryShot& shot, const std::string& id) {
    ReadPlainFile(shot.file, png_);
    if (progress_) progress_(++done_, total_);
    const std::string name = HtmlText(shot.name);
    if (!PngDecodes(png_, pixels_)) {
      out_ << "<figure class=\"damaged\"><span class=\"name\">" << name
           << "</span><span>damaged</span></figure>\n";
      return;
    }
    out_ << "<figure class=\"shot\" id=\"" << id << "\"><a href=\"#" << id << "\"><img src=\""
         << kPngDataUri;
    base64_.clear();
    AppendBase64(png_, base64_);
    out_ << base64_ << "\" alt=\"" << name << "\" title=\"" << name << "\"></a><figcaption>"
         << (shot.when.empty() ? name : shot.when)
         << "</figcaption><a class=\"close\" href=\"#\">&times;</a></figure>\n";
  }

  std::ostream& out_;
  const GalleryProgress& progress_;
  size_t total_;
  size_t done_ = 0;
  std::string png_, pixels_, base64_;  // kept from shot to shot: a stick holds thousands
};

}  // namespace

std::string HtmlText(const std::string& bytes) {
  std::string html;
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = Utf8Length(bytes, i);
    if (length > 0) {
      html.append(bytes, i, length);
      i += length;
    } else {
      AppendEscaped(html, static_cast<unsigned char>(bytes[i++]));
    }
  }
  return html;
}

std::string Base64(const std::string& bytes) {
  std::string text;
  AppendBase64(bytes, text);
  return text;
}

void AppendBase64(const std::string& bytes, std::string& text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t start = text.size();
  text.resize(start + (bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* out = text.data() + start;
  const size_t whole = bytes.size() / 3 * 3;
  for (size_t i = 0; i < whole; i += 3, out += 4) {
    const uint32_t group = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    out[0] = kDigits[group >> 18];
    out[1] = kDigits[(group >> 12) & 0x3F];
    out[2] = kDigits[(group >> 6) & 0x3F];
    out[3] = kDigits[group & 0x3F];
  }
  const size_t left = bytes.size() - whole;
  if (left > 0) {
    const uint32_t group =
        uint32_t{in[whole]} << 16 | (left == 2 ? uint32_t{in[whole + 1]} << 8 : 0);
    out[0] = kDigits[group >> 18];
    out[1] = kDigits[(group >> 12) & 0x3F];
    if (left == 2) out[2] = kDigits[(group >> 6) & 0x3F];
  }
}

void WriteGalleryPage(const std::vector<GalleryFolder>& folders, std::ostream& out,
                      const GalleryProgress& progress) {
  size_t shots = 0;
  for (const GalleryFolder& f : folders) shots += f.shots.size();
  out << kHead << "<h1>Screenshots</h1>\n<p class=\"summary\">" << ShotCount(shots) << " in "
      << folders.size() << (folders.size() == 1 ? " folder" : " folders") << "</p>\n";
  PageWriter writer(out, progress, shots);
  for (size_t i = 0; i < folders.size(); ++i) writer.Folder(folders[i], i);
  out << "</body>\n</html>\n";
}

}  // namespace vistrel_sim
