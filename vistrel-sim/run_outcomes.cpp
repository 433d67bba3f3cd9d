// A failed open leaves no stream and a "PBPThread" that wrote nothing leaves
// no file: their traces are the opens the machine recorded and the thread's
// exit status.
#include "run_outcomes.h"

#include <algorithm>

#include "metadata/pscm_dat.h"
#include "platform/io.h"

namespace vistrel_sim {
namespace {

constexpr char kPscmFile[] = "/PSCM.DAT";
constexpr int32_t kShotFlags = kIoWriteOnly | kIoCreate | kIoTruncate;  // a "wb" stream

bool EndsWith(const std::string& text, const char* end, size_t endLength) {
  return text.size() >= endLength && text.compare(text.size() - endLength, endLength, end) == 0;
}

std::vector<int32_t> PluginThreadIds(const sim::Machine& machine) {
  std::vector<int32_t> ids;
  for (const sim::ThreadInfo& t : machine.Threads())
    if (t.byPlugin) ids.push_back(t.id);
  return ids;
}

// The thread's opens that its outcome is about: its PSCM.DAT, or the source
// read after it (the pictures beside the module come later).
PbpReport FromOpens(const sim::ThreadInfo& thread, const std::vector<sim::FileOpenRecord>& opens) {
  PbpReport pbp;
  pbp.ended = thread.ended;
  pbp.outcome = thread.exitStatus;
  const sim::FileOpenRecord* file = nullptr;
  const sim::FileOpenRecord* source = nullptr;
  for (const sim::FileOpenRecord& open : opens) {
    if (open.threadId != thread.id) continue;
    if (file == nullptr && EndsWith(open.devicePath, kPscmFile, sizeof kPscmFile - 1)) {
      file = &open;
    } else if (file != nullptr && open.flags == kIoReadOnly) {
      source = &open;
      break;
    }
  }
  if (file != nullptr) pbp.devicePath = file->devicePath;
  if (!pbp.ended) return pbp;
  if ((pbp.outcome == kPscmKept || pbp.outcome == kPscmCannotCreate) && file != nullptr)
    pbp.error = file->result;
  const bool aboutSource = pbp.outcome == kPscmNoSource || pbp.outcome == kPscmSourceUnreadable ||
                           pbp.outcome == kPscmSourceTooLarge || pbp.outcome == kPscmSourceDamaged;
  if (aboutSource && source != nullptr) {
    pbp.sourcePath = source->devicePath;
    pbp.error = std::min(source->result, 0);
  }
  return pbp;
}

}  // namespace

bool HasTemporarySuffix(const std::string& path) {
  return EndsWith(path, kTemporarySuffix, sizeof kTemporarySuffix - 1);
}

std::vector<UnopenedShot> UnopenedShots(const sim::Machine& machine) {
  const std::vector<int32_t> plugin = PluginThreadIds(machine);
  std::vector<UnopenedShot> unopened;
  for (const sim::FileOpenRecord& open : machine.FileOpens()) {
    if (open.result >= 0 || open.flags != kShotFlags || !HasTemporarySuffix(open.devicePath))
      continue;
    if (std::find(plugin.begin(), plugin.end(), open.threadId) == plugin.end()) continue;
    unopened.push_back({open.triggerUs, open.devicePath, open.result});
  }
  return unopened;
}

std::vector<PbpReport> PbpResults(const sim::Machine& machine) {
  const std::vector<sim::FileOpenRecord> opens = machine.FileOpens();
  std::vector<PbpReport> results;
  for (const sim::ThreadInfo& t : machine.Threads()) {
    if (t.byPlugin && t.name == kMetadataThread) results.push_back(FromOpens(t, opens));
  }
  return results;
}

}  // namespace vistrel_sim
