// The system's folders see the platform's public headers and each other.
#include "capture/capture_screen.h"
#include "platform/kernel.h"
#include "settings/plugin_settings.h"
#include "storage/shot_folder.h"
