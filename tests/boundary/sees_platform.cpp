// The system's rooms see the platform's public headers and each other.
#include "base/partition_blocks.h"
#include "capture/capture_screen.h"
#include "control/watcher.h"
#include "platform/kernel.h"
#include "settings/plugin_settings.h"
#include "storage/shot_folder.h"
