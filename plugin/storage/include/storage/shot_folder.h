// The folder of the current launch's screenshots, below the screenshot root.
#pragma once

#include <cstdint>

constexpr uint32_t kShotFolderPathSize = 32;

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
