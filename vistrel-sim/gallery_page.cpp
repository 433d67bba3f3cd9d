// The page: one section per folder, its icon beside the title, its
// background behind the heading, its shots as small copies that open full
// size and fit to the window (CSS :target, so the page needs no script).
#include "gallery_page.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "gallery_picture.h"
#include "gallery_read.h"
#include "pscm_file.h"

namespace vistrel_sim {
namespace {

namespace fs = std::filesystem;

// The content policy allows the page's own style, data: pictures and the
// shots beside it, so that nothing from the stick can fetch or run anything.
const char* kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data: 'self'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Screenshots</title>
<style>
body { margin: 0; font: 15px/1.4 sans-serif; background: #16181d; color: #e8e8ea; }
body > h1 { margin: 0; padding: 16px 24px 4px; font-size: 22px; }
.summary { margin: 0; padding: 0 24px 12px; color: #9a9ca3; }
section { margin: 0 0 18px; }
section > header { padding: 14px 24px; min-height: 80px; background: #262932 center / cover no-repeat; }
header .heading { display: inline-flex; align-items: center; gap: 14px; padding: 8px 14px 8px 8px;
  border-radius: 6px; background: rgba(10,11,14,.78); }
header .icon { width: 144px; height: 80px; flex: none; border-radius: 4px; }
header h2 { margin: 0; font-size: 19px; color: #fff; }
header .folder-name, header .count, header .meta { display: block; font-size: 13px;
  font-weight: normal; color: #d8dae0; }
header .meta.unusable { color: #ffb4a8; }
.shots { display: flex; flex-wrap: wrap; gap: 10px; padding: 10px 24px; }
figure { margin: 0; width: 240px; }
figure img.thumb { display: block; width: 240px; height: 136px; object-fit: contain; background: #000; }
figcaption { font-size: 12px; color: #b8bac1; overflow-wrap: anywhere; }
figure.not-shown { height: 136px; display: flex; flex-direction: column; justify-content: center;
  align-items: center; text-align: center; background: #2e1f22; color: #ffb4a8; font-size: 13px; }
figure .view { display: none; }
figure:target .view { display: flex; position: fixed; inset: 0; z-index: 10; align-items: center;
  justify-content: center; background: #000; }
.view a.full { display: block; width: 100vw; height: 100vh; }
.view img { display: block; width: 100%; height: 100%; object-fit: contain; image-rendering: pixelated; }
.view .close { position: absolute; top: 8px; right: 18px; color: #fff; font-size: 28px;
  text-decoration: none; text-shadow: 0 0 4px #000; }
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

// Goes before Base64Out's text wherever a picture is embedded, both in src attributes and in the
// CSS url of a header.
constexpr const char* kPngDataUri = "data:image/png;base64,";
constexpr const char* kUrlKept = "-._~/";

std::string ShotCount(size_t n) {
  return std::to_string(n) + (n == 1 ? " shot" : " shots");
}

// Streams the sections straight to out_, holding one shot at a time. ReadShot fills png_ and
// thumbnail_, and Shot must write them out before the next shot overwrites them. The stream and
// the options are held by reference, so both must outlive the writer.
class PageWriter {
 public:
  PageWriter(std::ostream& out, const GalleryPageOptions& options, size_t total)
      : out_(out), options_(options), total_(total) {}

  // The folder's index and the shot's index together make an id that is unique in the page: the
  // third shot of the second folder is s1-2. The links that open a shot depend on this.
  void Folder(const GalleryFolder& f, size_t index) {
    out_ << "<section class=\"folder\" data-shots=\"" << f.shots.size() << "\">\n";
    Header(f);
    out_ << "<div class=\"shots\">\n";
    for (size_t i = 0; i < f.shots.size(); ++i)
      Shot(f.shots[i], "s" + std::to_string(index) + "-" + std::to_string(i));
    out_ << "</div>\n</section>\n";
  }

  size_t NotShown() const { return notShown_; }

 private:
  // Either picture may be empty, and its markup is then left out, so a folder with no pictures
  // still gets a heading with its name and count.
  void Header(const GalleryFolder& f) {
    const FolderPictures pictures = PicturesOf(f);
    if (pictures.pic1.empty()) {
      out_ << "<header>";
    } else {
      // The url is unquoted inside a quoted style attribute. That works because neither the prefix
      // nor the Base64 digits contain a quote, a bracket or a space.
      out_ << "<header style=\"background-image: url(" << kPngDataUri;
      Base64Out(pictures.pic1);
      out_ << ")\">";
    }
    out_ << "<div class=\"heading\">";
    if (!pictures.icon0.empty()) {
      out_ << "<img class=\"icon\" src=\"" << kPngDataUri;
      Base64Out(pictures.icon0);
      out_ << "\" alt=\"\">";
    }
    const std::string name = HtmlText(f.name);
    // The metadata's title is used only when the metadata is good; otherwise the folder name
    // stands in for it and so appears twice.
    out_ << "<div><h2><span class=\"title\">"
         << (f.metadata == FolderMetadata::kGood ? HtmlText(f.title) : name)
         << "</span><span class=\"folder-name\">" << name << "</span></h2>";
    // At most one note is shown, and a folder that could not be listed comes first, whatever its
    // metadata says.
    if (!f.unlisted.empty()) {
      out_ << "<span class=\"meta unusable\">folder " << HtmlText(f.unlisted) << "</span>";
    } else if (f.metadata == FolderMetadata::kNone) {
      out_ << "<span class=\"meta none\">no metadata</span>";
    } else if (f.metadata == FolderMetadata::kUnusable) {
      out_ << "<span class=\"meta unusable\">PSCM.DAT " << HtmlText(f.reason) << "</span>";
    }
    out_ << "<span class=\"count\">" << ShotCount(f.shots.size())
         << "</span></div></div></header>\n";
  }

  // A folder without its pictures when memory runs out, not a page without it.
  static FolderPictures PicturesOf(const GalleryFolder& f) {
    try {
      return ReadFolderPictures(f);
    } catch (const std::bad_alloc&) {
      return {};
    }
  }

  // Why the shot cannot be shown, else "" with its small copy in thumbnail_;
  // memory that runs out for one shot is its reason, and the page goes on.
  std::string ReadShot(const GalleryShot& shot) {
    try {
      return TryReadShot(shot);
    } catch (const std::bad_alloc&) {
      // Swapping with an empty object gives the memory back, where clear would keep the capacity
      // and leave the following shots just as short.
      std::string().swap(png_);
      std::vector<uint8_t>().swap(picture_.rgb);
      return kOutOfMemory;
    }
  }

  // Stops at the first step that fails and gives its reason. On success png_ holds the file's own
  // bytes, which Shot embeds in a self-contained page, and thumbnail_ holds the encoded small
  // copy.
  std::string TryReadShot(const GalleryShot& shot) {
    if (!shot.unread.empty()) return shot.unread;
    const StickRead read = ReadStickFile(shot.file, kMaxShotBytes, png_);
    if (read.outcome != StickReadOutcome::kRead) return StickReadReason(read, kMaxShotBytes);
    const std::string fault = DecodePng(png_, picture_);
    if (!fault.empty()) return fault;
    if (!ThumbnailPng(picture_, kThumbnailWidth, kThumbnailHeight, thumbnail_))
      return kOutOfMemory;  // the only way a decoded picture fails to encode
    return "";
  }

  void Shot(const GalleryShot& shot, const std::string& id) {
    const std::string why = ReadShot(shot);
    // Called before the outcome is looked at, so shots that cannot be shown count too and done
    // reaches the total.
    if (options_.progress) options_.progress(++done_, total_);
    const std::string name = HtmlText(shot.name);
    if (!why.empty()) {
      ++notShown_;
      out_ << "<figure class=\"not-shown\"><span class=\"name\">" << name
           << "</span><span class=\"why\">" << HtmlText(why) << "</span></figure>\n";
      return;
    }
    // The small copy links to its own figure's id. That makes the figure the :target, whose hidden
    // view the style then shows; the links to "#" inside the view end that and hide it again.
    out_ << "<figure class=\"shot\" id=\"" << id << "\"><a href=\"#" << id
         << "\"><img class=\"thumb\" src=\"" << kPngDataUri;
    Base64Out(thumbnail_);
    out_ << "\" alt=\"" << name << "\" title=\"" << name << "\"></a><figcaption>"
         << (shot.when.empty() ? name : shot.when)
         << "</figcaption><div class=\"view\"><a class=\"full\" href=\"#\"><img src=\"";
    if (options_.selfContained) {
      out_ << kPngDataUri;
      // These are the file's bytes as read, not a new encoding, so the full picture loses nothing.
      Base64Out(png_);
    } else {
      // lexically_relative compares only the text of the paths, so both must be absolute and
      // resolved alike. From /home/u, the shot /media/PSP/a.png becomes ../../media/PSP/a.png.
      out_ << UrlPath(shot.file.lexically_relative(options_.pageFolder));
    }
    out_ << "\" loading=\"lazy\" alt=\"" << name
         << "\"></a><a class=\"close\" href=\"#\">&times;</a></div></figure>\n";
  }

  // AppendBase64 adds to what is there, so the last picture's text must be cleared first; clearing
  // keeps the memory for reuse.
  void Base64Out(const std::string& bytes) {
    base64_.clear();
    AppendBase64(bytes, base64_);
    out_ << base64_;
  }

  std::ostream& out_;
  const GalleryPageOptions& options_;
  size_t total_;
  size_t done_ = 0;
  size_t notShown_ = 0;
  // Kept from shot to shot: a stick holds thousands.
  std::string png_, thumbnail_, base64_;
  DecodedPicture picture_;
};

}  // namespace

// ShowText runs first, so whatever it produces is escaped as well. Each character is replaced once
// and the result is not scanned again: A&B gives A&amp;B, and the new ampersand stays as it is.
std::string HtmlText(const std::string& bytes) {
  const std::string shown = ShowText(bytes);
  std::string html;
  for (char c : shown) {
    const Entity* entity = nullptr;
    for (const Entity& e : kEntities)
      if (c == e.byte) entity = &e;
    if (entity != nullptr) {
      html += entity->text;
    } else {
      html += c;
    }
  }
  return html;
}

// Works byte by byte, so a UTF-8 letter beyond ASCII becomes several escapes. "My Shot#1.png"
// gives "My%20Shot%231.png"; left bare, the # would start a fragment and cut the path short.
std::string UrlPath(const fs::path& path) {
  std::string url;
  for (char c : path.string()) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // isalnum needs a non-negative value, hence the unsigned byte, and it follows the locale,
    // hence the separate limit to ASCII.
    if (std::isalnum(byte) != 0 && byte < 0x80) {
      // strchr also finds the terminator of kUrlKept, so a zero byte has to be ruled out by
      // itself.
      url += c;
    } else if (std::strchr(kUrlKept, c) != nullptr && c != '\0') {
      url += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      url += escaped;
    }
  }
  return url;
}

std::string Base64(const std::string& bytes) {
  std::string text;
  AppendBase64(bytes, text);
  return text;
}

// The two strings must be different objects, since text is resized before bytes is read. What text
// already holds is kept.
void AppendBase64(const std::string& bytes, std::string& text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t start = text.size();
  // Four digits for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8. Filling with '='
  // puts the padding in place beforehand, so the tail below writes only its real digits.
  text.resize(start + (bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* out = text.data() + start;
  const size_t whole = bytes.size() / 3 * 3;
  for (size_t i = 0; i < whole; i += 3, out += 4) {
    // Three bytes form 24 bits, cut into four digits of 6 bits: "Man" is 0x4D616E, which gives 19,
    // 22, 5 and 46, or "TWFu".
    const uint32_t group = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    out[0] = kDigits[group >> 18];
    out[1] = kDigits[(group >> 12) & 0x3F];
    out[2] = kDigits[(group >> 6) & 0x3F];
    out[3] = kDigits[group & 0x3F];
  }
  const size_t left = bytes.size() - whole;
  // One byte left over makes two digits and two byte pairs make three, with the missing bits as
  // zero: "M" ends as "TQ==" and "Ma" as "TWE=".
  if (left > 0) {
    const uint32_t group =
        uint32_t{in[whole]} << 16 | (left == 2 ? uint32_t{in[whole + 1]} << 8 : 0);
    out[0] = kDigits[group >> 18];
    out[1] = kDigits[(group >> 12) & 0x3F];
    if (left == 2) out[2] = kDigits[(group >> 6) & 0x3F];
  }
}

// The shots are added up first, because the summary comes before the sections and the progress
// calls need the total; notShown is known only after the last folder. Write errors are not
// reported here: in MakePage they come to light in PageFile's Finish.
GalleryCounts WriteGalleryPage(const std::vector<GalleryFolder>& folders, std::ostream& out,
                               const GalleryPageOptions& options) {
  GalleryCounts counts;
  counts.folders = folders.size();
  for (const GalleryFolder& f : folders) counts.shots += f.shots.size();
  out << kHead << "<h1>Screenshots</h1>\n<p class=\"summary\">" << ShotCount(counts.shots) << " in "
      << folders.size() << (folders.size() == 1 ? " folder" : " folders") << "</p>\n";
  PageWriter writer(out, options, counts.shots);
  for (size_t i = 0; i < folders.size(); ++i) writer.Folder(folders[i], i);
  out << "</body>\n</html>\n";
  counts.notShown = writer.NotShown();
  return counts;
}

}  // namespace vistrel_sim
