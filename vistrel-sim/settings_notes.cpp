// The settings file read again on the host, line by line as the plugin's
// reader takes it, to say which lines it did not take and why.
#include "settings_notes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "settings/ini/ini.h"
#include "settings/ini/ini_line.h"
#include "settings/plugin_settings.h"
#include "settings_words.h"

namespace vistrel_sim {
namespace {

// The reader's pieces: at most one byte less than its line buffer, cut
// after the first line feed.
constexpr size_t kPieceBytes = kIniLineSize - 1;
// An unknown key this close to a known one (letters changed, added or left
// out, ignoring case) is taken for a misspelling of it.
constexpr size_t kMisspeltEdits = 2;
constexpr size_t kMostBytesRead = 1 << 20;

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

size_t Edits(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t change = diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, change});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The key part of a line as the reader matches it: before the first "=" and
// any "#", without whitespace.
std::string KeyOf(const std::string& text) {
  std::string key;
  for (char c : text.substr(0, std::min(text.find('='), text.find('#')))) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') key += c;
  }
  return key;
}

const SettingRow* NearestRow(const std::string& key) {
  const SettingRow* nearest = nullptr;
  size_t best = kMisspeltEdits + 1;
  for (const SettingRow& row : kSettingRows) {
    const size_t edits = Edits(key, row.key);
    if (edits < best) {
      best = edits;
      nearest = &row;
    }
  }
  return nearest;
}

const SettingRow* RowOf(const IniBinding* binding) {
  if (binding == nullptr) return nullptr;
  for (const SettingRow& row : kSettingRows)
    if (std::strcmp(row.key, binding->key) == 0) return &row;
  return nullptr;
}

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct Reader {
  SettingsBindings table;
  SettingsRecord* record;
  std::vector<SettingsLineNote> notes;
  uint32_t line = 1;
  bool piece = false;  // the next piece continues a line
};

// One piece through the plugin's own parser; a value its row's check
// refuses gives the default there too, once the file is read.
void Take(Reader& reader, std::string text) {
  char buffer[kIniLineSize] = {};
  std::memcpy(buffer, text.data(), std::min(text.size(), kPieceBytes));
  IniBinding* matched = nullptr;
  IniLineOutcome outcome = IniParseLine(reader.table, buffer, &matched);
  const SettingRow* row = RowOf(matched);
  if (outcome == kIniLineTaken && row != nullptr && !SettingAccepted(*row, *reader.record)) {
    IniApplyDefault(matched);
    outcome = kIniLineRefused;
  }
  SettingsLineNote note;
  note.line = reader.line;
  note.piece = reader.piece;
  note.text = WithoutLineEnd(text);
  if (outcome == kIniLineNoEquals) {
    note.fault = LineFault::NoEquals;
  } else if (outcome == kIniLineUnknownKey) {
    note.fault = LineFault::UnknownKey;
    row = NearestRow(KeyOf(text));
  } else if (outcome != kIniLineRefused) {
    return;
  }
  if (row != nullptr) note.key = row->key;
  reader.notes.push_back(note);
}

const SettingRow* RowNamed(const std::string& key) {
  for (const SettingRow& row : kSettingRows)
    if (key == row.key) return &row;
  return nullptr;
}

std::string RefusedText(const SettingRow* row) {
  if (row == nullptr) return "the value is not taken";
  switch (row->type) {
    case IniBoolean:
      return "the value is neither true nor false";
    case IniDecimal:
      return "the value is not decimal digits of at most 4294967295";
    case IniButtonMask:
      return "the value names no button";
    case IniQuotedString:
      return row->check == kFileInItsFolder
                 ? "the value is not a file name in double quotes (" +
                       std::to_string(row->size - 1) + " characters at most, in its folder)"
                 : "the value is not a text between double quotes";
    default:
      return "the value is not taken";
  }
}

}  // namespace

std::vector<SettingsLineNote> SettingsNotes(const std::string& bytes, SettingsRecord* record) {
  Reader reader;
  reader.record = record;
  BindSettings(reader.table, record, kNotInNewFile);
  IniApplyDefaults(reader.table);
  for (size_t at = 0; at < bytes.size();) {
    std::string piece = bytes.substr(at, kPieceBytes);
    const size_t feed = piece.find('\n');
    if (feed != std::string::npos) piece.resize(feed + 1);
    if (at == 0) {
      char first[kIniLineSize] = {};
      std::memcpy(first, piece.data(), piece.size());
      piece.erase(0,
                  piece.size() - IniSkipByteOrderMark(first, static_cast<int32_t>(piece.size())));
    }
    at += feed != std::string::npos ? feed + 1 : piece.size();
    Take(reader, piece);
    reader.piece = feed == std::string::npos;
    if (!reader.piece) ++reader.line;
  }
  for (SettingsLineNote& note : reader.notes) {
    if (const SettingRow* row = RowNamed(note.key)) note.used = SettingText(*row, *record);
  }
  return reader.notes;
}

std::vector<SettingsLineNote> SettingsFileNotes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // Lines past this are not read again; no settings file of a person's runs so long.
  std::string bytes(kMostBytesRead, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  SettingsRecord record{};
  return SettingsNotes(bytes, &record);
}

std::string SettingsDevicePath(const std::string& modulePath) {
  return modulePath.substr(0, modulePath.rfind('/') + 1) + kSettingsFileName;
}

const char* LineFaultName(LineFault fault) {
  switch (fault) {
    case LineFault::NoEquals:
      return "not_a_setting";
    case LineFault::UnknownKey:
      return "unknown_key";
    case LineFault::Refused:
      return "value_refused";
  }
  return "";
}

std::string LineFaultText(const SettingsLineNote& note) {
  switch (note.fault) {
    case LineFault::NoEquals:
      return note.piece ? "the part of a line past 255 bytes, read as a line of its own"
                        : "no \"=\": neither a setting nor a comment";
    case LineFault::UnknownKey:
      return note.key.empty() ? "no setting has this key"
                              : "no setting has this key (" + note.key + "?)";
    case LineFault::Refused:
      return RefusedText(RowNamed(note.key));
  }
  return "";
}

}  // namespace vistrel_sim
