// vistrel-sim --gallery: a stick the simulated handheld filled, shown as one
// page; the page read back by a real browser, the stick left as it was.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "gallery_page.h"
#include "pbp_builder.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

// Holds the characters that matter in HTML text and attributes. It reaches the page as the title
// of a PBP that FillStick launches.
const std::string kHostile = "<script>alert('x')</script> & \"q\"";

// Takes the file from the folder that holds the vistrel-sim binary, so the default pictures must
// lie beside it.
std::string Shipped(const std::string& name) {
  return ReadHostFile(fs::path(VISTREL_SIM_PATH).parent_path() / name);
}

// Runs the simulator with a fixed clock, so that shot times are known in advance. The arguments
// are taken by value because the clock is appended to them. A failed assertion returns from this
// function alone, and its caller carries on.
void Run(const fs::path& work, std::vector<std::string> args, const std::string& clock) {
  args.insert(args.end(), {"--clock", clock, "--quiet"});
  const CommandResult result = RunSim(work, args);
  ASSERT_EQ(result.status, 0) << result.err;
}

// With an empty title just UMD_DATA.BIN is written, which gives a disc without PARAM.SFO or
// pictures, the source of the folder with no metadata.
void WriteDisc(const fs::path& disc, const std::string& id, const std::string& title) {
  WriteHostFile(disc / "UMD_DATA.BIN", id + "|0123456789ABCDEF|0001|G");
  if (title.empty()) return;
  WriteHostFile(disc / "PSP_GAME/PARAM.SFO", test_support::SdkParamSfo(title));
  WriteHostFile(disc / "PSP_GAME/ICON0.PNG", Shipped("default_icon0.png"));
  WriteHostFile(disc / "PSP_GAME/PIC1.PNG", Shipped("default_pic1.png"));
}

void LaunchPbp(const fs::path& work, const std::string& folder, const std::string& title,
               const std::string& clock) {
  // One relative path serves twice: below ms0 on the host, where the file is written, and after
  // ms0:/ as the simulated handheld names it.
  const std::string eboot = "PSP/GAME/" + folder + "/EBOOT.PBP";
  WriteHostFile(work / "ms0" / eboot, test_support::SdkPbp(title));
  Run(work, {"--app", "game", "--launch-file", "ms0:/" + eboot, "--start-module", folder + "@0.5"},
      clock);
}

// The shot folder a run made last, found by its PSCM.DAT's newest time.
fs::path FolderHolding(const fs::path& root, const std::string& title) {
  // Looks for the title's bytes anywhere in PSCM.DAT and takes the first match. Directory order is
  // unspecified, so the title must occur in one folder only.
  for (const fs::directory_entry& e : fs::directory_iterator(root)) {
    if (ReadHostFile(e.path() / "PSCM.DAT").find(title) != std::string::npos) return e.path();
  }
  // An empty path tells the caller that nothing matched.
  return {};
}

// The system menu, a disc with its pictures, a disc without a PARAM.SFO (no
// metadata), a PBP title whose TITLE is HTML, one whose PSCM.DAT is then cut
// short, and files that are not shots.
fs::path FillStick(const fs::path& work) {
  // Two presses give the XMB folder two shots. Counted from a clock of 09:30:06, they carry the
  // times 09:30:07 and 09:30:08 that the browser test looks for.
  Run(work, {"--press", "NOTE@1", "--press", "NOTE@2"}, "2024-01-05 09:30:06");
  WriteDisc(work / "disc", "ULUS-10041", "Disc Adventure");
  Run(work, {"--app", "game", "--boot", "umd", "--disc", "disc"}, "2024-02-01 10:00:00");
  WriteDisc(work / "bare", "ULJM-05500", "");
  Run(work, {"--app", "game", "--boot", "umd", "--disc", "bare"}, "2024-03-01 11:00:00");
  LaunchPbp(work, "evil", kHostile, "2024-04-01 12:00:00");
  LaunchPbp(work, "cut", "Cut Short", "2024-05-01 13:00:00");
  const fs::path root = work / "ms0/PSP/SCREENSHOT";
  // The folder is found by its title, so this has to come before the file is cut.
  const fs::path cut = FolderHolding(root, "Cut Short");
  // ASSERT_FALSE cannot be used here, as it needs a function that returns void.
  EXPECT_FALSE(cut.empty());
  // A PBP header takes 40 bytes, so 30 cannot hold even that.
  fs::resize_file(cut / "PSCM.DAT", 30);
  const fs::path bare = root / "ULJM05500";
  // Takes whatever entry comes first, so it relies on the run having left the shot as this
  // folder's one file. The extra files below must be added after it.
  const std::string shot = ReadHostFile(fs::directory_iterator(bare)->path());
  // A valid picture whose name holds characters that HTML treats specially, so the page must show
  // it with the name escaped.
  WriteHostFile(bare / "a<b>\"c'.png", shot);
  // Half a picture: it still counts among the folder's shots but must be listed with a reason and
  // not shown.
  WriteHostFile(bare / "broken.png", shot.substr(0, shot.size() / 2));
  WriteHostFile(bare / "notes.txt", "not a shot");
  // Ends in .png but is a link, so it must not be counted, and neither must the text file.
  fs::create_symlink(root / "XMB/PSCM.DAT", bare / "link.png");
  return work / "ms0";
}

// Every name below dir with its kind, size, time and bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  // Keyed by path relative to dir and sorted by the map, so two snapshots compare equal whatever
  // order the directory is listed in.
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    // Looks at the entry itself, so a link is recorded as a link and its target is not read in its
    // place.
    const fs::file_status s = fs::symlink_status(e.path());
    std::string state = std::to_string(static_cast<int>(s.type()));
    // Other kinds are recorded by type alone, since opening a FIFO here would block the test. The
    // write time reveals a file rewritten with the same bytes.
    if (fs::is_regular_file(s)) {
      state += " " + std::to_string(fs::file_size(e.path())) + " " +
               std::to_string(fs::last_write_time(e.path()).time_since_epoch().count()) + " " +
               ReadHostFile(e.path());
    }
    files[fs::relative(e.path(), dir).string()] = state;
  }
  return files;
}

// The first folder in the list that has the program wins. An empty result lets a test decide
// between skipping and failing.
std::string Chromium() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/snap/bin"}) {
    const fs::path candidate = fs::path(dir) / "chromium";
    if (fs::exists(candidate)) return candidate.string();
  }
  return "";
}

// Starts with a space so that it can follow the program's path directly. The profile lies in the
// test's own folder, which keeps runs apart from each other and from the user's browser, and
// hidden scrollbars leave the window's full width to the page.
std::string ChromiumFlags(const fs::path& work, const std::string& window) {
  std::string flags =
      " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --hide-scrollbars --window-size=" +
      window + " --user-data-dir=" + (work / "profile").string();
  if (geteuid() == 0) flags += " --no-sandbox";  // Chromium will not start as root without it
  return flags;
}

// The browser's own reading of the page: its DOM after load, and a picture.
std::string RenderedDom(const fs::path& page, const fs::path& work, const fs::path& screenshot) {
  std::string flags =
      " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --window-size=1100,1400 --user-data-dir=" +
      (work / "profile").string();
  if (geteuid() == 0) flags += " --no-sandbox";  // Chromium will not start as root without it
  // The path goes into the shell line unquoted, so it must hold no spaces or other characters
  // special to the shell or to a URL.
  const std::string url = " file://" + fs::absolute(page).string();
  const fs::path dom = work / "dom.html";
  const std::string chromium = Chromium();
  // The browser runs twice on the same page, once to print the DOM and once to take the picture.
  // Its own messages are discarded, so a failure shows as a status other than 0.
  EXPECT_EQ(
      std::system(
          (chromium + flags + " --dump-dom" + url + " >" + dom.string() + " 2>/dev/null").c_str()),
      0);
  EXPECT_EQ(std::system((chromium + flags + " --screenshot=" + screenshot.string() + url +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  return ReadHostFile(dom);
}

// What the tests need of one folder's section in the page, as read from the DOM text.
struct Section {
  std::string title, folder, meta;
  int shots = 0;
};

// The text between after and the next until, searched from at on.
std::string Between(const std::string& text, size_t at, const std::string& after,
                    const std::string& until) {
  const size_t from = text.find(after, at);
  // A missing start gives an empty string. If just the end is missing, the length becomes huge,
  // substr clamps it, and the rest of the text is returned.
  if (from == std::string::npos) return "";
  const size_t to = text.find(until, from + after.size());
  return text.substr(from + after.size(), to - from - after.size());
}

std::vector<Section> Sections(const std::string& dom) {
  // Left open after the class, because further attributes follow in the tag, data-shots among
  // them.
  const std::string open = "<section class=\"folder\"";
  std::vector<Section> found;
  for (size_t at = dom.find(open); at != std::string::npos; at = dom.find(open, at + 1)) {
    // Cutting out the header first keeps the title and folder searches from running on into the
    // shots or the next section.
    const std::string header = Between(dom, at, "<header", "</header>");
    Section s;
    // stoi throws when the attribute is missing, so a page without counts fails the test and does
    // not read as 0.
    s.shots = std::stoi(Between(dom, at, "data-shots=\"", "\""));
    s.title = Between(header, 0, "<span class=\"title\">", "</span>");
    s.folder = Between(header, 0, "<span class=\"folder-name\">", "</span>");
    // The class may go on after meta, so the tag is matched up to there and the text taken from
    // the next >. Without such a span meta stays empty.
    const size_t meta = header.find("<span class=\"meta");
    if (meta != std::string::npos) s.meta = Between(header, meta, ">", "</span>");
    found.push_back(s);
  }
  return found;
}

// Steps on by one character, so overlapping matches count as well: aa occurs twice in aaa.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Gallery, ABrowserShowsEachFolderUnderItsTitleAndTheStickStaysAsItWas) {
  const std::string chromium = Chromium();
  // Without a browser the test is skipped on a developer's machine, but where CI is set it goes on
  // to the assertion below and fails.
  if (chromium.empty() && std::getenv("CI") == nullptr) GTEST_SKIP() << "no chromium here";
  ASSERT_FALSE(chromium.empty()) << "scripts/install-deps.sh installs chromium";
  test_support::TempDir work;
  const fs::path stick = FillStick(work.path());
  const std::map<std::string, std::string> before = Snapshot(stick);

  // Without --out the page is gallery.html in the folder the command runs in.
  const CommandResult result = RunSim(work.path(), {"--gallery", "ms0"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Snapshot(stick), before);
  EXPECT_FALSE(fs::exists(work.path() / "gallery.html.tmp"));

  const std::string dom =
      RenderedDom(work.path() / "gallery.html", work.path(), GALLERY_SCREENSHOT);
  const std::vector<Section> sections = Sections(dom);
  ASSERT_EQ(sections.size(), 5u) << dom.substr(0, 4000);
  // The browser writes text back with <, > and & escaped but quotes plain, so this differs from
  // the page's own source, where HtmlText also escapes the quotes.
  const std::string hostile = "&lt;script&gt;alert('x')&lt;/script&gt; &amp; \"q\"";
  // The expected order fits headings sorted as text and not by time: < comes before D, and
  // ULJM05500 before XMB, though the XMB shots are the oldest.
  EXPECT_EQ(sections[0].title, hostile);
  EXPECT_EQ(sections[0].shots, 1);
  EXPECT_EQ(sections[1].title, "Disc Adventure");
  EXPECT_EQ(sections[1].folder, "ULUS10041");
  EXPECT_EQ(sections[1].shots, 1);
  EXPECT_EQ(sections[2].title, sections[2].folder);  // a damaged PSCM.DAT has no title
  EXPECT_EQ(sections[2].meta.rfind("PSCM.DAT damaged: ", 0), 0u) << sections[2].meta;
  EXPECT_EQ(sections[3].folder, "ULJM05500");
  EXPECT_EQ(sections[3].meta, "no metadata");
  EXPECT_EQ(sections[3].shots, 3);  // its shot, the one with a hostile name, the broken one
  EXPECT_EQ(sections[4].title, "XMB");
  EXPECT_EQ(sections[4].shots, 2);
  // The page uses no script of its own, so a single match would mean that the hostile title became
  // markup.
  EXPECT_EQ(Count(dom, "<script"), 0u);
  // The broken picture is the one entry listed without being shown. The text file and the link are
  // not mentioned this way.
  EXPECT_EQ(Count(dom, "class=\"not-shown\""), 1u);
  EXPECT_NE(dom.find("broken.png</span><span class=\"why\">damaged: "), std::string::npos);
  EXPECT_NE(dom.find("a&lt;b&gt;\"c'.png"), std::string::npos);
  EXPECT_NE(dom.find("2024-01-05 09:30:08</figcaption>"), std::string::npos);
  // The newer shot must come first within its folder.
  EXPECT_LT(dom.find("09:30:08</figcaption>"), dom.find("09:30:07</figcaption>"));
  EXPECT_TRUE(fs::file_size(GALLERY_SCREENSHOT) > 0);
}

struct Rgb {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;
  // Three bytes a pixel, row after row. The row is widened before the multiplication so that it
  // cannot overflow 32 bits, and the caller must keep x and y within the picture.
  const uint8_t* At(uint32_t x, uint32_t y) const { return &bytes[(size_t{y} * width + x) * 3]; }
  // The mean of the three channels, from 0 for black to 255 for white.
  int Light(uint32_t x, uint32_t y) const { return (At(x, y)[0] + At(x, y)[1] + At(x, y)[2]) / 3; }
};

// On failure width and height stay 0, which the callers' assertions on width catch before any
// pixel is read.
Rgb DecodeScreenshot(const fs::path& file) {
  Rgb rgb;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return rgb;
  image.format = PNG_FORMAT_RGB;
  rgb.bytes.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.bytes.data(), 0, nullptr)) {
    rgb.width = image.width;
    rgb.height = image.height;
  }
  return rgb;
}

std::string EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  // The buffer starts at libpng's upper bound for this picture. The write sets size to the bytes
  // used, and the string is then cut to that.
  std::string png(PNG_IMAGE_PNG_SIZE_MAX(image), '\0');
  png_alloc_size_t size = png.size();
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr));
  png.resize(size);
  return png;
}

// Single pixels of black and white: any smoothing makes them grey.
std::string Checkerboard() {
  std::vector<uint8_t> rgb(480 * 272 * 3);
  for (size_t i = 0; i < 480 * 272; ++i) {
    // Column plus row decides the colour: pixel 480 (row 1, column 0) sums to 1 and is white,
    // while pixel 481 (row 1, column 1) sums to 2 and is black.
    const uint8_t v = ((i % 480) + (i / 480)) % 2 == 0 ? 0 : 255;
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = v;
  }
  return EncodePng(480, 272, rgb);
}

TEST(Gallery, AShotOpensScaledToTheWindowWithSharpPixelsAndTheHeadingReadsOverWhite) {
  const std::string chromium = Chromium();
  if (chromium.empty() && std::getenv("CI") == nullptr) GTEST_SKIP() << "no chromium here";
  ASSERT_FALSE(chromium.empty()) << "scripts/install-deps.sh installs chromium";
  test_support::TempDir work;
  const fs::path folder = work.path() / "ms0/PSP/SCREENSHOT/ULUS10041";
  fs::create_directories(folder);
  test_support::PbpSections sections;
  sections.paramSfo = test_support::SdkParamSfo("A White Background");
  sections.icon0 = Shipped("default_icon0.png");
  // A fully white background is the hardest case for pale heading text, and it lets the test find
  // the heading in the picture.
  sections.pic1 = EncodePng(480, 272, std::vector<uint8_t>(480 * 272 * 3, 255));
  WriteHostFile(folder / "PSCM.DAT", test_support::BuildPbp(sections));
  WriteHostFile(folder / "20240105093006.png", Checkerboard());
  // Away from the stick, in a folder whose name a URL must escape.
  fs::create_directories(work.path() / "pages/my #1");
  const CommandResult made =
      RunSim(work.path(), {"--gallery", "ms0", "--out", "pages/my #1/shots.html"});
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path page = work.path() / "pages/my #1/shots.html";
  // The page lies two folders below the work folder, so its links have to climb two levels before
  // they enter ms0.
  EXPECT_NE(ReadHostFile(page).find(
                "src=\"../../ms0/PSP/SCREENSHOT/ULUS10041/20240105093006.png\" loading"),
            std::string::npos);

  // The opening quote here is closed by each command below, after the optional fragment. It keeps
  // the shell from splitting the path at its space.
  const std::string url = " 'file://" + fs::absolute(page).string();
  // Escapes the # of the folder's name, which would otherwise start the fragment. This must happen
  // before the real fragment is appended, or that would be escaped too.
  const std::string urlEscaped = std::regex_replace(url, std::regex("#"), "%23");
  const fs::path full = work.path() / "full.png", top = work.path() / "top.png";
  // The fragment opens the shot. The second command loads the same page without it, to picture the
  // heading.
  ASSERT_EQ(std::system((chromium + ChromiumFlags(work.path(), "1000,700") +
                         " --screenshot=" + full.string() + urlEscaped + "#s0-0' >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_EQ(std::system((chromium + ChromiumFlags(work.path(), "1000,700") +
                         " --screenshot=" + top.string() + urlEscaped + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  // The picture fills the window's width (480 x 272 in 1000 x 700), each
  // of its pixels a block of pure black or white.
  const Rgb shown = DecodeScreenshot(full);
  ASSERT_EQ(shown.width, 1000u);
  // The window's width scales the shot by 1000 / 480, about 2.08, so each pixel becomes a block
  // two or three wide. The area read is 980 x 500, or 490000 pixels, of which about half should be
  // white.
  size_t grey = 0, white = 0;
  for (uint32_t y = 100; y < 600; ++y) {
    for (uint32_t x = 10; x < 990; ++x) {
      const int light = shown.Light(x, y);
      // Sharp scaling leaves values near 0 or 255, while smoothing between neighbours would fill
      // the range between. Each comparison adds 0 or 1.
      grey += light > 40 && light < 215;
      white += light >= 215;
    }
  }
  EXPECT_LT(grey, 500u);
  // Needed beside the grey limit, because an entirely black window would have no grey either.
  EXPECT_GT(white, 200000u);
  // The heading's words sit on a dark ground over the white background.
  const Rgb heading = DecodeScreenshot(top);
  ASSERT_EQ(heading.width, 1000u);
  // Walks down near the left edge to the first almost white row, taken as the top of the heading's
  // background. The height bounds the walk if there is none.
  uint32_t headerTop = 0;
  while (headerTop < heading.height && heading.Light(5, headerTop) < 215) ++headerTop;
  ASSERT_LT(headerTop, 300u) << "no white background found";
  // The area is 260 x 70, or 18200 pixels, and more than half of them must be dark. The pale
  // letters themselves may take up the rest.
  size_t dark = 0, all = 0;
  for (uint32_t y = headerTop + 20; y < headerTop + 90; ++y) {
    for (uint32_t x = 40; x < 300; ++x, ++all) dark += heading.Light(x, y) < 100;
  }
  EXPECT_GT(dark * 2, all) << dark << " of " << all;
}

TEST(Gallery, BadPathsSayWhyAndWriteNothing) {
  test_support::TempDir work;
  fs::create_directories(work.path() / "ms0/PSP/SCREENSHOT");
  // Serves two cases: as a stick without PSP/SCREENSHOT, and as an --out that is a folder.
  fs::create_directories(work.path() / "empty");
  WriteHostFile(work.path() / "a-file", "x");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--gallery", "missing"}, "--gallery: no such folder: missing"},
      {{"--gallery", "a-file"}, "--gallery: a-file is not a folder"},
      {{"--gallery", "empty"}, "--gallery: empty holds no PSP/SCREENSHOT folder"},
      {{"--gallery", "ms0", "--out", "nowhere/page.html"}, "--out: no such folder: nowhere"},
      {{"--gallery", "ms0", "--out", "empty"}, "--out: empty is a folder"},
      {{"--gallery", "ms0", "--out", "ms0/page.html"}, "lies inside the stick folder"},
  };
  for (const auto& c : cases) {
    const CommandResult result = RunSim(work.path(), c.args);
    EXPECT_EQ(result.status, 2) << c.args[1];
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    // The reason must be one single line, without a usage text after it.
    EXPECT_EQ(Count(result.err, "\n"), 1u) << result.err;
  }
  // Any file besides a-file would be something a refused run had written.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(work.path()))
    EXPECT_TRUE(e.is_directory() || e.path().filename() == "a-file") << e.path();
}

TEST(GalleryPage, TextFromTheStickNeverBecomesMarkup) {
  // Markup characters must become entities, controls and malformed UTF-8 must become \x and two
  // hex digits for each byte, and other valid text must pass unchanged. Some literals are split so
  // that a hex escape does not take in the letter after it.
  const struct {
    std::string bytes, html;
  } cases[] = {
      {"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
      {"line\nbreak\x7F", "line\\x0Abreak\\x7F"},
      {"\xE3\x81\x82 \xC3\xA9", "\xE3\x81\x82 \xC3\xA9"},  // kana and e-acute kept
      {"\xE3\x81", "\\xE3\\x81"},                          // a character cut short
      {"\xC0\xBC"
       "a",
       "\\xC0\\xBCa"},                      // an overlong '<'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"a\xC2\x85"
       "b\xC2\x9B"
       "c",
       "a\\xC2\\x85b\\xC2\\x9Bc"},                                           // C1 controls
      {"\xE2\x80\xAEtxt\xE2\x80\x8B", "\\xE2\\x80\\xAEtxt\\xE2\\x80\\x8B"},  // bidi, zero width
      {"\xC2\xA0\xE2\x82\xAC", "\xC2\xA0\xE2\x82\xAC"},  // a no-break space and the euro kept
      {"a\\x41", "a\\\\x41"},  // a backslash doubled, so no text looks escaped
  };
  for (const auto& c : cases) EXPECT_EQ(vistrel_sim::HtmlText(c.bytes), c.html) << c.bytes;
}

TEST(GalleryPage, LinksEscapeEveryByteAUrlCouldReadOtherwise) {
  // Slashes and dots stay as they are, so a relative path keeps its meaning.
  EXPECT_EQ(vistrel_sim::UrlPath("../ms0/PSP/SCREENSHOT/XMB/20240105093006.png"),
            "../ms0/PSP/SCREENSHOT/XMB/20240105093006.png");
  // Escaping works on bytes and not on characters: the two bytes of e-acute become %C3%A9, and a
  // lone FF, which is not valid UTF-8, still becomes %FF.
  EXPECT_EQ(vistrel_sim::UrlPath("a b/#?%&\"'<>/\xC3\xA9\xFF.png"),
            "a%20b/%23%3F%25%26%22%27%3C%3E/%C3%A9%FF.png");
}

TEST(GalleryPage, PicturesGoInsideThePageAsBase64) {
  // Inputs of none to three bytes cover both lengths of padding and the case without any.
  EXPECT_EQ(vistrel_sim::Base64(""), "");
  EXPECT_EQ(vistrel_sim::Base64("f"), "Zg==");
  EXPECT_EQ(vistrel_sim::Base64("fo"), "Zm8=");
  EXPECT_EQ(vistrel_sim::Base64("foo"), "Zm9v");
  // The length is given because the data ends in a NUL. The bits of FF FE 00 split into 63, 63, 56
  // and 0, which also tests the slash at the end of the alphabet.
  EXPECT_EQ(vistrel_sim::Base64(std::string("\xFF\xFE\x00", 3)), "//4A");
}

}  // namespace
}  // namespace desktop_test
