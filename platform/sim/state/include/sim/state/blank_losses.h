// The vertical blanks a game lost: a thread that waits for every blank and
// asks for a later one than the blank after the one it last waited for had
// not finished its draw by the blanks between.
#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace sim {

class BlankLosses {
 public:
  // A thread other than the module's waits, at nowUs, for the next blank.
  void Awaited(int32_t threadId, uint64_t nowUs);
  // Blanks in (fromUs, toUs] at which a game thread had not finished its
  // draw from the blank before, those it is missing at nowUs (past the blank
  // after the one it waited for, not waiting again yet) included.
  uint32_t Between(uint64_t fromUs, uint64_t toUs, uint64_t nowUs) const;

 private:
  std::map<int32_t, uint64_t> awaited_;  // by thread: the blank it last waited for
  std::set<uint64_t> lost_;
};

}  // namespace sim
