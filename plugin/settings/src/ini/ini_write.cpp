// Writing a binding table's values back into its settings file. The file is
// rebuilt under a temporary name and put in place only when complete.
#include <cstdio>
#include <cstring>

#include "platform/io.h"
#include "settings/ini/ini.h"
#include "settings/ini/ini_line.h"

namespace {

constexpr const char* kTemporarySuffix = ".tmp";
constexpr uint32_t kTemporaryPathSize = 256;
constexpr int32_t kIoCreateTruncate = kIoWriteOnly | kIoCreate | kIoTruncate;

const char* EnumerationName(const char* const* names, uint32_t index) {
  if (names == nullptr) return "";
  for (uint32_t i = 0; names[i] != nullptr; ++i) {
    if (i == index) return names[i];
  }
  return "";
}

uint32_t Word(const IniBinding* binding) {
  uint32_t word = 0;
  std::memcpy(&word, binding->target, sizeof word);
  return word;
}

// snprintf's result, bounded by what actually went into size bytes.
uint32_t Written(int result, uint32_t size) {
  if (result < 0 || size == 0) return 0;
  return static_cast<uint32_t>(result) < size ? static_cast<uint32_t>(result) : size - 1;
}

bool WriteWhole(int32_t fd, const char* bytes, uint32_t length) {
  return sceIoWrite(fd, bytes, length) == static_cast<int32_t>(length);
}

struct Rewrite {
  IniBinding* table;
  int32_t count;
  int32_t temporary;
  const char* lineEnd;
  bool open;  // the last carried line had no line feed
};

// Ends a carried line that had no line feed (a file's last line, or a piece of
// a long line), so that a line written next is not taken into it.
bool CloseOpenLine(Rewrite* rewrite) {
  if (!rewrite->open) return true;
  rewrite->open = false;
  uint32_t length = static_cast<uint32_t>(std::strlen(rewrite->lineEnd));
  return length == 0 || WriteWhole(rewrite->temporary, rewrite->lineEnd, length);
}

// Writes the line of every unwritten row bound to key (all rows when key is
// null). False when a line went out short.
bool WriteRows(Rewrite* rewrite, const char* key) {
  for (int32_t i = 0; i < rewrite->count; ++i) {
    IniBinding* row = &rewrite->table[i];
    if (row->mark != 0) continue;
    if (key != nullptr && IniEqualNoCase(row->key, key) != 0) continue;
    row->mark = 1;
    if (!CloseOpenLine(rewrite)) return false;
    if (IniWriteLine(rewrite->temporary, row, rewrite->lineEnd) == 0) return false;
  }
  return true;
}

// Carries the old file over line by line. False when a line went out short or
// the old file failed to read before its end.
bool CarryOver(Rewrite* rewrite, int32_t old) {
  char line[kIniLineSize];
  bool continuing = false;
  for (bool first = true;; first = false) {
    int32_t length = IniReadLine(old, line, sizeof line);
    if (length == 0) break;
    if (first) length = IniSkipByteOrderMark(line, length);
    if (length == 0) continue;
    // A piece that continues the previous one's physical line may join it.
    bool continuation = continuing;
    continuing = line[length - 1] != '\n';
    if (IniIsCommentOrBlank(line)) {
      if (!continuation && !CloseOpenLine(rewrite)) return false;
      if (!WriteWhole(rewrite->temporary, line, static_cast<uint32_t>(length))) return false;
      rewrite->open = continuing;
      continue;
    }
    IniStripWhitespace(line);
    if (IniSplitAt(line, "=") == nullptr) continue;
    if (!WriteRows(rewrite, line)) return false;
  }
  // A read that ends short of the file's size failed.
  int64_t position = sceIoLseek(old, 0, kIoSeekCurrent);
  return position >= 0 && position == sceIoLseek(old, 0, kIoSeekEnd);
}

}  // namespace

void IniValueToText(const IniBinding* binding, char* output, uint32_t size) {
  if (size == 0) return;
  output[0] = '\0';
  switch (binding->type) {
    case IniHex:
      std::snprintf(output, size, "0x%X", static_cast<unsigned>(Word(binding)));
      break;
    case IniDecimal:
      // Unsigned, as the reader takes digits only: 2^31 and above read back.
      std::snprintf(output, size, "%u", static_cast<unsigned>(Word(binding)));
      break;
    case IniButtonMask:
      ButtonMaskToText(output, size, Word(binding), binding->names.buttons);
      break;
    case IniQuotedString:
      std::snprintf(output, size, "\"%s\"", static_cast<const char*>(binding->target));
      break;
    case IniEnumeration:
      std::snprintf(output, size, "%s", EnumerationName(binding->names.list, Word(binding)));
      break;
    case IniBoolean:
      std::snprintf(output, size, "%s",
                    *static_cast<const uint8_t*>(binding->target) != 0 ? "true" : "false");
      break;
  }
}

int32_t IniWriteLine(int32_t fd, const IniBinding* binding, const char* lineEnd) {
  char line[kIniLineSize];
  // Keep room for the line end, so that a cut value never joins the next line.
  uint32_t endLength = static_cast<uint32_t>(std::strlen(lineEnd));
  uint32_t room = endLength < sizeof line ? static_cast<uint32_t>(sizeof line) - endLength : 1;
  uint32_t used = Written(std::snprintf(line, room, "%s = ", binding->key), room);
  IniValueToText(binding, line + used, room - used);
  used += static_cast<uint32_t>(std::strlen(line + used));
  used += Written(std::snprintf(line + used, sizeof line - used, "%s", lineEnd),
                  static_cast<uint32_t>(sizeof line) - used);
  return WriteWhole(fd, line, used) ? 1 : 0;
}

int32_t IniWrite(IniBinding* table, const char* path, const char* lineEnd) {
  int32_t count = table[0].mark;
  for (int32_t i = 0; i < count; ++i) table[i].mark = 0;
  Rewrite rewrite = {table, count, -1, lineEnd, false};

  char temporaryPath[kTemporaryPathSize];
  int made = std::snprintf(temporaryPath, sizeof temporaryPath, "%s%s", path, kTemporarySuffix);
  // A cut temporary path could name some other file.
  if (made >= 0 && static_cast<uint32_t>(made) < sizeof temporaryPath) {
    rewrite.temporary = sceIoOpen(temporaryPath, kIoCreateTruncate, kIoAccessMode);
  }
  if (rewrite.temporary < 0) {
    table[0].mark = count;
    return kIniCannotOpen;
  }

  int32_t old = sceIoOpen(path, kIoReadOnly, kIoAccessMode);
  bool whole = old < 0 || CarryOver(&rewrite, old);
  whole = whole && WriteRows(&rewrite, nullptr);
  if (old >= 0) sceIoClose(old);
  sceIoClose(rewrite.temporary);
  if (whole) {
    sceIoRemove(path);
    // A failed rename leaves the new contents under the temporary name.
    sceIoRename(temporaryPath, path);
  } else {
    // Half a file is no copy of anything.
    sceIoRemove(temporaryPath);
  }
  table[0].mark = count;
  return whole ? 0 : kIniWrittenShort;
}
