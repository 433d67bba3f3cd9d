// The folder metadata over any PBP file: WritePscmDat for a title launched
// from it, PsfBuildReduced over its PSF in a noisy work block, and the
// --pscm reader over the input and over what was written. The header's
// version word, which no reader examines, turns CreatePic1 off in its low bit.
// What must hold: no file when the PSF or a section cannot be read whole, or a
// whole one whose header points at its own sections, whose pictures are the
// PBP's bytes or the fallbacks, and whose reduced SFO keeps every entry inside
// its slot and the 236 bytes, every text ending in a zero, its TITLE the one
// the title lookup finds; nothing reads or writes outside a buffer.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/scratch_buffer.h"
#include "metadata/pscm_dat.h"
#include "metadata/psf_find_title.h"
#include "metadata/reduced_sfo.h"
#include "platform/io.h"
#include "pscm_file.h"
#include "settings/plugin_settings.h"
#include "still_machine.h"

namespace {

constexpr const char* kLaunchPath = "ms0:/GAME.PBP";
constexpr const char* kFolder = "ms0:/SHOTS";
constexpr const char* kModulePath = "ms0:/seplugins/Vistrel-png.prx";
constexpr size_t kPbpHeader = 40;
constexpr uint32_t kPsfHeader = 20;
constexpr uint32_t kPsfMagic = 0x46535000;
constexpr uint32_t kLargestPsf = 3860;
constexpr uint32_t kKeyTable = 68;
constexpr uint32_t kDataTable = 100;
constexpr uint32_t kTextSlot = 128;
constexpr uint8_t kNoise = 0x5A;
const std::string kFallbackIcon = "fallback icon";
const std::string kFallbackPic = "fallback background";

using Bytes = std::string;

uint32_t Le(const Bytes& bytes, size_t at, int width = 4) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stick a title is launched from: the fallback pictures beside the module
// and the folder the writer writes into.
const fuzz_support::StillMachine& TheStick() {
  static const fuzz_support::StillMachine stick(
      "pscm", [](const std::filesystem::path& root, sim::Scenario& scenario) {
        std::filesystem::create_directories(root / "SHOTS");
        WriteFile(root / "seplugins/default_icon0.png", kFallbackIcon);
        WriteFile(root / "seplugins/default_pic1.png", kFallbackPic);
        scenario.applicationType = 0x200;
        scenario.ms0.root = root;
      });
  return stick;
}

// A section as the writer must copy it: the PBP's bytes from its offset when
// its length is above 0, nothing when a 32-bit seek cannot reach it; else the
// fallback. Nothing at all (no file) when the file does not hold it whole.
std::optional<Bytes> ExpectedSection(const Bytes& file, uint32_t start, uint32_t end,
                                     const Bytes& fallback) {
  const int32_t count = static_cast<int32_t>(end - start);
  if (count <= 0) return fallback;
  if (start > INT32_MAX) return "";
  if (uint64_t{start} + static_cast<uint64_t>(count) > file.size()) return std::nullopt;
  return file.substr(start, static_cast<size_t>(count));
}

// The title PSF as the writer reads it: whole (its header, and its declared
// size in all) and a PSF by its magic, or nothing is written.
bool PsfReadsWhole(const Bytes& file) {
  const uint32_t size = Le(file, 12) - Le(file, 8);
  if (size > kLargestPsf) return false;
  const uint64_t needed = kPbpHeader + std::max<uint64_t>(kPsfHeader, size);
  return file.size() >= needed && Le(file, kPbpHeader) == kPsfMagic;
}

// Every entry inside its slot and the 236 bytes, no key twice, VERSION last,
// every text at most 127 characters and a zero.
void CheckReducedSfo(const Bytes& sfo) {
  const uint32_t count = Le(sfo, 16);
  Check(Le(sfo, 8) == kKeyTable && Le(sfo, 12) == kDataTable);
  Check(count >= 1 && count <= 3);
  uint32_t dataEnd = 0;
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t record = 20 + 16 * i;
    const uint32_t key = kKeyTable + Le(sfo, record, 2);
    const uint8_t kind = static_cast<uint8_t>(Le(sfo, record + 2, 2) >> 8);
    const uint32_t length = Le(sfo, record + 4), max = Le(sfo, record + 8);
    const uint32_t data = Le(sfo, record + 12);
    Check(key < kDataTable);
    const size_t zero = sfo.find('\0', key);
    Check(zero < kDataTable);
    keys.push_back(sfo.substr(key, zero - key));
    Check(kind == 4 || kind == 2);
    Check(max == (kind == 4 ? 4u : kTextSlot) && length <= max);
    Check(data >= dataEnd && kDataTable + data + max <= sfo.size());
    if (kind == 2) Check(sfo[kDataTable + data + kTextSlot - 1] == '\0');
    dataEnd = data + max;
  }
  Check(keys.back() == "VERSION" &&
        Le(sfo, kDataTable + Le(sfo, 20 + 16 * (count - 1) + 12)) == 0x00010000);
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    Check(keys[i] == "PARENTAL_LEVEL" || keys[i] == "TITLE");
    for (size_t j = i + 1; j + 1 < keys.size(); ++j) Check(keys[i] != keys[j]);
  }
}

// PsfBuildReduced straight on the file's PSF, in a block full of noise.
Bytes ReduceDirectly(const Bytes& file) {
  std::vector<uint8_t> block(kScratchBufferSize, kNoise);
  const uint32_t size = Le(file, 12) - Le(file, 8);
  int32_t fd = sceIoOpen(kLaunchPath, kIoReadOnly, kIoAccessMode);
  Check(fd >= 0);
  sceIoLseek32(fd, kPbpHeader, kIoSeekSet);
  Check(PsfBuildReduced(fd, block.data(), size) == static_cast<int32_t>(kReducedSfoSize));
  sceIoClose(fd);
  return Bytes(block.begin(), block.begin() + kReducedSfoSize);
}

// The folder of a title is named after the TITLE the lookup finds: the one
// the reduced SFO holds, the kept part of it.
void CheckSameTitleAsTheLookup(const Bytes& file, const Bytes& sfo) {
  const uint32_t count = Le(sfo, 16);
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const size_t record = 20 + 16 * i;
    if (sfo.compare(kKeyTable + Le(sfo, record, 2), 6, "TITLE\0", 6) != 0) continue;
    const Bytes slot = sfo.substr(kDataTable + Le(sfo, record + 12), kTextSlot);
    const bool text = static_cast<uint8_t>(Le(sfo, record + 2, 2) >> 8) == 2;
    const Bytes kept = text ? slot.substr(0, slot.find('\0')) : slot.substr(0, 4);
    std::vector<uint8_t> block(kScratchBufferSize, kNoise);
    uint8_t title[kTextSlot];
    int32_t fd = sceIoOpen(kLaunchPath, kIoReadOnly, kIoAccessMode);
    Check(fd >= 0);
    sceIoLseek32(fd, kPbpHeader, kIoSeekSet);
    const int32_t size = static_cast<int32_t>(Le(file, 12) - Le(file, 8));
    Check(PsfFindTitle(fd, block.data(), size, title, kTextSlot) == kTextSlot);
    sceIoClose(fd);
    Check(kept.compare(0, kept.size(), reinterpret_cast<const char*>(title), kept.size()) == 0);
  }
}

void CheckWritten(const Bytes& file, const Bytes& written, bool createPic1) {
  const uint32_t icon0 = 40 + kReducedSfoSize;
  Check(written.size() >= icon0);
  Check(Le(written, 0) == 0x50425000 && Le(written, 4) == 0x00010000);
  Check(Le(written, 8) == 40 && Le(written, 12) == icon0);
  const uint32_t iconEnd = Le(written, 16);
  Check(Le(written, 20) == iconEnd && Le(written, 24) == iconEnd);
  for (size_t field = 7; field < 10; ++field) Check(Le(written, field * 4) == written.size());
  Check(written.substr(icon0, iconEnd - icon0) ==
        ExpectedSection(file, Le(file, 12), Le(file, 16), kFallbackIcon));
  Check(written.substr(iconEnd) ==
        (createPic1 ? ExpectedSection(file, Le(file, 24), Le(file, 28), kFallbackPic) : ""));

  const Bytes sfo = written.substr(40, kReducedSfoSize);
  Check(sfo.compare(0, 8, file, 40, 8) == 0 || file.size() < 48);
  CheckReducedSfo(sfo);
  Check(ReduceDirectly(file) == sfo);
  CheckSameTitleAsTheLookup(file, sfo);

  const vistrel_sim::PscmContents read = vistrel_sim::ReadPscm(written);
  Check(read.sections[vistrel_sim::kSectionParamSfo].length == kReducedSfoSize);
  Check(read.entries.size() == Le(sfo, 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz_support::StillMachine& stick = TheStick();
  const Bytes file(reinterpret_cast<const char*>(data), size);
  WriteFile(stick.Host("GAME.PBP"), file);
  std::filesystem::remove(stick.Host("SHOTS/PSCM.DAT"));
  const bool createPic1 = size < 8 || (data[4] & 1) == 0;
  Settings.CreatePic1 = createPic1;

  WritePscmDat(kFolder, kLaunchPath, kModulePath);
  Check(!ScratchHeld());
  const bool readable =
      size >= kPbpHeader && PsfReadsWhole(file) &&
      ExpectedSection(file, Le(file, 12), Le(file, 16), kFallbackIcon) &&
      (!createPic1 || ExpectedSection(file, Le(file, 24), Le(file, 28), kFallbackPic));
  Check(std::filesystem::exists(stick.Host("SHOTS/PSCM.DAT")) == readable);
  if (readable) CheckWritten(file, ReadFile(stick.Host("SHOTS/PSCM.DAT")), createPic1);
  // Handles are the lowest free first: every file the writer opened is closed.
  const int32_t probe = sceIoOpen(kLaunchPath, kIoReadOnly, kIoAccessMode);
  Check(probe == 0);
  sceIoClose(probe);

  try {
    vistrel_sim::ReadPscm(file);
  } catch (const vistrel_sim::PscmError&) {
  }
  return 0;
}
