// Options that cannot mean anything together, in the command's own words.
#include "option_checks.h"

#include <algorithm>

#include "gallery.h"
#include "option_error.h"
#include "platform/system.h"
#include "pscm_tool.h"

namespace vistrel_sim {
namespace {

// The options that look at files instead of playing a scenario, each with
// the options that go with it alone.
struct Mode {
  const char* option;
  const char* companions[2];
  const char* does;
};
constexpr Mode kModes[] = {
    {kPscmOption, {"--extract", nullptr}, "looks inside a file"},
    {kGalleryOption,
     {kGalleryOutOption, kSelfContainedOption},
     "writes a page of a stick's screenshots"},
};
// Said nothing about a scenario: they go with either.
const char* const kWithEveryMode[] = {"--quiet", "--help"};

bool Given(const CLI::App& app, const char* name) {
  return app.count(name) > 0;
}

std::string SecondsText(uint64_t us) {
  std::string text = std::to_string(us / sim::kMicrosPerSecond);
  if (const uint64_t micros = us % sim::kMicrosPerSecond; micros != 0) {
    std::string fraction = std::to_string(micros + sim::kMicrosPerSecond).substr(1);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text;
}

bool IsCompanion(const Mode& mode, const std::string& name) {
  for (const char* companion : mode.companions)
    if (companion != nullptr && name == companion) return true;
  return false;
}

}  // namespace

void CheckRepeats(const CLI::App& app) {
  for (const CLI::Option* option : app.get_options()) {
    // Repeatable options take many items; flags take none.
    if (option->get_items_expected_max() != 1 || option->count() < 2) continue;
    throw OptionError(option->get_name(), "given " + std::to_string(option->count()) +
                                              " times; it takes one value, give it once");
  }
}

void CheckModesAlone(const CLI::App& app) {
  for (const Mode& mode : kModes) {
    if (!Given(app, mode.option)) {
      for (const char* companion : mode.companions)
        if (companion != nullptr && Given(app, companion))
          throw OptionError(companion, std::string("needs ") + mode.option);
      continue;
    }
    for (const CLI::Option* option : app.get_options()) {
      const std::string name = option->get_name();
      if (option->count() == 0 || name == mode.option || IsCompanion(mode, name) ||
          std::find(std::begin(kWithEveryMode), std::end(kWithEveryMode), name) !=
              std::end(kWithEveryMode))
        continue;
      throw OptionError(mode.option, std::string(mode.does) + " and plays no scenario: " + name +
                                         " cannot go with it");
    }
  }
}

void CheckCombinations(const CLI::App& app, const std::vector<std::string>& pressTexts,
                       const Options& o) {
  if (o.verbose && o.json) {
    throw OptionError("--verbose", "cannot go with --json: the JSON report holds every figure");
  }
  if (o.noFrame && Given(app, "--frame")) {
    throw OptionError("--no-frame", "cannot go with --frame: a display with no frame shows none");
  }
  if (Given(app, "--launch-file") && o.applicationType == kAppSystemMenu) {
    throw OptionError("--launch-file",
                      "the system menu (--app xmb) has no launched file: give --app game or pops");
  }
  // The plugin asks for the launched file at a module start and at no other
  // time: without one the file would change nothing.
  if (Given(app, "--launch-file") && o.moduleStarts.empty()) {
    throw OptionError("--launch-file",
                      "the plugin learns it at the first module start: give the title's own "
                      "with --start-module NAME@SECONDS");
  }
  for (size_t i = 0; i < pressTexts.size() && i < o.presses.size(); ++i) {
    if (o.presses[i].atUs < o.runForUs) continue;
    throw OptionError("--press", "'" + pressTexts[i] + "' starts at or after the end of the run (" +
                                     SecondsText(o.runForUs) + " s): it would never be seen");
  }
}

}  // namespace vistrel_sim
