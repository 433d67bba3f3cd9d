// The report of a run.
#include "report.h"

#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

namespace vistrel_sim {
namespace {

constexpr double kMicrosPerSecondF = 1e6;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

// Text from the stick as a terminal may show it: control characters and the
// backslash escaped, so that no escape sequence in a file name reaches it raw.
std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c == '\\') {
      shown += "\\\\";
    } else if (c < kFirstPrintable || c == kDelete) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

std::string ScreenshotName(const ModuleInspection& s) {
  return Text(s.ScreenshotName);
}

nlohmann::json SettingsJson(const ModuleInspection& s) {
  return {{"CreatePic1", s.CreatePic1 != 0},       {"PSPGoUseMS0", s.PSPGoUseMS0 != 0},
          {"XMBClearCache", s.XMBClearCache != 0}, {"QuickCapture", s.QuickCapture != 0},
          {"ScreenshotKey", s.ScreenshotKey},      {"KeyTimeout", s.KeyTimeout},
          {"ScreenshotName", ScreenshotName(s)}};
}

const char* PathTaken(const ShotReport& shot) {
  return shot.quick ? "quick" : "held";
}

nlohmann::json PeaksJson(const std::map<int32_t, uint64_t>& peaks) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [id, bytes] : peaks) json[std::to_string(id)] = bytes;
  return json;
}

const char* ReasonName(SkipReason reason) {
  return reason == SkipReason::Encoding ? "encoding" : "timeout";
}

// Why the poll took no shot, in the report's words.
const char* ReasonText(SkipReason reason) {
  return reason == SkipReason::Encoding ? "a shot's encode was still running"
                                        : "KeyTimeout had not passed since the last shot's "
                                          "trigger (time stamp 0 before the first)";
}

nlohmann::json ShotJson(const ShotReport& shot, bool mips) {
  nlohmann::json json = {{"t_us", shot.triggerUs},
                         {"path", shot.devicePath},
                         {"file", shot.hostPath},
                         {"bytes", shot.bytes},
                         {"freeze_us", shot.freezeHostUs},
                         {"freeze_virtual_us", shot.freezeVirtualUs},
                         {"frame_restored", shot.frameRestored},
                         {"kept", shot.kept},
                         {"draws_during_capture", shot.drawsDuringCapture},
                         {"threads_left_out", shot.threadsLeftOut},
                         {"folder", shot.folder},
                         {"path_taken", PathTaken(shot)},
                         {"encode_virtual_us", shot.encodeVirtualUs},
                         {"frames_lost", shot.framesLost},
                         {"partition_peaks", PeaksJson(shot.partitionPeaks)}};
  if (mips) json["instructions"] = shot.instructions;
  return json;
}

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

nlohmann::json StacksJson(const std::map<std::string, StackReport>& stacks) {
  nlohmann::json threads = nlohmann::json::object();
  for (const auto& [name, stack] : stacks) {
    threads[name] = {{"stack_size", stack.stackSize}, {"stack_peak_bytes", stack.peakBytes}};
  }
  return threads;
}

std::string Seconds(uint64_t us) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(3) << static_cast<double>(us) / kMicrosPerSecondF << " s";
  return text.str();
}

void PrintShots(const RunReport& report, std::ostream& out) {
  if (report.shots.empty()) out << "no shot taken\n";
  for (const ShotReport& shot : report.shots) {
    out << "shot at " << Seconds(shot.triggerUs) << ": " << Printable(shot.devicePath) << " -> "
        << Printable(shot.hostPath) << " (" << shot.bytes << " bytes, application held "
        << shot.freezeHostUs << " us, " << shot.freezeVirtualUs << " us of virtual time, frame "
        << (shot.frameRestored ? "restored" : "NOT restored") << ", " << shot.drawsDuringCapture
        << " draws during the capture, " << (shot.kept ? "kept" : "no file kept") << ", folder "
        << Printable(shot.folder);
    if (shot.threadsLeftOut > 0)
      out << ", " << shot.threadsLeftOut << " threads left out of its thread list";
    out << "; " << PathTaken(shot) << " path, " << shot.encodeVirtualUs
        << " us from the trigger to the file's close, " << shot.framesLost
        << " frames lost, peak bytes";
    for (const auto& [id, bytes] : shot.partitionPeaks) out << " " << id << ": " << bytes << ";";
    out << ")\n";
  }
  for (const SkippedPoll& poll : report.skippedPolls) {
    out << "poll at " << Seconds(poll.atUs)
        << " saw the combination and took no shot: " << ReasonText(poll.reason) << "\n";
  }
}

void PrintPscm(const RunReport& report, std::ostream& out) {
  for (const PscmReport& file : report.pscm) {
    out << "PSCM.DAT " << Printable(file.devicePath) << " -> " << Printable(file.hostPath)
        << " (SFO " << file.sfoBytes << ", ICON0 " << file.icon0Bytes << ", PIC1 " << file.pic1Bytes
        << " bytes" << (file.valid ? "" : ", DAMAGED") << ", written " << Seconds(file.openUs)
        << " to " << Seconds(file.closeUs) << ")\n";
  }
}

}  // namespace

nlohmann::json ReportJson(const RunReport& report) {
  nlohmann::json shots = nlohmann::json::array();
  for (const ShotReport& shot : report.shots) shots.push_back(ShotJson(shot, report.mipsCpu));
  nlohmann::json pscm = nlohmann::json::array();
  for (const PscmReport& file : report.pscm) pscm.push_back(PscmJson(file));
  nlohmann::json partitions = nlohmann::json::object();
  for (const auto& [id, use] : report.partitions) {
    partitions[std::to_string(id)] = {{"peak_bytes", use.peakBytes},
                                      {"bytes_at_end", use.bytesAtEnd}};
  }
  nlohmann::json skipped = nlohmann::json::array();
  for (const SkippedPoll& poll : report.skippedPolls)
    skipped.push_back({{"t_us", poll.atUs}, {"reason", ReasonName(poll.reason)}});
  nlohmann::json json = {{"shots", shots},
                         {"skipped_polls", skipped},
                         {"cache_clears", report.cacheClears},
                         {"pbp_threads", report.pbpThreads},
                         {"pscm", pscm},
                         {"partitions", partitions},
                         {"threads_left_suspended", report.threadsLeftSuspended},
                         {"threads", StacksJson(report.stacks)},
                         {"settings", SettingsJson(report.settings)},
                         {"game_id", Text(report.settings.GameId)},
                         {"launch_path", Text(report.settings.LaunchPath)}};
  if (report.mipsCpu) json["mips_threads"] = CpuJson(report);
  return json;
}

void PrintReport(const RunReport& report, std::ostream& out) {
  PrintShots(report, out);
  PrintPscm(report, out);
  out << "cache clears: " << report.cacheClears << ", PBPThread started: " << report.pbpThreads
      << ", threads left suspended: " << report.threadsLeftSuspended << "\n";
  out << "partitions (peak / at end, bytes):";
  for (const auto& [id, use] : report.partitions) {
    out << " " << id << ": " << use.peakBytes << " / " << use.bytesAtEnd << ";";
  }
  out << "\nhost stacks (deepest / asked, bytes; host frames are larger than the handheld's):";
  for (const auto& [name, stack] : report.stacks) {
    out << " " << name << ": " << stack.peakBytes << " / ";
    if (stack.stackSize > 0) {
      out << stack.stackSize << ";";
    } else {
      out << "host;";
    }
  }
  const ModuleInspection& s = report.settings;
  out << "\nsettings: CreatePic1=" << (s.CreatePic1 ? "true" : "false")
      << " PSPGoUseMS0=" << (s.PSPGoUseMS0 ? "true" : "false")
      << " XMBClearCache=" << (s.XMBClearCache ? "true" : "false") << " ScreenshotKey=0x"
      << std::hex << s.ScreenshotKey << std::dec << " KeyTimeout=" << s.KeyTimeout
      << " ScreenshotName=\"" << Printable(ScreenshotName(s)) << "\""
      << " QuickCapture=" << (s.QuickCapture ? "true" : "false") << "\n";
  out << "game id: \"" << Printable(Text(s.GameId)) << "\", launch path: \""
      << Printable(Text(s.LaunchPath)) << "\"\n";
}

}  // namespace vistrel_sim
