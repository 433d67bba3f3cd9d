// The polls that saw the combination and took no shot: the plugin's trigger
// test played over what the machine recorded, for the reasons the report gives.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/scenario/records.h"

namespace vistrel_sim {

enum class SkipReason {
  Timeout,   // KeyTimeout had not passed since the last shot's trigger
  Encoding,  // a shot triggered earlier had its file still open
  // The trigger passed, but the shot's name and every free form of it that
  // fits were taken: the plugin opened no shot's file.
  NoFreeName,
};

struct SkippedPoll {
  uint64_t atUs = 0;
  SkipReason reason = SkipReason::Timeout;
  // No shot had been triggered yet: the time-out ran from the handheld's
  // first time stamp, which the watcher takes for its last shot's.
  bool beforeAnyShot = false;
};

// From the module's polls, streams and file opens, with the settings in
// effect. A poll that passed the trigger test but left no shot starts the
// time-out as a shot does; it is listed only when every name its thread
// looked at was taken (NoFreeName), else its reason is the shot's own.
std::vector<SkippedPoll> SkippedPolls(const std::vector<sim::PollRecord>& polls,
                                      const std::vector<sim::ShotRecord>& streams,
                                      const std::vector<sim::FileOpenRecord>& opens,
                                      uint32_t screenshotKey, uint32_t keyTimeout);

}  // namespace vistrel_sim
