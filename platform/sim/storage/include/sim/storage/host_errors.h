// Host errors in the handheld's terms: the kernel's file codes carry the
// handheld C library's errno numbers, which are not the host's.
#pragma once

#include <cstdint>

namespace sim {

// The kernel code for a host errno; kIoError for one the handheld has no name for.
int32_t KernelCodeOfErrno(int hostErrno);
// The host errno that the C library's streams report for a kernel code.
int HostErrnoOfCode(int32_t code);

}  // namespace sim
