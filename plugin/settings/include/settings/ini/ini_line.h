// Text and line operations shared by the INI reader and writer. Lines are
// read straight from a file handle, without a buffered stream.
#pragma once

#include <cstdint>

// The INI library's line buffer; one read fetches at most one byte less.
constexpr uint32_t kIniLineSize = 256;

// Reads one line (at most size - 1 bytes, terminated) and leaves the file
// position just behind its line feed. Gives its length with the line feed,
// 0 at the end of the file or when the read fails.
int32_t IniReadLine(int32_t fd, char* buffer, uint32_t size);

// Removes a UTF-8 byte-order mark, as editors of other systems write one,
// from the start of a file's first line of length bytes (terminated), in
// place; gives the length left.
int32_t IniSkipByteOrderMark(char* line, int32_t length);

// True for an empty or all-whitespace text, or one whose first other
// character is "#".
bool IniIsCommentOrBlank(const char* text);

// Removes every space, tab, carriage return and line feed, in place.
void IniStripWhitespace(char* text);

// Cuts text at the first separator: a NUL over its first byte, and the
// address just behind it is returned. Null, text unchanged, when absent.
char* IniSplitAt(char* text, const char* separator);

// 0 when the texts are equal ignoring ASCII letter case, else the difference
// of the first mapped bytes that differ.
int32_t IniEqualNoCase(const char* left, const char* right);
