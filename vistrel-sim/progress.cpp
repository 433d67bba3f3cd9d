// The progress line of a long run, on standard error when it is a terminal.
#include "progress.h"

#include <iomanip>
#include <sstream>

namespace vistrel_sim {
namespace {

// Rewrites one terminal line as a run advances, no more often than Due allows. Show builds the
// text and hands it to ShowLine, which asks Due again, prints and records when it did. Clear
// erases the line and resets shown_, so the next line need not wait out the 250 ms.
constexpr double kMicrosPerSecondF = 1e6;
constexpr const char* kEraseLine = "\r\033[K";

std::string SecondsText(uint64_t us) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << static_cast<double>(us) / kMicrosPerSecondF;
  return text.str();
}

}  // namespace

// clock_ is declared before start_, so it is already set when start_ calls it.
Progress::Progress(std::ostream& out, bool enabled, uint64_t totalUs, Clock clock)
    : out_(out), enabled_(enabled), totalUs_(totalUs), clock_(std::move(clock)), start_(clock_()) {}

bool Progress::Due() const {
  if (!enabled_) return false;
  const auto now = clock_();
  if (now - start_ < kShowAfter) return false;
  return !shown_ || now - shownAt_ >= kUpdateEvery;
}

void Progress::Show(uint64_t nowUs, size_t shots) {
  if (!Due()) return;
  ShowLine(SecondsText(nowUs) + " s of " + SecondsText(totalUs_) + " s virtual time, " +
           std::to_string(shots) + (shots == 1 ? " shot" : " shots"));
}

void Progress::ShowLine(const std::string& text) {
  if (!Due()) return;
  out_ << kEraseLine << "vistrel-sim: " << text << std::flush;
  shown_ = true;
  shownAt_ = clock_();
}

void Progress::Clear() {
  if (!shown_) return;
  out_ << kEraseLine << std::flush;
  shown_ = false;
}

}  // namespace vistrel_sim
