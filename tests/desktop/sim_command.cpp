// Runs the built vistrel-sim through the shell, output kept in files.
#include "sim_command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "temp_dir.h"

namespace desktop_test {
namespace {

// The command line's output goes to files, read back once it is done.
CommandResult RunInFolder(const std::filesystem::path& workDir, const std::string& commandLine) {
  test_support::TempDir outputs;
  const std::filesystem::path outFile = outputs.path() / "stdout";
  const std::filesystem::path errFile = outputs.path() / "stderr";
  // The braces put the whole command line under one pair of redirections, and the newline before
  // the closing brace ends its last command. If cd fails, && keeps the command line from running
  // in the wrong folder.
  const std::string command = "cd " + ShellQuoted(workDir.string()) + " && { " + commandLine +
                              "\n} >" + ShellQuoted(outFile.string()) + " 2>" +
                              ShellQuoted(errFile.string());
  CommandResult result;
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, not the exit code: on Linux, exit 3 arrives as 768. A shell
  // that could not be started or died by a signal leaves status at -1.
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = test_support::ReadHostFile(outFile);
  result.err = test_support::ReadHostFile(errFile);
  return result;
}

}  // namespace

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult RunShell(const std::filesystem::path& workDir, const std::string& commandLine) {
  const std::string simFolder = std::filesystem::path(VISTREL_SIM_PATH).parent_path().string();
  // The semicolon makes the assignment a command of its own, so it holds for every command that
  // follows, not just the first.
  return RunInFolder(workDir, "PATH=" + ShellQuoted(simFolder) + ":\"$PATH\"; " + commandLine);
}

CommandResult RunSim(const std::filesystem::path& workDir, const std::vector<std::string>& args) {
  std::string command = ShellQuoted(VISTREL_SIM_PATH);
  for (const std::string& arg : args) command += " " + ShellQuoted(arg);
  return RunInFolder(workDir, command);
}

nlohmann::json RunSimJson(const std::filesystem::path& workDir, std::vector<std::string> args) {
  args.push_back("--json");
  const CommandResult result = RunSim(workDir, args);
  EXPECT_EQ(result.status, 0) << result.err;
  // With exceptions off, output that is not JSON parses to a discarded value, which is no object:
  // the check below fails and the caller gets an empty object.
  const nlohmann::json report = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_TRUE(report.is_object()) << "stdout: " << result.out;
  return report.is_object() ? report : nlohmann::json::object();
}

}  // namespace desktop_test
