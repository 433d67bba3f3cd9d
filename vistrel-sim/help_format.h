// The help in lines a terminal of 100 columns shows whole: CLI11 leaves an
// option's description on one line however long it is.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vistrel_sim {

constexpr size_t kHelpColumns = 100;

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();
  std::string make_option_desc(const CLI::Option* option) const override;
};

// The words of text in lines of at most width columns, joined by '\n'; a
// word longer than that stands on a line of its own.
std::string Wrapped(const std::string& text, size_t width);

}  // namespace vistrel_sim
