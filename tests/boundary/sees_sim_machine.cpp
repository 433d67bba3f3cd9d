// Must not compile: the system's code has no way to the simulation.
#include "sim/machine/machine.h"
