// The folder of the current launch's screenshots, below the screenshot root.
#pragma once

#include <cstdint>

#include "base/path_sizes.h"

// Root, "/" and folder name; at most 30 characters.
extern char ShotFolderPath[kShotFolderPathSize];
// 1 while ShotFolderPath holds the path built for this launch.
extern int32_t ShotFolderBuilt;

// Creates every level of folder below its device, the outermost first
// ("ms0:/PSP", then "ms0:/PSP/SCREENSHOT", ...); the results are ignored.
void CreateFolderPath(const char* folder);

// Builds the path into folder (ShotFolderPath) and creates the folders;
// 1 when this call built it, 0 when it was built already (no platform call).
int32_t PrepareShotFolder(char* folder);

// Before each shot, in every launch (the folder is built once per launch,
// once per module life in the system menu, and a stick can be swapped or the
// folder deleted in between): 0 when the folder is there; else makes it
// again, with every level above it, and gives 1, so that its metadata is
// written again.
int32_t RemakeMissingShotFolder(const char* folder);
