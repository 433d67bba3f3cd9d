// How far a long run has come, on a terminal: the virtual time reached of
// the total and the shots so far, on one line that is rewritten in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace vistrel_sim {

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Host time a run takes before its progress shows, and between two updates.
  static constexpr std::chrono::milliseconds kShowAfter{2000};
  static constexpr std::chrono::milliseconds kUpdateEvery{250};

  // Shows nothing unless enabled (a terminal, not --quiet).
  Progress(std::ostream& out, bool enabled, uint64_t totalUs,
           Clock clock = std::chrono::steady_clock::now);

  // True when a call to Show would print now.
  bool Due() const;
  void Show(uint64_t nowUs, size_t shots);
  // Shows text as the line, when due.
  void ShowLine(const std::string& text);
  // Takes the line away again, if one was shown.
  void Clear();

 private:
  std::ostream& out_;
  bool enabled_;
  uint64_t totalUs_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point shownAt_;
  bool shown_ = false;
};

}  // namespace vistrel_sim
