// Numbers for the text report.
#include "report_numbers.h"

#include <iomanip>
#include <sstream>

namespace vistrel_sim {
namespace {

// Formats times with fixed decimals and counts with commas; the divisors are doubles so that the
// fraction survives, as in 7100 us to "7.1 ms".
constexpr double kMicrosPerSecondF = 1e6;
constexpr double kMicrosPerMilliF = 1e3;
constexpr int kDigitsPerGroup = 3;

std::string Fixed(double value, int decimals, const char* unit) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(decimals) << value << unit;
  return text.str();
}

}  // namespace

std::string Seconds(uint64_t us) {
  return Fixed(static_cast<double>(us) / kMicrosPerSecondF, 3, " s");
}

std::string Millis(uint64_t us) {
  return Fixed(static_cast<double>(us) / kMicrosPerMilliF, 1, " ms");
}

std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  // Working from the right keeps the positions still to come valid: "1234567" gets commas at 4,
  // then 1. The index is signed so that it can pass below zero and end the loop.
  for (int at = static_cast<int>(digits.size()) - kDigitsPerGroup; at > 0; at -= kDigitsPerGroup)
    digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

}  // namespace vistrel_sim
