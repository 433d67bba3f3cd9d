// "PSCM.DAT", the file that shows a screenshot folder in the system menu's
// photo browser under its title, icon and background picture: a PBP container
// with a reduced SFO, ICON0 and PIC1.
#pragma once

#include <cstdint>

#include "base/folder_files.h"

// What one write of "PSCM.DAT" came to: "PBPThread" ends with it as its exit
// status, so that whoever watches the thread can say why no file came.
constexpr int32_t kPscmWritten = 0;
constexpr int32_t kPscmKept = 1;          // one was there already and stays as it is
constexpr int32_t kPscmNoPath = 2;        // the folder's path leaves no room for the name
constexpr int32_t kPscmNoWorkBlock = 3;   // the shared work block could not be had
constexpr int32_t kPscmCannotCreate = 4;  // the file cannot be created
constexpr int32_t kPscmNoSource = 5;  // the launched PBP, or the disc's PARAM.SFO, does not open
constexpr int32_t kPscmSourceUnreadable = 6;  // the launched PBP's header cannot be read
constexpr int32_t kPscmSourceTooLarge = 7;    // its PSF is larger than the work block takes
constexpr int32_t kPscmIncomplete = 8;        // a section did not copy whole; the file is removed
constexpr int32_t kPscmSourceDamaged = 9;     // its PSF reads short or is none

// Writes "PSCM.DAT" into folder from the PBP at launchPath (null or empty for
// none), from the disc, or in the system menu from fixed data; the fallback
// pictures lie beside modulePath. Uses its arguments only. An existing file is
// never touched; one that cannot be completed is removed again. Gives one of
// the outcomes above.
int32_t WritePscmDat(const char* folder, const char* launchPath, const char* modulePath);

// CopySection's result when the section could not be copied whole: a write
// to the output fell short, or the source ran dry before its length.
constexpr int32_t kCopyIncomplete = -1;

// Copies count bytes from source (an open handle, at its position) into the
// open output, or the whole file at path when source is negative or count is
// 0 or less; the chunks pass through ScratchBuffer, which path may lie in.
// Gives the bytes written, count (or the file's size) of them: 0 when the
// file cannot be opened or output is negative, kCopyIncomplete otherwise.
int32_t CopySection(const char* path, int32_t output, int32_t source, int32_t count);
