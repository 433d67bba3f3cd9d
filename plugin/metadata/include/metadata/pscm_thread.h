// "PBPThread": one per prepared folder, it writes the folder's PSCM.DAT and
// then makes the cache request. The cache request alone follows a shot that
// prepared no folder.
#pragma once

#include <cstdint>

#include "base/path_sizes.h"

// What each "PBPThread" is handed; the kernel copies it when the thread
// starts, so a later shot that rebuilds the folder or a disc read that
// empties LaunchPath leaves a running thread on its own paths. The module
// path is the watcher's start argument itself, whole at any length: it never
// changes and lasts as long as the watcher, which never ends.
struct PscmDatJob {
  const char* modulePath;  // null: the module was started without one
  char folder[kShotFolderPathSize];
  char launchPath[kLaunchPathSize];  // empty: no launched file
};

// Entry of "PBPThread"; argp is a PscmDatJob. Ends with what came of the
// folder's metadata: one of WritePscmDat's outcomes.
int32_t PbpThreadMain(uint32_t argLength, void* argp);

// In the system menu, when XMBClearCache is set, asks the Memory Stick file
// system to drop its cache, so that the photo browser sees the new files.
void ClearMsCache();
