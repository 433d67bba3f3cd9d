// The failures a scenario asks for (Scenario::faults), counted where the
// services meet them, and what the controller service saw of its callers.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "sim/scenario/faults.h"
#include "sim/scenario/records.h"

namespace sim {

// What a read that the plan fails gives: an I/O error of the medium.
constexpr int32_t kFaultReadError = kernel_error::Code(kernel_error::kErrnoBase | EIO);
// What a creation or peek that the plan fails gives.
constexpr int32_t kFaultNoMemory = kernel_error::kNoMemory;
constexpr int32_t kFaultPeekError = kernel_error::kIllegalArgument;

class FaultPlan {
 public:
  explicit FaultPlan(const Faults& faults);

  // Each counts one call of its service and says whether this one fails.
  bool AllocationFails(uint64_t nowUs);  // only the module's allocations are to be counted
  bool WriteFindsFull(int32_t fd, uint32_t length, uint64_t nowUs);
  bool ReadFails(int32_t fd, uint64_t nowUs);
  // The code an open of path fails with, if it is to fail.
  std::optional<int32_t> OpenFails(const char* path) const;
  bool CreationFails(const char* name) const;
  bool StartFails(const std::string& name) const;
  bool StartFailurePlanned() const { return !faults_.failStartName.empty(); }
  bool PeekEmpty(uint64_t nowUs) const;

  // Which file a handle reads, for reads counted by path.
  void FileOpened(int32_t fd, const char* path);
  void FileClosed(int32_t fd);

  // What has been counted so far, whether or not a failure was planned.
  FaultCounts Counts() const;
  std::vector<CountedWrite> Writes() const;

  void PeekHanded(bool cleared);
  uint32_t UnclearedPeeks() const;

 private:
  bool Planned(uint64_t nowUs) const;

  const Faults faults_;
  mutable std::mutex mutex_;
  uint32_t allocations_ = 0;
  uint32_t writes_ = 0;
  uint32_t reads_ = 0;
  uint32_t unclearedPeeks_ = 0;
  std::map<int32_t, std::string> openPaths_;
  std::vector<CountedWrite> writeLog_;
};

}  // namespace sim
