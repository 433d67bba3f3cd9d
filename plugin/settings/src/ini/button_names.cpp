// The controller's button names and the button-mask expressions built from
// them, as the settings file spells a button combination.
#include "settings/ini/button_names.h"

#include <cstring>

#include "base/bounded_text.h"
#include "platform/ctrl.h"
#include "settings/ini/ini_line.h"

// Translates between a button mask and text such as "LTRIGGER+CROSS", both ways over one table.
// The row with mask 0 ends each walk and holds the separator as its name, so a caller's own table
// needs such a row too. Reading ORs the masks of the pieces between separators, while writing
// follows the row order. Where two rows share a mask, both spellings are read but the earlier one
// is written.
const ButtonName ButtonNameTable[] = {
    {kButtonSelect, "SELECT"},
    {kButtonStart, "START"},
    {kButtonUp, "UP"},
    {kButtonRight, "RIGHT"},
    {kButtonDown, "DOWN"},
    {kButtonLeft, "LEFT"},
    {kButtonLTrigger, "LTRIGGER"},
    {kButtonLTrigger, "L_TRI"},
    {kButtonRTrigger, "RTRIGGER"},
    {kButtonRTrigger, "R_TRI"},
    {kButtonTriangle, "TRIANGLE"},
    {kButtonCircle, "CIRCLE"},
    {kButtonCross, "CROSS"},
    {kButtonSquare, "SQUARE"},
    {kButtonHome, "HOME"},
    {kButtonNote, "NOTE"},
    {kButtonScreen, "SCREEN"},
    {kButtonVolumeUp, "VOLUP"},
    {kButtonVolumeDown, "VOLDOWN"},
    {0, "+"},
};

namespace {

// Room for any line of the INI reader and its terminator.
constexpr uint32_t kMaskTextWorkSize = 260;

const ButtonName* TableOrBuiltIn(const ButtonName* table) {
  return table != nullptr ? table : ButtonNameTable;
}

const char* Separator(const ButtonName* table) {
  while (table->mask != 0) ++table;
  return table->name != nullptr ? table->name : "";
}

}  // namespace

// A result of 0 means no match; the separator's row is never compared, so "+" gives 0 as well.
uint32_t ButtonMaskFromName(const char* name, const ButtonName* table) {
  for (const ButtonName* row = TableOrBuiltIn(table); row->mask != 0; ++row) {
    if (IniEqualNoCase(row->name, name) == 0) return row->mask;
  }
  return 0;
}

void ButtonMaskFromText(uint32_t* result, const char* text, uint32_t defaultMask,
                        const ButtonName* table) {
  table = TableOrBuiltIn(table);
  *result = 0;
  char work[kMaskTextWorkSize];
  // IniSplitAt writes terminators into its text, so a copy is split; strncpy adds no terminator
  // once 259 characters are copied.
  std::strncpy(work, text, sizeof work - 1);
  work[sizeof work - 1] = '\0';
  const char* separator = Separator(table);
  // An empty separator would match everywhere and never advance.
  bool canSplit = separator[0] != '\0';
  char* piece = work;
  // Pieces are compared whole, blanks included, so the text must come stripped: "UP+CROSS" sets
  // two masks, "UP + CROSS" none.
  while (piece != nullptr) {
    char* rest = canSplit ? IniSplitAt(piece, separator) : nullptr;
    *result |= ButtonMaskFromName(piece, table);
    piece = rest;
  }
  // Unknown pieces add nothing: "UP+FOO" gives UP alone, not the default.
  if (*result == 0) *result = defaultMask;
}

void ButtonMaskToText(char* output, uint32_t size, uint32_t mask, const ButtonName* table) {
  if (size == 0) return;
  table = TableOrBuiltIn(table);
  output[0] = '\0';
  const char* separator = Separator(table);
  uint32_t covered = 0;
  bool first = true;
  for (const ButtonName* row = table; row->mask != 0; ++row) {
    // Rows already passed count as covered, so L_TRI is skipped after LTRIGGER.
    if ((row->mask & covered) != 0) continue;
    if ((row->mask & mask) != 0) {
      if (!first) {
        TextAppend(output, size, " ");
        TextAppend(output, size, separator);
        TextAppend(output, size, " ");
      }
      TextAppend(output, size, row->name);
      first = false;
    }
    covered |= row->mask;
  }
}
