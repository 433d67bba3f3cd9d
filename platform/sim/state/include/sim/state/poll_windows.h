// The module's polls, and what its code took from each poll on: a shot that
// follows a poll takes over that poll's window, whose peaks become the shot's
// peak bytes by partition.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "sim/scenario/records.h"

namespace sim {

class PollWindows {
 public:
  // A poll of a module thread: a window of its own, in place of the
  // thread's last one if no shot took that over.
  void Polled(const PollRecord& poll);
  // The shot takes over the window of the thread's latest poll, once: its
  // id, or -1 when there is none to take.
  int Take(int32_t threadId);
  // A block the module's code took, or a block released.
  void BlockTaken(int32_t blockId, int32_t partition, uint32_t size);
  void BlockReleased(int32_t blockId);
  // The window's peak bytes by partition; the window is done with.
  std::map<int32_t, uint64_t> Close(int window);
  const std::vector<PollRecord>& Polls() const { return polls_; }

 private:
  struct Window {
    std::map<int32_t, uint64_t> current;  // by partition
    std::map<int32_t, uint64_t> peak;
    std::map<int32_t, std::pair<int32_t, uint32_t>> blocks;  // id -> partition, size
    size_t poll = 0;                                         // index in polls_
    bool taken = false;
  };

  std::vector<PollRecord> polls_;
  std::map<int, Window> windows_;
  std::map<int32_t, int> latest_;  // by thread: the window of its latest poll
  int next_ = 0;
};

}  // namespace sim
