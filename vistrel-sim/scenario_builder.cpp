// From the command's options to the simulated handheld's scenario.
#include "scenario_builder.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "frame_file.h"
#include "option_error.h"
#include "platform/system.h"
#include "sim/machine/machine.h"
#include "test_picture.h"

namespace vistrel_sim {
namespace {

constexpr const char* kFormattedFolder = "PSP";  // what a freshly formatted stick holds
constexpr int kTmYearBase = 1900;
constexpr const char* kInternalStorage = "ef0:";
constexpr const char* kDiscDevice = "disc0:";
constexpr const char* kStick = "ms0:";
constexpr const char* kExampleLaunch = "ms0:/PSP/GAME/NAME/EBOOT.PBP";

// A device's folder, whole; one that exists must be a folder.
std::filesystem::path DeviceRoot(const std::string& option, const std::filesystem::path& dir) {
  if (dir.empty()) throw OptionError(option, "the folder name is empty");
  std::error_code error;
  const std::filesystem::path root = std::filesystem::absolute(dir, error);
  if (error) throw OptionError(option, "bad folder " + dir.string());
  if (std::filesystem::exists(root, error) && !std::filesystem::is_directory(root, error))
    throw OptionError(option, root.string() + " is not a folder");
  return root;
}

// A folder that exists is used as it stands; a missing one is formatted.
void FormatIfMissing(const std::string& option, const std::filesystem::path& root) {
  std::error_code error;
  if (std::filesystem::exists(root, error)) return;
  std::filesystem::create_directories(root / kFormattedFolder, error);
  if (error) throw OptionError(option, "cannot create " + root.string() + ": " + error.message());
}

// A folder serves as it stands; a file must be an image by its name. What
// the image holds is checked at boot.
void SetDisc(const std::filesystem::path& given, uint64_t atUs, sim::Device& disc) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(given, error);
  if (given.empty() || error || !std::filesystem::exists(path, error)) {
    throw OptionError("--disc", "no such folder or image: " + given.string());
  }
  if (std::filesystem::is_directory(path, error)) {
    disc.root = path;
  } else if (sim::IsDiscImageName(path)) {
    disc.image = path;
  } else {
    throw OptionError("--disc", given.string() + " is neither a folder nor a .iso or .cso image");
  }
  disc.appearsAtUs = atUs;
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

// Whether inner is folder or lies inside it, once links and dots are resolved.
bool SameOrInside(const std::filesystem::path& inner, const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path a = std::filesystem::weakly_canonical(inner, error);
  const std::filesystem::path b = std::filesystem::weakly_canonical(folder, error);
  auto [end, at] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return end == b.end() || (std::next(end) == b.end() && end->empty());
}

// The disc is read-only: a disc folder that is a writable device's folder, or
// holds it or lies in it, would take the device's writes. Checked before a
// missing device folder is made.
void CheckDiscApart(const Options& o, const char* option, const std::filesystem::path& device) {
  std::error_code error;
  // An image is a file apart; a disc folder counts whether or not it exists yet.
  if (!o.disc ||
      (std::filesystem::exists(*o.disc, error) && !std::filesystem::is_directory(*o.disc, error)))
    return;
  const std::filesystem::path& disc = *o.disc;
  const bool discInside = SameOrInside(disc, device), deviceInside = SameOrInside(device, disc);
  if (!discInside && !deviceInside) return;
  const std::string where = discInside && deviceInside ? "is the same folder as"
                            : discInside               ? "lies inside"
                                                       : "holds";
  throw OptionError("--disc", disc.string() + " " + where + " " + option + " " + device.string() +
                                  ": the read-only disc would be written");
}

// The plugin hashes the launched file's title: it must be a file the
// handheld has, as the system launches none other. Checked before a missing
// stick is formatted, since the file cannot be on it; a disc image is not
// looked into.
void CheckLaunchFile(const Options& o, const sim::Scenario& s) {
  if (o.launchFile.empty()) return;
  const std::string option = "--launch-file";
  if (o.launchFile.rfind(kDiscDevice, 0) == 0 && !s.disc0.image.empty()) return;
  const std::optional<std::filesystem::path> host = sim::HostPathOnDevice(s, o.launchFile);
  std::error_code error;
  if (o.launchFile.rfind(kStick, 0) == 0 && !std::filesystem::exists(s.ms0.root, error))
    throw OptionError(option,
                      o.launchFile + ": no such file (" + s.ms0.root.string() + " is not there)");
  if (!host) {
    throw OptionError(option, o.launchFile +
                                  ": names no file the handheld has; give its path "
                                  "there, such as " +
                                  kExampleLaunch);
  }
  if (!std::filesystem::is_regular_file(*host, error))
    throw OptionError(option, o.launchFile + ": no such file (" + host->string() + ")");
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
  s.kernelRules = o.kernelRules;
  s.faults = o.faults;
  s.powerOffUs = o.powerOffUs;

  CheckDiscApart(o, "--ms", o.ms);
  if (o.model == kModelPspGo) CheckDiscApart(o, "--ef", o.ef);
  // Every refusal comes before a missing device folder is made.
  if (o.disc) SetDisc(*o.disc, o.discAtUs, s.disc0);
  s.ms0.root = DeviceRoot("--ms", o.ms);
  s.ms0.freeBytes = o.msFreeBytes;
  // Only the PSP go has internal storage; elsewhere --ef makes nothing.
  if (o.model == kModelPspGo) {
    s.ef0.root = DeviceRoot("--ef", o.ef);
  } else if (o.ef.empty()) {
    throw OptionError("--ef", "the folder name is empty");
  }
  CheckLaunchFile(o, s);
  FormatIfMissing("--ms", s.ms0.root);
  if (o.model == kModelPspGo) FormatIfMissing("--ef", s.ef0.root);

  SetFrame(o, s);

  for (const PressOption& p : o.presses) {
    s.presses.push_back({p.buttons, p.atUs, p.atUs + p.holdUs});
  }
  s.stampAtBoot = o.stampStart;
  s.clock = o.clock ? *o.clock : HostLocalTime();
  s.partitionSizes = o.partitionSizes;

  s.modulePath = o.modulePath;
  s.mipsCpu = o.mipsCpu;
  s.mipsEngine = o.mipsEngine;
  if (o.mipsCpu) s.moduleSymbols = std::filesystem::path(o.moduleFile).replace_extension(".sym");
  // The module file is copied there before the run.
  if (s.ef0.root.empty() && s.modulePath.rfind(kInternalStorage, 0) == 0) {
    throw OptionError("--module-path", s.modulePath + ": model " + std::to_string(o.model) +
                                           " has no internal storage; only the PSP go (--model " +
                                           std::to_string(kModelPspGo) + ") has " +
                                           kInternalStorage);
  }
  if (std::optional<std::string> problem = sim::InstallProblem(s, s.modulePath))
    throw OptionError("--module-path", s.modulePath + ": " + *problem);
  s.moduleStarts = o.moduleStarts;
  s.gameThreads = o.gameThreads;
  s.gameDraw = o.gameDraw;
  s.gamePriority = o.gamePriority;
  return s;
}

}  // namespace vistrel_sim
