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

// CopySection's result when the section could not be copied whole: a write
// to the output fell short, or the source ran dry before its length.
constexpr int32_t kCopyIncomplete = -1;

// Copies count bytes from source (an open handle, at its position) into the
// open output, or the whole file at path when source is negative or count is
// 0 or less; the chunks pass through ScratchBuffer, which path may lie in.
// Gives the bytes written, count (or the file's size) of them: 0 when the
// file cannot be opened or output is negative, kCopyIncomplete otherwise.
int32_t CopySection(const char* path, int32_t output, int32_t source, int32_t count);
