// Reading a settings file into a binding table: one line at a time, each key
// line's value parsed by the rule of every row bound to its key.
#include <cstring>

#include "platform/errors.h"
#include "platform/io.h"
#include "settings/ini/ini.h"
#include "settings/ini/ini_line.h"

namespace {

int32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the last eight digits count; "0x" alone is 0.
bool ParseHex(const char* text, uint32_t* result) {
  if (text[0] == '0' && text[1] == 'x') text += 2;
  uint32_t value = 0;
  for (; *text != '\0'; ++text) {
    int32_t digit = HexDigit(*text);
    if (digit < 0) return false;
    value = value * 16u + static_cast<uint32_t>(digit);
  }
  *result = value;
  return true;
}

// No sign; a value past 32 bits does not parse, rather than wrap to another.
bool ParseDecimal(const char* text, uint32_t* result) {
  uint32_t value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    uint32_t digit = static_cast<uint32_t>(*text - '0');
    if (value > (UINT32_MAX - digit) / 10u) return false;
    value = value * 10u + digit;
  }
  *result = value;
  return true;
}

bool ParseEnumeration(const char* text, const char* const* names, uint32_t* result) {
  if (names == nullptr || text[0] == '\0') return false;
  for (uint32_t i = 0; names[i] != nullptr; ++i) {
    if (IniEqualNoCase(names[i], text) == 0) {
      *result = i;
      return true;
    }
  }
  return false;
}

bool ParseBoolean(const char* text, uint8_t* result) {
  if (IniEqualNoCase(text, "true") == 0) {
    *result = 1;
    return true;
  }
  if (IniEqualNoCase(text, "false") == 0) {
    *result = 0;
    return true;
  }
  return false;
}

// The text between the first two double quotes, leading whitespace allowed
// before the first. It must leave room for its terminator in the target.
bool ParseQuoted(const char* text, char* target, uint32_t targetSize) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  if (*text != '"') return false;
  const char* begin = text + 1;
  const char* end = std::strchr(begin, '"');
  if (end == nullptr) return false;
  size_t length = static_cast<size_t>(end - begin);
  if (length >= targetSize) return false;
  std::memcpy(target, begin, length);
  target[length] = '\0';
  return true;
}

void StoreWord(void* target, uint32_t value) {
  std::memcpy(target, &value, sizeof value);
}

// stripped: the value without whitespace and inline comment; raw: the value
// as the line holds it, inline "#" included. False when the value does not
// parse; the target is then left to the caller.
bool ParseValue(IniBinding* row, const char* stripped, const char* raw) {
  uint32_t word = 0;
  bool parsed = false;
  switch (row->type) {
    case IniHex:
      parsed = ParseHex(stripped, &word);
      break;
    case IniDecimal:
      parsed = ParseDecimal(stripped, &word);
      break;
    case IniEnumeration:
      parsed = ParseEnumeration(stripped, row->names.list, &word);
      break;
    case IniButtonMask:
      // No known name gives no mask: the default.
      ButtonMaskFromText(&word, stripped, 0, row->names.buttons);
      parsed = word != 0;
      break;
    case IniBoolean:
      return ParseBoolean(stripped, static_cast<uint8_t*>(row->target));
    case IniQuotedString:
      return ParseQuoted(raw, static_cast<char*>(row->target), row->targetSize);
    default:
      return true;
  }
  if (parsed) StoreWord(row->target, word);
  return parsed;
}

// A row takes the value, or holds its default.
bool TakeValue(IniBinding* row, const char* stripped, const char* raw) {
  bool taken = ParseValue(row, stripped, raw);
  if (!taken) IniApplyDefault(row);
  return taken;
}

}  // namespace

IniLineOutcome IniParseLine(IniBinding* table, char* line, IniBinding** matched) {
  if (matched != nullptr) *matched = nullptr;
  if (IniIsCommentOrBlank(line)) return kIniLineSkipped;
  char* hash = std::strchr(line, '#');
  if (hash != nullptr) *hash = '\0';
  char* value = IniSplitAt(line, "=");
  if (value == nullptr) return kIniLineNoEquals;
  IniStripWhitespace(line);
  // Every row of the key parses the same value, so strip a copy and keep
  // the line's own text for quoted strings.
  char stripped[kIniLineSize];
  std::strncpy(stripped, value, sizeof stripped - 1);
  stripped[sizeof stripped - 1] = '\0';
  IniStripWhitespace(stripped);
  if (hash != nullptr) *hash = '#';
  IniLineOutcome outcome = kIniLineUnknownKey;
  for (int32_t i = 0; i < table[0].mark; ++i) {
    if (IniEqualNoCase(table[i].key, line) != 0) continue;
    if (matched != nullptr) *matched = &table[i];
    bool taken = TakeValue(&table[i], stripped, value);
    if (outcome != kIniLineRefused) outcome = taken ? kIniLineTaken : kIniLineRefused;
  }
  return outcome;
}

int32_t IniRead(IniBinding* table, const char* path) {
  IniApplyDefaults(table);
  int32_t fd = sceIoOpen(path, kIoReadOnly, kIoAccessMode);
  // Only a file that is not there may be made anew by the caller.
  if (fd == kernel_error::kNotFound) return kIniCannotOpen;
  if (fd < 0) return kIniRefused;
  char line[kIniLineSize];
  for (bool first = true;; first = false) {
    int32_t length = IniReadLine(fd, line, sizeof line);
    if (length == 0) break;
    if (first) IniSkipByteOrderMark(line, length);
    IniParseLine(table, line, nullptr);
  }
  sceIoClose(fd);
  return 0;
}
