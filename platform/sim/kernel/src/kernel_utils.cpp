// The kernel's SHA-1 digest, computed by nettle.
#include <nettle/sha1.h>

#include "platform/errors.h"
#include "platform/utils.h"
#include "sim/state/machine_state.h"
#include "sim/threads/scheduler.h"

static_assert(SHA1_DIGEST_SIZE == kSha1DigestSize, "digest sizes differ");

extern "C" {

// The scheduler is told of the call before the arguments are checked, so a refused call goes
// through KernelCall too. Null data is accepted with length 0 and gives the digest of an empty
// message.
int32_t sceKernelUtilsSha1Digest(const uint8_t* data, uint32_t length, uint8_t* digest) {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine != nullptr) machine->scheduler->KernelCall();
  if (digest == nullptr || (data == nullptr && length > 0)) return kernel_error::kIllegalArgument;
  sha1_ctx context;
  sha1_init(&context);
  if (length > 0) sha1_update(&context, length, data);
  sha1_digest(&context, SHA1_DIGEST_SIZE, digest);
  return 0;
}

}  // extern "C"
