// The record of every file open asked for, whatever came of it: a test can
// show what was opened when (a disc that appears late among them).
#include <gtest/gtest.h>

#include "files_fixture.h"
#include "platform/errors.h"
#include "platform/io.h"

namespace files_test {
namespace {

constexpr uint64_t kDiscInUs = 1200000;

class FileOpensTest : public FilesFixture {
 protected:
  void SetUp() override {
    sim::Scenario scenario;
    scenario.disc0.appearsAtUs = kDiscInUs;
    Boot(scenario);
    test_support::WriteHostFile(dir.path() / "disc0" / "UMD_DATA.BIN", "ABCD-12345|");
  }
};

TEST_F(FileOpensTest, EveryOpenIsRecordedWithItsResult) {
  machine->RunUntil(1000);
  sceIoOpen("disc0:/UMD_DATA.BIN", kIoReadOnly, kIoAccessMode);
  machine->RunUntil(kDiscInUs);
  int32_t fd = sceIoOpen("disc0:/UMD_DATA.BIN", kIoReadOnly, kIoAccessMode);
  int32_t written = sceIoOpen("ms0:/x", kIoWriteOnly | kIoCreate, kIoAccessMode);

  std::vector<sim::FileOpenRecord> opens = machine->FileOpens();
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_EQ(opens[0].devicePath, "disc0:/UMD_DATA.BIN");
  EXPECT_EQ(opens[0].flags, kIoReadOnly);
  EXPECT_EQ(opens[0].result, kernel_error::kNoDevice);
  EXPECT_EQ(opens[0].atUs, 1000u);
  EXPECT_EQ(opens[0].threadId, -1);  // the test's own thread
  EXPECT_GE(fd, 0);
  EXPECT_EQ(opens[1].result, fd);
  EXPECT_EQ(opens[1].atUs, kDiscInUs);
  EXPECT_EQ(opens[2].devicePath, "ms0:/x");
  EXPECT_EQ(opens[2].flags, kIoWriteOnly | kIoCreate);
  EXPECT_EQ(opens[2].result, written);
}

}  // namespace
}  // namespace files_test
