// The command installs the module file on the stick, where the plugin loader
// finds it; another build given with --module-file is the one that runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ModuleFile, TheStickHoldsTheBuiltModuleAtItsPath) {
  test_support::TempDir work;
  RunSimJson(work.path(), {"--module-path", "ms0:/plugins/Vistrel-png.prx"});

  const std::filesystem::path installed = work.path() / "ms0/plugins/Vistrel-png.prx";
  ASSERT_TRUE(std::filesystem::is_regular_file(installed));
  EXPECT_EQ(FileBytes(installed), FileBytes(VISTREL_MODULE_FILE));
}

TEST(ModuleFile, AnotherBuildChangesTheShotsName) {
  test_support::TempDir work;
  const nlohmann::json report = RunSimJson(
      work.path(), {"--module-file", VARIANT_OTHER_NAME, "--clock", "2024-01-05 09:30:07"});

  ASSERT_EQ(report["shots"].size(), 1u) << report.dump();
  EXPECT_EQ(report["shots"][0]["path"], "ms0:/PSP/SCREENSHOT/XMB/other-0930.png");
}

TEST(ModuleFile, MissingOrForeignFileIsOneLineAndStatusOne) {
  test_support::TempDir work;
  test_support::WriteHostFile(work.path() / "text.prx", "not a module");
  for (const std::string& file : {std::string("missing.prx"), std::string("text.prx")}) {
    const CommandResult result = RunSim(work.path(), {"--module-file", file});
    EXPECT_EQ(result.status, 1) << file;
    EXPECT_EQ(result.err.find("vistrel-sim: cannot "), 0u) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    // The file the user gave, not the place it was to go.
    EXPECT_NE(result.err.find(file), std::string::npos) << result.err;
  }
}

// A file the loader would refuse is found before it is copied: the stick
// keeps the module it held, for either processor.
TEST(ModuleFile, AFileThatWouldNotLoadIsNeverInstalled) {
  const std::filesystem::path handheldModule =
      std::filesystem::path(VISTREL_SIM_PATH).parent_path().parent_path() / "handheld-module" /
      "Vistrel-png.prx";
  const std::vector<std::vector<std::string>> cases = {
      {"--module-file", "text.prx"},
      {"--module-file", "missing.prx"},
      {"--cpu", "mips", "--module-file", "text.prx"},
      // Each processor's module is foreign to the other.
      {"--module-file", handheldModule.string()},
      {"--cpu", "mips", "--module-file", VISTREL_MODULE_FILE},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    test_support::TempDir work;
    test_support::WriteHostFile(work.path() / "text.prx", "not a module");
    const std::filesystem::path installed = work.path() / "ms0/seplugins/Vistrel-png.prx";
    test_support::WriteHostFile(installed, "the module the stick held");
    const CommandResult result = RunSim(work.path(), args);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find(args.back()), std::string::npos) << result.err;
    EXPECT_EQ(FileBytes(installed), "the module the stick held");
  }
}

// The handheld's FAT has no links: a second name of a file at the module
// path (a stick backed up with hard links) or a link there to another file of
// the stick is refused before anything is written, and that file stays.
TEST(ModuleFile, ALinkAtTheModulePathIsRefusedAndWhatItNamesStays) {
  struct Case {
    const char* name;
    int (*make)(const char*, const char*);
  };
  for (const Case& c : {Case{"hard link", link}, Case{"symbolic link", symlink}}) {
    SCOPED_TRACE(c.name);
    test_support::TempDir work;
    const std::filesystem::path precious = work.path() / "ms0/precious.bin";
    test_support::WriteHostFile(precious, "a backed-up file");
    std::filesystem::create_directories(work.path() / "ms0/seplugins");
    const std::string target = c.make == link ? precious.string() : "../precious.bin";
    ASSERT_EQ(c.make(target.c_str(), (work.path() / "ms0/seplugins/Vistrel-png.prx").c_str()), 0);

    const CommandResult result = RunSim(work.path(), {});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err.find("vistrel-sim: --module-path"), 0u) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(FileBytes(precious), "a backed-up file");
  }
}

}  // namespace
}  // namespace desktop_test
