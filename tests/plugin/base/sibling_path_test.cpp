// Paths beside the module: the folder of the path and the file name, never
// more than the destination holds, and nothing at all without a path.
#include "base/sibling_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct SiblingCase {
  const char* name;
  const char* path;
  uint32_t capacity;
  int32_t result;
  const char* expected;
};

void PrintTo(const SiblingCase& c, std::ostream* out) {
  *out << c.name;
}

class SiblingPathTest : public ::testing::TestWithParam<SiblingCase> {};

TEST_P(SiblingPathTest, FolderOfThePathAndTheName) {
  const SiblingCase& c = GetParam();
  char destination[64];
  std::memset(destination, 'x', sizeof destination);
  EXPECT_EQ(SiblingPath(destination, c.capacity, c.path, "Vistrel-png.ini"), c.result);
  EXPECT_STREQ(destination, c.expected);
  // Nothing past the capacity is touched.
  for (uint32_t i = c.capacity; i < sizeof destination; ++i) EXPECT_EQ(destination[i], 'x') << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SiblingPathTest,
    ::testing::Values(SiblingCase{"ModuleFolder", "ms0:/seplugins/Vistrel-png.prx", 64, 1,
                                  "ms0:/seplugins/Vistrel-png.ini"},
                      SiblingCase{"LastSlashCounts", "ms0:/a/b/c.prx", 64, 1,
                                  "ms0:/a/b/Vistrel-png.ini"},
                      SiblingCase{"NoSlash", "module.prx", 64, 1, "Vistrel-png.ini"},
                      SiblingCase{"ExactFit", "ms0:/seplugins/Vistrel-png.prx", 31, 1,
                                  "ms0:/seplugins/Vistrel-png.ini"},
                      SiblingCase{"OneShort", "ms0:/seplugins/Vistrel-png.prx", 30, 0, ""},
                      // A module started without an argument has no path to go by.
                      SiblingCase{"NoPath", nullptr, 64, 0, ""}),
    [](const ::testing::TestParamInfo<SiblingCase>& param) { return param.param.name; });

}  // namespace
