// The module is a file on the stick that the plugin loader starts afresh at
// every boot: each machine runs its own copy, with its own settings and
// statics, and another build of the file changes what the plugin does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "handheld.h"
#include "platform/ctrl.h"

namespace capture_test {
namespace {

// The shots in a folder, by name.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const std::filesystem::path& file : ShotFilesIn(folder)) names.push_back(file.filename());
  return names;
}

// One boot: a press at 1 s, the settings given, the module installed.
void BootAndShoot(Handheld& handheld, int32_t applicationType, const std::string& settings,
                  const std::filesystem::path& moduleFile = VISTREL_MODULE_FILE) {
  handheld.WriteSettings(settings);
  handheld.InstallModule(moduleFile);
  handheld.scenario.applicationType = applicationType;
  handheld.scenario.clock = sim::DateTime{2024, 1, 5, 9, 30, 7};
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1100 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(2 * kSecond);
}

TEST(ModuleFileTest, EachBootRunsAFreshCopyWithItsOwnSettingsAndStatics) {
  Handheld handheld;
  BootAndShoot(handheld, 0x100, "ScreenshotName = \"first.png\"\r\n");
  // A copy that kept the first boot's statics would find its folder built
  // (the system menu's) and its template read.
  BootAndShoot(handheld, 0x200, "ScreenshotName = \"second.png\"\r\n");

  EXPECT_EQ(Names(handheld.Host("ms0:/PSP/SCREENSHOT/XMB")), std::vector<std::string>{"first.png"});
  EXPECT_EQ(Names(handheld.Host("ms0:/PSP/SCREENSHOT/Homebrew")),
            std::vector<std::string>{"second.png"});
}

TEST(ModuleFileTest, AnotherBuildOfTheFileChangesTheDefaultName) {
  Handheld handheld;
  BootAndShoot(handheld, 0x200, "KeyTimeout = 0\r\n", VARIANT_OTHER_NAME);

  EXPECT_EQ(Names(handheld.Host("ms0:/PSP/SCREENSHOT/Homebrew")),
            std::vector<std::string>{"other-0930.png"});
}

struct BadModule {
  const char* name;
  const char* contents;  // null: no file at the module path
  const char* message;
};

void PrintTo(const BadModule& c, std::ostream* out) {
  *out << c.name;
}

class BadModuleTest : public ::testing::TestWithParam<BadModule> {};

TEST_P(BadModuleTest, BootRefusesWithAMessageNamingTheModule) {
  Handheld handheld;
  handheld.scenario.loadModuleFile = true;
  if (GetParam().contents) {
    std::filesystem::path target = handheld.Host(handheld.scenario.modulePath);
    std::ofstream(target, std::ios::binary) << GetParam().contents;
  }
  try {
    sim::Machine machine(handheld.scenario);
    FAIL() << "the machine booted";
  } catch (const sim::ModuleLoadError& error) {
    EXPECT_EQ(std::string(error.what()).find(GetParam().message), 0u) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadModuleTest,
    ::testing::Values(BadModule{"Missing", nullptr,
                                "cannot load module ms0:/seplugins/Vistrel-png.prx: no such file"},
                      BadModule{
                          "NotAModule", "just text",
                          "cannot load module ms0:/seplugins/Vistrel-png.prx: not a module file"}),
    [](const ::testing::TestParamInfo<BadModule>& param) { return param.param.name; });

}  // namespace
}  // namespace capture_test
