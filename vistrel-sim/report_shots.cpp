// One line per shot, failures first in their line, and a run of alike
// skipped polls as one line, so that a long run stays readable.
#include "report_shots.h"

#include <algorithm>
#include <string>

#include "kernel_error_text.h"
#include "report_numbers.h"
#include "report_words.h"

namespace vistrel_sim {
namespace {

constexpr const char* kTemporarySuffix = ".tmp";

bool Failed(const ShotReport& shot) {
  return !shot.kept && !shot.replaced;
}

// A failed shot is reported under its temporary name: the line gives the
// name it was to have, and says that no file of it is kept.
std::string ShotName(const ShotReport& shot) {
  const std::string& path = shot.devicePath;
  const size_t suffix = std::char_traits<char>::length(kTemporarySuffix);
  if (Failed(shot) && path.size() > suffix &&
      path.compare(path.size() - suffix, suffix, kTemporarySuffix) == 0)
    return path.substr(0, path.size() - suffix);
  return path;
}

std::string Outcome(const ShotReport& shot) {
  if (shot.kept) return "kept";
  if (shot.replaced) return "replaced";  // by a later shot of its name, as the summary says
  if (shot.threadsLeftOut > 0)
    return "not taken: " + std::to_string(shot.threadsLeftOut) + " threads left out of its list";
  return "no file kept";
}

// The host build's virtual times are the cost table's model of the capture;
// the MIPS processor's are the handheld's own instructions.
const char* VirtualTimeSource(bool mips) {
  return mips ? "(the handheld's instructions)" : "(modelled by the host's cost table)";
}

void PrintShot(const ShotReport& shot, std::ostream& out) {
  out << (Failed(shot) ? "FAILED " : "") << Seconds(shot.triggerUs) << " " << PathTaken(shot)
      << ", held " << Millis(shot.freezeVirtualUs) << ", " << shot.framesLost
      << (shot.framesLost == 1 ? " frame" : " frames") << " lost: " << Printable(ShotName(shot));
  // A failed shot's bytes went with its temporary file.
  if (!Failed(shot)) out << " " << Grouped(shot.bytes) << " bytes";
  out << ", " << Outcome(shot);
  if (!shot.frameRestored) out << ", frame NOT restored";
  if (shot.drawsDuringCapture > 0) out << ", " << shot.drawsDuringCapture << " draws in it";
  out << "\n";
}

void PrintShotDetails(const ShotReport& shot, bool mips, std::ostream& out) {
  out << "  file " << Printable(shot.hostPath.string()) << "; application held "
      << shot.freezeVirtualUs << " us of virtual time " << VirtualTimeSource(mips) << ", ";
  if (mips) out << shot.instructions << " instructions, ";
  out << "frame " << (shot.frameRestored ? "restored" : "NOT restored") << ", "
      << shot.drawsDuringCapture << " draws during the capture, folder " << Printable(shot.folder)
      << "; " << PathTaken(shot) << " path, " << shot.encodeVirtualUs
      << " us from the trigger to the file's close, the frame shown inverted whole at "
      << shot.invertedBlanks << " blanks, the freeze " << shot.freezeHostUs
      << " us of host time, peak bytes";
  for (const auto& [id, bytes] : shot.partitionPeaks) out << " " << id << ": " << bytes << ";";
  out << "\n";
  const sim::FreezeParts& parts = shot.freezeParts;
  out << "  the freeze in parts (us of virtual time): suspend " << parts.suspend << ", copy "
      << parts.copy << ", flash " << parts.flash << ", restore " << parts.restore << ", resume "
      << parts.resume << "\n";
}

void PrintUnopened(const UnopenedShot& shot, std::ostream& out) {
  out << "FAILED " << Seconds(shot.triggerUs) << " no file: " << Printable(shot.devicePath)
      << " does not open (" << ErrorText(shot.error) << ")\n";
}

void PrintPolls(const std::vector<SkippedPoll>& run, std::ostream& out) {
  if (run.size() == 1) {
    out << "poll at " << Seconds(run.front().atUs);
  } else {
    out << run.size() << " polls from " << Seconds(run.front().atUs) << " to "
        << Seconds(run.back().atUs);
  }
  out << " took no shot: " << SkipReasonText(run.front().reason) << "\n";
}

// What happened at one moment of the run, in the order of the triggers.
struct Event {
  uint64_t atUs;
  const ShotReport* shot;
  const UnopenedShot* unopened;
  const SkippedPoll* poll;
};

std::vector<Event> Timeline(const RunReport& report) {
  std::vector<Event> events;
  for (const ShotReport& s : report.shots) events.push_back({s.triggerUs, &s, nullptr, nullptr});
  for (const UnopenedShot& u : report.unopenedShots)
    events.push_back({u.triggerUs, nullptr, &u, nullptr});
  for (const SkippedPoll& p : report.skippedPolls) events.push_back({p.atUs, nullptr, nullptr, &p});
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.atUs < b.atUs; });
  return events;
}

}  // namespace

void PrintShotLines(const RunReport& report, bool verbose, std::ostream& out) {
  if (report.shots.empty() && report.unopenedShots.empty()) out << "no shot taken\n";
  std::vector<SkippedPoll> polls;  // alike polls with nothing between them
  const auto flush = [&] {
    if (!polls.empty()) PrintPolls(polls, out);
    polls.clear();
  };
  for (const Event& e : Timeline(report)) {
    if (e.poll != nullptr) {
      if (!polls.empty() && polls.back().reason != e.poll->reason) flush();
      polls.push_back(*e.poll);
      continue;
    }
    flush();
    if (e.unopened != nullptr) {
      PrintUnopened(*e.unopened, out);
      continue;
    }
    PrintShot(*e.shot, out);
    if (verbose) PrintShotDetails(*e.shot, report.mipsCpu, out);
  }
  flush();
}

}  // namespace vistrel_sim
