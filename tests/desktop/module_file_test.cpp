// The command puts the handheld's module file on the stick, where the plugin
// loader finds it; the host build runs from the build folder; another build
// given with --module-file is the one that runs.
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

const std::filesystem::path kHandheldModule =
    std::filesystem::path(VISTREL_SIM_PATH).parent_path().parent_path() / "handheld-module" /
    "Vistrel-png.prx";

// Every .prx file below a stick, by its path there.
std::vector<std::filesystem::path> ModuleFilesOn(const std::filesystem::path& stick) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(stick))
    if (entry.path().extension() == ".prx") files.push_back(entry.path());
  return files;
}

// The host build runs from the build folder; the stick gets what a console
// loads, so that a copy of it onto a real stick installs the plugin.
TEST(ModuleFile, TheStickHoldsTheHandheldsModuleAtItsPathOnEitherCpu) {
  if (!std::filesystem::exists(kHandheldModule)) GTEST_SKIP() << "no handheld build";
  for (const char* cpu : {"host", "mips"}) {
    SCOPED_TRACE(cpu);
    test_support::TempDir work;
    const nlohmann::json report =
        RunSimJson(work.path(), {"--cpu", cpu, "--module-path", "ms0:/plugins/Vistrel-png.prx"});
    ASSERT_EQ(report["shots"].size(), 1u) << report.dump();
    const std::vector<std::filesystem::path> modules = ModuleFilesOn(work.path() / "ms0");
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0], work.path() / "ms0/plugins/Vistrel-png.prx");
    EXPECT_EQ(FileBytes(modules[0]), FileBytes(kHandheldModule));
  }
}

// A build without the cross compiler has no module for a console: the stick
// gets none, and a host build an earlier run left there under the console's
// name goes; the command says so and how to have one.
TEST(ModuleFile, ABuildWithoutTheHandheldsModulePutsNoneOnTheStickAndSaysHow) {
  test_support::TempDir build;
  const std::filesystem::path command = build.Sub("vistrel-sim") / "vistrel-sim";
  std::filesystem::copy_file(VISTREL_SIM_PATH, command);
  std::filesystem::copy_file(
      VISTREL_MODULE_FILE,
      build.path() / "vistrel-sim" / std::filesystem::path(VISTREL_MODULE_FILE).filename());
  test_support::TempDir work;
  const std::filesystem::path stale = work.path() / "ms0/seplugins/Vistrel-png.prx";
  std::filesystem::create_directories(stale.parent_path());
  std::filesystem::copy_file(VISTREL_MODULE_FILE, stale);

  const CommandResult result = RunShell(work.path(), ShellQuoted(command.string()) + " --quiet");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("1.000 s quick"), std::string::npos) << result.out;
  EXPECT_TRUE(ModuleFilesOn(work.path() / "ms0").empty());
  EXPECT_NE(result.err.find("removed the host build of the module"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("install the cross compiler"), std::string::npos) << result.err;
}

// The console's module runs on its processor alone: said before the run, in
// one line that says what to add, and the stick stays as it was.
TEST(ModuleFile, TheHandheldsModuleWithoutCpuMipsIsRefusedBeforeTheRun) {
  if (!std::filesystem::exists(kHandheldModule)) GTEST_SKIP() << "no handheld build";
  test_support::TempDir work;
  const CommandResult result = RunSim(work.path(), {"--module-file", kHandheldModule.string()});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.err.find("vistrel-sim: --module-file: "), 0u) << result.err;
  EXPECT_NE(result.err.find("add --cpu mips"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_FALSE(std::filesystem::exists(work.path() / "ms0"));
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
  const std::vector<std::vector<std::string>> cases = {
      {"--module-file", "text.prx"},
      {"--module-file", "missing.prx"},
      {"--cpu", "mips", "--module-file", "text.prx"},
      // The host build is foreign to the handheld's processor.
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
