// Setting up a binding table and giving its targets their defaults.
#include <cstring>

#include "settings/ini/ini.h"

namespace {

// Builds a table that ties keys to targets in the caller's memory, and stores defaults into those
// targets. Row 0's mark doubles as the row count, so IniClear must run before the first add.
// Adding a row only records the binding; the target stays untouched until a default is applied or
// a value is read. Keys, default texts and name lists are kept as pointers and must outlive the
// table's use.
IniBinding* NextRow(IniBinding* table) {
  return &table[table[0].mark];
}

// Fills everything of the next row but its target's value and its mark.
IniBinding* AddRow(IniBinding* table, const char* key, void* target, IniValueType type) {
  IniBinding* row = NextRow(table);
  row->key = key;
  row->target = target;
  row->type = type;
  // Clears what an earlier binding may have left here, since IniClear resets only the count;
  // adders that need names or a size set them afterwards.
  row->names.buttons = nullptr;
  row->targetSize = 0;
  // For the first row, row and table[0] are the same element, so the fills above must leave mark
  // alone.
  ++table[0].mark;
  return row;
}

}  // namespace

int32_t IniClear(IniBinding* table) {
  table[0].mark = 0;
  return 0;
}

void IniAddHex(IniBinding* table, const char* key, void* target, uint32_t defaultNumber) {
  AddRow(table, key, target, IniHex)->defaultValue.number = defaultNumber;
}

void IniAddDecimal(IniBinding* table, const char* key, void* target, uint32_t defaultNumber) {
  AddRow(table, key, target, IniDecimal)->defaultValue.number = defaultNumber;
}

void IniAddButtonMask(IniBinding* table, const char* key, uint32_t* target, uint32_t defaultMask,
                      const ButtonName* names) {
  IniBinding* row = AddRow(table, key, target, IniButtonMask);
  row->defaultValue.number = defaultMask;
  row->names.buttons = names;
}

void IniAddString(IniBinding* table, const char* key, char* target, const char* defaultText,
                  uint32_t targetSize) {
  IniBinding* row = AddRow(table, key, target, IniQuotedString);
  row->defaultValue.text = defaultText;
  row->targetSize = targetSize;
}

// The default is a position in names, counted from 0, and is stored as a number.
void IniAddEnumeration(IniBinding* table, const char* key, void* target, uint32_t defaultIndex,
                       const char* const* names) {
  IniBinding* row = AddRow(table, key, target, IniEnumeration);
  row->defaultValue.number = defaultIndex;
  row->names.list = names;
}

void IniAddBoolean(IniBinding* table, const char* key, uint8_t* target, uint8_t defaultTruth) {
  AddRow(table, key, target, IniBoolean)->defaultValue.truth = defaultTruth;
}

void IniApplyDefault(IniBinding* row) {
  switch (row->type) {
    case IniHex:
    case IniDecimal:
    case IniButtonMask:
    case IniEnumeration:
      // Copies four bytes whatever the target's declared type, so it must have room for a
      // uint32_t.
      std::memcpy(row->target, &row->defaultValue.number, sizeof(uint32_t));
      break;
    case IniBoolean:
      *static_cast<uint8_t*>(row->target) = row->defaultValue.truth;
      break;
    case IniQuotedString:
      // A size of 0 would make targetSize - 1 wrap around to a huge count.
      if (row->targetSize == 0) break;
      // Cuts a long default to fit: "abcdef" in a target of 4 bytes becomes "abc".
      std::strncpy(static_cast<char*>(row->target), row->defaultValue.text, row->targetSize - 1);
      static_cast<char*>(row->target)[row->targetSize - 1] = '\0';
      break;
  }
}

void IniApplyDefaults(IniBinding* table) {
  int32_t count = table[0].mark;
  for (int32_t i = 0; i < count; ++i) IniApplyDefault(&table[i]);
}
