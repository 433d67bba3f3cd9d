// Placeholder until the machine lands.
#include "machine_state.h"
