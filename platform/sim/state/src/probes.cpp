// The capture probes: which thread opened which stream when, whether the
// frame it queried was left as it found it by the time it let the game go,
// and how often the game drew while the capture still had the frame.
#include "sim/state/probes.h"

#include <cstring>

#include "sim/devices/devices.h"
#include "sim/threads/scheduler.h"

namespace sim {
namespace {

bool Writes(const std::string& mode) {
  return mode.find_first_of("wa+") != std::string::npos;
}

uint64_t MicrosSince(std::chrono::steady_clock::time_point start,
                     std::chrono::steady_clock::time_point end) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(end - start).count());
}

}  // namespace

Probes::Probes(Devices& devices, const Scheduler* clock) : devices_(devices), clock_(clock) {}

uint64_t Probes::NowUs() const {
  return clock_ != nullptr ? clock_->NowUs() : 0;
}

int Probes::StreamOpened(StreamRecord record) {
  std::vector<std::function<void(const StreamRecord&)>> observers;
  int index = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto sample = lastSampleUs_.find(record.threadId);
    record.triggerUs = sample != lastSampleUs_.end() ? sample->second : 0;
    streams_.push_back(record);
    Watch watch;
    watch.open = true;
    watches_.push_back(std::move(watch));
    index = static_cast<int>(streams_.size()) - 1;
    observers = observers_;
  }
  for (const auto& observer : observers)
    observer(record);  // outside the lock: they may look around
  return index;
}

void Probes::StreamClosed(int index, uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= streams_.size()) return;
  size_t at = static_cast<size_t>(index);
  EndFreeze(at);
  StopCounting(watches_[at]);
  // A capture that ended before it read the frame left it as it found it.
  if (Writes(streams_[at].mode) && !streams_[at].frameQueried) streams_[at].frameRestored = true;
  streams_[at].closed = true;
  streams_[at].bytes = bytes;
  watches_[at].open = false;
}

void Probes::StreamInstructions(int index, uint64_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= 0 && static_cast<size_t>(index) < streams_.size())
    streams_[index].instructions = count;
}

void Probes::ControllerPeeked(int32_t threadId, uint64_t nowUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastSampleUs_[threadId] = nowUs;
}

void Probes::FrameQueried(int32_t threadId) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < streams_.size(); ++i) {
    StreamRecord& stream = streams_[i];
    Watch& watch = watches_[i];
    if (stream.threadId != threadId || !watch.open || stream.frameQueried) continue;
    if (!Writes(stream.mode)) continue;
    stream.frameQueried = true;
    const uint8_t* frame = devices_.OwnFrame();
    watch.frame.assign(frame, frame + devices_.FrameBytes());
    watch.frozen = true;
    watch.counting = true;
    ++counting_;
    watch.queriedUs = NowUs();
    watch.queriedAt = HostClock::now();  // after the copy: the window is the system's alone
  }
}

void Probes::ThreadResumed(int32_t byThreadId) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].threadId == byThreadId) EndFreeze(i);
  }
}

void Probes::FileRenamed(const std::filesystem::path& from, const std::filesystem::path& to,
                         const std::string& toDevicePath) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (StreamRecord& stream : streams_) {
    if (stream.hostPath != from) continue;
    stream.hostPath = to;
    stream.devicePath = toDevicePath;
  }
}

// A freeze is only as whole as the last list its capture took.
void Probes::ThreadsListed(int32_t threadId, int32_t capacity, int32_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t leftOut = total > capacity ? static_cast<uint32_t>(total - capacity) : 0;
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].threadId == threadId && watches_[i].open) streams_[i].threadsLeftOut = leftOut;
  }
}

// The first resume or the close ends the freeze; later ones change nothing.
// The host clock is read before the comparison, which is the probe's own work.
void Probes::EndFreeze(size_t index) {
  Watch& watch = watches_[index];
  StreamRecord& stream = streams_[index];
  if (!watch.frozen) return;
  const HostClock::time_point end = HostClock::now();
  watch.frozen = false;
  stream.freezeHostUs = MicrosSince(watch.queriedAt, end);
  stream.freezeVirtualUs = NowUs() - watch.queriedUs;
  stream.frameRestored = FrameAsQueried(watch);
  if (stream.frameRestored) StopCounting(watch);
}

void Probes::FrameDrawn() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (counting_ == 0) return;
  for (size_t i = 0; i < watches_.size(); ++i) {
    Watch& watch = watches_[i];
    if (!watch.counting) continue;
    // After the freeze a capture that put the frame back is done with it.
    if (!watch.frozen && FrameAsQueried(watch)) {
      StopCounting(watch);
      continue;
    }
    ++streams_[i].drawsDuringCapture;
  }
}

bool Probes::FrameAsQueried(const Watch& watch) const {
  return watch.frame.size() == devices_.FrameBytes() &&
         std::memcmp(watch.frame.data(), devices_.OwnFrame(), watch.frame.size()) == 0;
}

void Probes::StopCounting(Watch& watch) {
  if (watch.counting) --counting_;
  watch.counting = false;
  watch.frame.clear();
  watch.frame.shrink_to_fit();
}

void Probes::OpenAsked(FileOpenRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto sample = lastSampleUs_.find(record.threadId);
  record.triggerUs = sample != lastSampleUs_.end() ? sample->second : 0;
  fileOpens_.push_back(std::move(record));
}

std::vector<FileOpenRecord> Probes::FileOpens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fileOpens_;
}

void Probes::OnStreamOpen(std::function<void(const StreamRecord&)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.push_back(std::move(observer));
}

std::vector<StreamRecord> Probes::Streams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streams_;
}

void Probes::FileOpened(int32_t fd, FileRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  openFiles_[fd] = files_.size();
  files_.push_back(std::move(record));
}

void Probes::FileClosed(int32_t fd, uint64_t bytes, uint64_t nowUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto open = openFiles_.find(fd);
  if (open == openFiles_.end()) return;
  FileRecord& record = files_[open->second];
  record.closed = true;
  record.closeUs = nowUs;
  record.bytes = bytes;
  openFiles_.erase(open);
}

// The latest write of that file is the one a removal undoes.
void Probes::FileRemoved(const std::filesystem::path& hostPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto record = files_.rbegin(); record != files_.rend(); ++record) {
    if (record->hostPath != hostPath) continue;
    record->removed = true;
    return;
  }
}

std::vector<FileRecord> Probes::FileWrites() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_;
}

}  // namespace sim
