// The shot's file under its temporary name, and its rename once whole onto
// a name no file holds.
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
  // The name was free at the trigger. A file that took it since is never
  // replaced: it stays, and the shot goes.
  if (sceIoRename(temporary, path) < 0) sceIoRemove(temporary);
}
