// Shared fixtures of the capture and storage tests: a simulated handheld with
// fresh storage, direct calls run on one of its threads, and PNG decoding.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "module/sim_inspection.h"
#include "sim/machine/machine.h"
#include "temp_dir.h"
#include "test_frames.h"

namespace capture_test {

constexpr uint64_t kMs = 1000;
constexpr uint64_t kSecond = 1000 * kMs;
constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 272;

// A scenario whose Memory Stick and internal storage are fresh host folders,
// each with its PSP folder as on a formatted medium.
class Handheld {
 public:
  Handheld();
  // The host folder behind a device path such as "ms0:/PSP/SCREENSHOT".
  std::filesystem::path Host(const std::string& devicePath) const;
  // Gives the scenario a disc: a fresh host folder serving "disc0:".
  void InsertDisc();
  // Writes a file at a device path, making the folders it needs.
  void PutFile(const std::string& devicePath, const std::string& bytes) const;
  // Writes the settings file beside the module.
  void WriteSettings(const std::string& lines) const;
  // Puts the built module file (or moduleFile) on the stick at the module
  // path, for the plugin loader to start at boot.
  void InstallModule(const std::filesystem::path& moduleFile = VISTREL_MODULE_FILE);

  sim::Scenario scenario;

 private:
  test_support::TempDir dir_;
};

// Gives the linked system's settings their defaults, as a start without a
// settings file does, for tests that call its operations directly.
void UseDefaultSettings();

// What the module of a machine reports of itself: settings, folder, launch.
ModuleInspection Inspect(const sim::Machine& machine);

// Adds a thread to the scenario that runs body once; it exists at boot, so
// the watcher (if any) counts it among the start-up threads.
void AddDirectThread(sim::Scenario& scenario, std::function<void()> body, bool userMode = false,
                     uint64_t startUs = 0);

// The test frames (test_frames.h), by their names here too.
using test_frames::DrawnNoiseRgb;
using test_frames::NoiseFrame;

// A thread that makes and starts idle threads ("made", priority 100),
// perWake of them each time it runs, most in all, with a 1 us delay between:
// above the caller, it runs at the caller's every kernel call.
sim::ThreadSpec ThreadMaker(int perWake, int most, int32_t priority, uint64_t startUs);

// Whether a PNG holds one whole noise frame as a game thread drew it.
bool IsOneDrawnNoiseFrame(const std::filesystem::path& png);

// The RGB bytes a pixel word stands for, worked out by division rather than
// shifts so as not to share the code under test.
std::array<uint8_t, 3> ExpectedRgb(int32_t pixelFormat, uint32_t word);

struct DecodedPng {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  int colourType = -1;
  int interlace = -1;
  std::vector<std::string> chunks;  // chunk types in file order
  std::vector<uint8_t> rgb;         // width x height x 3
};

DecodedPng ReadPng(const std::filesystem::path& path);

// Files directly in a host folder, sorted; empty when it does not exist.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder);
// The shots among them: the ".png" files, not the folder's PSCM.DAT.
std::vector<std::filesystem::path> ShotFilesIn(const std::filesystem::path& folder);

// The streams the module opened to write, in order: one per capture tried.
std::vector<sim::ShotRecord> WriteStreams(const sim::Machine& machine);

// Bytes held now in every partition of the machine, by partition id.
std::vector<uint64_t> PartitionBytes(const sim::Machine& machine);

}  // namespace capture_test
