// The launch's shared state, empty until the classification fills it.
#include "storage/launch_state.h"

char LaunchPath[kLaunchPathSize];
int32_t DiscIdPending = 0;
int32_t EbootIdPending = 0;
