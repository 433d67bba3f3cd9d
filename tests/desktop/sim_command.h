// Runs the built vistrel-sim in a folder of its own and keeps what it said.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace desktop_test {

struct CommandResult {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs a shell command line in workDir, the built vistrel-sim first on PATH.
CommandResult RunShell(const std::filesystem::path& workDir, const std::string& commandLine);

// The text quoted for the shell.
std::string ShellQuoted(const std::string& text);

// Runs vistrel-sim with args, its working folder being workDir.
CommandResult RunSim(const std::filesystem::path& workDir, const std::vector<std::string>& args);

// Runs with --json added; fails the calling test unless it exits 0 with one
// JSON object on stdout.
nlohmann::json RunSimJson(const std::filesystem::path& workDir, std::vector<std::string> args);

}  // namespace desktop_test
