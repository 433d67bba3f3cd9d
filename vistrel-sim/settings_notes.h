// The lines of the stick's settings file that the plugin did not take, found
// as the plugin reads the file: with the settings room's own table and line
// parser, since the plugin itself says nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings_table.h"

namespace vistrel_sim {

enum class LineFault {
  NoEquals,    // neither a comment nor "key = value"
  UnknownKey,  // no setting has this key
  Refused,     // the value does not parse, or its check refuses it
};

struct SettingsLineNote {
  uint32_t line = 0;   // counted from 1; a line past the reader's piece keeps its number
  bool piece = false;  // the part of a long line past the reader's 255 bytes
  std::string text;    // as the file holds it, without its line end
  LineFault fault = LineFault::Refused;
  std::string key;   // the setting concerned: its own, or the known key nearest an unknown one
  std::string used;  // that setting's value in effect, as the file would write it
};

// From the settings file's bytes, as the plugin reads them at start-up.
// record receives the settings the plugin takes from them.
std::vector<SettingsLineNote> SettingsNotes(const std::string& bytes, SettingsRecord* record);

// The same for the settings file at file on the host; none when it does not
// open (the plugin then makes it with the defaults, or runs on them).
std::vector<SettingsLineNote> SettingsFileNotes(const std::filesystem::path& file);

// The settings file's device path beside the module at modulePath.
std::string SettingsDevicePath(const std::string& modulePath);

// "unknown_key" and the like, and the same for a person.
const char* LineFaultName(LineFault fault);
std::string LineFaultText(const SettingsLineNote& note);

}  // namespace vistrel_sim
