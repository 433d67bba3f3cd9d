// The report of a run as one JSON object.
#include "report.h"

#include <string>

#include "kernel_error_text.h"
#include "report_lists.h"
#include "report_words.h"
#include "settings_report.h"
#include "settings_words.h"

namespace vistrel_sim {
namespace {

// Builds the whole JSON form of a finished run from a RunReport that it only reads. ReportJson is
// the entry point: it gathers the partitions, fills the fixed keys in one initializer, and last
// adds the keys that depend on the kind of run. ArrayOf carries each list through a small
// converter for one item, so list order is kept. Figures stay raw numbers here, in microseconds
// and bytes, where the text report rounds or groups some of them.
nlohmann::json PeaksJson(const std::map<int32_t, uint64_t>& peaks) {
  // Starting from object() makes an empty map come out as {} and not as null.
  nlohmann::json json = nlohmann::json::object();
  // An integer in the brackets would select the array form of operator[], which throws on an
  // object, so the id becomes text: id 2 with 4096 bytes gives {"2": 4096}.
  for (const auto& [id, bytes] : peaks) json[std::to_string(id)] = bytes;
  return json;
}

nlohmann::json SkippedJson(const SkippedPoll& poll) {
  return {{"t_us", poll.atUs}, {"reason", SkipReasonName(poll.reason)}};
}

nlohmann::json FreezePartsJson(const sim::FreezeParts& parts) {
  return {{"suspend", parts.suspend},
          {"copy", parts.copy},
          {"flash", parts.flash},
          {"restore", parts.restore},
          {"resume", parts.resume}};
}

// The path is the record's own, so a failed shot shows its temporary name here, while the text
// report strips the suffix. Both kept and replaced false means that the shot failed; RunScenario
// never leaves both true.
nlohmann::json ShotJson(const ShotReport& shot, bool mips) {
  nlohmann::json json = {{"t_us", shot.triggerUs},
                         {"path", shot.devicePath},
                         {"file", shot.hostPath.string()},
                         {"bytes", shot.bytes},
                         {"freeze_us", shot.freezeHostUs},
                         {"freeze_virtual_us", shot.freezeVirtualUs},
                         {"freeze_parts_us", FreezePartsJson(shot.freezeParts)},
                         {"frame_restored", shot.frameRestored},
                         {"kept", shot.kept},
                         {"replaced", shot.replaced},
                         {"draws_during_capture", shot.drawsDuringCapture},
                         {"inverted_blanks", shot.invertedBlanks},
                         {"threads_left_out", shot.threadsLeftOut},
                         {"folder", shot.folder},
                         {"path_taken", PathTaken(shot)},
                         {"encode_virtual_us", shot.encodeVirtualUs},
                         {"frames_lost", shot.framesLost},
                         {"partition_peaks", PeaksJson(shot.partitionPeaks)}};
  // Without the MIPS processor the key is absent, not 0.
  if (mips) json["instructions"] = shot.instructions;
  return json;
}

nlohmann::json UnopenedJson(const UnopenedShot& shot) {
  return {{"t_us", shot.triggerUs}, {"path", shot.devicePath}, {"error", ErrorCode(shot.error)}};
}

// The error key is there even for error 0, as an empty string.
nlohmann::json PbpJson(const PbpReport& pbp) {
  return {{"path", pbp.devicePath},
          {"result", PbpResultName(pbp)},
          {"source", pbp.sourcePath},
          {"error", pbp.error != 0 ? ErrorCode(pbp.error) : ""}};
}

// An array, so two threads of one name stay two entries; StacksJson, keyed by name, has one entry
// for both.
nlohmann::json CpuJson(const RunReport& report) {
  nlohmann::json threads = nlohmann::json::array();
  for (const sim::CpuThreadReport& t : report.cpuThreads) {
    threads.push_back({{"name", t.name},
                       {"instructions", t.instructions},
                       {"stack_bytes", t.stackSize},
                       {"stack_peak_bytes", t.stackPeak}});
  }
  return threads;
}

nlohmann::json PscmJson(const PscmReport& file) {
  return {{"path", file.devicePath},      {"file", file.hostPath},
          {"open_us", file.openUs},       {"close_us", file.closeUs},
          {"sfo_bytes", file.sfoBytes},   {"icon0_bytes", file.icon0Bytes},
          {"pic1_bytes", file.pic1Bytes}, {"valid", file.valid}};
}

// RunScenario has already merged threads of one name by taking the larger size and the larger
// peak. A stack_size of 0 stays 0 here, where the text report says "host".
nlohmann::json StacksJson(const std::map<std::string, StackReport>& stacks) {
  nlohmann::json threads = nlohmann::json::object();
  for (const auto& [name, stack] : stacks) {
    threads[name] = {{"stack_size", stack.stackSize}, {"stack_peak_bytes", stack.peakBytes}};
  }
  return threads;
}

// The first match wins: a run that was switched off reads "powered_off" even if it also stalled or
// ended quietly.
const char* RunEndHow(const RunReport& report) {
  if (report.poweredOff) return "powered_off";
  if (report.stalled) return "stalled";
  return report.endedQuietly ? "quiet" : "grace_over";
}

// After a power-off starved_threads is empty, because RunScenario then lists only the open files.
nlohmann::json RunEndJson(const RunReport& report) {
  nlohmann::json files = nlohmann::json::array();
  for (const OpenFile& f : report.openAtEnd)
    files.push_back({{"path", f.devicePath}, {"thread", f.thread}});
  return {
      {"how", RunEndHow(report)}, {"open_files", files}, {"starved_threads", report.starvedAtEnd}};
}

// Takes a plain function or a lambda, and gives [] for an empty vector, so readers of the JSON
// find an array either way.
template <typename T, typename F>
nlohmann::json ArrayOf(const std::vector<T>& items, F each) {
  nlohmann::json array = nlohmann::json::array();
  for (const T& item : items) array.push_back(each(item));
  return array;
}

}  // namespace

nlohmann::json ReportJson(const RunReport& report) {
  nlohmann::json partitions = nlohmann::json::object();
  for (const auto& [id, use] : report.partitions) {
    partitions[std::to_string(id)] = {{"peak_bytes", use.peakBytes},
                                      {"bytes_at_end", use.bytesAtEnd}};
  }
  // ShotJson needs a second argument, so it goes through a lambda; that may hold the report by
  // reference because ArrayOf is done with it before returning.
  nlohmann::json json = {
      {"shots", ArrayOf(report.shots,
                        [&report](const ShotReport& s) { return ShotJson(s, report.mipsCpu); })},
      {"skipped_polls", ArrayOf(report.skippedPolls, SkippedJson)},
      {"unopened_shots", ArrayOf(report.unopenedShots, UnopenedJson)},
      {"cache_clears", report.cacheClears},
      {"pbp_threads", report.pbpThreads},
      {"pbp_results", ArrayOf(report.pbpResults, PbpJson)},
      {"pscm", ArrayOf(report.pscm, PscmJson)},
      {"partitions", partitions},
      {"threads_left_suspended", report.threadsLeftSuspended},
      {"threads", StacksJson(report.stacks)},
      {"settings", SettingsJson(report.module.settings)},
      {"game_id", Text(report.module.GameId)},
      {"launch_path", Text(report.module.LaunchPath)},
      {"run_end", RunEndJson(report)}};
  AddSettingsNotesJson(report, json);
  // Both keys below appear only when they apply, so a reader must test for them rather than expect
  // an empty value.
  if (report.mipsCpu) json["mips_threads"] = CpuJson(report);
  if (report.pluginLists.anyList) json["plugin_lists"] = PluginListsJson(report.pluginLists);
  return json;
}

}  // namespace vistrel_sim
