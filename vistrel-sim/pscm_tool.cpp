// vistrel-sim --pscm: the header, the sections with their sizes, the PSF's
// entries (key, format, value), then the pictures on request.
#include "pscm_tool.h"

#include <cstdio>
#include <iomanip>
#include <new>
#include <string>

#include "gallery_out.h"
#include "gallery_read.h"
#include "gallery_stick.h"
#include "option_error.h"
#include "pscm_extract.h"
#include "pscm_file.h"

namespace vistrel_sim {
namespace {

// Prints a container's contents and chooses the exit status. RunPscmTool wraps Look, which reads
// the file within a size bound, parses it whole, prints the tables and last extracts the pictures
// if asked. Nothing goes to out until parsing has succeeded, so a damaged file gives only the line
// on err. Exceptions other than PscmError pass through Look and become kExitFailed.
constexpr int kExitFailed = 1;

// digits is a minimum: 0x204 with 4 digits gives 0x0204, and a longer value is not cut.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

void PrintSections(const PscmContents& c, std::ostream& out) {
  // The titles end at columns 19 and 30, matching the widths 10 + 9 and 11 below.
  out << "section      offset      bytes\n";
  for (int i = 0; i < kPbpSectionCount; ++i) {
    const PbpSection& s = c.sections[i];
    out << std::left << std::setw(10) << s.name << std::right << std::setw(9) << s.offset
        << std::setw(11) << s.length;
    // Only these two sections have their bytes kept in PscmContents; an empty one adds nothing to
    // its row.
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
    // setw holds for one item but left and right stay set, so right is restored for later output.
    // A key longer than 16 is not cut and pushes its row along.
    out << "  " << std::left << std::setw(16) << ShowText(e.key) << Hex(e.format, 4) << "  length "
        << std::setw(12) << length << std::right << ShowValue(e) << "\n";
  }
}

std::string Shown(const std::filesystem::path& path) {
  return ShowText(path.string());
}

// Why the file was not read, as the user can mend it.
std::string NotRead(const std::filesystem::path& file, const StickRead& read) {
  if (read.outcome == StickReadOutcome::kMissing) return "no such file";
  if (read.outcome != StickReadOutcome::kNotRegular) return StickReadReason(read, kMaxPscmBytes);
  const std::string kind = NotRegularKind(file);
  // The kind is looked up anew after the read, so it may come back empty if the path has changed
  // meanwhile.
  return kind.empty() ? "not a regular file" : kind + ", not a regular file";
}

int Look(const std::filesystem::path& file, const std::optional<std::filesystem::path>& extractDir,
         std::ostream& out, std::ostream& err) {
  const std::string where = std::string("vistrel-sim: ") + kPscmOption + ": " + Shown(file) + ": ";
  std::string bytes;
  // An empty file is read as one: the reader calls it damaged and says why.
  const StickRead read = ReadStickFile(file, kMaxPscmBytes, bytes);
  if (read.outcome != StickReadOutcome::kRead && read.outcome != StickReadOutcome::kEmpty) {
    err << where << NotRead(file, read) << kSeeHelp << "\n";
    return kExitBadOption;
  }
  PscmContents contents;
  try {
    // Only damage is caught here, as a fault of the named file.
    contents = ReadPscm(bytes);
  } catch (const PscmError& e) {
    err << where << "damaged: " << e.what() << kSeeHelp << "\n";
    return kExitBadOption;
  }
  out << Shown(file) << ": " << contents.fileSize << " bytes, PBP version "
      << Hex(contents.version, 8) << "\n";
  PrintSections(contents, out);
  PrintEntries(contents, out);
  return extractDir ? ExtractPictures(contents, *extractDir, out, err) : 0;
}

}  // namespace

int RunPscmTool(const std::filesystem::path& file,
                const std::optional<std::filesystem::path>& extractDir, std::ostream& out,
                std::ostream& err) {
  std::string failed;
  try {
    return Look(file, extractDir, out, err);
  } catch (const std::bad_alloc&) {
    failed = "out of memory";
  } catch (const std::exception& e) {
    failed = e.what();
  }
  err << "vistrel-sim: " << kPscmOption << ": " << Shown(file) << ": " << failed << "\n";
  return kExitFailed;
}

}  // namespace vistrel_sim
