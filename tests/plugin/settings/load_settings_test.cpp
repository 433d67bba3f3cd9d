// LoadSettings against the Memory Stick: the default file, reading without
// rewriting, and module paths whose settings path does not fit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "memory_stick.h"
#include "platform/ctrl.h"
#include "platform/errors.h"
#include "settings/plugin_settings.h"

namespace {

using settings_test::MemoryStick;

constexpr const char* kModule = "ms0:/seplugins/Vistrel-png.prx";
constexpr const char* kSettingsFile = "ms0:/seplugins/Vistrel-png.ini";
constexpr const char* kDefaultName = "%year%month%day%hour%minutes%seconds.png";
const std::string kDefaultFile =
    "CreatePic1 = true\r\n"
    "PSPGoUseMS0 = false\r\n"
    "XMBClearCache = true\r\n"
    "ScreenshotKey = NOTE\r\n"
    "KeyTimeout = 0\r\n"
    "ScreenshotName = \"%year%month%day%hour%minutes%seconds.png\"\r\n";

// What identifies one version of a file on the host: bytes, inode, mtime.
struct FileVersion {
  std::string bytes;
  ino_t inode = 0;
  struct timespec modified = {};

  bool operator==(const FileVersion& other) const {
    return bytes == other.bytes && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileVersion VersionOf(const MemoryStick& stick, const char* devicePath) {
  FileVersion version;
  version.bytes = stick.Get(devicePath);
  struct stat info = {};
  if (stat(stick.Host(devicePath).c_str(), &info) == 0) {
    version.inode = info.st_ino;
    version.modified = info.st_mtim;
  }
  return version;
}

void Scramble() {
  std::memset(&Settings, 0x5A, sizeof Settings);
  Settings.ScreenshotName[kScreenshotNameSize - 1] = '\0';
}

void ExpectDefaults() {
  EXPECT_EQ(Settings.CreatePic1, 1);
  EXPECT_EQ(Settings.PSPGoUseMS0, 0);
  EXPECT_EQ(Settings.XMBClearCache, 1);
  EXPECT_EQ(Settings.ScreenshotKey, kButtonNote);
  EXPECT_EQ(Settings.KeyTimeout, 0u);
  EXPECT_STREQ(Settings.ScreenshotName, kDefaultName);
  EXPECT_EQ(Settings.QuickCapture, 1);
}

class LoadSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stick_.Put("ms0:/seplugins/Vistrel-png.prx", "module");
    Scramble();
  }

  MemoryStick stick_;
};

TEST_F(LoadSettingsTest, NoFileCreatesTheSixDefaultLines) {
  LoadSettings(kModule);
  ExpectDefaults();
  EXPECT_EQ(stick_.Get(kSettingsFile), kDefaultFile);
  EXPECT_FALSE(stick_.Exists("ms0:/seplugins/Vistrel-png.ini.tmp"));
  EXPECT_FALSE(stick_.Exists("ms0:/PSP"));
}

TEST_F(LoadSettingsTest, SecondLoadReadsTheCreatedFileWithoutRewritingIt) {
  LoadSettings(kModule);
  FileVersion created = VersionOf(stick_, kSettingsFile);
  ASSERT_EQ(created.bytes, kDefaultFile);
  Scramble();
  LoadSettings(kModule);
  ExpectDefaults();
  EXPECT_EQ(VersionOf(stick_, kSettingsFile), created);
}

TEST_F(LoadSettingsTest, FileThatOpensIsNeverRewritten) {
  const std::string contents[] = {
      "",
      "KeyTimeout = 500\n",
      "# nothing but a comment",
      std::string("\x00\xff\x01garbage=\x80\n", 14),
      "CreatePic1 = 1\nScreenshotKey = FOO\nScreenshotName = plain.png\n",
  };
  for (const std::string& bytes : contents) {
    stick_.Put(kSettingsFile, bytes);
    FileVersion before = VersionOf(stick_, kSettingsFile);
    LoadSettings(kModule);
    EXPECT_EQ(VersionOf(stick_, kSettingsFile), before) << bytes;
    EXPECT_FALSE(stick_.Exists("ms0:/seplugins/Vistrel-png.ini.tmp"));
  }
}

TEST_F(LoadSettingsTest, KeysTheFileLacksKeepTheirDefaults) {
  stick_.Put(kSettingsFile, "KeyTimeout = 500\n");
  LoadSettings(kModule);
  EXPECT_EQ(Settings.KeyTimeout, 500u);
  Settings.KeyTimeout = 0;
  ExpectDefaults();
}

TEST_F(LoadSettingsTest, ValuesFromTheFile) {
  stick_.Put(kSettingsFile,
             "# my settings\r\n"
             "createpic1 = FALSE\r\n"
             "XMBClearCache = false\r\n"
             "ScreenshotKey = SELECT + START\r\n"
             "KeyTimeout = 2 000 000\r\n"
             "ScreenshotName = \"shot_%hour#%minutes.png\" # why not\r\n");
  LoadSettings(kModule);
  EXPECT_EQ(Settings.CreatePic1, 0);
  EXPECT_EQ(Settings.PSPGoUseMS0, 0);
  EXPECT_EQ(Settings.XMBClearCache, 0);
  EXPECT_EQ(Settings.ScreenshotKey, 0x9u);
  EXPECT_EQ(Settings.KeyTimeout, 2000000u);
  EXPECT_STREQ(Settings.ScreenshotName, "shot_%hour#%minutes.png");
}

TEST_F(LoadSettingsTest, ValuesThatDoNotParseKeepTheirDefaults) {
  const std::string name63(63, 'n');
  struct Case {
    std::string line;
    std::string name;
    uint32_t key;
  };
  const Case cases[] = {
      {"ScreenshotKey = FOO", kDefaultName, kButtonNote},
      {"ScreenshotKey = l_tri", kDefaultName, kButtonLTrigger},
      {"ScreenshotName = plain.png", kDefaultName, kButtonNote},
      {"ScreenshotName = \"" + name63 + "\"", name63, kButtonNote},
      {"ScreenshotName = \"" + name63 + "x\"", kDefaultName, kButtonNote},
      {"ScreenshotName = \"" + std::string(240, 'y') + "\"", kDefaultName, kButtonNote},
  };
  for (const Case& c : cases) {
    stick_.Put(kSettingsFile, c.line + "\r\n");
    Scramble();
    LoadSettings(kModule);
    EXPECT_EQ(Settings.ScreenshotName, c.name) << c.line;
    EXPECT_EQ(Settings.ScreenshotKey, c.key) << c.line;
  }
}

// The seventh key is read like the six, and a file that does not give it, or
// gives a value that does not parse, leaves the quick capture on.
TEST_F(LoadSettingsTest, QuickCaptureFromTheFile) {
  struct Case {
    const char* lines;
    uint8_t quick;
  };
  const Case cases[] = {
      {"QuickCapture = false\r\n", 0},
      {"quickcapture=FALSE # held, always\r\n", 0},
      {"QuickCapture = true\r\n", 1},
      {"QuickCapture = 0\r\n", 1},
      {"QuickCapture = false\r\nQuickCapture = true\r\n", 1},
      {"KeyTimeout = 500\r\n", 1},
  };
  for (const Case& c : cases) {
    stick_.Put(kSettingsFile, c.lines);
    Scramble();
    LoadSettings(kModule);
    EXPECT_EQ(Settings.QuickCapture, c.quick) << c.lines;
    EXPECT_EQ(stick_.Get(kSettingsFile), c.lines);
  }
}

// KeyTimeout is the plugin's 32 bits: a value past them does not parse and
// gives the default, so that no setting wraps to a short or no spacing.
TEST_F(LoadSettingsTest, KeyTimeoutPastThirtyTwoBitsGivesTheDefault) {
  struct Case {
    const char* lines;
    uint32_t timeout;
  };
  const Case cases[] = {
      {"KeyTimeout = 4294967295\r\n", 4294967295u},
      {"KeyTimeout = 4294967296\r\n", 0},
      {"KeyTimeout = 12345678901234567890123456\r\n", 0},
      {"KeyTimeout = 2000000\r\nKeyTimeout = 99999999999\r\n", 0},
      {"KeyTimeout = 99999999999\r\nKeyTimeout = 2000000\r\n", 2000000},
  };
  for (const Case& c : cases) {
    stick_.Put(kSettingsFile, c.lines);
    Scramble();
    LoadSettings(kModule);
    EXPECT_EQ(Settings.KeyTimeout, c.timeout) << c.lines;
  }
}

// A template is a file name in the shot's folder: one that could name another
// folder or device does not parse.
TEST_F(LoadSettingsTest, TemplateThatLeavesItsFolderGivesTheDefault) {
  const char* const refused[] = {"../../../seplugins/Vistrel-png.ini",
                                 "%year/%month%day.png",
                                 "sub\\shot.png",
                                 "ms0:shot.png",
                                 "/",
                                 "shot.png\\",
                                 ":"};
  for (const char* name : refused) {
    stick_.Put(kSettingsFile, std::string("ScreenshotName = \"") + name + "\"\r\n");
    Scramble();
    LoadSettings(kModule);
    EXPECT_STREQ(Settings.ScreenshotName, kDefaultName) << name;
  }
  for (const char* name : {"shot..png", "a.b-c_d %year.png", "..png"}) {
    stick_.Put(kSettingsFile, std::string("ScreenshotName = \"") + name + "\"\r\n");
    LoadSettings(kModule);
    EXPECT_STREQ(Settings.ScreenshotName, name);
  }
}

// Nor does one that names a file the plugin keeps in the folder itself,
// compared as the FAT compares names, ignoring case: the folder's metadata,
// or a name ending in a shot's temporary suffix; nor an empty one, "." or
// "..", which name the folder or the one above it. The placeholders put
// digits in, which can make none.
TEST_F(LoadSettingsTest, TemplateThatNamesTheFolderOwnFilesGivesTheDefault) {
  const char* const refused[] = {"PSCM.DAT",  "pscm.dat",  "Pscm.Dat", ".tmp", "shot.tmp",
                                 "%year.TMP", "a.png.Tmp", "",         ".",    ".."};
  for (const char* name : refused) {
    stick_.Put(kSettingsFile, std::string("ScreenshotName = \"") + name + "\"\r\n");
    Scramble();
    LoadSettings(kModule);
    EXPECT_STREQ(Settings.ScreenshotName, kDefaultName) << name;
  }
  for (const char* name : {"PSCM.DAT.png", "xPSCM.DAT", "PSCM.DA", "PSCM_DAT", "shot.tmp.png",
                           "shot.tm", "shottmp", "tmp", ".%seconds", "...png"}) {
    stick_.Put(kSettingsFile, std::string("ScreenshotName = \"") + name + "\"\r\n");
    LoadSettings(kModule);
    EXPECT_STREQ(Settings.ScreenshotName, name);
  }
}

TEST_F(LoadSettingsTest, ByteOrderMarkDoesNotHideTheFirstSetting) {
  stick_.Put(kSettingsFile, "\xEF\xBB\xBFScreenshotKey = HOME\r\nKeyTimeout = 7\r\n");
  LoadSettings(kModule);
  EXPECT_EQ(Settings.ScreenshotKey, kButtonHome);
  EXPECT_EQ(Settings.KeyTimeout, 7u);
}

// Only a file that is not there is made; one that is there and does not open
// is left as it is, and this start uses the defaults.
TEST(LoadSettingsRefused, FileThatDoesNotOpenIsLeftAlone) {
  for (int32_t code : {kernel_error::kAccessDenied, kernel_error::kNoDevice,
                       kernel_error::Code(kernel_error::kErrnoBase | EIO)}) {
    sim::Faults faults;
    faults.openPath = kSettingsFile;
    faults.openError = code;
    MemoryStick stick(std::nullopt, faults);
    stick.Put(kSettingsFile, "KeyTimeout = 500\r\n");
    FileVersion before = VersionOf(stick, kSettingsFile);
    Scramble();
    LoadSettings(kModule);
    ExpectDefaults();
    EXPECT_EQ(VersionOf(stick, kSettingsFile), before) << std::hex << code;
    EXPECT_FALSE(stick.Exists("ms0:/seplugins/Vistrel-png.ini.tmp"));
  }
}

// A stick without a free byte: no settings file, and no temporary one either.
TEST(LoadSettingsFullMedium, NothingIsLeftBehind) {
  MemoryStick full(0);
  full.Put("ms0:/seplugins/Vistrel-png.prx", "module");
  Scramble();
  LoadSettings(kModule);
  ExpectDefaults();
  EXPECT_FALSE(full.Exists(kSettingsFile));
  EXPECT_FALSE(full.Exists("ms0:/seplugins/Vistrel-png.ini.tmp"));
}

TEST_F(LoadSettingsTest, UseMemoryStickCreatesItsPspFolder) {
  stick_.Put(kSettingsFile, "PSPGoUseMS0 = true\r\n");
  LoadSettings(kModule);
  EXPECT_EQ(Settings.PSPGoUseMS0, 1);
  EXPECT_TRUE(std::filesystem::is_directory(stick_.Host("ms0:/PSP")));
  // An existing folder is fine too.
  LoadSettings(kModule);
  EXPECT_TRUE(std::filesystem::is_directory(stick_.Host("ms0:/PSP")));
}

TEST_F(LoadSettingsTest, MissingModuleFolderLeavesTheDefaults) {
  LoadSettings("ms0:/nowhere/Vistrel-png.prx");
  ExpectDefaults();
  EXPECT_FALSE(stick_.Exists("ms0:/nowhere"));
}

// A module path whose folder makes the settings path exactly length bytes
// long, without its terminator.
std::string ModulePathForSettingsPathOf(size_t length) {
  const std::string fixed = std::string("ms0:/") + "/Vistrel-png.ini";
  return "ms0:/" + std::string(length - fixed.size(), 'd') + "/Vistrel-png.prx";
}

TEST_F(LoadSettingsTest, SettingsPathOf127BytesIsRead) {
  std::string module = ModulePathForSettingsPathOf(127);
  std::string file = module.substr(0, module.rfind('/') + 1) + "Vistrel-png.ini";
  ASSERT_EQ(file.size(), 127u);
  stick_.Put(file, "KeyTimeout = 500\n");
  LoadSettings(module.c_str());
  EXPECT_EQ(Settings.KeyTimeout, 500u);
}

TEST_F(LoadSettingsTest, SettingsPathTooLongReadsAndWritesNothing) {
  const std::string planted = "KeyTimeout = 500\nPSPGoUseMS0 = true\n";
  for (size_t length : {128u, 200u}) {
    std::string module = ModulePathForSettingsPathOf(length);
    std::string file = module.substr(0, module.rfind('/') + 1) + "Vistrel-png.ini";
    stick_.Put(file, planted);
    Scramble();
    LoadSettings(module.c_str());
    ExpectDefaults();
    EXPECT_EQ(stick_.Get(file), planted);
  }
  Scramble();
  LoadSettings(("ms0:/" + std::string(400, 'p') + "/Vistrel-png.prx").c_str());
  ExpectDefaults();

  EXPECT_FALSE(stick_.Exists("ms0:/PSP"));
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(stick_.dir().path())) {
    if (entry.is_regular_file()) ++files;
  }
  EXPECT_EQ(files, 3u);  // the module and the two planted files, nothing new
}

}  // namespace
