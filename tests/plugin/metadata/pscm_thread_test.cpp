// PSCM.DAT as the running plugin writes it: on "PBPThread", after the shot
// that prepared the folder, with the pictures beside the module, and in the
// system menu before the Memory Stick cache request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handheld.h"
#include "platform/ctrl.h"
#include "psf_builder.h"
#include "temp_dir.h"

namespace metadata_test {
namespace {

using capture_test::kMs;
using capture_test::kSecond;

constexpr const char* kMenuPscm = "ms0:/PSP/SCREENSHOT/XMB/PSCM.DAT";

class PscmThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_test::UseDefaultSettings();
    handheld.InstallModule();
    handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs}};
  }
  void PutBesideModule(const std::string& name, const std::string& bytes) {
    test_support::WriteHostFile(handheld.Host("ms0:/seplugins/" + name), bytes);
  }
  const sim::ThreadInfo* ThreadOf(const sim::Machine& machine, int32_t id) {
    threads = machine.Threads();
    for (const sim::ThreadInfo& t : threads)
      if (t.id == id) return &t;
    return nullptr;
  }

  capture_test::Handheld handheld;
  std::vector<sim::ThreadInfo> threads;
};

// Pictures large enough that their copy takes a while at the stick's speed.
TEST_F(PscmThreadTest, SystemMenuWritesOnPbpThreadThenDropsTheCache) {
  const std::string icon = Pattern(30000, 1), pic = Pattern(400000, 2);
  PutBesideModule("default_icon0.png", icon);
  PutBesideModule("xmb_pic1.png", pic);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(1 * kSecond);

  sim::FileRecord pscm;
  while (machine.NowUs() < 3 * kSecond) {
    machine.RunFor(5 * kMs);
    for (const sim::FileRecord& f : machine.FileWrites())
      if (f.devicePath == kMenuPscm) pscm = f;
    if (!pscm.devicePath.empty() && !pscm.closed) {
      EXPECT_EQ(machine.CacheClears(), 0u);
    }
  }
  ASSERT_EQ(pscm.devicePath, kMenuPscm);
  ASSERT_TRUE(pscm.closed);
  EXPECT_GT(pscm.closeUs - pscm.openUs, 50 * kMs);
  const sim::ThreadInfo* writer = ThreadOf(machine, pscm.threadId);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->name, "PBPThread");
  EXPECT_TRUE(writer->ended);
  EXPECT_EQ(machine.CacheClears(), 1u);

  const std::string file = test_support::ReadHostFile(handheld.Host(kMenuPscm));
  ASSERT_EQ(file.size(), 276 + icon.size() + pic.size());
  EXPECT_EQ(file.substr(276, icon.size()), icon);
  EXPECT_EQ(file.substr(276 + icon.size()), pic);
}

// Outside the system menu a prepared folder gets no cache request, and a
// title with no PBP and no disc gets no PSCM.DAT.
TEST_F(PscmThreadTest, TitleWithoutSourceLeavesTheFolderWithoutMetadata) {
  handheld.scenario.applicationType = 0x200;
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(3 * kSecond);

  EXPECT_EQ(capture_test::ShotFilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/Homebrew")).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(handheld.Host("ms0:/PSP/SCREENSHOT/Homebrew/PSCM.DAT")));
  EXPECT_EQ(machine.CacheClears(), 0u);
}

}  // namespace
}  // namespace metadata_test
