// Reading a file from the stick within a bound: opened read-only, never
// through a link, never anything but a regular file, never more bytes than
// the caller allows; and why not, in words a person can act on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vistrel_sim {

enum class StickReadOutcome { kRead, kMissing, kNotRegular, kEmpty, kTooLarge, kUnreadable };

struct StickRead {
  StickReadOutcome outcome = StickReadOutcome::kMissing;
  uint64_t size = 0;  // the file's size, with kTooLarge
  int error = 0;      // errno, with kUnreadable
};

// The file's bytes into bytes (cleared otherwise) when it holds 1 to limit.
StickRead ReadStickFile(const std::filesystem::path& file, uint64_t limit, std::string& bytes);

// "cannot be read (permission)", "empty", "too large: ..." for what is not kRead.
std::string StickReadReason(const StickRead& read, uint64_t limit);

// Why an errno stopped a read or a listing: "permission", "input/output error".
std::string ErrorWords(int error);

// The names in a folder (never "." or ".."); false with errno in error when
// the folder cannot be opened or read to its end.
bool ListStickFolder(const std::filesystem::path& dir, std::vector<std::string>& names, int& error);

// True when path is a folder itself, not a link to one.
bool IsStickFolder(const std::filesystem::path& path);

}  // namespace vistrel_sim
