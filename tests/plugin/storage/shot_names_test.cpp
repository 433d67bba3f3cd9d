// A shot's name: the next free one when its name is taken, a shot not taken
// when no free one fits, and the leftover temporary files of earlier shots,
// known by the name template, removed from the folder.
#include "storage/shot_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "handheld.h"
#include "settings/plugin_settings.h"
#include "storage/shot_leftovers.h"
#include "storage/shot_path.h"

namespace capture_test {
namespace {

// Checks three steps in the life of a shot's name: recognising a leftover temporary file, choosing
// a free path and clearing the folder. IsLeftoverShotName is a plain function of a name and a
// template and is called directly, while ChooseFreeShotPath and RemoveLeftoverShots run on a
// handheld thread through Play. Files are laid out before Play and the folder is read after it,
// all through the fixture's one handheld.
constexpr const char* kFolder = "ms0:/PSP/SCREENSHOT/XMB";
// With a four-digit year this gives 14 digits before the extension, which is why names of 13 or 15
// digits are refused below.
constexpr const char* kDefaultTemplate = "%year%month%day%hour%minutes%seconds.png";

struct LeftoverCase {
  const char* name;
  const char* file;
  const char* nameTemplate;
  bool leftover;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) {
  *out << c.name;
}

class LeftoverNameTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverNameTest, KnowsThePluginsOwnTemporaryNames) {
  const LeftoverCase& c = GetParam();
  // The function returns an integer, and exactly 1 or 0 is expected, not just any non-zero value.
  EXPECT_EQ(IsLeftoverShotName(c.file, c.nameTemplate), c.leftover ? 1 : 0);
}

// A name may match the template whole or after its free number is cut. "09-30.png.tmp" matches
// "%hour-%minutes.png" whole; cutting "-30" first would leave "09.png", which does not match. In
// "%x%hour.png" the "%x" is no placeholder and must appear literally, while "%hour" must have
// become two digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverNameTest,
    ::testing::Values(
        LeftoverCase{"Default", "20261226093007.png.tmp", kDefaultTemplate, true},
        LeftoverCase{"FreeName", "20261226093007-2.png.tmp", kDefaultTemplate, true},
        LeftoverCase{"FreeNameLarge", "20261226093007-9999.png.tmp", kDefaultTemplate, true},
        LeftoverCase{"FatCase", "20261226093007.PNG.TMP", kDefaultTemplate, true},
        LeftoverCase{"WholeShot", "20261226093007.png", kDefaultTemplate, false},
        LeftoverCase{"DigitShort", "2026122609300.png.tmp", kDefaultTemplate, false},
        LeftoverCase{"DigitLong", "202612260930071.png.tmp", kDefaultTemplate, false},
        LeftoverCase{"LetterForDigit", "2026122609300x.png.tmp", kDefaultTemplate, false},
        LeftoverCase{"OtherExtension", "20261226093007.jpg.tmp", kDefaultTemplate, false},
        LeftoverCase{"ZeroSuffix", "20261226093007-02.png.tmp", kDefaultTemplate, false},
        LeftoverCase{"EmptySuffix", "20261226093007-.png.tmp", kDefaultTemplate, false},
        LeftoverCase{"Metadata", "PSCM.DAT.tmp", kDefaultTemplate, false},
        LeftoverCase{"OnlySuffix", ".tmp", kDefaultTemplate, false},
        LeftoverCase{"NoPlaceholder", "shot.png.tmp", "shot.png", true},
        LeftoverCase{"NoPlaceholderFreeName", "shot-3.png.tmp", "shot.png", true},
        LeftoverCase{"NoExtension", "shot-3.tmp", "shot", true},
        // The template's own "-digits" is no suffix to cut.
        LeftoverCase{"DashInTemplate", "09-30.png.tmp", "%hour-%minutes.png", true},
        LeftoverCase{"DashInTemplateFreeName", "09-30-2.png.tmp", "%hour-%minutes.png", true},
        LeftoverCase{"LiteralPercent", "%x09.png.tmp", "%x%hour.png", true},
        LeftoverCase{"UnsubstitutedPlaceholder", "%hour.png.tmp", "%hour.png", false}),
    [](const ::testing::TestParamInfo<LeftoverCase>& param) { return param.param.name; });

class ShotNamesTest : public ::testing::Test {
 protected:
  ShotNamesTest() { UseDefaultSettings(); }

  // Runs body on a thread of a booted handheld and plays until it is done.
  void Play(std::function<void()> body) {
    // The thread must be in the scenario before the machine is built from it.
    AddDirectThread(handheld.scenario, std::move(body));
    sim::Machine machine(handheld.scenario);
    // One second of virtual time, in microseconds; the body has to finish within it.
    machine.RunUntil(1000000);
  }

  // A set, because directory iteration has no defined order. Subdirectories are listed along with
  // files.
  std::set<std::string> FilesInFolder() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(handheld.Host(kFolder)))
      names.insert(entry.path().filename().string());
    return names;
  }

  Handheld handheld;
};

TEST_F(ShotNamesTest, TakenNameGetsTheNextFreeNumberBeforeItsExtension) {
  handheld.PutFile(std::string(kFolder) + "/20261226093007.png", "first");
  handheld.PutFile(std::string(kFolder) + "/20261226093007-2.png", "second");
  // With no extension there is no dot to put the number before, so it goes at the end: "shot"
  // becomes "shot-2".
  handheld.PutFile(std::string(kFolder) + "/shot", "third");
  char dotted[kShotFilePathSize] = "ms0:/PSP/SCREENSHOT/XMB/20261226093007.png";
  char free[kShotFilePathSize] = "ms0:/PSP/SCREENSHOT/XMB/20261226093008.png";
  char plain[kShotFilePathSize] = "ms0:/PSP/SCREENSHOT/XMB/shot";
  int32_t results[3] = {};
  // Each path is changed in place, so the buffers hold the chosen names once Play returns.
  Play([&] {
    results[0] = ChooseFreeShotPath(dotted);
    results[1] = ChooseFreeShotPath(free);
    results[2] = ChooseFreeShotPath(plain);
  });
  EXPECT_EQ(results[0], 1);
  EXPECT_STREQ(dotted, "ms0:/PSP/SCREENSHOT/XMB/20261226093007-3.png");
  EXPECT_EQ(results[1], 1);
  EXPECT_STREQ(free, "ms0:/PSP/SCREENSHOT/XMB/20261226093008.png");
  EXPECT_EQ(results[2], 1);
  EXPECT_STREQ(plain, "ms0:/PSP/SCREENSHOT/XMB/shot-2");
}

// A name whose free form, or whose temporary name, would not fit the path
// is no shot: the path is left as built.
TEST_F(ShotNamesTest, NoFreeNameThatFitsIsNoShot) {
  // With ".tmp" the 123-character path fills 127 bytes; "-2" would not fit.
  std::string name(123 - std::strlen(kFolder) - 1 - 4, 'a');
  // The folder takes 23 characters, the slash 1, the name 95 and the extension 4: 123 in all.
  const std::string built = std::string(kFolder) + "/" + name + ".png";
  ASSERT_EQ(built.size(), 123u);
  handheld.PutFile(built, "taken");
  char path[kShotFilePathSize] = {};
  std::strcpy(path, built.c_str());
  char longer[kShotFilePathSize] = {};
  // One letter more makes 124 characters. Adding ".tmp" gives 128, which leaves no byte for the
  // terminator.
  std::strcpy(longer, (built.substr(0, built.size() - 4) + "b.png").c_str());
  int32_t results[2] = {-1, -1};
  Play([&] {
    results[0] = ChooseFreeShotPath(path);
    results[1] = ChooseFreeShotPath(longer);
  });
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(std::string(path), built);
  EXPECT_EQ(results[1], 0);  // free, but its temporary name would not fit
}

TEST_F(ShotNamesTest, LeftoversOfTheTemplateGoAndEverythingElseStays) {
  const std::string folder = kFolder;
  for (const char* name : {"20261226093007.png.tmp", "20261226093007-2.png.tmp",
                           "20261226093007.png", "PSCM.DAT", "notes.tmp", "20261226093008.png"})
    handheld.PutFile(folder + "/" + name, "x");
  // A directory with a leftover's name: it matches the template but must stay, as only files are
  // removed.
  std::filesystem::create_directories(handheld.Host(folder + "/20261226093009.png.tmp"));
  // Only the folder is passed, so names are judged by the template in the settings, which the
  // fixture's constructor reset.
  Play([&] { RemoveLeftoverShots(kFolder); });
  EXPECT_EQ(FilesInFolder(),
            (std::set<std::string>{"20261226093007.png", "PSCM.DAT", "notes.tmp",
                                   "20261226093008.png", "20261226093009.png.tmp"}));
}

}  // namespace
}  // namespace capture_test
