// The failures a scenario asks the handheld to make on purpose
// (Scenario::faults); the state room's fault plan counts them out.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// Failures the handheld makes on purpose, for tests of the ways out. Counts
// start at 1; 0 (or an empty text) means never.
struct Faults {
  // Planned failures of allocations, writes and reads happen only before this
  // virtual time (0: at any time), so that a test can see what follows.
  uint64_t untilUs = 0;
  // The k-th partition allocation by the module's code finds no memory.
  uint32_t failAllocation = 0;
  // How many allocations fail from the k-th on: a partition row's length
  // makes the block allocation that asked k-th fail whole.
  uint32_t failAllocationRun = 1;
  // Every write after the k-th, by any thread, finds the medium full.
  uint32_t fullAfterWrite = 0;
  // Keep the file and length of every write counted (Machine::CountedWrites).
  bool recordWrites = false;
  // The k-th read fails; with readPath set, only reads of files opened at
  // that device path count.
  uint32_t failRead = 0;
  std::string readPath;
  // Opening this device path fails with openError, a kernel code.
  std::string openPath;
  int32_t openError = 0;
  // Creating a thread of this name fails.
  std::string failThreadName;
  // Starting a thread of this name fails; it stays made and dormant.
  std::string failStartName;
  // Controller peeks from emptyPeeksFromUs until emptyPeeksUntilUs fill
  // nothing and fail.
  uint64_t emptyPeeksFromUs = 0;
  uint64_t emptyPeeksUntilUs = 0;
};

}  // namespace sim
