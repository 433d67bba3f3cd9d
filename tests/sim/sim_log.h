// Helpers for tests that play threads on the simulated processor: one event
// log that thread entries (plain function pointers) can reach, and a short way
// to write a scenario thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"

namespace sim_test {

// The log of the running test; entries append to it.
inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

inline void Note(const std::string& event) {
  Log().push_back(event);
}

inline sim::ThreadSpec Scripted(std::string name, int32_t priority, std::function<int32_t()> body,
                                uint64_t startUs = 0, bool userMode = true) {
  sim::ThreadSpec scripted;
  scripted.name = std::move(name);
  scripted.priority = priority;
  scripted.body = std::move(body);
  scripted.startUs = startUs;
  scripted.userMode = userMode;
  return scripted;
}

// A processor on which running code costs nothing: time moves only by waits,
// for tests of the waits themselves.
inline sim::CpuCosts FreeRunning() {
  return sim::CpuCosts::None();
}

// Clears the log at the start of each test that uses it.
struct LogReset {
  LogReset() { Log().clear(); }
};

}  // namespace sim_test
