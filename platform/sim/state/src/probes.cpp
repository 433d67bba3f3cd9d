// The capture probes: which thread opened which stream when, whether the
// frame it queried was left as it found it by the time it let the game go,
// and how often the game drew while the capture still had the frame.
#include "sim/state/probes.h"

#include <algorithm>
#include <cstring>

#include "sim/devices/devices.h"
#include "sim/threads/scheduler.h"

namespace sim {
namespace {

// The parts in FreezeParts' order.
enum Part : size_t { kSuspendPart, kCopyPart, kFlashPart, kRestorePart, kResumePart, kParts };

bool OwnFreezeService(FreezeService service) {
  return service == FreezeService::Hold || service == FreezeService::BlankWait;
}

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

uint64_t Probes::Busy(int32_t threadId) const {
  return clock_ != nullptr ? clock_->BusyCycles(threadId) : 0;
}

int Probes::StreamOpened(const StreamOpening& opening, bool byPlugin) {
  std::vector<std::function<void(const ShotRecord&)>> observers;
  ShotRecord opened;
  int index = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t at =
        byPlugin && Writes(opening.mode) ? PendingCapture(opening.threadId) : watches_.size();
    if (at < watches_.size()) {
      watches_[at].pending = false;  // the capture read the frame first: what it saw stays
    } else {
      ShotRecord record;
      auto sample = lastSampleUs_.find(opening.threadId);
      record.triggerUs = sample != lastSampleUs_.end() ? sample->second : 0;
      streams_.push_back(record);
      watches_.emplace_back();
    }
    static_cast<StreamOpening&>(streams_[at]) = opening;
    Watch& watch = watches_[at];
    watch.opened = true;
    watch.open = true;
    watch.streamBusyAtOpen = Busy(opening.threadId);
    if (byPlugin && watch.window < 0) Bind(at, opening.threadId);
    index = static_cast<int>(at);
    opened = streams_[at];
    observers = observers_;
  }
  for (const auto& observer : observers)
    observer(opened);  // outside the lock: they may look around
  return index;
}

// The latest capture that no stream took over yet, or the end.
size_t Probes::PendingCapture(int32_t openingThread) {
  for (size_t i = watches_.size(); i-- > 0;) {
    if (!watches_[i].pending) continue;
    // The stream's own thread reads the frame itself after this open: what
    // it queried before (a look at the frame's format) is no copy.
    if (watches_[i].captureThread == openingThread) {
      GiveUp(watches_[i]);
      continue;
    }
    return i;
  }
  return watches_.size();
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
  streams_[at].closeUs = NowUs();
  watches_[at].open = false;
  FinishRecord(at);
}

void Probes::PowerCut() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (!watches_[i].open || streams_[i].closed) continue;
    EndFreeze(i);
    StopCounting(watches_[i]);
    watches_[i].open = false;
    FinishRecord(i);
  }
}

// The work after the split against the work before it, and the peaks of the
// poll window the shot took over.
void Probes::FinishRecord(size_t index) {
  ShotRecord& stream = streams_[index];
  Watch& watch = watches_[index];
  if (stream.frameQueried) {
    const uint64_t before = watch.captureBusyAtSplit - watch.captureBusyAtQuery;
    uint64_t after = Busy(watch.captureThread) - watch.captureBusyAtSplit;
    if (stream.threadId != watch.captureThread) {
      after += Busy(stream.threadId) - watch.streamBusyAtOpen;
      if (instructions_)
        stream.instructions +=
            instructions_(watch.captureThread) - watch.captureInstructionsAtQuery;
    }
    stream.quick = after > before;
  }
  if (watch.window < 0) return;
  stream.partitionPeaks = polls_.Close(watch.window);
  watch.window = -1;
}

void Probes::StreamInstructions(int index, uint64_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= 0 && static_cast<size_t>(index) < streams_.size())
    streams_[index].instructions = count;
}

void Probes::ControllerPeeked(int32_t threadId, uint64_t nowUs, bool byPlugin, uint32_t stamp,
                              uint32_t buttons) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastSampleUs_[threadId] = nowUs;
  if (!byPlugin) return;
  PollRecord poll;
  poll.threadId = threadId;
  poll.atUs = nowUs;
  poll.stamp = stamp;
  poll.buttons = buttons;
  polls_.Polled(poll);
}

// The shot takes over the window of the thread's latest poll, once.
void Probes::Bind(size_t index, int32_t threadId) {
  const int window = polls_.Take(threadId);
  if (window >= 0) watches_[index].window = window;
}

void Probes::FrameQueried(int32_t threadId, bool byPlugin) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t found = streams_.size();
  for (size_t i = 0; i < streams_.size(); ++i) {
    const ShotRecord& stream = streams_[i];
    const Watch& watch = watches_[i];
    if (stream.threadId != threadId || !watch.open || stream.frameQueried) continue;
    if (!Writes(stream.mode)) continue;
    found = i;
  }
  if (found == streams_.size()) {
    if (!byPlugin) return;
    // A capture before its stream: an earlier one of this thread that no
    // stream took over is given up; a query again before the copy is the
    // same shot, which keeps its poll's window.
    int carried = -1;
    for (Watch& watch : watches_) {
      if (!watch.pending || watch.captureThread != threadId) continue;
      carried = watch.window;
      watch.window = -1;
      GiveUp(watch);
    }
    ShotRecord capture;
    capture.threadId = threadId;
    auto sample = lastSampleUs_.find(threadId);
    capture.triggerUs = sample != lastSampleUs_.end() ? sample->second : 0;
    streams_.push_back(capture);
    watches_.emplace_back();
    watches_.back().pending = true;
    found = streams_.size() - 1;
    Bind(found, threadId);
    if (watches_[found].window < 0) watches_[found].window = carried;
  }
  ShotRecord& stream = streams_[found];
  Watch& watch = watches_[found];
  stream.frameQueried = true;
  const uint8_t* frame = devices_.OwnFrame();
  watch.frame.assign(frame, frame + devices_.FrameBytes());
  watch.inverted.resize(watch.frame.size());
  for (size_t at = 0; at < watch.frame.size(); ++at)
    watch.inverted[at] = static_cast<uint8_t>(~watch.frame[at]);
  watch.frozen = true;
  watch.counting = true;
  ++counting_;
  watch.captureThread = threadId;
  watch.captureBusyAtQuery = Busy(threadId);
  watch.captureInstructionsAtQuery = instructions_ ? instructions_(threadId) : 0;
  ++splitting_;
  watch.queriedUs = NowUs();
  watch.holdEndUs = watch.queriedUs;
  watch.lastBlank = VblankIndex(watch.queriedUs);
  watch.queriedAt = HostClock::now();  // after the copy: the window is the system's alone
}

void Probes::ThreadResumed(int32_t byThreadId) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < streams_.size(); ++i) {
    Watch& watch = watches_[i];
    if (watch.captureThread != byThreadId) continue;
    // The thaw's later resumes, one call after another, lengthen the freeze.
    if (watch.thawing && watch.callsSinceResume <= 1) {
      streams_[i].freezeVirtualUs = NowUs() - FreezeStartUs(watch);
      SetFreezeEnd(i);
    }
    watch.callsSinceResume = 0;
    EndFreeze(i);
  }
}

void Probes::ThreadSuspended(int32_t byThreadId) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Watch& watch : watches_) {
    if (watch.captureThread != byThreadId || !watch.frozen || watch.suspended) continue;
    watch.suspended = true;
    watch.heldFromUs = NowUs();
    watch.timed = false;        // a call before it took nothing held for the end
    watch.part = kSuspendPart;  // the freeze starts here, whatever came before
    watch.holdEndUs = watch.heldFromUs;
  }
}

void Probes::FreezeCall(FreezeService service) {
  std::lock_guard<std::mutex> lock(mutex_);
  service_ = service;
}

void Probes::BlankReached() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < watches_.size(); ++i) LookAtBlank(i);
  const int32_t threadId = clock_ != nullptr ? clock_->CurrentThreadId() : -1;
  for (Watch& watch : watches_) {
    if (watch.frozen && watch.captureThread == threadId && watch.part == kFlashPart)
      EnterPart(watch, kRestorePart);
  }
}

// The parts before part end now; the suspend's ends with the last hold call.
void Probes::EnterPart(Watch& watch, size_t part) {
  for (; watch.part < part; ++watch.part)
    watch.partEnds[watch.part] = watch.part == kSuspendPart ? watch.holdEndUs : NowUs();
}

// The capture's blank wait starts the flash, its first resume the resume.
void Probes::KernelEntered(int32_t threadId) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Watch& watch : watches_) {
    if (!watch.frozen || watch.captureThread != threadId) continue;
    if (service_ == FreezeService::BlankWait && watch.part < kFlashPart)
      EnterPart(watch, kFlashPart);
    if (service_ == FreezeService::Resume) EnterPart(watch, kResumePart);
  }
}

// The freeze's length just settled (or grew): its parts, each from where the
// one before it ended, the last to the freeze's end.
void Probes::SetFreezeEnd(size_t index) {
  const Watch& watch = watches_[index];
  ShotRecord& stream = streams_[index];
  const uint64_t start = FreezeStartUs(watch);
  const uint64_t end = start + stream.freezeVirtualUs;
  uint64_t* parts[kParts] = {&stream.freezeParts.suspend, &stream.freezeParts.copy,
                             &stream.freezeParts.flash, &stream.freezeParts.restore,
                             &stream.freezeParts.resume};
  uint64_t from = start;
  for (size_t part = 0; part < kParts; ++part) {
    uint64_t to = end;
    if (part < watch.part) to = watch.partEnds[part];
    if (part == kSuspendPart && watch.part == kSuspendPart) to = watch.holdEndUs;
    to = std::clamp(to, from, end);
    *parts[part] = to - from;
    from = to;
  }
}

uint64_t Probes::FreezeStartUs(const Watch& watch) const {
  return watch.suspended ? watch.heldFromUs : watch.queriedUs;
}

// The frame as the display shows it from a blank on, against the query's:
// the player sees a shot's sign when every visible pixel is complemented.
void Probes::LookAtBlank(size_t index) {
  Watch& watch = watches_[index];
  if (!watch.frozen || watch.frame.empty()) return;
  const uint64_t blank = VblankIndex(NowUs());
  if (blank <= watch.lastBlank) return;
  watch.lastBlank = blank;
  if (FrameInverted(watch)) ++streams_[index].invertedBlanks;
}

bool Probes::FrameInverted(const Watch& watch) const {
  if (watch.inverted.size() != devices_.FrameBytes()) return false;
  const uint8_t* now = devices_.OwnFrame();
  const size_t pixel = devices_.FrameBytes() / (static_cast<size_t>(devices_.BufferWidth()) * 272);
  const size_t line = static_cast<size_t>(devices_.BufferWidth()) * pixel;
  // Against the complemented snapshot, a row at a time: the check runs at
  // every blank of a held capture, whose frame is inverted row by row.
  for (size_t row = 0; row < 272; ++row)
    if (std::memcmp(now + row * line, watch.inverted.data() + row * line, 480 * pixel) != 0)
      return false;
  return true;
}

// The frame whole again after the capture changed it: its reading is done.
void Probes::KernelCalled(int32_t threadId) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool freezeCall = OwnFreezeService(service_);
  for (size_t i = 0; i < watches_.size(); ++i) {
    Watch& watch = watches_[i];
    LookAtBlank(i);
    if (watch.captureThread != threadId) continue;
    ++watch.callsSinceResume;
    if (watch.callsSinceResume > 1) watch.thawing = false;
    if (watch.frozen && service_ == FreezeService::Hold && watch.part == kSuspendPart)
      watch.holdEndUs = NowUs();
    // Nothing held: the freeze is over at the capture's first other call.
    if (watch.frozen && !watch.suspended && !watch.timed && !freezeCall) {
      watch.timed = true;
      streams_[i].freezeVirtualUs = NowUs() - watch.queriedUs;
      SetFreezeEnd(i);
    }
  }
  for (size_t i = 0; i < watches_.size(); ++i) {
    Watch& watch = watches_[i];
    if (watch.split || watch.captureThread != threadId || watch.frame.empty()) continue;
    if (!FrameAsQueried(watch)) {
      watch.changed = true;
    } else if (watch.changed) {
      Split(i);
    }
  }
}

uint64_t Probes::PriceFrameReads(int32_t threadId, uint64_t pixels, const CpuCosts& costs) {
  std::lock_guard<std::mutex> lock(mutex_);
  Watch* copy = nullptr;
  for (size_t i = 0; i < watches_.size(); ++i) {
    Watch& watch = watches_[i];
    if (watch.open && streams_[i].threadId == threadId && Writes(streams_[i].mode))
      return pixels * costs.framePixel;
    if (watch.pending && watch.captureThread == threadId) copy = &watch;
  }
  if (copy == nullptr) return pixels * costs.framePixel;
  const uint64_t copied = pixels * devices_.PixelBytes() / sizeof(uint32_t) * costs.copyWord;
  const uint64_t whole = pixels * costs.framePixel;
  if (whole > copied) copy->owedCycles += whole - copied;
  return copied;
}

uint64_t Probes::TakeOwedCycles(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= watches_.size()) return 0;
  const uint64_t owed = watches_[index].owedCycles;
  watches_[index].owedCycles = 0;
  return owed;
}

void Probes::Split(size_t index) {
  Watch& watch = watches_[index];
  if (watch.split) return;
  watch.split = true;
  --splitting_;
  watch.captureBusyAtSplit = Busy(watch.captureThread);
}

void Probes::FileRenamed(const std::filesystem::path& from, const std::filesystem::path& to,
                         const std::string& toDevicePath) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (ShotRecord& stream : streams_) {
    if (stream.hostPath != from) continue;
    stream.hostPath = to;
    stream.devicePath = toDevicePath;
  }
}

void Probes::GiveUp(Watch& watch) {
  watch.pending = false;
  watch.frozen = false;
  StopCounting(watch);
  if (!watch.split) --splitting_;
  watch.split = true;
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
  ShotRecord& stream = streams_[index];
  if (!watch.frozen) return;
  const HostClock::time_point end = HostClock::now();
  watch.frozen = false;
  Split(index);
  stream.freezeHostUs = MicrosSince(watch.queriedAt, end);
  if (!watch.timed) {
    stream.freezeVirtualUs = NowUs() - FreezeStartUs(watch);
    SetFreezeEnd(index);
  }
  watch.timed = true;
  watch.thawing = true;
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

void Probes::BlankAwaited(int32_t threadId, uint64_t nowUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  blanks_.Awaited(threadId, nowUs);
}

void Probes::BlockTaken(int32_t blockId, int32_t partition, uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  polls_.BlockTaken(blockId, partition, size);
}

void Probes::BlockReleased(int32_t blockId) {
  std::lock_guard<std::mutex> lock(mutex_);
  polls_.BlockReleased(blockId);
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
  watch.inverted.clear();
  watch.inverted.shrink_to_fit();
}

void Probes::OpenAsked(FileOpenRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto sample = lastSampleUs_.find(record.threadId);
  record.triggerUs = sample != lastSampleUs_.end() ? sample->second : 0;
  // A copy's encoder opens the shot's file on a thread that read no sample:
  // the capture that read the frame first holds the trigger.
  const size_t capture = PendingCapture(record.threadId);
  if (sample == lastSampleUs_.end() && capture < watches_.size())
    record.triggerUs = streams_[capture].triggerUs;
  fileOpens_.push_back(std::move(record));
}

std::vector<FileOpenRecord> Probes::FileOpens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fileOpens_;
}

void Probes::SetInstructionCounter(std::function<uint64_t(int32_t)> counter) {
  std::lock_guard<std::mutex> lock(mutex_);
  instructions_ = std::move(counter);
}

void Probes::OnStreamOpen(std::function<void(const ShotRecord&)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.push_back(std::move(observer));
}

std::vector<ShotRecord> Probes::Streams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ShotRecord> streams;
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (!watches_[i].opened) continue;  // a capture no stream took over
    ShotRecord stream = streams_[i];
    stream.framesLost =
        blanks_.Between(stream.triggerUs, stream.closed ? stream.closeUs : NowUs(), NowUs());
    streams.push_back(stream);
  }
  return streams;
}

std::vector<PollRecord> Probes::Polls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return polls_.Polls();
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
