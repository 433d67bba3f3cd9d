// The scenario's planned failures. Each service asks the plan once per call,
// after its kernel-call point, so the counts follow the order in which the
// simulated threads really called.
#include "sim/state/faults.h"

namespace sim {

FaultPlan::FaultPlan(const Faults& faults) : faults_(faults) {}

// An untilUs of 0 sets no end; otherwise the planned failures stop at that very microsecond.
bool FaultPlan::Planned(uint64_t nowUs) const {
  return faults_.untilUs == 0 || nowUs < faults_.untilUs;
}

bool FaultPlan::AllocationFails(uint64_t nowUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++allocations_;
  // With failAllocation 3 and failAllocationRun 2, calls 3 and 4 fail and call 5 succeeds. The >=
  // test comes first so that the difference can't fall below zero.
  return Planned(nowUs) && faults_.failAllocation != 0 && allocations_ >= faults_.failAllocation &&
         allocations_ - faults_.failAllocation < faults_.failAllocationRun;
}

bool FaultPlan::WriteFindsFull(int32_t fd, uint32_t length, uint64_t nowUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A write that finds the device full isn't counted, so writes_ stays at the limit and later
  // writes fail too while the plan lasts. With fullAfterWrite 2, two writes pass and the third is
  // refused.
  bool full = Planned(nowUs) && faults_.fullAfterWrite != 0 && writes_ >= faults_.fullAfterWrite;
  if (full) return true;
  ++writes_;
  if (!faults_.recordWrites) return false;
  auto open = openPaths_.find(fd);
  writeLog_.push_back({open != openPaths_.end() ? open->second : std::string(), length});
  return false;
}

bool FaultPlan::ReadFails(int32_t fd, uint64_t nowUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With a readPath set, reads of other files, or of handles not in openPaths_, neither fail nor
  // advance the count.
  if (!faults_.readPath.empty()) {
    auto open = openPaths_.find(fd);
    if (open == openPaths_.end() || open->second != faults_.readPath) return false;
  }
  ++reads_;
  // Equality makes this a single failure: the reads after it succeed again.
  return Planned(nowUs) && faults_.failRead != 0 && reads_ == faults_.failRead;
}

FaultCounts FaultPlan::Counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {allocations_, writes_, reads_};
}

std::vector<CountedWrite> FaultPlan::Writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writeLog_;
}

std::optional<int32_t> FaultPlan::OpenFails(const char* path) const {
  // The null check has to come before the comparison, which would read through the pointer.
  if (faults_.openPath.empty() || path == nullptr || faults_.openPath != path) return std::nullopt;
  return faults_.openError;
}

bool FaultPlan::CreationFails(const char* name) const {
  return !faults_.failThreadName.empty() && name != nullptr && faults_.failThreadName == name;
}

bool FaultPlan::StartFails(const std::string& name) const {
  return !faults_.failStartName.empty() && faults_.failStartName == name;
}

bool FaultPlan::PeekEmpty(uint64_t nowUs) const {
  // The span includes its start but not its end, so equal bounds give no empty peeks.
  return nowUs >= faults_.emptyPeeksFromUs && nowUs < faults_.emptyPeeksUntilUs;
}

void FaultPlan::FileOpened(int32_t fd, const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A handle number used again takes the new path, so reads and logged writes follow the latest
  // open.
  openPaths_[fd] = path;
}

void FaultPlan::FileClosed(int32_t fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  openPaths_.erase(fd);
}

void FaultPlan::PeekHanded(bool cleared) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!cleared) ++unclearedPeeks_;
}

uint32_t FaultPlan::UnclearedPeeks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unclearedPeeks_;
}

}  // namespace sim
