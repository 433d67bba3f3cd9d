// Naming the running title for its screenshot folder.
#pragma once

// Acts on the pending launch flags; runs at every poll with a button held.
void IdentifyPendingTitle();
