// The plugin lists: found on the stick (and the PSP go's internal storage),
// read line by line; a line that does not parse is skipped, a stick with
// none starts the module in every launch.
#include "sim/machine/plugin_lists.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

#include "platform/system.h"
#include "sim/storage/files.h"

namespace sim {
namespace {

// Decides whether the scenario's module starts in one launch and records a verdict for the list
// lines that concern that launch. ReadPluginLists first notes which lists exist on either device,
// then reads the launch's own kind list and PLUGINS.TXT, device by device. A line passes through
// one of the two parsers into a ListEntry, and Consider turns that into a verdict against
// scenario.modulePath. One Reading is shared by all the lists, so the first line that starts the
// module wins, and WhyNothing can explain a launch where none did.
const char* const kDevices[] = {"ms0", "ef0"};
constexpr const char* kListFolder = ":/seplugins/";
constexpr const char* kOneList = "PLUGINS.TXT";
// KindList picks from this array by position, so the order must stay system menu, game, POPS.
const char* const kKindLists[] = {"vsh.txt", "game.txt", "pops.txt"};
constexpr const char* kBom = "\xEF\xBB\xBF";
constexpr const char* kBlanks = " \t";

// The early return matters because substr would throw on npos. For " a b " first is 1 and the last
// non-blank is 3, so 3 characters remain: "a b".
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Expects trimmed text, so an indented '#' line counts as a comment too.
bool Ignored(const std::string& line) {
  return line.empty() || line[0] == '#';
}

// The per-kind list of a launch, or null for a kind that has none.
const char* KindList(const Scenario& scenario) {
  switch (scenario.applicationType) {
    case kAppSystemMenu:
      return kKindLists[0];
    case kAppGame:
      return kKindLists[1];
    case kAppPops:
      return kKindLists[2];
    default:
      return nullptr;
  }
}

const char* KindName(const Scenario& scenario) {
  switch (scenario.applicationType) {
    case kAppSystemMenu:
      return "system menu";
    case kAppGame:
      return "game";
    case kAppPops:
      return "POPS";
    default:
      return "other";
  }
}

bool HasDisc(const Scenario& scenario) {
  return scenario.bootFrom == kBootFromUmd || !scenario.disc0.root.empty() ||
         !scenario.disc0.image.empty();
}

// Expects a lower-case word that KnownRunLevel accepted. The last return stands for umd, so a word
// added there without a branch here would be treated as umd.
bool RunLevelTakesIn(const std::string& level, const Scenario& scenario) {
  if (level == "always") return true;
  if (level == "vsh") return scenario.applicationType == kAppSystemMenu;
  if (level == "pops") return scenario.applicationType == kAppPops;
  if (level == "game") return scenario.applicationType == kAppGame;
  return scenario.applicationType == kAppGame && HasDisc(scenario);  // umd
}

bool KnownRunLevel(const std::string& level) {
  for (const char* known : {"vsh", "game", "pops", "umd", "always"})
    if (level == known) return true;
  return false;
}

// The error_code overload keeps a failed host lookup from throwing; it reads as false, as a
// directory does.
bool IsFile(const FileSystem& files, const std::string& devicePath) {
  std::error_code error;
  const std::optional<std::filesystem::path> host = files.HostPath(devicePath);
  return host && std::filesystem::is_regular_file(*host, error);
}

// Blank lines are kept, so that an index plus one is the line number in the file. A file that
// cannot be opened gives no lines.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The mark can stand only before the first line; left in place, it would become part of that
    // line's path or run level.
    if (lines.empty() && line.rfind(kBom, 0) == 0)
      line.erase(0, std::char_traits<char>::length(kBom));
    lines.push_back(line);
  }
  return lines;
}

// FAT ignores letter case: one file, however a list spells it.
bool SamePath(const std::string& a, const std::string& b) {
  return Lower(a) == Lower(b);
}

struct Reading {
  const FileSystem& files;
  const Scenario& scenario;
  PluginListsReport& report;
  bool offSeen = false;
  std::string missing;  // the module's path, named on but not there
};

// The order of the checks sets the verdict: a parse error comes before the path, and off before
// the missing file. An off line is noted but does not undo a start from an earlier line.
std::string Consider(Reading& r, const ListEntry& entry) {
  if (!entry.error.empty()) return "skipped: " + entry.error;
  const bool exists = IsFile(r.files, entry.path);
  if (!SamePath(entry.path, r.scenario.modulePath)) {
    if (!exists) return "names a file that does not exist: nothing started";
    // A PSP go's ef0: lines are this one, unless --module-path says ef0: too.
    return "another plugin: the simulation starts only " + r.scenario.modulePath +
           " (--module-path)";
  }
  if (!entry.on) {
    r.offSeen = true;
    return "off";
  }
  if (!exists) {
    r.missing = entry.path;
    return "names a file that does not exist: nothing started";
  }
  if (r.report.start) return "already started by an earlier line";
  r.report.start = true;
  r.report.path = entry.path;
  return "starts the module";
}

void ReadList(Reading& r, const std::string& list, bool oneList) {
  const std::optional<std::filesystem::path> host = r.files.HostPath(list);
  if (!host || !IsFile(r.files, list)) return;
  const std::vector<std::string> lines = ReadLines(*host);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::optional<ListEntry> entry =
        oneList ? ParseOneListLine(lines[i], r.scenario) : ParseKindListLine(lines[i]);
    if (!entry || !entry->forThisLaunch) continue;
    // Consider runs while the report line is being built, and it may set start and path in the
    // same report.
    r.report.lines.push_back({list, static_cast<uint32_t>(i + 1), lines[i], Consider(r, *entry)});
  }
}

// Meant for after all lists are read with no start. A missing file outranks an off line, since
// that line did ask for the module.
std::string WhyNothing(const Reading& r) {
  const std::string launch = std::string("a ") + KindName(r.scenario) + " launch";
  if (!r.missing.empty())
    return "the list for " + launch + " names " + r.missing + ", which does not exist";
  if (r.offSeen) return "the list's line for " + r.scenario.modulePath + " is off for " + launch;
  return "no list line for " + launch + " names " + r.scenario.modulePath;
}

}  // namespace

std::optional<ListEntry> ParseKindListLine(const std::string& line) {
  const std::string text = Trimmed(line);
  if (Ignored(text)) return std::nullopt;
  ListEntry entry;
  // Splitting at the last blank lets a path hold spaces: "ms0:/my dir/a.prx 1" gives the path
  // "ms0:/my dir/a.prx" and the state "1". The text is trimmed, so the path cannot come out empty.
  const size_t gap = text.find_last_of(kBlanks);
  if (gap == std::string::npos) {
    entry.error = "does not parse (PATH 1|0 expected)";
    return entry;
  }
  entry.path = Trimmed(text.substr(0, gap));
  const std::string state = text.substr(gap + 1);
  if (state != "1" && state != "0") entry.error = "its state is neither 1 nor 0";
  entry.on = state == "1";
  return entry;
}

std::optional<ListEntry> ParseOneListLine(const std::string& line, const Scenario& scenario) {
  const std::string text = Trimmed(line);
  if (Ignored(text)) return std::nullopt;
  ListEntry entry;
  std::vector<std::string> fields;
  for (size_t from = 0;;) {
    const size_t comma = text.find(',', from);
    // At the last field comma is npos, and substr cuts the huge count down to the end of the text.
    // A path with a comma of its own yields four fields and is reported as not parsing.
    fields.push_back(Trimmed(text.substr(from, comma - from)));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (fields.size() != 3 || fields[1].empty()) {
    entry.error = "does not parse (RUNLEVEL, PATH, on|off expected)";
    return entry;
  }
  const std::string level = Lower(fields[0]);
  const std::string state = Lower(fields[2]);
  entry.path = fields[1];
  entry.on = state == "on" || state == "1";
  if (!KnownRunLevel(level)) {
    entry.error = "unknown run level \"" + fields[0] + "\"";
  } else if (!entry.on && state != "off" && state != "0") {
    entry.error = "its state is neither on nor off";
  } else {
    // Reached just for a line without errors; the error branches leave forThisLaunch at
    // ListEntry's default, as ParseKindListLine does.
    entry.forThisLaunch = RunLevelTakesIn(level, scenario);
  }
  return entry;
}

PluginListsReport ReadPluginLists(const FileSystem& files, const Scenario& scenario) {
  PluginListsReport report;
  for (const char* device : kDevices) {
    const std::string folder = device + std::string(kListFolder);
    // Lists of every kind count here, not just this launch's. With game.txt alone on the stick, a
    // system menu launch finds anyList true, reads no list and does not start the module.
    for (const char* name : {kKindLists[0], kKindLists[1], kKindLists[2], kOneList}) {
      if (IsFile(files, folder + name)) report.lists.push_back(folder + name);
    }
  }
  report.anyList = !report.lists.empty();
  if (!report.anyList) {
    report.path = scenario.modulePath;
    return report;
  }
  // Must be cleared before the lists are read, since Consider takes a set start as the work of an
  // earlier line.
  report.start = false;
  Reading reading{files, scenario, report, false, ""};
  for (const char* device : kDevices) {
    const std::string folder = device + std::string(kListFolder);
    if (const char* kind = KindList(scenario)) ReadList(reading, folder + kind, false);
    ReadList(reading, folder + kOneList, true);
  }
  if (!report.start) report.why = WhyNothing(reading);
  return report;
}

}  // namespace sim
