// The C allocation functions of the handheld build: partition blocks, as the
// system gives them to libpng and zlib itself.
#include <stdlib.h>

#include "base/partition_blocks.h"

extern "C" {

void* malloc(size_t size) {
  return BlockAlloc(size);
}

void* calloc(size_t count, size_t size) {
  return BlockCalloc(count, size);
}

void* realloc(void* address, size_t size) {
  return address == nullptr ? BlockAlloc(size) : BlockRealloc(address, size);
}

void free(void* address) {
  BlockFree(address);
}

}  // extern "C"
