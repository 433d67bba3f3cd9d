// The command's options, as given on the command line and with their
// defaults filled in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "option_values.h"
#include "sim/scenario/scenario.h"

namespace vistrel_sim {

struct Options {
  std::filesystem::path ms = "ms0";
  std::filesystem::path ef = "ef0";
  std::optional<std::filesystem::path> disc;  // a folder, or a .iso or .cso image
  uint64_t discAtUs = 0;                      // the disc appears at this virtual time

  int32_t applicationType = 0;
  int32_t bootFrom = 0;
  std::string launchFile;
  int32_t model = 1;
  uint32_t firmwareVersion = 0;
  std::string modulePath;
  std::filesystem::path moduleFile;   // the module file that runs
  std::filesystem::path stickModule;  // on the host processor: the handheld's, for the stick
  std::filesystem::path picturesDir;  // the shipped pictures installed beside it
  bool mipsCpu = false;  // --cpu mips: the handheld's module file on the MIPS processor
  sim::MipsEngine mipsEngine = sim::kDefaultMipsEngine;  // --mips-engine: what runs it
  sim::KernelRules kernelRules = sim::KernelRules::Strict;
  std::vector<sim::ModuleStart> moduleStarts;

  std::optional<std::filesystem::path> frameFile;
  int32_t pixelFormat = 3;
  int32_t bufferWidth = 512;
  bool noFrame = false;

  std::vector<PressOption> presses;    // never empty: NOTE at 1 s unless given
  std::optional<sim::DateTime> clock;  // unset: the host's local time
  uint32_t stampStart = 0;
  uint64_t runForUs = 0;    // always set: the given time or 2 s after the last press
  uint64_t powerOffUs = 0;  // 0: the run ends as usual; else the handheld is switched off then

  std::optional<std::filesystem::path> dumpFrame;
  int gameThreads = 0;
  sim::GameDraw gameDraw = sim::GameDraw::Flat;
  int32_t gamePriority = 32;
  std::map<int32_t, uint32_t> partitionSizes;
  std::optional<uint64_t> msFreeBytes;
  sim::Faults faults;  // --fail
  bool json = false;
  bool quiet = false;    // no progress line, even on a terminal
  bool verbose = false;  // the text report gives every figure, not the shots' lines alone

  // Set: look inside this PSCM.DAT instead of running.
  std::optional<std::filesystem::path> pscmFile;
  std::optional<std::filesystem::path> extractDir;

  // Set: write the gallery of this stick folder's screenshots instead of running.
  std::optional<std::filesystem::path> galleryDir;
  std::filesystem::path galleryPage;
  bool gallerySelfContained = false;  // the full pictures inside the page, not linked
};

// Fills options from the command line. Gives an exit status when the command
// is to stop here (0 after --help, 2 after a bad value with a one-line message
// on err), nothing when it is to run.
std::optional<int> ParseCommandLine(int argc, char** argv, Options& options, std::ostream& out,
                                    std::ostream& err);

}  // namespace vistrel_sim
