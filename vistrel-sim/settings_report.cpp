// The settings file's lines the plugin did not take, and the first poll a
// time-out held back before any shot, in both forms of the report.
#include "settings_report.h"

#include <iomanip>

#include "report_words.h"

namespace vistrel_sim {
namespace {

// A long line is shown by its start.
constexpr size_t kShownTextColumns = 40;

// The pointer is into report.skippedPolls, so it holds only while the report lives unchanged; null
// means no poll was held back before a shot.
const SkippedPoll* FirstHeldFromStart(const RunReport& report) {
  for (const SkippedPoll& poll : report.skippedPolls)
    if (poll.reason == SkipReason::Timeout && poll.beforeAnyShot) return &poll;
  return nullptr;
}

// The limit applies to the text after Printable: 40 characters pass whole, 41 become the first 40
// and "...", 43 in all.
std::string Shown(const std::string& text) {
  const std::string printable = Printable(text);
  if (printable.size() <= kShownTextColumns) return printable;
  return printable.substr(0, kShownTextColumns) + "...";
}

// Takes microseconds and keeps three decimals: 1500000 gives "1.500 s".
std::string Seconds(uint64_t us) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(3) << static_cast<double>(us) / 1e6 << " s";
  return text.str();
}

}  // namespace

void AddSettingsNotesJson(const RunReport& report, nlohmann::json& json) {
  nlohmann::json lines = nlohmann::json::array();
  for (const SettingsLineNote& note : report.settingsNotes) {
    // The text goes in whole here; only the printed form shortens it.
    lines.push_back({{"line", note.line},
                     {"past_255_bytes", note.piece},
                     {"text", note.text},
                     {"reason", LineFaultName(note.fault)},
                     {"key", note.key},
                     {"used", note.used}});
  }
  // Set even when no line was refused, as an empty array.
  json["settings_lines_not_taken"] = lines;
  const SkippedPoll* held = FirstHeldFromStart(report);
  // Null when no poll was held; the explicit json(nullptr) gives both branches of the conditional
  // one type.
  json["timeout_from_start"] =
      held == nullptr ? nlohmann::json(nullptr)
                      : nlohmann::json{{"t_us", held->atUs},
                                       {"key_timeout_us", report.module.settings.KeyTimeout}};
}

void PrintSettingsNotes(const RunReport& report, std::ostream& out) {
  for (const SettingsLineNote& note : report.settingsNotes) {
    out << "settings file line " << note.line << " not taken: \"" << Shown(note.text)
        << "\": " << LineFaultText(note);
    // The key is empty when an unknown key has no known one near enough, and then there is no
    // value to show.
    if (!note.key.empty()) out << "; in effect " << note.key << " = " << note.used;
    out << "\n";
  }
  if (const SkippedPoll* held = FirstHeldFromStart(report)) {
    // In microseconds, as Seconds expects.
    const uint32_t timeout = report.module.settings.KeyTimeout;
    out << "KeyTimeout = " << timeout << " counts from the handheld's start as from a shot: "
        << "no shot before " << Seconds(timeout) << " (the poll at " << Seconds(held->atUs)
        << " took none)\n";
  }
}

}  // namespace vistrel_sim
