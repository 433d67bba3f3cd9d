// A small INI binding library: a table ties each key of a settings file to a
// variable, with a type and a default; the reader fills the variables and the
// writer stores them back.
#pragma once

#include <cstdint>

#include "settings/ini/button_names.h"

// The numbers are the values stored in a binding.
enum IniValueType : int32_t {
  IniHex = 0,
  IniDecimal = 1,
  IniButtonMask = 2,
  IniQuotedString = 3,
  IniEnumeration = 4,
  IniBoolean = 5,
};

// The default's kind follows the binding's type.
union IniDefault {
  uint32_t number;   // IniHex, IniDecimal, IniButtonMask, IniEnumeration
  const char* text;  // IniQuotedString
  uint8_t truth;     // IniBoolean, 0 or 1
};

union IniNames {
  const ButtonName* buttons;  // IniButtonMask; null means ButtonNameTable
  const char* const* list;    // IniEnumeration; ended by a null entry
};

struct IniBinding {
  const char* key;  // matched ignoring letter case
  void* target;     // 32-bit integer, uint8_t truth value or char buffer
  IniDefault defaultValue;
  IniValueType type;
  IniNames names;
  // Row 0: the table's row count. While IniWrite runs: every row's
  // "written" mark, row 0's included; the count is put back on return.
  int32_t mark;
  // IniQuotedString: the target buffer's size in bytes; 0 for other types.
  uint32_t targetSize;
};

// A table of rows filled from row 0 upward; its capacity is the declarer's,
// and adding rows does not check it.
template <uint32_t Capacity>
using IniBindingTable = IniBinding[Capacity];

// The INI library's results besides 0.
constexpr int32_t kIniCannotOpen = -1;  // not there to read, or cannot be made
constexpr int32_t kIniRefused = -2;     // there, but it does not open
constexpr int32_t kIniWrittenShort = -3;

// Sets the row count to 0.
int32_t IniClear(IniBinding* table);

// Each fills the next row (neither its target nor its mark) and counts it.
void IniAddHex(IniBinding* table, const char* key, void* target, uint32_t defaultNumber);
void IniAddDecimal(IniBinding* table, const char* key, void* target, uint32_t defaultNumber);
void IniAddButtonMask(IniBinding* table, const char* key, uint32_t* target, uint32_t defaultMask,
                      const ButtonName* names);
// A quoted value that does not fit targetSize bytes gives the default text;
// a default that does not fit is cut.
void IniAddString(IniBinding* table, const char* key, char* target, const char* defaultText,
                  uint32_t targetSize);
void IniAddEnumeration(IniBinding* table, const char* key, void* target, uint32_t defaultIndex,
                       const char* const* names);
void IniAddBoolean(IniBinding* table, const char* key, uint8_t* target, uint8_t defaultTruth);

// Gives every target its default; rows of an unknown type are passed over.
void IniApplyDefaults(IniBinding* table);
// The same for one row.
void IniApplyDefault(IniBinding* row);

// Applies the defaults, then the values of the file's key lines; the last
// line of a key decides. A byte-order mark in front of the first line is
// skipped. 0 when the file was read, -1 when it is not there, -2 when it is
// there but cannot be opened.
int32_t IniRead(IniBinding* table, const char* path);

// What became of one line of a file.
enum IniLineOutcome : int32_t {
  kIniLineSkipped = 0,     // blank or comment
  kIniLineTaken = 1,       // every row of its key took the value
  kIniLineNoEquals = 2,    // not a key line: passed over
  kIniLineUnknownKey = 3,  // no row is bound to its key: passed over
  kIniLineRefused = 4,     // a row of its key did not take the value: its default
};

// Parses one line (terminated, changed in place) into the targets of every
// row bound to its key. matched, when not null, receives the last such row
// (null for none).
IniLineOutcome IniParseLine(IniBinding* table, char* line, IniBinding** matched);

// Writes the targets' values to path through path + ".tmp": comment and
// blank lines carried over, each bound key's first line replaced in place,
// the other bindings appended. 0 when done; -1 when the temporary file cannot
// be made (nothing changed); -3 when a line was written short or the old file
// could not be read to its end (the old file is left as it was and the
// temporary file removed).
int32_t IniWrite(IniBinding* table, const char* path, const char* lineEnd);

// Writes "key = value" and lineEnd with one write; 1 when it went out whole.
int32_t IniWriteLine(int32_t fd, const IniBinding* binding, const char* lineEnd);

// The text form of the binding's current value, in size bytes, terminated.
void IniValueToText(const IniBinding* binding, char* output, uint32_t size);
