// The simulated handheld: a scenario in, a played launch out. A Machine boots
// with the scenario's storage, frame, controller timeline and system state,
// lets the plugin loader start the module, and runs in virtual time until
// told to stop; everything it did can be inspected afterwards. One Machine
// lives at a time in a process; the kernel services act on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/module.h"

namespace sim {

constexpr uint64_t kMicrosPerSecond = 1000000;
// The simulated processor runs at the handheld's 333 MHz.
constexpr uint64_t kCyclesPerUs = 333;
// Video memory: the frame area (bufferWidth x 272 pixels) must fit in it.
constexpr uint32_t kVideoMemoryBytes = 2u * 1024 * 1024;

// The Memory Stick's transfer speed.
constexpr uint32_t kStickBytesPerSecond = 4000000;
// A disc's: the UMD drive's 11 Mbit/s. A loader reading an image from the
// stick, inflating blocks as it goes, is no faster in practice.
constexpr uint32_t kDiscBytesPerSecond = 1375000;

// A storage device served by a host folder, or for "disc0:" by a disc image.
struct Device {
  std::filesystem::path root;         // empty: the device does not exist (unless image)
  std::optional<uint64_t> freeBytes;  // unset: no limit
  uint32_t bytesPerSecond = kStickBytesPerSecond;  // transfer speed of reads and writes
  std::filesystem::path image;  // "disc0:" only: an ISO 9660 (".iso") or CSO (".cso") image
  uint64_t appearsAtUs = 0;     // before this virtual time nothing on the device opens
};

// A disc image that cannot be served: the message names the fault.
class DiscImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a file's name makes it a disc image: ".iso" or ".cso", in any case.
bool IsDiscImageName(const std::filesystem::path& file);

// Buttons held from fromUs (inclusive) to untilUs (exclusive), virtual time.
struct ButtonSpan {
  uint32_t buttons = 0;
  uint64_t fromUs = 0;
  uint64_t untilUs = 0;
};

// A module the system starts at atUs, on its module-start thread.
struct ModuleStart {
  std::string name;
  bool kernelMode = false;
  uint64_t atUs = 0;
};

// A calendar date and time; the local clock starts here at boot.
struct DateTime {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A thread of the scenario itself (a game's, a test's). Its body runs on the
// simulated processor and may call every kernel service.
struct ThreadSpec {
  std::string name;
  int32_t priority = 32;
  bool userMode = true;
  uint64_t startUs = 0;  // 0: exists at boot, before the plugin loads
  std::function<int32_t()> body;
  int32_t stackSize = 0;  // 0: the simulation's own size for host code
};

// What running code is charged, in processor cycles (kCyclesPerUs to the
// microsecond). The defaults stand for the handheld; the README's cost table
// gives the figures behind them.
struct CpuCosts {
  uint64_t kernelCall = 1000;  // every kernel service: trap, dispatch, return
  uint64_t ioByte = 2;         // each byte a read or write moves
  uint64_t streamByte = 1;     // each byte through a C stream's buffer
  // Each visible pixel of a video-memory page first touched after a frame
  // query, by a thread writing a stream: the capture's whole work on it, the
  // encode from the frame included. Read by a thread with no write stream
  // open (a copy), copyPixel, and the rest comes due when the copy's write
  // stream opens.
  uint64_t framePixel = 1200;
  uint64_t gamePixel = 10;  // each pixel a game thread draws: the game's own frame work
  // On the MIPS processor, each call of the kernel's C library (memcpy and
  // friends), and each byte it moves, reads or writes.
  uint64_t libraryCall = 20;
  uint64_t libraryByte = 1;
  uint64_t copyPixel = 18;  // see framePixel

  // A processor on which running code costs nothing: time moves by waits alone.
  static CpuCosts None() { return CpuCosts{0, 0, 0, 0, 0, 0, 0, 0}; }
};

// What the game's threads draw at every vertical blank.
enum class GameDraw {
  Flat,     // one colour per frame
  Noise,    // numbered frames of noise, no two alike
  Picture,  // the picture shown at boot, drawn again: a still scene
};

// Failures the handheld makes on purpose, for tests of the ways out. Counts
// start at 1; 0 (or an empty text) means never.
struct Faults {
  // Planned failures of allocations, writes and reads happen only before this
  // virtual time (0: at any time), so that a test can see what follows.
  uint64_t untilUs = 0;
  // The k-th partition allocation by the module's code finds no memory.
  uint32_t failAllocation = 0;
  // How many allocations fail from the k-th on: a partition row's length
  // makes the block allocation that asked k-th fail whole.
  uint32_t failAllocationRun = 1;
  // Every write after the k-th, by any thread, finds the medium full.
  uint32_t fullAfterWrite = 0;
  // Keep the file and length of every write counted (Machine::CountedWrites).
  bool recordWrites = false;
  // The k-th read fails; with readPath set, only reads of files opened at
  // that device path count.
  uint32_t failRead = 0;
  std::string readPath;
  // Opening this device path fails with openError, a kernel code.
  std::string openPath;
  int32_t openError = 0;
  // Creating a thread of this name fails.
  std::string failThreadName;
  // Controller peeks from emptyPeeksFromUs until emptyPeeksUntilUs fill
  // nothing and fail.
  uint64_t emptyPeeksFromUs = 0;
  uint64_t emptyPeeksUntilUs = 0;
};

// What the services that plans can fail have counted: the module's
// partition allocations, the writes that reached a medium, and the reads
// (of the plan's readPath only, when it names one).
struct FaultCounts {
  uint32_t allocations = 0;
  uint32_t writes = 0;
  uint32_t reads = 0;
};

// One write the plans counted: the file it went to and the bytes it asked
// to move, so that a test can tell a loop's like steps apart from the rest.
struct CountedWrite {
  std::string devicePath;  // empty for a handle that no open gave
  uint32_t length = 0;
};

// What the kernel refuses. The outside kernels measured differ: Strict
// follows the one that checks most, Lenient one that lets kernel threads
// take priorities 1 to 126.
enum class KernelRules {
  Strict,   // every thread created at 8 to 119
  Lenient,  // kernel threads at 1 to 126, user threads at 8 to 119
};

struct Scenario {
  // System state.
  KernelRules kernelRules = KernelRules::Strict;
  int32_t applicationType = 0x100;
  int32_t bootFrom = 0;
  std::string launchFile;  // empty: sceKernelInitFileName gives null
  uint32_t firmwareVersion = 0x06060010;
  int32_t model = 1;

  // Storage.
  Device ms0;
  Device ef0;
  Device disc0{{}, {}, kDiscBytesPerSecond, {}, 0};

  // Display: bufferWidth x 272 pixel words (16-bit formats use the low half).
  int32_t pixelFormat = 3;
  int32_t bufferWidth = 512;
  bool nullFrame = false;
  std::vector<uint32_t> frameWords;  // empty: all zero

  // Controller and clock.
  std::vector<ButtonSpan> presses;
  uint32_t stampAtBoot = 0;  // controller time stamp at virtual time 0
  DateTime clock;

  // Memory: partition id -> size in bytes, replacing the model's size.
  std::map<int32_t, uint32_t> partitionSizes;

  // The launch. The plugin loader starts the module file at modulePath, read
  // from its device at boot as a fresh copy, when loadModuleFile is set;
  // otherwise plugin, a host function standing in for a module, if any.
  bool loadModuleFile = false;
  // Run the module file's MIPS code on the simulated processor, as the
  // handheld does, instead of loading a host module file.
  bool mipsCpu = false;
  // The C library's calls served on the processor without stopping its run;
  // off, each traps as a kernel call does. The same run either way, slower off.
  bool mipsCallsInPlace = true;
  std::filesystem::path moduleSymbols;  // the MIPS module's symbol list, for fault reports
  ModuleEntry plugin = nullptr;
  std::string modulePath = "ms0:/seplugins/Vistrel-png.prx";
  std::vector<ModuleStart> moduleStarts;
  int gameThreads = 0;  // user-mode threads drawing at every vertical blank
  int32_t gamePriority = 32;
  GameDraw gameDraw = GameDraw::Flat;
  std::vector<ThreadSpec> threads;

  // The processor.
  CpuCosts costs;
  // Host milliseconds a simulated thread may hold the processor without a
  // kernel call before the run is stopped (exit status 1) naming it.
  uint32_t watchdogMs = 5000;
  Faults faults;
};

// One partition's use, in bytes asked for by the callers.
struct PartitionStats {
  int32_t id = 0;
  bool exists = false;
  uint32_t size = 0;
  uint64_t currentBytes = 0;
  uint64_t peakBytes = 0;
  uint32_t blocks = 0;  // blocks held now
};

struct ThreadInfo {
  int32_t id = 0;
  std::string name;
  int32_t priority = 0;
  bool userMode = false;
  bool byPlugin = false;  // created by the module's code
  bool started = false;
  bool ended = false;
  bool suspended = false;
  uint32_t suspendsByPlugin = 0;  // suspensions made by the module's threads
  uint32_t resumesByPlugin = 0;
  bool deleted = false;
  int32_t exitStatus = 0;       // what its entry returned, once ended
  int32_t stackSize = 0;        // as asked for at creation
  uint64_t hostStackBytes = 0;  // the host stack it ran on (0: never ran)
  uint64_t stackPeakBytes = 0;  // deepest host stack use over its runs so far
  uint64_t busyCycles = 0;      // processor cycles charged to it so far: its work, no waits
};

// A C stream opened on a device path, and what the display saw around it:
// a thread that queries the frame while its write stream is open is capturing.
struct StreamRecord {
  int32_t threadId = 0;
  std::string devicePath;
  std::filesystem::path hostPath;
  std::string mode;
  uint64_t openUs = 0;
  uint64_t triggerUs = 0;  // the thread's last controller sample before the open
  bool closed = false;
  uint64_t bytes = 0;  // file size when closed
  bool frameQueried = false;
  bool frameRestored = false;       // frame bits equal to those at the query; a write
                                    // stream closed without a query left it untouched
  uint64_t freezeHostUs = 0;        // host time from the query to the first resume or the close
  uint64_t freezeVirtualUs = 0;     // the same span in virtual time
  uint32_t drawsDuringCapture = 0;  // game draws from the query until the frame is whole again
  uint32_t threadsLeftOut = 0;      // the opening thread's last thread list while open: the
                                    // threads counted that it held no place for
  uint64_t instructions = 0;        // MIPS code: run by the opening thread from open to close
  uint64_t closeUs = 0;             // virtual time of the close
  // The capture let the game go before most of its work: its threads (the one
  // that read the frame and the one that wrote the file) ran more processor
  // time after the frame was whole again than from the query until then.
  bool quick = false;
  // Vertical blanks from the trigger to the close (or to now) at which a game
  // thread waiting for blanks had not finished its draw from the blank before.
  uint32_t framesLost = 0;
  // By partition: the most bytes that blocks the module's code took from the
  // trigger on held at once, until the close.
  std::map<int32_t, uint64_t> partitionPeaks;
};

// A controller sample read by the module's code: a poll.
struct PollRecord {
  int32_t threadId = 0;
  uint64_t atUs = 0;
  uint32_t stamp = 0;
  uint32_t buttons = 0;
  // A capture or a write stream followed it on that thread (or from a frame
  // it read) before the thread's next poll.
  bool shot = false;
};

// A thread that ran the module file's MIPS code (Scenario::mipsCpu).
struct CpuThreadReport {
  int32_t id = 0;
  std::string name;
  uint64_t instructions = 0;
  uint32_t stackSize = 0;
  uint32_t stackPeak = 0;  // the most of its stack it ever used, in bytes
};

// One call of sceIoOpen: who asked for which path, and what it got.
struct FileOpenRecord {
  int32_t threadId = 0;
  std::string devicePath;
  int32_t flags = 0;
  int32_t result = 0;  // the handle, or the kernel's error code
  uint64_t atUs = 0;
  uint64_t triggerUs = 0;  // the thread's last controller sample before the open
};

// A file opened for writing through the kernel's file services (a stream's
// file among them), and what became of it.
struct FileRecord {
  int32_t threadId = 0;
  std::string devicePath;
  std::filesystem::path hostPath;
  int32_t flags = 0;
  uint64_t openUs = 0;
  bool closed = false;
  uint64_t closeUs = 0;
  uint64_t bytes = 0;    // file size when closed
  bool removed = false;  // removed after this open
};

// The module file at the module path is missing or not a module; the
// message names it, as the handheld's loader would log it.
class ModuleLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why no file can be installed at devicePath on the scenario's storage: the
// path leaves its device, names a device that cannot be written, a folder, or
// a place below a file. Nothing when one can.
std::optional<std::string> InstallProblem(const Scenario& scenario, const std::string& devicePath);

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
  // waits. Gives false when no quiet moment came. Idempotent.
  bool Shutdown();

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
  std::vector<StreamRecord> Streams() const;
  std::vector<PollRecord> Polls() const;          // the module's controller samples, in order
  std::vector<FileOpenRecord> FileOpens() const;  // every sceIoOpen, in order
  // Every file opened for writing, in the order of the opens.
  std::vector<FileRecord> FileWrites() const;
  // Called on the opening thread, right after a stream opens.
  void OnStreamOpen(std::function<void(const StreamRecord&)> observer);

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

  MachineState& state() { return *state_; }

 private:
  std::unique_ptr<MachineState> state_;
};

}  // namespace sim
