// The plugin's settings, each written once, as one row of VISTREL_SETTINGS:
// the member of SettingsRecord, the reader's binding, the line a new file
// holds and the desktop command's reports all come from these rows, so a
// setting is added by adding its row (and the code that uses it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ctrl.h"
#include "settings/ini/ini.h"

// Room for every text setting, its terminator included.
constexpr uint32_t kSettingTextSize = 64;
// Defined with the reader, where a test's variant of the module changes it.
extern const char kDefaultScreenshotName[];

// A file a first start writes lists only the keys of the file's first form,
// so that this file stays as it always was; later keys are read when given.
enum SettingListing : uint8_t {
  kNotInNewFile = 0,
  kInNewFile = 1,
};

// What a value must be besides what its type's rule reads; a value that is
// not gives the default, as one that does not parse.
enum SettingCheck : uint8_t {
  kAnyValue = 0,
  kFileInItsFolder = 1,  // a text naming a file within the shot's folder
};

// ROW(key, which is the member's name; INI type; default; listing; check).
// The row order is the order of a new file's lines and of the reports.
#define VISTREL_SETTINGS(ROW)                                                                \
  ROW(CreatePic1, IniBoolean, true, kInNewFile, kAnyValue)                                   \
  ROW(PSPGoUseMS0, IniBoolean, false, kInNewFile, kAnyValue)                                 \
  ROW(XMBClearCache, IniBoolean, true, kInNewFile, kAnyValue)                                \
  ROW(ScreenshotKey, IniButtonMask, kButtonNote, kInNewFile, kAnyValue)                      \
  ROW(KeyTimeout, IniDecimal, 0, kInNewFile, kAnyValue)                                      \
  ROW(ScreenshotName, IniQuotedString, kDefaultScreenshotName, kInNewFile, kFileInItsFolder) \
  ROW(QuickCapture, IniBoolean, true, kNotInNewFile, kAnyValue)                              \
  ROW(ShotFlash, IniBoolean, true, kNotInNewFile, kAnyValue)

// What a member of each INI type is.
template <IniValueType Type>
struct SettingStorage;
template <>
struct SettingStorage<IniBoolean> {
  using Member = uint8_t;
};
template <>
struct SettingStorage<IniDecimal> {
  using Member = uint32_t;
};
template <>
struct SettingStorage<IniButtonMask> {
  using Member = uint32_t;
};
template <>
struct SettingStorage<IniQuotedString> {
  using Member = char[kSettingTextSize];
};

// One member per row, named after its key. Only fixed-size members of their
// natural alignment: the record's layout is the same on the handheld and the
// host, which reads the handheld's copy whole.
struct SettingsRecord {
#define VISTREL_SETTING_MEMBER(key, type, ...) SettingStorage<type>::Member key;
  VISTREL_SETTINGS(VISTREL_SETTING_MEMBER)
#undef VISTREL_SETTING_MEMBER
};

constexpr uint32_t kScreenshotNameSize = sizeof(SettingsRecord::ScreenshotName);

// A row as data, for the code that goes through every setting.
struct SettingRow {
  const char* key;
  IniValueType type;
  uint32_t offset;          // of the member in SettingsRecord
  uint32_t size;            // of the member in bytes
  uint32_t defaultNumber;   // a truth value, mask or number
  const char* defaultText;  // IniQuotedString only
  SettingListing listing;
  SettingCheck check;
};

// A row's default is a number or a text, whichever its type takes.
template <typename Number>
constexpr uint32_t SettingDefaultNumber(Number number) {
  return static_cast<uint32_t>(number);
}
constexpr uint32_t SettingDefaultNumber(const char*) {
  return 0;
}
template <typename Number>
constexpr const char* SettingDefaultText(Number) {
  return nullptr;
}
constexpr const char* SettingDefaultText(const char* text) {
  return text;
}

#define VISTREL_SETTING_ROW(key, type, fallback, listing, check) \
  SettingRow{#key,                                               \
             type,                                               \
             offsetof(SettingsRecord, key),                      \
             sizeof(SettingsRecord::key),                        \
             SettingDefaultNumber(fallback),                     \
             SettingDefaultText(fallback),                       \
             listing,                                            \
             check},
inline constexpr SettingRow kSettingRows[] = {VISTREL_SETTINGS(VISTREL_SETTING_ROW)};
#undef VISTREL_SETTING_ROW

// Counted from the rows themselves: a table with room for every setting.
constexpr uint32_t kSettingCount = sizeof kSettingRows / sizeof kSettingRows[0];
using SettingsBindings = IniBindingTable<kSettingCount>;

// Binds table's rows to record's members: every setting, or with
// kInNewFile only those a new file lists.
void BindSettings(IniBinding* table, SettingsRecord* record, SettingListing least);

// Whether the row's value in record passes the row's check.
bool SettingAccepted(const SettingRow& row, const SettingsRecord& record);

// After a read: every member of record whose value its check refuses takes
// its default (table bound to record by BindSettings).
void MendSettings(IniBinding* table, SettingsRecord* record);
