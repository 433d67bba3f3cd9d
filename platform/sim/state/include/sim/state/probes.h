// What the machine records for its report: files written, C streams on device
// paths and what the frame looked like around each capture, and every file
// open asked for. The probes cost no virtual time and keep their own work out
// of the host-time window they measure.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/scenario/machine.h"

namespace sim {

class Devices;
class Scheduler;

class Probes {
 public:
  // clock gives virtual time for the freeze measured in it; may be null.
  Probes(Devices& devices, const Scheduler* clock);

  // seam: a stream opened on the calling thread; gives its record's index.
  // threadId, devicePath, hostPath, mode and openUs are set by the caller.
  int StreamOpened(StreamRecord record);
  // seam: the stream of that index closed with the file holding bytes.
  void StreamClosed(int index, uint64_t bytes);
  // seam: the MIPS instructions the stream's thread ran while it was open.
  void StreamInstructions(int index, uint64_t count);
  // seam: a thread read a controller sample.
  void ControllerPeeked(int32_t threadId, uint64_t nowUs);
  // seam: a thread queried the frame (snapshot taken when its stream is open).
  void FrameQueried(int32_t threadId);
  // seam: a thread resumed another thread.
  void ThreadResumed(int32_t byThreadId);
  // seam: a thread took a thread list of capacity places, total threads counted.
  void ThreadsListed(int32_t threadId, int32_t capacity, int32_t total);
  // seam: a game thread is about to draw into the frame area.
  void FrameDrawn();
  // seam: the file at host path from now has the device path toDevicePath.
  void FileRenamed(const std::filesystem::path& from, const std::filesystem::path& to,
                   const std::string& toDevicePath);
  // seam: a thread called sceIoOpen, whatever came of it.
  void OpenAsked(FileOpenRecord record);

  void OnStreamOpen(std::function<void(const StreamRecord&)> observer);
  std::vector<StreamRecord> Streams() const;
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

  // A capture under watch. The freeze runs from the query to the first resume
  // or the close; draws count from the query until the frame is whole again.
  struct Watch {
    std::vector<uint8_t> frame;  // the frame area at the query
    HostClock::time_point queriedAt;
    uint64_t queriedUs = 0;
    bool open = false;
    bool frozen = false;
    bool counting = false;
  };

  uint64_t NowUs() const;
  void EndFreeze(size_t index);
  bool FrameAsQueried(const Watch& watch) const;
  void StopCounting(Watch& watch);

  Devices& devices_;
  const Scheduler* clock_;
  mutable std::mutex mutex_;
  std::vector<StreamRecord> streams_;
  std::vector<FileOpenRecord> fileOpens_;
  std::vector<FileRecord> files_;
  std::map<int32_t, size_t> openFiles_;       // handle -> index in files_
  std::vector<Watch> watches_;                // one per stream
  std::map<int32_t, uint64_t> lastSampleUs_;  // by thread id
  std::vector<std::function<void(const StreamRecord&)>> observers_;
  int counting_ = 0;  // watches counting draws now
};

}  // namespace sim
