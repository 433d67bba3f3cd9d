// The example commands a reader meets: the shell blocks of a Markdown file
// and the examples at the end of the command's help.
#pragma once

#include <string>
#include <vector>

namespace desktop_test {

// One shell block: its commands in order, each with its continuation lines
// joined by one space; comments and blank lines are not commands.
using CommandBlock = std::vector<std::string>;

// Every block fenced as "```sh".
std::vector<CommandBlock> ShellBlocks(const std::string& markdown);

// The lines of the help below "Examples", indented, up to the first line
// that is not one, without their indent.
std::vector<std::string> HelpExamples(const std::string& help);

}  // namespace desktop_test
