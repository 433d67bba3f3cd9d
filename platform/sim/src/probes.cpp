// The capture probes: which thread opened which stream when, and whether the
// frame it queried was left as it found it by the time it let the game go.
#include "probes.h"

#include "devices.h"
#include "scheduler.h"

namespace sim {
namespace {

// Keeps records of streams, file opens and file writes, all behind one mutex. A stream's record
// and its watch sit at the same index, which StreamOpened returns and the close hands back. A
// controller sample dates the trigger of that thread's next streams, a frame query takes a
// snapshot, and the first resume by that thread or the close compares it with the frame as it then
// stands. A mode counts as writing if it holds w, a or +, so "r+b" does and "rb" does not.
bool Writes(const std::string& mode) {
  return mode.find_first_of("wa+") != std::string::npos;
}

}  // namespace

Probes::Probes(Devices& devices, const Scheduler* clock) : devices_(devices), clock_(clock) {}

int Probes::StreamOpened(StreamRecord record) {
  std::vector<std::function<void(const StreamRecord&)>> observers;
  int index = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto sample = lastSampleUs_.find(record.threadId);
    // The thread's latest sample counts as the trigger; 0 means it has read none.
    record.triggerUs = sample != lastSampleUs_.end() ? sample->second : 0;
    streams_.push_back(record);
    Watch watch;
    watch.open = true;
    watches_.push_back(std::move(watch));
    index = static_cast<int>(streams_.size()) - 1;
    // Copied under the lock so the calls below can run without it. An observer may thus call back
    // into the probes, and one it registers is first called at the next open.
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
  // Has to come before open is cleared below, since Compare skips a watch that is no longer open.
  Compare(at);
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
    // Only the first query of an open stream counts, so a later one cannot replace the snapshot
    // with a frame already drawn over.
    if (stream.threadId != threadId || !watches_[i].open || stream.frameQueried) continue;
    if (!Writes(stream.mode)) continue;
    stream.frameQueried = true;
    watches_[i].frame = devices_.FrameWords();
    watches_[i].queriedAt = HostClock::now();
    watches_[i].queriedUs = clock_ ? clock_->NowUs() : 0;
  }
}

// The id is that of the thread doing the resuming, matched against the thread that opened the
// stream.
void Probes::ThreadResumed(int32_t byThreadId) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].threadId == byThreadId) Compare(i);
  }
}

void Probes::FileRenamed(const std::filesystem::path& from, const std::filesystem::path& to,
                         const std::string& toDevicePath) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Closed streams are followed too, so a file written under one name and renamed twice ends with
  // its last name.
  for (StreamRecord& stream : streams_) {
    if (stream.hostPath != from) continue;
    stream.hostPath = to;
    stream.devicePath = toDevicePath;
  }
}

// The first resume or the close ends the freeze; later ones change nothing.
void Probes::Compare(size_t index) {
  Watch& watch = watches_[index];
  StreamRecord& stream = streams_[index];
  // An empty snapshot means there is nothing to compare, or that it was compared before.
  if (!watch.open || !stream.frameQueried || watch.frame.empty()) return;
  stream.frameRestored = devices_.FrameWords() == watch.frame;
  auto elapsed = HostClock::now() - watch.queriedAt;
  stream.freezeHostUs =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  // Queried at 1000, resumed at 5000 and closed at 9000 gives 4000: the close finds the snapshot
  // gone. Without a clock the field keeps its value.
  if (clock_ != nullptr) stream.freezeVirtualUs = clock_->NowUs() - watch.queriedUs;
  // Clearing marks the comparison as done, and shrinking asks for the memory back, as watches stay
  // in the list after their streams close.
  watch.frame.clear();
  watch.frame.shrink_to_fit();
}

void Probes::OpenAsked(FileOpenRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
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
  // The size before the push is the new record's index. An index stays valid when the vector
  // grows, where a pointer would not.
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
  // Forgets the handle so that its number can stand for another file later; the record itself
  // stays.
  openFiles_.erase(open);
}

// The latest write of that file is the one a removal undoes.
void Probes::FileRemoved(const std::filesystem::path& hostPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Searched from the newest: of two writes to one path, only the second is marked removed.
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
