// One table between host errno values and the handheld's file codes, so that
// no host number ever reaches the system's code as if it were the kernel's.
#include "sim/storage/host_errors.h"

#include <cerrno>

#include "platform/errors.h"

namespace sim {
namespace {

struct ErrnoPair {
  int host;
  int32_t kernel;
};

constexpr int32_t Handheld(uint32_t handheldErrno) {
  return kernel_error::Code(kernel_error::kErrnoBase | handheldErrno);
}

// The host's numbers on the left; the handheld's, which follow its C library
// (equal to Linux's below 35, not above), on the right.
constexpr ErrnoPair kErrnoTable[] = {
    {EPERM, Handheld(1)},
    {ENOENT, kernel_error::kNotFound},
    {EIO, kernel_error::kIoError},
    {EBADF, Handheld(9)},
    {ENOMEM, Handheld(12)},
    {EACCES, kernel_error::kAccessDenied},
    {EBUSY, Handheld(16)},
    {EEXIST, kernel_error::kFileExists},
    {EXDEV, kernel_error::kCrossDevice},
    {ENODEV, Handheld(19)},
    {ENOTDIR, kernel_error::kNotDirectory},
    {EISDIR, kernel_error::kIsDirectory},
    {EINVAL, kernel_error::kInvalidArgument},
    {ENFILE, Handheld(23)},
    {EMFILE, Handheld(24)},
    {EFBIG, Handheld(27)},
    {ENOSPC, kernel_error::kNoSpace},
    {EDQUOT, kernel_error::kNoSpace},
    {ESPIPE, Handheld(29)},
    {EROFS, kernel_error::kReadOnly},
    {EMLINK, Handheld(31)},
    {ENOTEMPTY, kernel_error::kNotEmpty},
    {ENAMETOOLONG, kernel_error::kNameTooLong},
    {ELOOP, kernel_error::kAccessDenied},  // a link the walk refused to follow
};

}  // namespace

int32_t KernelCodeOfErrno(int hostErrno) {
  for (const ErrnoPair& pair : kErrnoTable) {
    if (pair.host == hostErrno) return pair.kernel;
  }
  return kernel_error::kIoError;
}

int HostErrnoOfCode(int32_t code) {
  for (const ErrnoPair& pair : kErrnoTable) {
    if (pair.kernel == code) return pair.host;
  }
  if (code == kernel_error::kNoDevice) return ENODEV;
  if (code == kernel_error::kBadHandle) return EBADF;
  return EIO;
}

}  // namespace sim
