// Kernel error codes. A failing service returns a negative 32-bit value:
// bit 31 set, the facility in bits 16-30 and the reason below. File errors
// carry an errno of the handheld's C library in the low bits (facility 1);
// the others are the kernel's own (facility 2).
#pragma once

#include <cstdint>

namespace kernel_error {

constexpr int32_t Code(uint32_t value) {
  return static_cast<int32_t>(value);
}

constexpr uint32_t kErrnoBase = 0x80010000u;  // kErrnoBase | errno

constexpr int32_t kNotFound = Code(0x80010002u);          // ENOENT
constexpr int32_t kIoError = Code(0x80010005u);           // EIO: the medium failed a read
constexpr int32_t kAccessDenied = Code(0x8001000Du);      // EACCES: leaves its device, or a link
constexpr int32_t kFileExists = Code(0x80010011u);        // EEXIST
constexpr int32_t kCrossDevice = Code(0x80010012u);       // EXDEV
constexpr int32_t kNotDirectory = Code(0x80010014u);      // ENOTDIR
constexpr int32_t kIsDirectory = Code(0x80010015u);       // EISDIR
constexpr int32_t kInvalidArgument = Code(0x80010016u);   // EINVAL: also a name FAT cannot hold
constexpr int32_t kNoSpace = Code(0x8001001Cu);           // ENOSPC
constexpr int32_t kReadOnly = Code(0x8001001Eu);          // EROFS: a disc is never written
constexpr int32_t kNotEmpty = Code(0x8001005Au);          // ENOTEMPTY
constexpr int32_t kNameTooLong = Code(0x8001005Bu);       // ENAMETOOLONG
constexpr int32_t kNoDevice = Code(0x80020321u);          // no such device
constexpr int32_t kBadHandle = Code(0x80020323u);         // unknown file or folder handle
constexpr int32_t kUnsupported = Code(0x80020325u);       // device command not supported
constexpr int32_t kIllegalPartition = Code(0x800200D6u);  // no such partition on this model
constexpr int32_t kNoMemory = Code(0x800200D9u);          // partition has no room
constexpr int32_t kUnknownBlock = Code(0x800200DAu);      // unknown memory block id
constexpr int32_t kIllegalArgument = Code(0x800200D2u);   // bad size or record
constexpr int32_t kNotPermitted = Code(0x800200D1u);      // kernel memory asked by user mode
constexpr int32_t kUnknownThread = Code(0x80020198u);     // unknown thread id
constexpr int32_t kIllegalThread = Code(0x80020197u);     // not allowed on this thread
constexpr int32_t kIllegalPriority = Code(0x80020193u);   // priority outside the kernel's range
constexpr int32_t kDormant = Code(0x800201A2u);           // suspend of a thread never started
constexpr int32_t kAlreadySuspended = Code(0x800201A3u);  // suspend of a suspended thread
constexpr int32_t kNotDormant = Code(0x800201A4u);        // thread already started
constexpr int32_t kNotSuspended = Code(0x800201A5u);      // resume of a thread not suspended
constexpr int32_t kOutsideThread = Code(0x800201A7u);     // blocking call from no thread
constexpr int32_t kOutOfMemory = Code(0x80020190u);       // no memory for a thread and its stack

}  // namespace kernel_error
