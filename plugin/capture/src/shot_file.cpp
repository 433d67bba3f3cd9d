// The shot's file under its temporary name, and its rename once whole: the
// earlier file of the shot's name stays until a whole PNG can replace it.
#include "capture/shot_file.h"

#include "base/bounded_text.h"
#include "base/folder_files.h"
#include "capture/capture_screen.h"
#include "platform/io.h"

int32_t ShotTemporaryPath(const char* path, char* temporary) {
  temporary[0] = '\0';
  return TextAppend(temporary, kCapturePathSize, path) == 1 &&
         TextAppend(temporary, kCapturePathSize, kShotTemporarySuffix) == 1;
}

void PublishShotFile(int32_t complete, const char* temporary, const char* path) {
  if (!complete) {
    // Anything short of a whole PNG would pass for a broken shot.
    sceIoRemove(temporary);
    return;
  }
  int32_t replaced = sceIoRemove(path);
  // When the earlier file is gone, the temporary name keeps the only copy;
  // when it could not be removed, nothing is put in its place.
  if (sceIoRename(temporary, path) < 0 && replaced < 0) sceIoRemove(temporary);
}
