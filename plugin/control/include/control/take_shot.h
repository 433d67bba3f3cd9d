// One shot, from the trigger to what follows its file: the folder, the path,
// the capture (quick when the settings and the memory allow, else held), then
// the folder's metadata on "PBPThread" or the cache request.
#pragma once

#include <cstdint>

// Takes one shot for the watcher whose start argument is argLength bytes at
// argp. A quick shot's file, metadata and cache request come later, through
// FollowQuickShot.
void TakeShot(uint32_t argLength, void* argp);

// Called at every poll, sinceTrigger microseconds after the last shot's
// trigger; does nothing unless a quick shot runs. Once the capture says it is
// over, the shot's metadata or cache request follows.
void FollowQuickShot(uint32_t sinceTrigger);
