// The trigger test of the plugin's watcher, over its recorded polls.
#include "skipped_polls.h"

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

}  // namespace

std::vector<SkippedPoll> SkippedPolls(const std::vector<sim::PollRecord>& polls,
                                      const std::vector<sim::ShotRecord>& streams,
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
      lastTrigger = poll.stamp;
      triggered = true;
    }
  }
  return skipped;
}

}  // namespace vistrel_sim
