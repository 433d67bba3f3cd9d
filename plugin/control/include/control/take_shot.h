// One shot, from the trigger to what follows its file: the folder, the path,
// the capture (quick when the settings and the memory allow, else held), then
// the folder's metadata on "PBPThread" or the cache request.
#pragma once

#include <cstdint>

// The longest a quick shot's encode runs behind the game, from its trigger.
// A game that leaves the encoder no processor time would hold its memory for
// ever: after this the rest is encoded with the game held still, as the held
// path would have held it for the whole encode.
constexpr uint32_t kEncodeBoundUs = 2000000;

// Takes one shot for the watcher whose start argument is argLength bytes at
// argp. A quick shot's file, metadata and cache request come later, through
// FollowQuickShot.
void TakeShot(uint32_t argLength, void* argp);

// Called at every poll, sinceTrigger microseconds after the last shot's
// trigger; does nothing unless a quick shot runs. Once its encode has closed
// the file, the shot's metadata or cache request follows. A shot still
// encoding kEncodeBoundUs after its trigger is finished with the game held
// still.
void FollowQuickShot(uint32_t sinceTrigger);
