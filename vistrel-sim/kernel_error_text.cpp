// The file errors' words.
#include "kernel_error_text.h"

#include <cstdio>

#include "platform/errors.h"

namespace vistrel_sim {
namespace {

// Pairs a code with its words; ErrorText searches the table from the top and joins the words to
// the hex form from ErrorCode, or gives the hex form alone when no row matches.
struct ErrorWords {
  int32_t code;
  const char* words;
};

constexpr ErrorWords kWords[] = {
    {kernel_error::kNotFound, "no such file or folder"},
    {kernel_error::kIoError, "the medium failed"},
    {kernel_error::kAccessDenied, "the path leaves its device or is a link"},
    {kernel_error::kFileExists, "a file of that name is there"},
    {kernel_error::kNotDirectory, "a file stands where a folder should"},
    {kernel_error::kIsDirectory, "a folder of that name is there"},
    {kernel_error::kInvalidArgument, "a name FAT cannot hold"},
    {kernel_error::kNoSpace, "the device is full"},
    {kernel_error::kReadOnly, "the device is read-only"},
    {kernel_error::kNameTooLong, "the name is too long"},
    {kernel_error::kNoDevice, "no such device"},
};

}  // namespace

std::string ErrorCode(int32_t code) {
  // Two characters of prefix, eight digits and the closing zero make 11, so 12 is enough.
  char text[12];
  // The cast prints a negative code by its bits: -2147418090 becomes 0x80010016.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(code));
  return text;
}

std::string ErrorText(int32_t code) {
  for (const ErrorWords& w : kWords) {
    if (w.code == code) return ErrorCode(code) + ": " + w.words;
  }
  return ErrorCode(code);
}

}  // namespace vistrel_sim
