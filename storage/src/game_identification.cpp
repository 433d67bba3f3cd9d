// Game identification: no launch leaves a title pending, so there is nothing to do.
#include "storage/game_identification.h"

void IdentifyPendingTitle() {}
