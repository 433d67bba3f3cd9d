// The report's shared words.
#include "report_words.h"

#include <cstdio>

#include "kernel_error_text.h"
#include "metadata/pscm_dat.h"
#include "metadata/reduced_sfo.h"
#include "settings/ini/button_names.h"

namespace vistrel_sim {
namespace {

// Supplies the wording that the JSON and the text report share, so that both say the same of one
// outcome. For a metadata write, PbpResultName finds a short name in a table and PbpResultWhy
// gives a sentence through a switch; both test ended first, because the outcome counts only once
// the thread has finished. Printable escapes text taken from the stick before it is put into such
// a sentence. The functions keep no state, and those that return const char* return literals,
// which nobody frees.
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr size_t kButtonTextSize = 256;  // every name of the table, joined

struct ResultWords {
  int32_t outcome;
  const char* name;
};

// An outcome without a row still prints, as "outcome" and its number. A new one needs a row here
// and a case in PbpResultWhy.
constexpr ResultWords kResults[] = {
    {kPscmWritten, "written"},
    {kPscmKept, "kept"},
    {kPscmNoPath, "no path"},
    {kPscmNoWorkBlock, "no work block"},
    {kPscmCannotCreate, "cannot create"},
    {kPscmNoSource, "no source"},
    {kPscmSourceUnreadable, "source unreadable"},
    {kPscmSourceTooLarge, "source too large"},
    {kPscmIncomplete, "incomplete"},
    {kPscmSourceDamaged, "source damaged"},
};

std::string Source(const PbpReport& pbp) {
  return pbp.sourcePath.empty() ? "its source" : Printable(pbp.sourcePath);
}

// The space before the bracket is part of the result, so callers append it directly; error 0 adds
// nothing.
std::string Because(const PbpReport& pbp) {
  return pbp.error != 0 ? " (" + ErrorText(pbp.error) + ")" : "";
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string shown;
  // The byte must be unsigned: as a signed char, 0x80 and above would be negative, fall below
  // kFirstPrintable and be escaped, which would spoil UTF-8 names.
  for (unsigned char c : text) {
    // Doubling the backslash keeps a name that really contains the four characters \x1B distinct
    // from an escaped control byte.
    if (c == '\\') {
      shown += "\\\\";
    } else if (c < kFirstPrintable || c == kDelete) {
      // Room for the backslash, the x, two hex digits and the terminator: byte 0x1B becomes \x1B.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string ButtonNames(uint32_t mask) {
  char text[kButtonTextSize];
  ButtonMaskToText(text, sizeof text, mask, nullptr);
  std::string names;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c != ' ') names += *c;
  // Gathers every bit that has a name; the table ends at the row whose mask is 0.
  uint32_t known = 0;
  for (const ButtonName* row = ButtonNameTable; row->mask != 0; ++row) known |= row->mask;
  // Bits no name covers are shown as they stand.
  if ((mask & ~known) != 0 || mask == 0) {
    // The longest text is "0x", eight digits and the terminator, 11 characters. An unnamed bit
    // 0x400 beside SELECT would give "SELECT+0x400", and a mask of 0 gives "0x0".
    char rest[12];
    std::snprintf(rest, sizeof rest, "0x%X", mask & ~known);
    names += (names.empty() ? "" : "+") + std::string(rest);
  }
  return names;
}

std::string PbpResultName(const PbpReport& pbp) {
  if (!pbp.ended) return "unfinished";
  for (const ResultWords& r : kResults)
    if (r.outcome == pbp.outcome) return r.name;
  return "outcome " + std::to_string(pbp.outcome);
}

// PrintPscmMissing takes the empty string as the sign to print nothing, so each case but the
// written one must return some text.
std::string PbpResultWhy(const PbpReport& pbp) {
  if (!pbp.ended) return "it was still at work when the run ended";
  switch (pbp.outcome) {
    case kPscmWritten:
      return "";
    case kPscmKept:
      return "one is there already, and it is kept as it is";
    case kPscmNoPath:
      return "the folder's path leaves no room for the file's name";
    case kPscmNoWorkBlock:
      return "the work block it shares with the captures could not be had";
    case kPscmCannotCreate:
      return "the file cannot be created" + Because(pbp);
    case kPscmNoSource:
      return "no source: " + Source(pbp) + " does not open" + Because(pbp);
    case kPscmSourceUnreadable:
      return Source(pbp) + " holds no whole PBP header";
    case kPscmSourceTooLarge:
      return "the PSF of " + Source(pbp) + " is larger than the " +
             std::to_string(kReducedSfoMaxSource) + " bytes the metadata can be built from";
    case kPscmIncomplete:
      return "a section did not copy whole (a read or write fell short, or a picture's path did "
             "not fit), and the unfinished file was removed";
    case kPscmSourceDamaged:
      return "the PSF of " + Source(pbp) + " reads short or is no PSF";
    default:
      return "it ended with " + std::to_string(pbp.outcome);
  }
}

const char* PathTaken(const ShotReport& shot) {
  return shot.quick ? "quick" : "held";
}

const char* SkipReasonName(SkipReason reason) {
  // With no default, a compiler can warn when an enumerator has no case; Timeout leaves the switch
  // so that the last return also covers any other value.
  switch (reason) {
    case SkipReason::Encoding:
      return "encoding";
    case SkipReason::NoFreeName:
      return "no_free_name";
    case SkipReason::Timeout:
      break;
  }
  return "timeout";
}

const char* SkipReasonText(SkipReason reason) {
  switch (reason) {
    case SkipReason::Encoding:
      return "a shot's encode was still running";
    case SkipReason::NoFreeName:
      return "no free name: the shot's name and each free form of it (-2 to -9999) that fits "
             "127 characters were taken";
    case SkipReason::Timeout:
      break;
  }
  return "KeyTimeout had not passed since the last shot's trigger (time stamp 0 before the "
         "first)";
}

}  // namespace vistrel_sim
