// What a run plays: the handheld's storage, frame, controller timeline,
// system state, memory, the launch with its game threads, the processor's
// costs and the failures asked for. A Machine (sim/machine/machine.h) boots
// with one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/module.h"
#include "sim/scenario/faults.h"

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
  // open (a copy), copyWord for each of its words, and the rest comes due
  // when the copy's write stream opens.
  uint64_t framePixel = 1200;
  uint64_t gamePixel = 10;  // each pixel a game thread draws: the game's own frame work
  // On the MIPS processor, each call of the kernel's C library (memcpy and
  // friends), and each byte it moves, reads or writes.
  uint64_t libraryCall = 20;
  uint64_t libraryByte = 1;
  // See framePixel: a load and a store a word, as the handheld's word copy
  // runs (fitted to it on the MIPS processor, alike in every format).
  uint64_t copyWord = 2;

  // A processor on which running code costs nothing: time moves by waits alone.
  static CpuCosts None() { return CpuCosts{0, 0, 0, 0, 0, 0, 0, 0}; }
};

// What the game's threads draw at every vertical blank.
enum class GameDraw {
  Flat,     // one colour per frame
  Noise,    // numbered frames of noise, no two alike
  Picture,  // the picture shown at boot, drawn again: a still scene
};

// What the kernel refuses. The outside kernels measured differ: Strict
// follows the one that checks most, Lenient one that lets kernel threads
// take priorities 1 to 126, ThreePartitions that one's partitions too.
enum class KernelRules {
  Strict,           // threads at 8 to 119; partitions 1, 2, 4, 5, and 8 as 2
  Lenient,          // kernel threads at 1 to 126, user threads at 8 to 119; 8 to 11 too
  ThreePartitions,  // threads as Lenient; partitions 1, 2 and 5 alone
};

// What runs the module file's MIPS code (Scenario::mipsCpu).
enum class MipsEngine {
  Interpreter,  // ours: decodes as it runs, loads and stores straight to host memory
  Unicorn,      // Unicorn's MIPS32 core, the reference the interpreter is checked against
};
constexpr MipsEngine kDefaultMipsEngine = MipsEngine::Interpreter;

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
  // What runs that code: our interpreter, or Unicorn's core, the reference
  // it is checked against. The same run either way, the reference slower.
  MipsEngine mipsEngine = kDefaultMipsEngine;
  std::filesystem::path moduleSymbols;  // the MIPS module's symbol list, for fault reports
  // On the host processor, the host build of the module, loaded from where the
  // build put it in place of the file at modulePath (which holds the
  // handheld's module, or nothing); empty: the file at modulePath is loaded.
  std::filesystem::path hostModuleFile;
  ModuleEntry plugin = nullptr;
  std::string modulePath = "ms0:/seplugins/Vistrel-png.prx";
  std::vector<ModuleStart> moduleStarts;
  int gameThreads = 0;  // user-mode threads drawing at every vertical blank
  int32_t gamePriority = 32;
  GameDraw gameDraw = GameDraw::Flat;
  std::vector<ThreadSpec> threads;

  // The processor.
  CpuCosts costs;
  // The handheld is switched off at this virtual time (0: never): the run
  // ends there, every thread stopped where it is (Machine::PowerOff).
  uint64_t powerOffUs = 0;
  // Host milliseconds a simulated thread may hold the processor without a
  // kernel call before the run is stopped (exit status 1) naming it.
  uint32_t watchdogMs = 5000;
  Faults faults;
};

// The module file at the module path is missing or not a module; the
// message names it, as the handheld's loader would log it.
class ModuleLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sim
