// The report of a run for a person: where each shot went first, then what
// else the run did, and for a run of many shots a summary last.
#include <algorithm>
#include <iomanip>
#include <sstream>
#include <string>

#include "kernel_error_text.h"
#include "report.h"
#include "report_lists.h"
#include "report_words.h"
#include "settings_words.h"

namespace vistrel_sim {
namespace {

constexpr double kMicrosPerSecondF = 1e6;
// From this many captures on, the lines scroll past: a summary ends them.
constexpr size_t kSummaryFromCaptures = 2;

std::string Seconds(uint64_t us) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(3) << static_cast<double>(us) / kMicrosPerSecondF << " s";
  return text.str();
}

const char* KeptText(const ShotReport& shot) {
  if (shot.kept) return "kept";
  return shot.replaced ? "replaced by a later shot of its name" : "no file kept";
}

// The host build's virtual times are the cost table's model of the capture;
// the MIPS processor's are the handheld's own instructions.
const char* VirtualTimeSource(bool mips) {
  return mips ? "(the handheld's instructions)" : "(modelled by the host's cost table)";
}

void PrintShot(const ShotReport& shot, bool mips, std::ostream& out) {
  out << "shot at " << Seconds(shot.triggerUs) << ": " << Printable(shot.devicePath) << " -> "
      << Printable(shot.hostPath) << " (" << shot.bytes << " bytes, application held "
      << shot.freezeHostUs << " us, " << shot.freezeVirtualUs << " us of virtual time "
      << VirtualTimeSource(mips) << ", ";
  if (mips) out << shot.instructions << " instructions, ";
  out << "frame " << (shot.frameRestored ? "restored" : "NOT restored") << ", "
      << shot.drawsDuringCapture << " draws during the capture, " << KeptText(shot) << ", folder "
      << Printable(shot.folder);
  if (shot.threadsLeftOut > 0)
    out << ", " << shot.threadsLeftOut << " threads left out of its thread list";
  out << "; " << PathTaken(shot) << " path, " << shot.encodeVirtualUs
      << " us from the trigger to the file's close, " << shot.framesLost
      << " frames lost, peak bytes";
  for (const auto& [id, bytes] : shot.partitionPeaks) out << " " << id << ": " << bytes << ";";
  out << ")\n";
}

void PrintUnopened(const UnopenedShot& shot, std::ostream& out) {
  out << "shot at " << Seconds(shot.triggerUs) << ": no file: " << Printable(shot.devicePath)
      << " does not open (" << ErrorText(shot.error) << ")\n";
}

// Shots and captures whose file did not open, in the order of their triggers.
void PrintShots(const RunReport& report, std::ostream& out) {
  if (report.shots.empty() && report.unopenedShots.empty()) out << "no shot taken\n";
  size_t unopened = 0;
  for (const ShotReport& shot : report.shots) {
    for (; unopened < report.unopenedShots.size() &&
           report.unopenedShots[unopened].triggerUs < shot.triggerUs;
         ++unopened)
      PrintUnopened(report.unopenedShots[unopened], out);
    PrintShot(shot, report.mipsCpu, out);
  }
  for (; unopened < report.unopenedShots.size(); ++unopened)
    PrintUnopened(report.unopenedShots[unopened], out);
  for (const SkippedPoll& poll : report.skippedPolls) {
    out << "poll at " << Seconds(poll.atUs)
        << " saw the combination and took no shot: " << SkipReasonText(poll.reason) << "\n";
  }
}

void PrintPscm(const RunReport& report, std::ostream& out) {
  for (const PscmReport& file : report.pscm) {
    out << "PSCM.DAT " << Printable(file.devicePath) << " -> " << Printable(file.hostPath)
        << " (SFO " << file.sfoBytes << ", ICON0 " << file.icon0Bytes << ", PIC1 " << file.pic1Bytes
        << " bytes" << (file.valid ? "" : ", DAMAGED") << ", written " << Seconds(file.openUs)
        << " to " << Seconds(file.closeUs) << ")\n";
  }
  for (const PbpReport& pbp : report.pbpResults) {
    const std::string why = PbpResultWhy(pbp);
    if (why.empty()) continue;
    out << "PBPThread wrote no PSCM.DAT"
        << (pbp.devicePath.empty() ? "" : " " + Printable(pbp.devicePath)) << ": " << why << "\n";
  }
}

void PrintStacks(const RunReport& report, std::ostream& out) {
  out << "host stacks (deepest / asked, bytes; host frames are larger than the handheld's):";
  for (const auto& [name, stack] : report.stacks) {
    out << " " << name << ": " << stack.peakBytes << " / ";
    if (stack.stackSize > 0) {
      out << stack.stackSize << ";";
    } else {
      out << "host;";
    }
  }
  out << "\n";
  if (!report.mipsCpu) return;
  out << "handheld threads (instructions, deepest stack / size in bytes):";
  for (const sim::CpuThreadReport& t : report.cpuThreads) {
    out << " " << Printable(t.name) << ": " << t.instructions << ", " << t.stackPeak << " / "
        << t.stackSize << ";";
  }
  out << "\n";
}

void PrintSettings(const ModuleInspection& s, std::ostream& out) {
  out << "settings: " << SettingsLine(s.settings) << "\n";
  out << "game id: \"" << Printable(Text(s.GameId)) << "\", launch path: \""
      << Printable(Text(s.LaunchPath)) << "\"\n";
}

void PrintSummary(const RunReport& report, std::ostream& out) {
  const std::vector<ShotReport>& shots = report.shots;
  if (shots.size() + report.unopenedShots.size() < kSummaryFromCaptures) return;
  const auto count = [&shots](auto test) {
    return std::count_if(shots.begin(), shots.end(), test);
  };
  out << "summary: " << shots.size() << " shots ("
      << count([](const ShotReport& s) { return s.kept; }) << " kept, "
      << count([](const ShotReport& s) { return s.replaced; }) << " replaced by a later shot, "
      << count([](const ShotReport& s) { return !s.kept && !s.replaced; }) << " without a file), "
      << report.unopenedShots.size() << " whose file did not open";
  if (!shots.empty()) {
    const auto [fastest, slowest] = std::minmax_element(
        shots.begin(), shots.end(), [](const ShotReport& a, const ShotReport& b) {
          return a.freezeVirtualUs < b.freezeVirtualUs;
        });
    out << "; frame restored in " << count([](const ShotReport& s) { return s.frameRestored; })
        << " of " << shots.size() << "; application held " << fastest->freezeVirtualUs << " to "
        << slowest->freezeVirtualUs << " us of virtual time";
  }
  out << "\n";
}

}  // namespace

void PrintReport(const RunReport& report, std::ostream& out) {
  PrintPluginLists(report.pluginLists, out);
  PrintShots(report, out);
  PrintPscm(report, out);
  out << "cache clears: " << report.cacheClears << ", PBPThread started: " << report.pbpThreads
      << ", threads left suspended: " << report.threadsLeftSuspended << "\n";
  out << "partitions (peak / at end, bytes):";
  for (const auto& [id, use] : report.partitions) {
    out << " " << id << ": " << use.peakBytes << " / " << use.bytesAtEnd << ";";
  }
  out << "\n";
  PrintStacks(report, out);
  PrintSettings(report.module, out);
  PrintSummary(report, out);
}

}  // namespace vistrel_sim
