// Poll windows: the partition blocks the module took from a poll on.
#include "sim/state/poll_windows.h"

#include <algorithm>

namespace sim {

void PollWindows::Polled(const PollRecord& poll) {
  auto last = latest_.find(poll.threadId);
  if (last != latest_.end()) {
    // The thread's latest window may already be closed, hence the second lookup. A taken window
    // stays until Close, since a shot still needs its peaks.
    auto window = windows_.find(last->second);
    if (window != windows_.end() && !window->second.taken) windows_.erase(window);
  }
  polls_.push_back(poll);
  Window window;
  window.poll = polls_.size() - 1;
  windows_[next_] = window;
  latest_[poll.threadId] = next_++;
}

int PollWindows::Take(int32_t threadId) {
  auto last = latest_.find(threadId);
  if (last == latest_.end()) return -1;
  auto window = windows_.find(last->second);
  // A second take before the thread's next poll gets -1, so two shots never share a window.
  if (window == windows_.end() || window->second.taken) return -1;
  window->second.taken = true;
  polls_[window->second.poll].shot = true;
  return last->second;
}

void PollWindows::BlockTaken(int32_t blockId, int32_t partition, uint32_t size) {
  // Each open window counts the block, whichever thread's poll began it. Taking 100 bytes,
  // releasing them and taking 60 leaves current at 60 and peak at 100.
  for (auto& [id, window] : windows_) {
    uint64_t& current = window.current[partition];
    current += size;
    window.peak[partition] = std::max(window.peak[partition], current);
    window.blocks[blockId] = {partition, size};
  }
}

void PollWindows::BlockReleased(int32_t blockId) {
  for (auto& [id, window] : windows_) {
    auto block = window.blocks.find(blockId);
    // A block taken before this window began was never added to it; subtracting it would wrap the
    // unsigned total.
    if (block == window.blocks.end()) continue;
    window.current[block->second.first] -= block->second.second;
    window.blocks.erase(block);
  }
}

std::map<int32_t, uint64_t> PollWindows::Close(int window) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return {};
  std::map<int32_t, uint64_t> peaks = found->second.peak;
  windows_.erase(found);
  return peaks;
}

}  // namespace sim
