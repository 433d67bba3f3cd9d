// The quick shot's encode: the copied frame's rows through the shots' one
// encoder, every block libpng and zlib ask for taken from the reservation,
// run on the encoder's own thread while the game goes on.
#include "capture/frame_encoder.h"

#include "capture/capture_reservation.h"
#include "capture/png_image.h"

namespace {

png_voidp ArenaAlloc(png_structp, png_alloc_size_t size) {
  if (size > UINT32_MAX) return nullptr;
  return ReservedAlloc(static_cast<uint32_t>(size));
}

void ArenaFree(png_structp, png_voidp address) {
  ReservedFree(address);
}

}  // namespace

void WriteCopiedFrame(const uint8_t* rows, const char* path) {
  if (!BeginShotPng(path, ArenaAlloc, ArenaFree)) return;
  bool whole = true;
  for (int32_t row = 0; row < kDisplayHeight && whole; ++row)
    whole = WriteShotRow(rows + static_cast<uint32_t>(row) * kImageRowBytes) == 1;
  FinishShotPng(whole ? 1 : 0);
}
