// File services of the kernel's I/O manager. Paths are "device:/path"; the
// devices are "ms0:" (Memory Stick), "ef0:" (internal storage of the PSP go)
// and "disc0:" (the disc or a mounted disc image). Results below 0 are
// kernel error codes (platform/errors.h).
#pragma once

#include <cstdint>

#include "platform/rtc.h"

// Open flags; they combine by OR.
constexpr int32_t kIoReadOnly = 0x0001;
constexpr int32_t kIoWriteOnly = 0x0002;
constexpr int32_t kIoReadWrite = 0x0003;
constexpr int32_t kIoAppend = 0x0100;
constexpr int32_t kIoCreate = 0x0200;
constexpr int32_t kIoTruncate = 0x0400;
constexpr int32_t kIoExclusive = 0x0800;  // with kIoCreate: fail when the file exists

constexpr int32_t kIoAccessMode = 0777;  // every file and folder the system makes

// Seek origins.
constexpr int32_t kIoSeekSet = 0;
constexpr int32_t kIoSeekCurrent = 1;
constexpr int32_t kIoSeekEnd = 2;

// The Memory Stick file system's device and its clear-cache command.
constexpr const char* kFatMsDevice = "fatms0:";
constexpr uint32_t kFatMsClearCache = 0x0240D81E;

// What sceIoDopen's listing gives per entry; the same bytes on the handheld.
struct IoStat {
  uint32_t mode;       // kIoModeFile or kIoModeFolder among the access bits
  uint32_t attribute;  // the FAT attribute bits
  int64_t size;        // bytes
  ClockTime created;
  ClockTime accessed;
  ClockTime modified;
  uint32_t reserved[6];
};
static_assert(sizeof(IoStat) == 88, "status record is 88 bytes");

constexpr uint32_t kIoModeFolder = 0x1000;
constexpr uint32_t kIoModeFile = 0x2000;
constexpr uint32_t kIoNameSize = 256;

struct IoDirent {
  IoStat stat;
  char name[kIoNameSize];  // zero-terminated
  uint32_t driverData;     // 0: the driver writes nothing more
  int32_t reserved;
};
static_assert(sizeof(IoDirent) == 352, "folder entry is 352 bytes");

extern "C" {

// Opens a file; gives a handle of 0 or more. mode is kIoAccessMode.
int32_t sceIoOpen(const char* path, int32_t flags, int32_t mode);
// Closes a file handle.
int32_t sceIoClose(int32_t fd);
// Reads up to length bytes; gives the bytes read, 0 at the end of the file.
int32_t sceIoRead(int32_t fd, void* data, uint32_t length);
// Writes length bytes; gives the bytes written (fewer on a full medium).
int32_t sceIoWrite(int32_t fd, const void* data, uint32_t length);
// Moves the file position by a 64-bit offset; gives the new position.
int64_t sceIoLseek(int32_t fd, int64_t offset, int32_t whence);
// Moves the file position by a 32-bit offset; gives the new position.
int32_t sceIoLseek32(int32_t fd, int32_t offset, int32_t whence);
// Creates a folder; fails when it exists or its parent does not.
int32_t sceIoMkdir(const char* path, int32_t mode);
// Removes a file.
int32_t sceIoRemove(const char* path);
// Renames a file within one device.
int32_t sceIoRename(const char* oldPath, const char* newPath);
// Opens a folder for listing; negative when it cannot be opened.
int32_t sceIoDopen(const char* path);
// Reads the folder's next entry; gives 1 with an entry, 0 at the end.
int32_t sceIoDread(int32_t fd, IoDirent* entry);
// Closes a folder handle.
int32_t sceIoDclose(int32_t fd);
// Sends a command to a device driver; buffers may be null with length 0.
int32_t sceIoDevctl(const char* device, uint32_t command, void* input, int32_t inputLength,
                    void* output, int32_t outputLength);

}  // extern "C"
