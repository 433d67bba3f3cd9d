// Virtual times and counts as a person reads them in the text report.
#pragma once

#include <cstdint>
#include <string>

namespace vistrel_sim {

std::string Seconds(uint64_t us);  // "1.000 s"
std::string Millis(uint64_t us);   // "7.1 ms"
std::string Grouped(uint64_t n);   // "1,234,567"

}  // namespace vistrel_sim
