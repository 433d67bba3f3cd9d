// Example commands out of the README and the help text.
#include "example_commands.h"

#include <sstream>

namespace desktop_test {
namespace {

constexpr const char* kShellFence = "```sh";
constexpr const char* kFence = "```";
constexpr const char* kExamplesHeading = "Examples";
constexpr const char* kIndent = "  ";

// Strips spaces only, so a tab stays. A line with nothing but spaces comes back empty.
std::string Trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The line without a comment at its end: a "#" after a blank, outside quotes.
std::string WithoutComment(const std::string& line) {
  // Holds the quote character that is open, or 0. Only the same character closes it, so an
  // apostrophe or a "#" inside double quotes is plain text.
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#' && (i == 0 || line[i - 1] == ' ')) {
      return Trimmed(line.substr(0, i));
    }
  }
  return line;
}

// A block's lines: a trailing backslash joins a line to the next.
CommandBlock Commands(const std::vector<std::string>& lines) {
  CommandBlock commands;
  std::string pending;
  for (const std::string& raw : lines) {
    const std::string line = WithoutComment(Trimmed(raw));
    // A blank or comment line is dropped only between commands. After a continued line it ends the
    // command instead.
    if (pending.empty() && line.empty()) continue;
    const bool continues = !line.empty() && line.back() == '\\';
    // The backslash and the blanks before it give way to one space: "sim --ms x \" and then "
    // --app game" become "sim --ms x --app game".
    pending += continues ? Trimmed(line.substr(0, line.size() - 1)) + " " : line;
    if (!continues) {
      commands.push_back(pending);
      pending.clear();
    }
  }
  // A block whose last line ends in a backslash still gives its command, without the joining
  // space.
  if (!pending.empty()) commands.push_back(Trimmed(pending));
  return commands;
}

}  // namespace

std::vector<CommandBlock> ShellBlocks(const std::string& markdown) {
  std::vector<CommandBlock> blocks;
  std::istringstream in(markdown);
  std::string line;
  std::vector<std::string> body;
  bool inside = false;
  while (std::getline(in, line)) {
    // The whole line must match, so an indented fence or one for another language opens nothing. A
    // block that is never closed is not returned.
    if (!inside && line == kShellFence) {
      inside = true;
      body.clear();
    } else if (inside && line == kFence) {
      inside = false;
      blocks.push_back(Commands(body));
    } else if (inside) {
      body.push_back(line);
    }
  }
  return blocks;
}

std::vector<std::string> HelpExamples(const std::string& help) {
  std::vector<std::string> examples;
  std::istringstream in(help);
  std::string line;
  bool below = false;
  while (std::getline(in, line)) {
    if (!below) {
      below = StartsWith(line, kExamplesHeading);
      continue;
    }
    // Lines between the heading and the first example are passed over; after it, the first line
    // without the indent ends the list.
    if (!StartsWith(line, kIndent)) {
      if (!examples.empty()) break;
      continue;
    }
    examples.push_back(Trimmed(line));
  }
  return examples;
}

}  // namespace desktop_test
