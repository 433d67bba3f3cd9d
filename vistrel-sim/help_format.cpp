// Option descriptions wrapped beside the options' column.
#include "help_format.h"

#include <sstream>

namespace vistrel_sim {
namespace {

constexpr size_t kOptionColumn = 30;  // CLI11's own, where descriptions start

}  // namespace

HelpFormatter::HelpFormatter() {
  column_width(kOptionColumn);
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
  return Wrapped(CLI::Formatter::make_option_desc(option), kHelpColumns - kOptionColumn);
}

std::string Wrapped(const std::string& text, size_t width) {
  std::istringstream words(text);
  std::string out, line, word;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line;
}

}  // namespace vistrel_sim
