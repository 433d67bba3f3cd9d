// The pieces both forms of the report say alike: text from the stick made
// safe for a terminal, the module's texts, and what came of each metadata
// write.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "run.h"

namespace vistrel_sim {

// Control characters and the backslash escaped, so that no escape sequence
// in a file name reaches a terminal raw.
std::string Printable(const std::string& text);

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A button mask as the settings file names it: "SELECT+START".
std::string ButtonNames(uint32_t mask);

// "quick" or "held": whether the game went on while most of the shot's work ran.
const char* PathTaken(const ShotReport& shot);
// Why a poll that saw the combination took no shot, as a JSON word and for a person.
const char* SkipReasonName(SkipReason reason);
const char* SkipReasonText(SkipReason reason);

// What a "PBPThread" came to, in one word or a few: "written", "kept", ...
std::string PbpResultName(const PbpReport& pbp);
// Why it wrote no file, for a person; empty when it wrote one.
std::string PbpResultWhy(const PbpReport& pbp);

}  // namespace vistrel_sim
