// The quick capture's encode: the copied frame's rows written as the shot's
// PNG, with every block libpng and zlib ask for taken from the reservation.
#pragma once

#include <cstdint>

// Writes rows (272 RGB rows of kImageRowBytes) as the PNG at path, through its
// temporary name exactly as CaptureScreen does: a whole PNG of the shot's
// name, or nothing new on the stick.
void WriteCopiedFrame(const uint8_t* rows, const char* path);
