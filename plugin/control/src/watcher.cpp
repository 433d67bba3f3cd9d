// The watcher thread: set-up once, then a poll of the controller every 100 ms
// that takes a shot when the configured combination is held long enough apart,
// one shot at a time.
#include "control/watcher.h"

#include <cstring>

#include "base/partition_blocks.h"
#include "capture/quick_capture.h"
#include "capture/thread_freeze.h"
#include "control/launch_classification.h"
#include "control/take_shot.h"
#include "platform/ctrl.h"
#include "platform/thread.h"
#include "settings/plugin_settings.h"
#include "storage/game_identification.h"

namespace {

constexpr uint32_t kPollIntervalUs = 100000;

}  // namespace

int32_t ShotTriggered(uint32_t buttons, uint32_t stamp, uint32_t lastShotStamp, uint32_t key,
                      uint32_t timeout) {
  // The unsigned difference stays right across one wrap of the stamp.
  return (buttons & key) == key && stamp - lastShotStamp > timeout;
}

const char* ModulePathArgument(uint32_t argLength, const void* argp) {
  if (argp == nullptr || std::memchr(argp, '\0', argLength) == nullptr) return nullptr;
  return static_cast<const char*>(argp);
}

int32_t WatcherMain(uint32_t argLength, void* argp) {
  SelectPartitions();
  RecordStartupThreads();
  LoadSettings(ModulePathArgument(argLength, argp));
  StartLaunchClassification();
  uint32_t LastShotStamp = 0;

  for (;;) {
    CtrlSample sample{};  // its result is not used: a failed peek reads as no button
    sceCtrlPeekBufferPositive(&sample, 1);
    FollowQuickShot(sample.timeStamp - LastShotStamp);
    if (sample.buttons != 0) {
      IdentifyPendingTitle();
      // One shot at a time: the next comes at the first poll after an encode.
      if (!QuickCaptureRunning() && ShotTriggered(sample.buttons, sample.timeStamp, LastShotStamp,
                                                  Settings.ScreenshotKey, Settings.KeyTimeout)) {
        TakeShot(argLength, argp);
        LastShotStamp = sample.timeStamp;
      }
    }
    sceKernelDelayThread(kPollIntervalUs);
  }
}
