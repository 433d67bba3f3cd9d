// What the machine records for its report: files written, C streams on device
// paths and what the frame looked like around each capture, and every file
// open asked for. The probes cost no virtual time and keep their own work out
// of the host-time window they measure.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/scenario/records.h"
#include "sim/scenario/scenario.h"
#include "sim/state/blank_losses.h"
#include "sim/state/poll_windows.h"

namespace sim {

class Devices;
class Scheduler;

// The kernel services a capture's freeze is made of and told apart by.
enum class FreezeService {
  None,       // any other, or none
  Hold,       // the thread list, a thread's status, a suspend
  BlankWait,  // the wait for the vertical blank
  Resume,     // ends the freeze; not one of its own
};

class Probes {
 public:
  // clock gives virtual time for the freeze measured in it, and the
  // processor time of threads; may be null.
  Probes(Devices& devices, const Scheduler* clock);

  // seam: a stream opened on the calling thread; gives its record's index.
  // A write stream the module's code opens takes over the record of a
  // capture that a module thread made before it (a frame read and let go
  // before the encode).
  int StreamOpened(const StreamOpening& opening, bool byPlugin = false);
  // seam: the stream of that index closed with the file holding bytes.
  void StreamClosed(int index, uint64_t bytes);
  // The power gone: every stream still open is finished as it stands, its
  // file never closed.
  void PowerCut();
  // seam: the MIPS instructions the stream's thread ran while it was open.
  void StreamInstructions(int index, uint64_t count);
  // seam: a thread read a controller sample (stamp, buttons held).
  void ControllerPeeked(int32_t threadId, uint64_t nowUs, bool byPlugin = false, uint32_t stamp = 0,
                        uint32_t buttons = 0);
  // seam: a thread queried the frame (snapshot taken when its stream is open,
  // or when the module's code queries it without one).
  void FrameQueried(int32_t threadId, bool byPlugin = false);
  // seam: a thread resumed another thread.
  void ThreadResumed(int32_t byThreadId);
  // seam: a thread suspended another thread.
  void ThreadSuspended(int32_t byThreadId);
  // seam: the calling thread enters one of the services a freeze is told
  // apart by, before the call point; None when it leaves it.
  void FreezeCall(FreezeService service);
  // seam: a thread's wait for the vertical blank ended: the frame as it
  // stands is what the display shows from this blank on.
  void BlankReached();
  // seam: a thread enters a kernel call, before the call's own charge.
  void KernelEntered(int32_t threadId);
  // seam: a thread entered a kernel call (after its charge).
  void KernelCalled(int32_t threadId);
  // seam: the cycles for frame pixels a thread read (its pages' first
  // touches): the capture's whole work on each while it writes a stream,
  // the copy's while it has none; the rest of a copy's work comes due at its
  // stream's open (TakeOwedCycles).
  uint64_t PriceFrameReads(int32_t threadId, uint64_t pixels, const CpuCosts& costs);
  // seam: the encode work a capture's copy left for the stream of that index.
  uint64_t TakeOwedCycles(int index);
  // seam: a thread took a thread list of capacity places, total threads counted.
  void ThreadsListed(int32_t threadId, int32_t capacity, int32_t total);
  // seam: a game thread is about to draw into the frame area.
  void FrameDrawn();
  // seam: a thread other than the module's waits for the next vertical blank.
  void BlankAwaited(int32_t threadId, uint64_t nowUs);
  // seam: the module's code took a partition block, or a block was released.
  void BlockTaken(int32_t blockId, int32_t partition, uint32_t size);
  void BlockReleased(int32_t blockId);
  // seam: the file at host path from now has the device path toDevicePath.
  void FileRenamed(const std::filesystem::path& from, const std::filesystem::path& to,
                   const std::string& toDevicePath);
  // seam: a thread called sceIoOpen, whatever came of it.
  void OpenAsked(FileOpenRecord record);

  void OnStreamOpen(std::function<void(const ShotRecord&)> observer);
  // The MIPS instructions a thread has run so far, for a shot whose frame
  // was read on another thread than the one that wrote its file.
  void SetInstructionCounter(std::function<uint64_t(int32_t)> counter);
  std::vector<ShotRecord> Streams() const;
  std::vector<PollRecord> Polls() const;
  std::vector<FileOpenRecord> FileOpens() const;

  // seam: a file opened for writing as handle fd.
  void FileOpened(int32_t fd, FileRecord record);
  // seam: handle fd closed with the file holding bytes.
  void FileClosed(int32_t fd, uint64_t bytes, uint64_t nowUs);
  // seam: the file at hostPath removed.
  void FileRemoved(const std::filesystem::path& hostPath);
  std::vector<FileRecord> FileWrites() const;

 private:
  using HostClock = std::chrono::steady_clock;

  // A capture under watch, with or without its stream yet. The freeze runs
  // from the first suspend (the query when nothing is suspended) to the end
  // of the thaw's last resume; with no resume at all, to the capture
  // thread's first call that is not a freeze's own. Draws count from the
  // query until the frame is whole again; the work is split where the frame
  // is first whole again after it was changed (or at the first resume).
  struct Watch {
    std::vector<uint8_t> frame;     // the frame area at the query
    std::vector<uint8_t> inverted;  // its complement, the frame as the flash shows it
    HostClock::time_point queriedAt;
    uint64_t queriedUs = 0;
    bool opened = false;  // a stream belongs to it
    bool open = false;    // that stream is open
    bool frozen = false;
    bool counting = false;
    int32_t captureThread = -1;  // the thread that queried the frame
    bool pending = false;        // queried without a stream, which may still take it over
    bool changed = false;        // the frame differed from the snapshot since the query
    bool split = false;          // the point where the work is split has passed
    uint64_t captureBusyAtQuery = 0;
    uint64_t captureBusyAtSplit = 0;
    uint64_t streamBusyAtOpen = 0;
    uint64_t captureInstructionsAtQuery = 0;
    uint64_t owedCycles = 0;  // the encode's work for pixels the capture copied
    int window = -1;          // the poll window it took over
    bool suspended = false;   // the capture thread suspended a thread since the query
    uint64_t heldFromUs = 0;  // the first such suspend
    bool timed = false;       // the freeze's length is settled
    bool thawing = false;     // the thaw's resumes are under way
    uint32_t callsSinceResume = 0;
    uint64_t lastBlank = 0;  // the latest blank whose frame was looked at
    // The freeze's parts: the one running (an index of FreezeParts' order;
    // the suspend's part runs on through the copy until a later part
    // begins), the ends of those before it, and the end of the latest hold
    // call, where the suspend's part ends.
    size_t part = 0;
    uint64_t partEnds[4] = {};
    uint64_t holdEndUs = 0;
  };
  uint64_t NowUs() const;
  uint64_t Busy(int32_t threadId) const;
  size_t PendingCapture(int32_t openingThread);
  void EndFreeze(size_t index);
  void SetFreezeEnd(size_t index);
  void EnterPart(Watch& watch, size_t part);
  void GiveUp(Watch& watch);
  uint64_t FreezeStartUs(const Watch& watch) const;
  bool FrameInverted(const Watch& watch) const;
  void LookAtBlank(size_t index);
  void Split(size_t index);
  void Bind(size_t index, int32_t threadId);
  bool FrameAsQueried(const Watch& watch) const;
  void StopCounting(Watch& watch);
  void FinishRecord(size_t index);

  Devices& devices_;
  const Scheduler* clock_;
  mutable std::mutex mutex_;
  std::vector<ShotRecord> streams_;  // and captures that no stream took over yet
  std::vector<FileOpenRecord> fileOpens_;
  std::vector<FileRecord> files_;
  std::map<int32_t, size_t> openFiles_;       // handle -> index in files_
  std::vector<Watch> watches_;                // one per record of streams_
  std::map<int32_t, uint64_t> lastSampleUs_;  // by thread id
  std::vector<std::function<void(const ShotRecord&)>> observers_;
  std::function<uint64_t(int32_t)> instructions_;
  int counting_ = 0;                             // watches counting draws now
  std::atomic<int> splitting_{0};                // watches whose work is not split yet
  FreezeService service_ = FreezeService::None;  // the running thread's service
  PollWindows polls_;
  BlankLosses blanks_;
};

}  // namespace sim
