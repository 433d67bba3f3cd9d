// One shot: the folder and the path, then the capture, then the folder's
// metadata or the cache request once the shot's file is complete. A quick
// shot's file completes behind the game; the watcher follows it at its polls.
#include "control/take_shot.h"

#include <cstring>

#include "capture/capture_screen.h"
#include "capture/quick_capture.h"
#include "control/watcher.h"
#include "metadata/pscm_thread.h"
#include "platform/thread.h"
#include "settings/plugin_settings.h"
#include "storage/launch_state.h"
#include "storage/shot_folder.h"
#include "storage/shot_leftovers.h"
#include "storage/shot_names.h"
#include "storage/shot_path.h"

namespace {

constexpr const char* kPbpThreadName = "PBPThread";
constexpr int32_t kPbpThreadPriority = 32;
constexpr int32_t kPbpThreadStackSize = 4096;

char ShotFilePath[kShotFilePathSize];

// What follows a quick shot's file, settled at its trigger: the metadata of
// the folder the shot was taken for, or the cache request.
struct ShotSequel {
  int32_t writeMetadata;
  PscmDatJob job;
};

ShotSequel QuickSequel;

// A text of at most fromBytes bytes with its zero, whole or not at all.
void CopyText(char* to, uint32_t capacity, const char* from, uint32_t fromBytes) {
  to[0] = '\0';
  if (from == nullptr) return;
  size_t length = strnlen(from, fromBytes);
  if (length == fromBytes || length >= capacity) return;
  std::memcpy(to, from, length + 1);
}

// The module path is the watcher's start argument, argLength bytes.
void FillPscmDatJob(PscmDatJob& job, uint32_t argLength, const void* argp) {
  job.modulePath = ModulePathArgument(argLength, argp);
  CopyText(job.folder, kShotFolderPathSize, ShotFolderPath, kShotFolderPathSize);
  CopyText(job.launchPath, kLaunchPathSize, LaunchPath, kLaunchPathSize);
}

int32_t CreatePbpThread() {
  return sceKernelCreateThread(kPbpThreadName, PbpThreadMain, kPbpThreadPriority,
                               kPbpThreadStackSize, 0, nullptr);
}

// The held shot's metadata: the folder and launch as they are now. Kept out
// of line: its job record must not sit in the watcher's own frame, which
// lasts for good under every call the watcher makes.
__attribute__((noinline)) void StartPbpThread(uint32_t argLength, void* argp) {
  int32_t id = CreatePbpThread();
  if (id < 0) return;
  PscmDatJob job;
  FillPscmDatJob(job, argLength, argp);
  sceKernelStartThread(id, sizeof job, &job);
}

void EndQuickShot() {
  if (!QuickSequel.writeMetadata) {
    ClearMsCache();
    return;
  }
  int32_t id = CreatePbpThread();
  if (id >= 0) sceKernelStartThread(id, sizeof QuickSequel.job, &QuickSequel.job);
}

// A launch or a module start during the encode changes the folder; the
// shot's file and metadata stay with the folder it was triggered for.
int32_t StartQuickShot(int32_t metadataDue, uint32_t argLength, void* argp) {
  QuickSequel.writeMetadata = metadataDue;
  FillPscmDatJob(QuickSequel.job, argLength, argp);
  return QuickCaptureScreen(ShotFilePath, Settings.ShotFlash);
}

}  // namespace

void TakeShot(uint32_t argLength, void* argp) {
  int32_t built = PrepareShotFolder(ShotFolderPath);
  int32_t remade = RemakeMissingShotFolder(ShotFolderPath);
  BuildShotPath(ShotFolderPath, ShotFilePath);
  RemoveLeftoverShots(ShotFolderPath);
  // A folder just made has no metadata yet.
  int32_t metadataDue = built != 0 || remade != 0;
  // A name without a free form is a shot not taken; the folder's sequel stays.
  if (ChooseFreeShotPath(ShotFilePath) == 1) {
    if (Settings.QuickCapture && StartQuickShot(metadataDue, argLength, argp) == 1) return;
    CaptureScreen(ShotFilePath);
  }
  if (!metadataDue) {
    ClearMsCache();
    return;
  }
  StartPbpThread(argLength, argp);
}

void FollowQuickShot(uint32_t sinceTrigger) {
  if (FollowQuickCapture(sinceTrigger) == 1) EndQuickShot();
}
