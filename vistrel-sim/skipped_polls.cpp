// The trigger test of the plugin's watcher, over its recorded polls.
#include "skipped_polls.h"

#include "platform/errors.h"
#include "platform/io.h"

namespace vistrel_sim {
namespace {

constexpr const char* kShotMode = "wb";

// Whether a shot triggered before atUs had its file still open then.
bool Encoding(const std::vector<sim::ShotRecord>& streams, uint64_t atUs) {
  for (const sim::ShotRecord& s : streams) {
    if (s.mode == kShotMode && s.triggerUs < atUs && (!s.closed || s.closeUs > atUs)) return true;
  }
  return false;
}

// The plugin looks for a free name by opening each candidate read-only on
// the trigger's thread, and takes a shot at the first that does not open. A
// trigger with such probes, every one of them a file or a folder, had none.
bool NoFreeName(const std::vector<sim::FileOpenRecord>& opens, const sim::PollRecord& poll) {
  bool probed = false;
  for (const sim::FileOpenRecord& open : opens) {
    if (open.threadId != poll.threadId || open.triggerUs != poll.atUs) continue;
    if (open.flags != kIoReadOnly) continue;
    if (open.result < 0 && open.result != kernel_error::kIsDirectory) return false;
    probed = true;
  }
  return probed;
}

}  // namespace

std::vector<SkippedPoll> SkippedPolls(const std::vector<sim::PollRecord>& polls,
                                      const std::vector<sim::ShotRecord>& streams,
                                      const std::vector<sim::FileOpenRecord>& opens,
                                      uint32_t screenshotKey, uint32_t keyTimeout) {
  std::vector<SkippedPoll> skipped;
  uint32_t lastTrigger = 0;
  bool triggered = false;
  for (const sim::PollRecord& poll : polls) {
    if (poll.buttons == 0 || (poll.buttons & screenshotKey) != screenshotKey) continue;
    if (!poll.shot && Encoding(streams, poll.atUs)) {
      skipped.push_back({poll.atUs, SkipReason::Encoding, !triggered});
    } else if (!poll.shot && static_cast<uint32_t>(poll.stamp - lastTrigger) <= keyTimeout) {
      skipped.push_back({poll.atUs, SkipReason::Timeout, !triggered});
    } else {
      // The trigger starts the time-out whether or not a name was free.
      if (!poll.shot && NoFreeName(opens, poll))
        skipped.push_back({poll.atUs, SkipReason::NoFreeName, !triggered});
      lastTrigger = poll.stamp;
      triggered = true;
    }
  }
  return skipped;
}

}  // namespace vistrel_sim
