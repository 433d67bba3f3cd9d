// Reading a PBP file's header, the first step of every reader of a title's PBP.
#include <cstring>

#include "metadata/pbp_psf.h"
#include "platform/io.h"

int32_t PbpReadHeader(int32_t fd, PbpHeader* header) {
  std::memset(header, 0, sizeof *header);
  if (sceIoRead(fd, header, kPbpHeaderSize) == static_cast<int32_t>(kPbpHeaderSize)) return 1;
  std::memset(header, 0, sizeof *header);
  return 0;
}
