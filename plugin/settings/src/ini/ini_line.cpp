// Line reading and the small text operations of the INI library.
#include "settings/ini/ini_line.h"

#include <cstring>

#include "platform/io.h"

namespace {

// Reads text a line at a time and edits it in the caller's buffer, without allocating. A line read
// here can lose its byte order mark, be tested for content, be split at a separator and be
// stripped. Splitting and stripping overwrite the text, so a caller that still needs the original
// must copy it first.
bool IsWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

int32_t IniReadLine(int32_t fd, char* buffer, uint32_t size) {
  if (size == 0) return 0;
  int32_t got = sceIoRead(fd, buffer, size - 1);
  if (got <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  const void* feed = std::memchr(buffer, '\n', static_cast<size_t>(got));
  // Either the buffer filled up or the file ended without a line feed; in the first case the next
  // call returns the rest of the same line.
  if (feed == nullptr) {
    buffer[got] = '\0';
    return got;
  }
  // With 100 bytes read and the feed at index 19, length is 20 and the file position moves back
  // 80.
  int32_t length = static_cast<int32_t>(static_cast<const char*>(feed) - buffer) + 1;
  buffer[length] = '\0';
  // Hand the bytes behind the line feed back to the next read.
  sceIoLseek(fd, static_cast<int64_t>(length) - got, kIoSeekCurrent);
  return length;
}

int32_t IniSkipByteOrderMark(char* line, int32_t length) {
  constexpr char kMark[] = "\xEF\xBB\xBF";
  constexpr int32_t kMarkLength = sizeof kMark - 1;
  if (length < kMarkLength || std::memcmp(line, kMark, kMarkLength) != 0) return length;
  // The terminator moves along.
  std::memmove(line, line + kMarkLength, static_cast<size_t>(length - kMarkLength) + 1);
  return length - kMarkLength;
}

bool IniIsCommentOrBlank(const char* text) {
  while (IsWhitespace(*text)) ++text;
  return *text == '\0' || *text == '#';
}

// Inner whitespace goes too: "a b" becomes "ab".
void IniStripWhitespace(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (!IsWhitespace(*in)) *out++ = *in;
  }
  *out = '\0';
}

// Cuts at the first match only: "a=b=c" split at "=" leaves "a" and returns "b=c", which points
// into the same buffer.
char* IniSplitAt(char* text, const char* separator) {
  char* found = std::strstr(text, separator);
  if (found == nullptr) return nullptr;
  *found = '\0';
  return found + std::strlen(separator);
}

int32_t IniEqualNoCase(const char* left, const char* right) {
  for (;; ++left, ++right) {
    unsigned char a = static_cast<unsigned char>(LowerAscii(*left));
    unsigned char b = static_cast<unsigned char>(LowerAscii(*right));
    if (a != b) return static_cast<int32_t>(a) - static_cast<int32_t>(b);
    if (a == '\0') return 0;
  }
}
