// Controller button names for button-mask expressions such as "SELECT+START":
// the built-in table and the conversions between names and masks.
#pragma once

#include <cstdint>

// One row of a button name table. A table ends with a row whose mask is 0;
// that row's name is the separator between names in an expression.
struct ButtonName {
  uint32_t mask;
  const char* name;
};

// The controller's buttons, in the order that decides which of two names of
// one mask is written.
extern const ButtonName ButtonNameTable[];

// The mask of the first row named name (letter case ignored), 0 when none is.
// A null table means ButtonNameTable.
uint32_t ButtonMaskFromName(const char* name, const ButtonName* table);

// Parses names joined by the table's separator into result; unknown and empty
// names add nothing, and a result of 0 becomes defaultMask.
void ButtonMaskFromText(uint32_t* result, const char* text, uint32_t defaultMask,
                        const ButtonName* table);

// Writes the expression for mask into output (size bytes, always terminated):
// one name per row whose bits are not yet covered, joined by " + ".
void ButtonMaskToText(char* output, uint32_t size, uint32_t mask, const ButtonName* table);
