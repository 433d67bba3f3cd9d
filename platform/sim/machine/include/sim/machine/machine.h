// The simulated handheld: a scenario in, a played launch out. A Machine boots
// with the scenario's storage, frame, controller timeline and system state,
// lets the plugin loader start the module, and runs in virtual time until
// told to stop; everything it did can be inspected afterwards. One Machine
// lives at a time in a process; the kernel services act on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/scenario/plugin_lists.h"
#include "sim/scenario/records.h"
#include "sim/scenario/scenario.h"

namespace sim {

// Why no file can be installed at devicePath on the scenario's storage: the
// path leaves its device, names a device that cannot be written, a folder, or
// a place below a file. Nothing when one can.
std::optional<std::string> InstallProblem(const Scenario& scenario, const std::string& devicePath);

// The host path of a device path on the scenario's storage, if the device
// exists and the path stays inside it; the file need not exist.
std::optional<std::filesystem::path> HostPathOnDevice(const Scenario& scenario,
                                                      const std::string& devicePath);

// Why the module file at hostFile would not load: missing, unreadable, or
// refused by the host's loader (by the handheld's, with mipsCpu). Nothing
// when it loads; nothing is installed.
std::optional<std::string> ModuleFileProblem(const std::filesystem::path& hostFile, bool mipsCpu);

// Copies hostFile to devicePath on the scenario's storage, as a user copies a
// file to the stick before boot, making the folders it needs. Throws
// ModuleLoadError naming the path when InstallProblem has one, or the file
// cannot be written.
void InstallOnDevice(const Scenario& scenario, const std::string& devicePath,
                     const std::filesystem::path& hostFile);
// The same, but a file already at devicePath stays as it is; true when it
// copied.
bool InstallOnDeviceIfAbsent(const Scenario& scenario, const std::string& devicePath,
                             const std::filesystem::path& hostFile);

class MachineState;

class Machine {
 public:
  explicit Machine(Scenario scenario);
  ~Machine();  // ends the run (Shutdown) if it is still going
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Plays until virtual time reaches untilUs; every thread waits then.
  void RunUntil(uint64_t untilUs);
  void RunFor(uint64_t durationUs);
  // Ends the run: plays on to a quiet moment (no file transfer under way, no
  // file open), at most a minute more, then stops every thread where it
  // waits. The minute ends early when nothing can progress: no transfer under
  // way, and no thread but the game's drawing ones ran for a second; it ends
  // quiet then if no file is open. Gives false when no quiet moment came.
  // Idempotent.
  bool Shutdown();
  // Whether the end's wait for a quiet moment was cut short because nothing
  // but the game's drawing could progress.
  bool Stalled() const;
  // Ends the run now, as switching the handheld off does: every thread stops
  // where it is, what a C stream buffered is lost, and the storage keeps what
  // its file system wrote. Shutdown does nothing more afterwards.
  void PowerOff();
  // Whether the run ended by PowerOff, or at the scenario's powerOffUs.
  bool PoweredOff() const;
  // Every thread as it stood when the run ended, before they were stopped.
  std::vector<ThreadInfo> ThreadsAtEnd() const;

  uint64_t NowUs() const;
  uint32_t ControllerStamp() const;
  uint64_t KernelCalls() const;  // services called so far, by any thread

  // The frame area: bufferWidth x 272 words as the format stores them.
  std::vector<uint32_t> FrameWords() const;
  void SetFrameWords(const std::vector<uint32_t>& words);
  int32_t BufferWidth() const;
  int32_t PixelFormat() const;

  PartitionStats Partition(int32_t id) const;
  std::vector<int32_t> PartitionIds() const;  // those that exist on the model

  uint32_t CacheClears() const;
  // Controller peeks by the module's code handed a record that was not all
  // zero: a sample left over from before, read as new if the peek fills nothing.
  uint32_t UnclearedPeeks() const;
  // The calls the fault plans count, so far.
  FaultCounts ServiceCounts() const;
  // In the order counted, when the plan records them (Faults::recordWrites).
  std::vector<CountedWrite> CountedWrites() const;
  std::vector<ThreadInfo> Threads() const;  // every thread ever created, in id order
  int ThreadsLeftSuspendedByPlugin() const;
  std::vector<ShotRecord> Streams() const;
  std::vector<PollRecord> Polls() const;          // the module's controller samples, in order
  std::vector<FileOpenRecord> FileOpens() const;  // every sceIoOpen, in order
  // Every file opened for writing, in the order of the opens.
  std::vector<FileRecord> FileWrites() const;
  // Called on the opening thread, right after a stream opens.
  void OnStreamOpen(std::function<void(const ShotRecord&)> observer);

  // The host path a device path maps to, if the device exists and the path
  // stays inside it.
  std::optional<std::filesystem::path> HostPath(const std::string& devicePath) const;
  std::optional<uint64_t> FreeBytes(const std::string& device) const;

  // A symbol the loaded module file exports, or null (no module file loaded).
  void* ModuleSymbol(const std::string& name) const;
  // Host bytes of a data symbol of the MIPS module, or null.
  void* ModuleData(const std::string& name, uint32_t size) const;
  // The first fault of the MIPS module's code: thread, address, symbol, why.
  std::optional<std::string> Fault() const;
  // The threads that ran MIPS code, in id order.
  std::vector<CpuThreadReport> CpuThreads() const;
  // Instructions run so far by the calling simulated thread on the MIPS side.
  uint64_t InstructionsOfCaller() const;
  // What module_start returned, once the loader has called it.
  std::optional<int32_t> ModuleStartResult() const;
  // What the plugin loader made of the plugin lists at boot.
  PluginListsReport PluginLists() const;

  MachineState& state() { return *state_; }

 private:
  std::unique_ptr<MachineState> state_;
};

}  // namespace sim
