// The faults' table and its values. Counts start at 1, as the simulation's
// plans count; times are seconds of virtual time, as --press takes them.
#include "fault_options.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "option_error.h"
#include "option_values.h"
#include "platform/errors.h"

namespace vistrel_sim {
namespace {

constexpr const char* kOption = "--fail";
constexpr int32_t kDefaultOpenError = kernel_error::kNotFound;

// The limit given to ParseUnsigned makes the narrowing cast lossless.
uint32_t Count(const std::string& text) {
  const uint64_t count = ParseUnsigned(kOption, text, UINT32_MAX);
  if (count == 0) throw OptionError(kOption, "'" + text + "': counts start at 1");
  return static_cast<uint32_t>(count);
}

// The text before the first separator, and after it (empty when there is none).
std::pair<std::string, std::string> Split(const std::string& text, char separator) {
  // Only the first separator cuts, so "2:ms0:/PSP/A" gives "2" and "ms0:/PSP/A", with the path's
  // own colon kept. A trailing separator gives the same empty second part as a missing one.
  const size_t at = text.find(separator);
  if (at == std::string::npos) return {text, ""};
  return {text.substr(0, at), text.substr(at + 1)};
}

void SetAllocation(const std::string& value, sim::Faults& faults) {
  // "5x3" sets the first failure to 5 and the run to 3, which covers allocations 5, 6 and 7.
  const auto [first, run] = Split(value, 'x');
  faults.failAllocation = Count(first);
  faults.failAllocationRun = run.empty() ? 1 : Count(run);
}

void SetWrite(const std::string& value, sim::Faults& faults) {
  faults.fullAfterWrite = Count(value);
}

void SetRead(const std::string& value, sim::Faults& faults) {
  const auto [count, path] = Split(value, ':');
  faults.failRead = Count(count);
  // An empty path stands for reads of any file.
  faults.readPath = path;
}

// A kernel code in hex, as the report prints them: 0x8 and seven more digits.
int32_t KernelCode(const std::string& text) {
  constexpr size_t kDigits = 8;
  // The length is tested first, and a failed test stops the check below before it looks at
  // text[2]. The prefix must be a lower-case 0x, while the digits may be in either case.
  const bool hex = text.size() == kDigits + 2 && text.compare(0, 2, "0x") == 0 &&
                   text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
  if (!hex || (text[2] != '8')) {
    throw OptionError(kOption, "'" + text + "' is not a kernel error code (0x8 and 7 hex digits)");
  }
  // A leading 8 sets the sign bit, so the number exceeds INT32_MAX and is parsed as unsigned
  // before the cast: 0x80010002 becomes -2147418110.
  return static_cast<int32_t>(std::stoul(text, nullptr, 16));
}

// The path ends at the last '=', as a device path holds none.
void SetOpen(const std::string& value, sim::Faults& faults) {
  const size_t at = value.rfind('=');
  // Without an '=' the position is npos, and substr then takes the whole text as the path.
  faults.openPath = value.substr(0, at);
  faults.openError = at == std::string::npos ? kDefaultOpenError : KernelCode(value.substr(at + 1));
  if (faults.openPath.empty()) throw OptionError(kOption, "open@ needs a device path");
}

void SetThread(const std::string& value, sim::Faults& faults) {
  if (value.empty()) throw OptionError(kOption, "thread@ needs a thread name");
  faults.failThreadName = value;
}

void SetStart(const std::string& value, sim::Faults& faults) {
  if (value.empty()) throw OptionError(kOption, "start@ needs a thread name");
  faults.failStartName = value;
}

void SetPeeks(const std::string& value, sim::Faults& faults) {
  const auto [from, until] = Split(value, ':');
  faults.emptyPeeksFromUs = ParseSeconds(kOption, from);
  faults.emptyPeeksUntilUs = until.empty() ? UINT64_MAX : ParseSeconds(kOption, until);
  // The end is exclusive, so equal times are refused too, as they would leave an empty span. An
  // omitted end is UINT64_MAX and passes for any earlier start.
  if (faults.emptyPeeksUntilUs <= faults.emptyPeeksFromUs)
    throw OptionError(kOption, "peeks@" + value + " ends before it begins");
}

void SetUntil(const std::string& value, sim::Faults& faults) {
  faults.untilUs = ParseSeconds(kOption, value);
  if (faults.untilUs == 0) throw OptionError(kOption, "until@0 would plan nothing; leave it out");
}

// The row order is the order in the help and in the message for an unknown fault. Names must
// differ, as ApplyFaultOption stops at the first match; a new fault needs only a setter and a row.
const FaultOption kFaultOptions[] = {
    {"alloc", "K[xN]",
     "the K-th partition allocation by the module's code finds no memory, and the N-1 after it "
     "(N default 1)",
     SetAllocation},
    {"write", "K", "every write after the K-th, by any thread, finds the medium full", SetWrite},
    {"read", "K[:PATH]",
     "the K-th read fails with an I/O error; with PATH, only reads of files opened at that device "
     "path count",
     SetRead},
    {"open", "PATH[=CODE]",
     "opening the device path PATH fails with the kernel's CODE (default 0x80010002, not found)",
     SetOpen},
    {"thread", "NAME", "creating a thread of that name fails (no memory)", SetThread},
    {"start", "NAME", "starting a thread of that name fails (no memory); it stays made", SetStart},
    {"peeks", "FROM[:UNTIL]",
     "controller peeks from FROM until UNTIL seconds (default: the end) fill nothing and fail",
     SetPeeks},
    {"until", "SECONDS",
     "the planned failures of allocations, writes and reads happen only before that time",
     SetUntil},
};

}  // namespace

void ApplyFaultOption(const std::string& text, sim::Faults& faults) {
  // The name ends at the first '@', so a value may hold further ones, such as a thread name with
  // an '@' in it.
  const auto [name, value] = Split(text, '@');
  for (const FaultOption& fault : kFaultOptions) {
    if (name != fault.name) continue;
    // Split gives an empty value for both "open" and "open@", so the text is searched again. The
    // first is refused here with the expected form; the second goes on to the setter, which judges
    // the empty value itself.
    if (text.find('@') == std::string::npos)
      throw OptionError(kOption, name + " needs @" + fault.value);
    // Setters change only their own fields, so options with different names add up in one Faults,
    // while repeating a name replaces its earlier values.
    fault.set(value, faults);
    return;
  }
  std::string names;
  for (const FaultOption& fault : kFaultOptions)
    names += std::string(names.empty() ? "" : ", ") + fault.name;
  throw OptionError(kOption, "'" + name + "' is no fault; the faults are " + names);
}

// Each fault's form, then what it does wrapped below it, within the help's width.
std::string FaultOptionList() {
  constexpr size_t kWidth = 78;
  const std::string indent = "      ";
  std::string list;
  for (const FaultOption& fault : kFaultOptions) {
    list += std::string("  ") + fault.name + "@" + fault.value + "\n";
    std::string line = indent;
    const std::string does = fault.does;
    for (size_t at = 0; at < does.size();) {
      // For the last word find gives npos, which min turns into the text's length; at then moves
      // past the end and the loop stops.
      const size_t end = std::min(does.find(' ', at), does.size());
      const std::string word = does.substr(at, end - at);
      // The 1 is the space before the word: a line of 72 characters takes a word of 5 and wraps
      // one of 6. A line holding only the indent is never wrapped, so an overlong word gets a line
      // to itself without an empty one above it.
      if (line.size() > indent.size() && line.size() + 1 + word.size() > kWidth) {
        list += line + "\n";
        line = indent;
      }
      line += (line.size() > indent.size() ? " " : "") + word;
      at = end + 1;
    }
    // The loop adds a line only when the next word overflows it, so the last one is still pending
    // here.
    list += line + "\n";
  }
  return list;
}

}  // namespace vistrel_sim
