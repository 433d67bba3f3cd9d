// Game identification: no title is told apart yet, so there is nothing pending.
#include "game_identification.h"

void IdentifyPendingTitle() {}
