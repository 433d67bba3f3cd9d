// The plugin's settings in the reports and the help, from its table.
#include "settings_words.h"

#include <cstring>

#include "report_words.h"

namespace vistrel_sim {
namespace {

const char* MemberOf(const SettingRow& row, const SettingsRecord& settings) {
  return reinterpret_cast<const char*>(&settings) + row.offset;
}

uint32_t Word(const SettingRow& row, const SettingsRecord& settings) {
  uint32_t word = 0;
  std::memcpy(&word, MemberOf(row, settings), sizeof word);
  return word;
}

bool Truth(const SettingRow& row, const SettingsRecord& settings) {
  return *MemberOf(row, settings) != 0;
}

std::string Characters(const SettingRow& row, const SettingsRecord& settings) {
  const char* text = MemberOf(row, settings);
  return std::string(text, strnlen(text, row.size));
}

}  // namespace

nlohmann::json SettingsJson(const SettingsRecord& settings) {
  nlohmann::json json = nlohmann::json::object();
  for (const SettingRow& row : kSettingRows) {
    switch (row.type) {
      case IniBoolean:
        json[row.key] = Truth(row, settings);
        break;
      case IniQuotedString:
        json[row.key] = Characters(row, settings);
        break;
      default:
        json[row.key] = Word(row, settings);
        break;
    }
  }
  return json;
}

std::string SettingText(const SettingRow& row, const SettingsRecord& settings) {
  switch (row.type) {
    case IniBoolean:
      return Truth(row, settings) ? "true" : "false";
    case IniQuotedString:
      return "\"" + Printable(Characters(row, settings)) + "\"";
    case IniButtonMask:
      return ButtonNames(Word(row, settings));
    default:
      return std::to_string(Word(row, settings));
  }
}

std::string SettingsLine(const SettingsRecord& settings) {
  std::string line;
  for (const SettingRow& row : kSettingRows)
    line += (line.empty() ? "" : " ") + std::string(row.key) + "=" + SettingText(row, settings);
  return line;
}

std::string SettingKeys() {
  std::string keys;
  for (const SettingRow& row : kSettingRows)
    keys += (keys.empty() ? "" : ", ") + std::string(row.key);
  return keys;
}

}  // namespace vistrel_sim
