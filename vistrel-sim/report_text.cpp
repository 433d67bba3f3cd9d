// The report of a run for a person: where each shot went first, then what
// went wrong, the rest of what the run did when asked, and for a run of many
// shots a summary last.
#include <algorithm>
#include <string>

#include "metadata/pscm_dat.h"
#include "report.h"
#include "report_lists.h"
#include "report_numbers.h"
#include "report_shots.h"
#include "report_words.h"
#include "settings_report.h"
#include "settings_words.h"

namespace vistrel_sim {
namespace {

// From this many captures on, the lines scroll past: a summary ends them.
constexpr size_t kSummaryFromCaptures = 2;

// DAMAGED means that the host file could not be read back as a PSCM.DAT after the run.
void PrintPscmWritten(const RunReport& report, std::ostream& out) {
  for (const PscmReport& file : report.pscm) {
    out << "PSCM.DAT " << Printable(file.devicePath) << " -> " << Printable(file.hostPath)
        << " (SFO " << file.sfoBytes << ", ICON0 " << file.icon0Bytes << ", PIC1 " << file.pic1Bytes
        << " bytes" << (file.valid ? "" : ", DAMAGED") << ", written " << Seconds(file.openUs)
        << " to " << Seconds(file.closeUs) << ")\n";
  }
}

// One kept as it was is what every later run of a stick finds: not news.
void PrintPscmMissing(const RunReport& report, bool verbose, std::ostream& out) {
  for (const PbpReport& pbp : report.pbpResults) {
    const std::string why = PbpResultWhy(pbp);
    // An empty reason means that the file was written. The test of ended matters: a thread still
    // at work is reported even if its outcome field happens to equal kPscmKept.
    if (why.empty() || (!verbose && pbp.ended && pbp.outcome == kPscmKept)) continue;
    out << "PBPThread wrote no PSCM.DAT"
        << (pbp.devicePath.empty() ? "" : " " + Printable(pbp.devicePath)) << ": " << why << "\n";
  }
}

// The first line has one entry per thread name, with the largest figures of all threads that bore
// it; the second, for MIPS runs only, has one entry per thread.
void PrintStacks(const RunReport& report, std::ostream& out) {
  out << "host stacks (deepest / asked, bytes; host frames are larger than the handheld's):";
  for (const auto& [name, stack] : report.stacks) {
    out << " " << name << ": " << stack.peakBytes << " / ";
    // A size of 0 is no size that was asked for, so a peak of 5120 prints as "5120 / host;", but
    // with 65536 asked as "5120 / 65536;".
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

// Text comes before Printable because the fields are fixed arrays: it stops at the terminator or
// the array's end, and the escaping then sees only real characters.
void PrintSettings(const ModuleInspection& s, std::ostream& out) {
  out << "settings: " << SettingsLine(s.settings) << "\n";
  out << "game id: \"" << Printable(Text(s.GameId)) << "\", launch path: \""
      << Printable(Text(s.LaunchPath)) << "\"\n";
}

// The counts that are not zero, after the shots' own.
void PrintCounts(size_t shots, size_t kept, size_t replaced, size_t failed, size_t unopened,
                 std::ostream& out) {
  // Unopened shots are not part of the first number: 3 shots, 2 of them kept, and 1 unopened print
  // "3 shots (2 kept, 1 without a file, 1 whose file did not open)".
  out << "summary: " << shots << " shots (" << kept << " kept";
  if (replaced > 0) out << ", " << replaced << " replaced by a later shot";
  if (failed > 0) out << ", " << failed << " without a file";
  if (unopened > 0) out << ", " << unopened << " whose file did not open";
  out << ")";
}

// Kept, replaced and failed add up to the number of shots, since RunScenario clears kept on a shot
// that was replaced.
void PrintSummary(const RunReport& report, std::ostream& out) {
  const std::vector<ShotReport>& shots = report.shots;
  // Unopened shots count towards the threshold: one shot and one unopened make a summary.
  if (shots.size() + report.unopenedShots.size() < kSummaryFromCaptures) return;
  const auto count = [&shots](auto test) {
    return static_cast<size_t>(std::count_if(shots.begin(), shots.end(), test));
  };
  PrintCounts(shots.size(), count([](const ShotReport& s) { return s.kept; }),
              count([](const ShotReport& s) { return s.replaced; }),
              count([](const ShotReport& s) { return !s.kept && !s.replaced; }),
              report.unopenedShots.size(), out);
  // Two unopened shots and no other get this far, and on an empty vector minmax_element returns
  // end iterators that must not be dereferenced.
  if (!shots.empty()) {
    // Compares the virtual time held, not host time, which varies with the machine the simulator
    // runs on.
    const auto [fastest, slowest] = std::minmax_element(
        shots.begin(), shots.end(), [](const ShotReport& a, const ShotReport& b) {
          return a.freezeVirtualUs < b.freezeVirtualUs;
        });
    out << ", frame restored in " << count([](const ShotReport& s) { return s.frameRestored; })
        << " of " << shots.size() << ", held " << Millis(fastest->freezeVirtualUs) << " to "
        << Millis(slowest->freezeVirtualUs);
  }
  out << "\n";
}

}  // namespace

// Files come before threads, joined by commas, as in "; still open: a.tmp open by worker, writer
// got no processor time".
std::string StillOpenText(const RunReport& report) {
  std::string text;
  for (const OpenFile& f : report.openAtEnd)
    text += (text.empty() ? "" : ", ") + f.devicePath + " open by " + f.thread;
  for (const std::string& thread : report.starvedAtEnd)
    text += (text.empty() ? "" : ", ") + thread + " got no processor time";
  // The leading "; " lets a caller append the text to a sentence as it is, with nothing to add
  // when it is empty.
  return text.empty() ? text : "; still open: " + text;
}

// The order is for reading: lists and shots first, then trouble, then the verbose figures, with
// the summary near the end where it is still in view after a long run.
void PrintReport(const RunReport& report, bool verbose, std::ostream& out) {
  PrintPluginLists(report.pluginLists, out);
  PrintShotLines(report, verbose, out);
  PrintPscmMissing(report, verbose, out);
  // Verbose output gives this count in its own line below, zero or not, so it is printed here only
  // without verbose and only when there is something to tell.
  if (report.threadsLeftSuspended > 0 && !verbose)
    out << "threads left suspended: " << report.threadsLeftSuspended << "\n";
  if (verbose) {
    PrintPscmWritten(report, out);
    out << "cache clears: " << report.cacheClears << ", PBPThread started: " << report.pbpThreads
        << ", threads left suspended: " << report.threadsLeftSuspended << "\n";
    out << "partitions (peak / at end, bytes):";
    for (const auto& [id, use] : report.partitions) {
      out << " " << id << ": " << use.peakBytes << " / " << use.bytesAtEnd << ";";
    }
    out << "\n";
    PrintStacks(report, out);
    PrintSettings(report.module, out);
  }
  // What the plugin never says of its settings file, shown always.
  PrintSettingsNotes(report, out);
  PrintSummary(report, out);
  // After a power-off the starved list is empty, so only open files can follow this sentence.
  if (report.poweredOff) out << "the handheld was switched off" << StillOpenText(report) << "\n";
}

}  // namespace vistrel_sim
