// The build's check over the handheld module's code: the module as built
// passes, and the same file with one instruction turned into MIPS32's `mul`
// (an encoding the handheld's processor reads as something else) is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kJumpReturn = "\x08\x00\xe0\x03";  // jr $ra, little-endian
constexpr const char* kMultiply = "\x02\x10\x42\x70";    // mul $v0, $v0, $v0 (SPECIAL2)
constexpr size_t kImageStart = 0x60;                     // code begins after the headers

int Check(const fs::path& module) {
  const std::string command = std::string("python3 ") + VISTREL_ENCODING_CHECK + " " +
                              VISTREL_CROSS_OBJDUMP + " '" + module.string() + "' '" +
                              VISTREL_HANDHELD_SYMBOLS + "' >/dev/null 2>&1";
  return std::system(command.c_str());
}

TEST(EncodingCheck, PassesTheBuiltModuleAndRefusesOneMultiply) {
  EXPECT_EQ(Check(VISTREL_HANDHELD_MODULE), 0);

  std::string bytes = test_support::ReadHostFile(VISTREL_HANDHELD_MODULE);
  const size_t at = bytes.find(std::string(kJumpReturn, 4), kImageStart);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 4, std::string(kMultiply, 4));
  test_support::TempDir dir;
  const fs::path patched = dir.path() / "Vistrel-png.prx";
  test_support::WriteHostFile(patched, bytes);
  EXPECT_NE(Check(patched), 0);
}

}  // namespace
