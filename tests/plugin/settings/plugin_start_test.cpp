// The settings file as the running plugin meets it at start-up: templates that
// would write outside the shot's folder, a file that does not open, a
// byte-order mark, a stick without a free byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "handheld.h"
#include "platform/ctrl.h"
#include "platform/errors.h"
#include "temp_dir.h"

namespace capture_test {
namespace {

constexpr const char* kSettingsFile = "ms0:/seplugins/Vistrel-png.ini";
constexpr const char* kDefaultName = "%year%month%day%hour%minutes%seconds.png";
constexpr const char* kShot = "ms0:/PSP/SCREENSHOT/XMB/20240105093007.png";

// Everything below the stick's seplugins folder, names and bytes.
std::vector<std::pair<std::string, std::string>> PluginFolder(const Handheld& handheld) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::filesystem::path& file : FilesIn(handheld.Host("ms0:/seplugins")))
    files.emplace_back(file.filename(), test_support::ReadHostFile(file));
  return files;
}

class PluginStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handheld.InstallModule();
    handheld.scenario.clock = sim::DateTime{2024, 1, 5, 9, 30, 7};
    handheld.scenario.presses = {{kButtonNote, 300 * kMs, 350 * kMs}};
  }

  Handheld handheld;
};

class TemplateTest : public PluginStartTest, public ::testing::WithParamInterface<const char*> {};

// The shot lands in the folder of its launch under the default name; the
// settings file and the module file stay as they were. "." and ".." name the
// folder and the one above it: every shot would be encoded and then lost.
TEST_P(TemplateTest, NameThatLeavesTheFolderGivesTheDefault) {
  handheld.WriteSettings(std::string("ScreenshotName = \"") + GetParam() + "\"\r\n");
  const auto before = PluginFolder(handheld);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(900 * kMs);

  EXPECT_STREQ(Inspect(machine).settings.ScreenshotName, kDefaultName);
  std::vector<sim::ShotRecord> writes = WriteStreams(machine);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].devicePath, kShot);
  EXPECT_TRUE(ReadPng(handheld.Host(kShot)).ok);
  EXPECT_EQ(PluginFolder(handheld), before);
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateTest,
                         ::testing::Values("../../../seplugins/Vistrel-png.ini",
                                           "../../../seplugins/Vistrel-png.prx",
                                           "%year/%month%day.png", "..\\..\\..\\shot.png",
                                           "ms0:shot.png", ".", ".."));

class OwnFileTemplateTest : public PluginStartTest,
                            public ::testing::WithParamInterface<const char*> {};

// A template naming one of the folder's own files, as the FAT matches names:
// its metadata, or a shot's temporary name. The shot takes the default name,
// and the folder's PSCM.DAT stays the metadata.
TEST_P(OwnFileTemplateTest, GivesTheDefault) {
  handheld.WriteSettings(std::string("ScreenshotName = \"") + GetParam() + "\"\r\n");
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(900 * kMs);

  EXPECT_STREQ(Inspect(machine).settings.ScreenshotName, kDefaultName);
  std::vector<sim::ShotRecord> writes = WriteStreams(machine);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].devicePath, kShot);
  EXPECT_TRUE(ReadPng(handheld.Host(kShot)).ok);
  const std::string pscm =
      test_support::ReadHostFile(handheld.Host("ms0:/PSP/SCREENSHOT/XMB/PSCM.DAT"));
  EXPECT_EQ(pscm.substr(0, 4), std::string("\0PBP", 4));
}

INSTANTIATE_TEST_SUITE_P(Templates, OwnFileTemplateTest,
                         ::testing::Values("PSCM.DAT", "pscm.dat", "shot.tmp", "%seconds.TMP"));

// There, but it does not open: left as it is; this start runs on the defaults.
TEST_F(PluginStartTest, SettingsFileThatDoesNotOpenIsLeftAlone) {
  handheld.WriteSettings("KeyTimeout = 500\r\nScreenshotKey = HOME\r\n");
  handheld.scenario.faults.openPath = kSettingsFile;
  handheld.scenario.faults.openError = kernel_error::Code(kernel_error::kErrnoBase | EIO);
  const auto before = PluginFolder(handheld);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(900 * kMs);

  ModuleInspection module = Inspect(machine);
  EXPECT_EQ(module.settings.ScreenshotKey, kButtonNote);
  EXPECT_EQ(module.settings.KeyTimeout, 0u);
  EXPECT_EQ(WriteStreams(machine).size(), 1u);
  EXPECT_EQ(PluginFolder(handheld), before);
}

TEST_F(PluginStartTest, ByteOrderMarkDoesNotHideTheFirstSetting) {
  handheld.WriteSettings("\xEF\xBB\xBFScreenshotKey = HOME\r\n");
  handheld.scenario.presses = {{kButtonNote, 300 * kMs, 350 * kMs},
                               {kButtonHome, 600 * kMs, 650 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(900 * kMs);

  EXPECT_EQ(Inspect(machine).settings.ScreenshotKey, kButtonHome);
  std::vector<sim::ShotRecord> writes = WriteStreams(machine);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_GE(writes[0].triggerUs, 600 * kMs);
}

// No room for the settings file: neither it nor its temporary file stays.
TEST_F(PluginStartTest, NoFreeByteLeavesNoSettingsFile) {
  handheld.scenario.ms0.freeBytes = 0;
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(900 * kMs);

  std::vector<std::pair<std::string, std::string>> files = PluginFolder(handheld);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, "Vistrel-png.prx");
  EXPECT_STREQ(Inspect(machine).settings.ScreenshotName, kDefaultName);
}

}  // namespace
}  // namespace capture_test
