// From the command's options to the simulated handheld's scenario.
#include "scenario_builder.h"

#include <ctime>
#include <system_error>

#include "frame_file.h"
#include "option_error.h"
#include "test_picture.h"

namespace vistrel_sim {
namespace {

constexpr const char* kFormattedFolder = "PSP";  // what a freshly formatted stick holds
constexpr int kTmYearBase = 1900;

// A folder that exists is used as it stands; a missing one is formatted.
std::filesystem::path WritableDevice(const std::string& option, const std::filesystem::path& dir) {
  if (dir.empty()) throw OptionError(option, "the folder name is empty");
  std::error_code error;
  const std::filesystem::path root = std::filesystem::absolute(dir, error);
  if (error) throw OptionError(option, "bad folder " + dir.string());
  if (std::filesystem::exists(root, error)) {
    if (!std::filesystem::is_directory(root, error)) {
      throw OptionError(option, root.string() + " is not a folder");
    }
    return root;
  }
  std::filesystem::create_directories(root / kFormattedFolder, error);
  if (error) throw OptionError(option, "cannot create " + root.string() + ": " + error.message());
  return root;
}

std::filesystem::path DiscDevice(const std::filesystem::path& dir) {
  std::error_code error;
  const std::filesystem::path root = std::filesystem::absolute(dir, error);
  if (dir.empty() || error || !std::filesystem::is_directory(root, error)) {
    throw OptionError("--disc", "no such folder: " + dir.string());
  }
  return root;
}

sim::DateTime HostLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  sim::DateTime t;
  t.year = local.tm_year + kTmYearBase;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second is no clock field
  return t;
}

void SetFrame(const Options& o, sim::Scenario& s) {
  s.pixelFormat = o.pixelFormat;
  s.bufferWidth = o.bufferWidth;
  s.nullFrame = o.noFrame;
  s.frameWords = o.frameFile ? LoadFrameFile(*o.frameFile, o.pixelFormat, o.bufferWidth)
                             : TestPicture(o.pixelFormat, o.bufferWidth);
}

}  // namespace

sim::Scenario BuildScenario(const Options& o) {
  sim::Scenario s;
  s.applicationType = o.applicationType;
  s.bootFrom = o.bootFrom;
  s.launchFile = o.launchFile;
  s.firmwareVersion = o.firmwareVersion;
  s.model = o.model;

  s.ms0.root = WritableDevice("--ms", o.ms);
  s.ms0.freeBytes = o.msFreeBytes;
  s.ef0.root = WritableDevice("--ef", o.ef);
  if (o.disc) s.disc0.root = DiscDevice(*o.disc);

  SetFrame(o, s);

  for (const PressOption& p : o.presses) {
    s.presses.push_back({p.buttons, p.atUs, p.atUs + p.holdUs});
  }
  s.stampAtBoot = o.stampStart;
  s.clock = o.clock ? *o.clock : HostLocalTime();
  s.partitionSizes = o.partitionSizes;

  s.modulePath = o.modulePath;
  s.moduleStarts = o.moduleStarts;
  s.gameThreads = o.gameThreads;
  s.gameDraw = o.gameDraw;
  s.gamePriority = o.gamePriority;
  return s;
}

}  // namespace vistrel_sim
