// vistrel-sim --pscm: the header, the sections with their sizes, the PSF's
// entries (key, format, value), then the pictures on request.
#include "pscm_tool.h"

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <string>

#include "option_error.h"
#include "pscm_file.h"

namespace vistrel_sim {
namespace {

constexpr int kExitWriteFailed = 1;
constexpr const char* kIcon0File = "ICON0.PNG";
constexpr const char* kPic1File = "PIC1.PNG";

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

void PrintSections(const PscmContents& c, std::ostream& out) {
  out << "section      offset      bytes\n";
  for (int i = 0; i < kPbpSectionCount; ++i) {
    const PbpSection& s = c.sections[i];
    out << std::left << std::setw(10) << s.name << std::right << std::setw(9) << s.offset
        << std::setw(11) << s.length;
    const std::string picture = i == kSectionIcon0  ? DescribePicture(c.icon0)
                                : i == kSectionPic1 ? DescribePicture(c.pic1)
                                                    : "";
    if (!picture.empty()) out << "  " << picture;
    out << "\n";
  }
}

void PrintEntries(const PscmContents& c, std::ostream& out) {
  out << "PARAM.SFO: magic " << MagicBytes(c.psfMagic) << ", version " << Hex(c.psfVersion, 8)
      << ", key table " << c.keyTableOffset << ", data table " << c.dataTableOffset << ", "
      << c.entries.size() << " entries\n";
  for (const PsfEntryView& e : c.entries) {
    const std::string length = std::to_string(e.length) + " of " + std::to_string(e.maxLength);
    out << "  " << std::left << std::setw(16) << ShowText(e.key) << Hex(e.format, 4) << "  length "
        << std::setw(12) << length << std::right << ShowValue(e) << "\n";
  }
}

bool WritePicture(const std::filesystem::path& dir, const char* section, const char* name,
                  const std::string& bytes, std::ostream& out, std::ostream& err) {
  if (bytes.empty()) {
    out << section << " is empty: no " << name << " written\n";
    return true;
  }
  const std::filesystem::path file = dir / name;
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream.flush()) {
    err << "vistrel-sim: --extract: cannot write " << ShowText(file.string()) << "\n";
    return false;
  }
  out << "wrote " << ShowText(file.string()) << " (" << bytes.size() << " bytes)\n";
  return true;
}

int Extract(const PscmContents& c, const std::filesystem::path& dir, std::ostream& out,
            std::ostream& err) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    err << "vistrel-sim: --extract: cannot create " << ShowText(dir.string()) << ": "
        << error.message() << "\n";
    return kExitWriteFailed;
  }
  if (!WritePicture(dir, "ICON0", kIcon0File, c.icon0, out, err)) return kExitWriteFailed;
  if (!WritePicture(dir, "PIC1", kPic1File, c.pic1, out, err)) return kExitWriteFailed;
  return 0;
}

// Why a file gave no bytes, as the user can mend it.
std::string Unreadable(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (std::filesystem::is_directory(status)) return "a folder, not a file";
  if (!std::filesystem::exists(status)) return "no such file";
  if (!std::filesystem::is_regular_file(status)) return "a device or special file, not a file";
  return "cannot be read";
}

}  // namespace

int RunPscmTool(const std::filesystem::path& file,
                const std::optional<std::filesystem::path>& extractDir, std::ostream& out,
                std::ostream& err) {
  const std::string where = std::string(kPscmOption) + ": " + ShowText(file.string()) + ": ";
  const std::optional<std::string> bytes = ReadWholeFile(file);
  if (!bytes) {
    err << "vistrel-sim: " << where << Unreadable(file) << kSeeHelp << "\n";
    return kExitBadOption;
  }
  PscmContents contents;
  try {
    contents = ReadPscm(*bytes);
  } catch (const PscmError& e) {
    err << "vistrel-sim: " << where << "damaged: " << e.what() << kSeeHelp << "\n";
    return kExitBadOption;
  }
  out << ShowText(file.string()) << ": " << contents.fileSize << " bytes, PBP version "
      << Hex(contents.version, 8) << "\n";
  PrintSections(contents, out);
  PrintEntries(contents, out);
  return extractDir ? Extract(contents, *extractDir, out, err) : 0;
}

}  // namespace vistrel_sim
