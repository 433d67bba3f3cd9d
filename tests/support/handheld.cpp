// Shared fixtures of the capture and storage tests.
#include "handheld.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "platform/thread.h"
#include "settings/plugin_settings.h"

namespace capture_test {

// Lays out temporary host folders as the handheld's storage and gives tests the helpers around
// them. A test first puts files, settings, a module and extra threads in place through the
// scenario, then builds a machine from it, so changes to the scenario belong before that point.
// Device paths go through Host(), which finds the host file behind them. After the run, the free
// functions list the files written, decode the pictures and compare their pixels with the expected
// ones.
Handheld::Handheld() {
  scenario.ms0.root = dir_.Sub("ms0");
  scenario.ef0.root = dir_.Sub("ef0");
  std::filesystem::create_directories(scenario.ms0.root / "PSP");
  std::filesystem::create_directories(scenario.ef0.root / "PSP");
  std::filesystem::create_directories(scenario.ms0.root / "seplugins");
}

// Turns "ms0:/PSP/a" into the ms0 root plus "PSP/a". The path must contain ":/", since the rest is
// cut two characters after the colon. A device other than ef0 or disc0 falls to ms0, and "ms0:/"
// gives the root itself, without a trailing separator.
std::filesystem::path Handheld::Host(const std::string& devicePath) const {
  size_t colon = devicePath.find(":/");
  std::string device = devicePath.substr(0, colon);
  std::string rest = devicePath.substr(colon + 2);
  const std::filesystem::path& root = device == "ef0"     ? scenario.ef0.root
                                      : device == "disc0" ? scenario.disc0.root
                                                          : scenario.ms0.root;
  return rest.empty() ? root : root / rest;
}

// The constructor sets no disc0 root, so call this before passing a disc0 path to Host() or
// PutFile().
void Handheld::InsertDisc() {
  scenario.disc0.root = dir_.Sub("disc0");
}

void Handheld::PutFile(const std::string& devicePath, const std::string& bytes) const {
  std::filesystem::path host = Host(devicePath);
  std::filesystem::create_directories(host.parent_path());
  test_support::WriteHostFile(host, bytes);
}

void Handheld::WriteSettings(const std::string& lines) const {
  test_support::WriteHostFile(Host("ms0:/seplugins/Vistrel-png.ini"), lines);
}

void Handheld::InstallModule(const std::filesystem::path& moduleFile) {
  std::filesystem::path target = Host(scenario.modulePath);
  std::filesystem::create_directories(target.parent_path());
  // Overwriting lets a test install a second module over the first; without it the copy would
  // throw.
  std::filesystem::copy_file(moduleFile, target, std::filesystem::copy_options::overwrite_existing);
  scenario.loadModuleFile = true;
}

void UseDefaultSettings() {
  LoadSettings(nullptr);
}

ModuleInspection Inspect(const sim::Machine& machine) {
  ModuleInspection inspection{};
  InspectThrough(machine.ModuleSymbol(kSimInspectModuleSymbol), &inspection);
  return inspection;
}

void AddDirectThread(sim::Scenario& scenario, std::function<void()> body, bool userMode,
                     uint64_t startUs) {
  sim::ThreadSpec thread;
  thread.name = "direct";
  thread.priority = 20;
  thread.userMode = userMode;
  thread.startUs = startUs;
  // The function is copied into the thread, but whatever it captures by reference must outlive the
  // machine.
  thread.body = [body] {
    body();
    return 0;
  };
  scenario.threads.push_back(thread);
}

namespace {

// Never returns, so each made thread stays in existence for the rest of the run.
int32_t MadeThreadMain(uint32_t, void*) {
  for (;;) sceKernelDelayThread(10 * kMs);
}

}  // namespace

// Starts threads in batches of perWake, with a short delay after each batch. A batch is always
// finished, so the total can pass the limit: perWake 4 and most 10 make 12. perWake must be above
// zero, or the count never grows.
sim::ThreadSpec ThreadMaker(int perWake, int most, int32_t priority, uint64_t startUs) {
  sim::ThreadSpec maker;
  maker.name = "creator";
  maker.priority = priority;
  maker.startUs = startUs;
  maker.body = [perWake, most] {
    for (int made = 0; made < most;) {
      for (int i = 0; i < perWake; ++i, ++made) {
        int32_t id = sceKernelCreateThread("made", MadeThreadMain, 100, 4096, 0, nullptr);
        sceKernelStartThread(id, 0, nullptr);
      }
      sceKernelDelayThread(1);
    }
    // The maker stays alive as well, so the number of threads holds steady once all are made.
    for (;;) sceKernelDelayThread(10 * kMs);
    return 0;
  };
  return maker;
}

// Works by division and remainder, with red in the lowest bits, and ignores bits above blue.
// Narrow fields are scaled by multiplying, so full intensity stays below 255: in format 0 the word
// 0xFFFF gives 31 * 8, 63 * 4, 31 * 8, which is 248, 252, 248. An unknown format gives black.
std::array<uint8_t, 3> ExpectedRgb(int32_t pixelFormat, uint32_t word) {
  auto field = [word](uint32_t below, uint32_t span) { return (word / below) % span; };
  auto byte = [](uint32_t value) { return static_cast<uint8_t>(value); };
  switch (pixelFormat) {
    case 0:
      return {byte(field(1, 32) * 8), byte(field(32, 64) * 4), byte(field(2048, 32) * 8)};
    case 1:
      return {byte(field(1, 32) * 8), byte(field(32, 32) * 8), byte(field(1024, 32) * 8)};
    case 2:
      return {byte(field(1, 16) * 16), byte(field(16, 16) * 16), byte(field(256, 16) * 16)};
    case 3:
      return {byte(field(1, 256)), byte(field(256, 256)), byte(field(65536, 256))};
    default:
      return {0, 0, 0};
  }
}

namespace {

struct MemoryReader {
  const std::string* bytes;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // png_error does not return, so a truncated file never leads to a copy past the end of the
  // string.
  if (reader->at + length > reader->bytes->size()) png_error(png, "short");
  std::memcpy(out, reader->bytes->data() + reader->at, length);
  reader->at += length;
}

void Quiet(png_structp, png_const_charp) {}
// libpng requires that an error handler not return; this one jumps to the setjmp in DecodeInto.
[[noreturn]] void QuietError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// Starts after the 8-byte signature and steps by length plus 12: four bytes each of length, type
// and checksum. A 13-byte IHDR at 8 thus leads to 33. Checksums are not looked at, and a last
// chunk cut short is still listed if its first eight bytes are there.
std::vector<std::string> ChunkTypes(const std::string& bytes) {
  std::vector<std::string> types;
  size_t at = 8;
  while (at + 8 <= bytes.size()) {
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<uint8_t>(bytes[at + i]);
    types.push_back(bytes.substr(at + 4, 4));
    at += 12 + static_cast<size_t>(length);
  }
  return types;
}

// Kept free of objects with destructors: libpng's errors jump out of it.
bool DecodeInto(const std::string& bytes, DecodedPng& out, std::vector<png_bytep>& rows) {
  MemoryReader reader{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, Quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Errors from the calls below land here a second time. png and info must not be reassigned after
  // this line, or their values would be indeterminate after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  out.colourType = png_get_color_type(png, info);
  out.interlace = png_get_interlace_type(png, info);
  // The rows hold exactly kWidth by kHeight pixels of three bytes, so this check must come before
  // png_read_image writes into them.
  if (out.width != kWidth || out.height != kHeight || out.bitDepth != 8 || out.colourType != 2)
    png_error(png, "unexpected layout");
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

// ok stays false when the signature or the decoding fails, and rgb is then empty. The chunk list
// is filled before decoding, so it is there even for a picture that fails later.
DecodedPng ReadPng(const std::filesystem::path& path) {
  DecodedPng out;
  std::string bytes = test_support::ReadHostFile(path);
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8))
    return out;
  out.chunks = ChunkTypes(bytes);
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
  std::vector<png_bytep> rows(kHeight);
  for (int32_t r = 0; r < kHeight; ++r)
    rows[r] = pixels.data() + static_cast<size_t>(r) * kWidth * 3;
  out.ok = DecodeInto(bytes, out, rows);
  if (out.ok) out.rgb = std::move(pixels);
  return out;
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory iteration has no defined order; sorting lets tests rely on positions.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::filesystem::path> ShotFilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> shots;
  for (const std::filesystem::path& file : FilesIn(folder))
    if (file.extension() == ".png") shots.push_back(file);
  return shots;
}

std::vector<sim::ShotRecord> WriteStreams(const sim::Machine& machine) {
  std::vector<sim::ShotRecord> writes;
  for (const sim::ShotRecord& record : machine.Streams())
    if (record.mode == "wb") writes.push_back(record);
  return writes;
}

std::vector<uint64_t> PartitionBytes(const sim::Machine& machine) {
  std::vector<uint64_t> bytes;
  for (int32_t id : machine.PartitionIds()) bytes.push_back(machine.Partition(id).currentBytes);
  return bytes;
}

// Reads the frame's number from the pixels, draws that frame again and compares every byte, so a
// picture mixing two frames fails. Number 0 counts as no frame.
bool IsOneDrawnNoiseFrame(const std::filesystem::path& png) {
  const DecodedPng decoded = ReadPng(png);
  if (!decoded.ok || decoded.rgb.size() < 3) return false;
  const uint32_t k = test_frames::DrawnNoiseNumber(decoded.rgb);
  return k != 0 && decoded.rgb == test_frames::DrawnNoiseRgb(k);
}

}  // namespace capture_test
