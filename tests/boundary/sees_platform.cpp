// The system's folders see the platform's public headers and each other.
#include "capture_screen.h"
#include "platform/kernel.h"
#include "plugin_settings.h"
#include "shot_folder.h"
