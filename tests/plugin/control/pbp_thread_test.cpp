// Each "PBPThread" works on its own copies of the folder and the launch path:
// a loader's metadata thread still copying a large icon when the disc is
// mounted and the next shot rebuilds the folder and empties LaunchPath writes
// the same file as it would alone, and so does the disc's thread behind it.
#include <gtest/gtest.h>

#include <string>

#include "handheld.h"
#include "pbp_builder.h"
#include "platform/ctrl.h"

namespace capture_test {
namespace {

constexpr const char* kLoader = "ms0:/ISO/loader/EBOOT.PBP";
constexpr const char* kDiscFolder = "ms0:/PSP/SCREENSHOT/ULUS10041";
constexpr size_t kBigIcon = 2 * 1024 * 1024;
constexpr size_t kPscmIconOffset = 40 + 236;  // header and reduced SFO

std::string Pattern(size_t length, uint32_t seed) {
  std::string bytes(length, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 16);
  }
  return bytes;
}

const std::string kIcon = Pattern(kBigIcon, 1);

void PutLoaderAndDisc(Handheld& handheld) {
  test_support::PbpSections loader;
  loader.paramSfo = test_support::SdkParamSfo("ISO Loader");
  loader.icon0 = kIcon;
  loader.pic1 = Pattern(30000, 2);
  loader.dataPsp = Pattern(4000, 3);
  handheld.PutFile(kLoader, test_support::BuildPbp(loader));
  handheld.InsertDisc();
  handheld.PutFile("disc0:/UMD_DATA.BIN", "ULUS-10041|8A2C5B4E4F8D1C2E|0001|G");
  handheld.PutFile("disc0:/PSP_GAME/PARAM.SFO", test_support::SdkParamSfo("Disc Title"));
  handheld.PutFile("disc0:/PSP_GAME/ICON0.PNG", Pattern(5000, 4));
  handheld.PutFile("disc0:/PSP_GAME/PIC1.PNG", Pattern(9000, 5));
}

struct Played {
  std::vector<std::string> folders;  // of the shots, in order
  std::string loaderPscm;            // the first shot's folder's PSCM.DAT
  std::string discPscm;
  uint64_t loaderPscmClosedUs = 0;
  std::vector<uint64_t> triggersUs;
};

// Plays the launch with the given presses to its end.
Played Play(Handheld& handheld, bool throughLoader, std::vector<sim::ButtonSpan> presses) {
  handheld.InstallModule();
  PutLoaderAndDisc(handheld);
  handheld.scenario.applicationType = 0x200;
  if (throughLoader) {
    handheld.scenario.launchFile = kLoader;
    handheld.scenario.moduleStarts = {{"ISO Loader Eboot", false, 500 * kMs}};
    handheld.scenario.disc0.appearsAtUs = 1200 * kMs;
  } else {
    handheld.scenario.bootFrom = 0x20;
  }
  handheld.scenario.presses = std::move(presses);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(6 * kSecond);
  EXPECT_TRUE(machine.Shutdown());
  auto pscm = [&](const std::string& folder) {
    return test_support::ReadHostFile(handheld.Host(folder + "/PSCM.DAT"));
  };
  Played played;
  for (const sim::ShotRecord& shot : WriteStreams(machine)) {
    played.folders.push_back(shot.devicePath.substr(0, shot.devicePath.rfind('/')));
    played.triggersUs.push_back(shot.triggerUs);
  }
  for (const sim::FileRecord& file : machine.FileWrites())
    if (!played.folders.empty() && file.devicePath == played.folders[0] + "/PSCM.DAT")
      played.loaderPscmClosedUs = file.closeUs;
  if (!played.folders.empty()) played.loaderPscm = pscm(played.folders[0]);
  played.discPscm = pscm(kDiscFolder);
  return played;
}

sim::ButtonSpan NoteAt(uint64_t atMs) {
  return {kButtonNote, atMs * kMs, atMs * kMs + 300 * kMs};
}

TEST(PbpThreadTest, EachThreadKeepsItsFolderAndLaunchPath) {
  Handheld alone;
  std::string loaderAlone = Play(alone, true, {NoteAt(1000)}).loaderPscm;
  Handheld disc;
  std::string discAlone = Play(disc, false, {NoteAt(1000)}).discPscm;
  ASSERT_GT(loaderAlone.size(), kPscmIconOffset + kBigIcon);
  EXPECT_EQ(loaderAlone.substr(kPscmIconOffset, kBigIcon), kIcon);
  ASSERT_FALSE(discAlone.empty());

  // The loader's thread copies the icon for about a second: the disc is
  // mounted and the next shot falls while it runs.
  Handheld both;
  Played played = Play(both, true, {NoteAt(1000), NoteAt(1500)});
  ASSERT_EQ(played.folders.size(), 2u);
  EXPECT_GT(played.loaderPscmClosedUs, played.triggersUs[1]);
  EXPECT_EQ(played.folders[0].rfind("ms0:/PSP/SCREENSHOT/PS", 0), 0u) << played.folders[0];
  EXPECT_EQ(played.folders[1], kDiscFolder);
  EXPECT_TRUE(played.loaderPscm == loaderAlone) << played.loaderPscm.size() << " bytes";
  EXPECT_TRUE(played.discPscm == discAlone) << played.discPscm.size() << " bytes";
}

// A busy thread of the game above "PBPThread" keeps the loader's metadata
// thread from running at all until after the next shot has emptied
// LaunchPath and rebuilt the folder: only its own copies name what it writes.
// The shots take the held path: a quick shot's encode would wait for the busy
// game too, and the second press would find it still encoding.
TEST(PbpThreadTest, AThreadThatHasNotRunYetKeepsItsOwnPaths) {
  Handheld alone;
  std::string loaderAlone = Play(alone, true, {NoteAt(1000)}).loaderPscm;
  Handheld disc;
  std::string discAlone = Play(disc, false, {NoteAt(1000)}).discPscm;

  Handheld both;
  both.WriteSettings("QuickCapture = false\r\n");
  sim::ThreadSpec busy;
  busy.name = "busy game";
  busy.priority = 24;  // below the watcher's 16, above PBPThread's 32
  busy.startUs = 900 * kMs;
  busy.body = [] {
    CtrlSample sample{};
    do sceCtrlPeekBufferPositive(&sample, 1);
    while (sample.timeStamp < 2500 * kMs);  // each call costs time, so time passes
    return 0;
  };
  both.scenario.threads.push_back(busy);
  Played played = Play(both, true, {NoteAt(1000), NoteAt(1500)});
  ASSERT_EQ(played.folders.size(), 2u);
  EXPECT_EQ(played.folders[1], kDiscFolder);
  EXPECT_TRUE(played.loaderPscm == loaderAlone) << played.loaderPscm.size() << " bytes";
  EXPECT_TRUE(played.discPscm == discAlone) << played.discPscm.size() << " bytes";
}

// A thread that returns stays in the thread list, dormant, with its stack:
// each "PBPThread" deletes itself once its work, the cache request last, is done.
TEST(PbpThreadTest, DeletesItselfWhenDone) {
  Handheld handheld;
  handheld.InstallModule();
  handheld.scenario.presses = {NoteAt(1000)};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(3 * kSecond);

  int threads = 0;
  for (const sim::ThreadInfo& thread : machine.Threads()) {
    if (thread.name != "PBPThread") continue;
    ++threads;
    EXPECT_TRUE(thread.ended);
    EXPECT_TRUE(thread.deleted);
  }
  EXPECT_EQ(threads, 1);
  EXPECT_TRUE(std::filesystem::exists(handheld.Host("ms0:/PSP/SCREENSHOT/XMB/PSCM.DAT")));
  EXPECT_EQ(machine.CacheClears(), 1u);
}

}  // namespace
}  // namespace capture_test
