// "PSCM.DAT", the file that shows a screenshot folder in the system menu's
// photo browser under its title, icon and background picture: a PBP container
// with a reduced SFO, ICON0 and PIC1.
#pragma once

#include <cstdint>

#include "base/folder_files.h"

// Writes "PSCM.DAT" into folder from the PBP at launchPath (null or empty for
// none), from the disc, or in the system menu from fixed data; the fallback
// pictures lie beside modulePath. Uses its arguments only. An existing file is
// never touched; one that cannot be completed is removed again.
void WritePscmDat(const char* folder, const char* launchPath, const char* modulePath);

// CopySection's result when a write to the output fell short.
constexpr int32_t kCopyWriteFailed = -1;

// Copies count bytes from source (an open handle, at its position) into the
// open output, or the whole file at path when source is negative or count is
// 0 or less; the chunks pass through ScratchBuffer, which path may lie in.
// Gives the bytes written: 0 when the file cannot be opened or output is
// negative, kCopyWriteFailed when a write fell short.
int32_t CopySection(const char* path, int32_t output, int32_t source, int32_t count);
