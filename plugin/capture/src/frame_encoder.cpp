// The quick shot's encode: the copied frame's words converted a row at a time
// into a row of the reservation and handed to the shots' one encoder, every
// block libpng and zlib ask for taken from the reservation, on the encoder's
// own thread while the game goes on.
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

void WriteCopiedFrame(const FrameView& copy, const char* path) {
  uint8_t* rgb = static_cast<uint8_t*>(ReservedAlloc(kImageRowBytes));
  if (rgb == nullptr) return;
  if (BeginShotPng(path, ArenaAlloc, ArenaFree)) {
    bool whole = true;
    for (int32_t row = 0; row < kDisplayHeight && whole; ++row) {
      ConvertFrameRow(copy, row, rgb);
      whole = WriteShotRow(rgb) == 1;
    }
    FinishShotPng(whole ? 1 : 0);
  }
  ReservedFree(rgb);
}
