// One conversion at a time: flags, width and precision are read from the
// format, the value from the next argument word (or an even-aligned pair for
// "ll"), and the host's snprintf renders that piece.
#include "sim/mips/guest_format.h"

#include <cstdio>
#include <cstring>

namespace sim::mips {
namespace {

// Formats text for a MIPS caller in one pass: plain characters are copied, and each percent sign
// goes through ReadDirective and then Render. Both take argument words through the shared index
// next, so a star width or precision uses up its word before the value does. A rendered piece that
// does not fit this buffer is cut by snprintf.
constexpr size_t kPieceSize = 512;

struct Directive {
  std::string head = "%";  // flags, width and precision as the host should see them
  // Two or more mean a 64-bit value; a single l changes nothing, as the caller's long is one word.
  int longs = 0;
  char conversion = 0;
};

// Leaves f after the count. A negative star width works as in C: -5 turns the head into "%-5",
// left-aligned in 5 columns.
int ReadCount(Call& call, const char*& f, int& next) {
  if (*f == '*') {
    ++f;
    return static_cast<int32_t>(call.Word(next++));
  }
  int value = 0;
  while (*f >= '0' && *f <= '9') value = value * 10 + (*f++ - '0');
  return value;
}

Directive ReadDirective(Call& call, const char*& f, int& next) {
  Directive directive;
  while (std::strchr("-+ #0", *f) != nullptr && *f != '\0') directive.head += *f++;
  if (*f == '*' || (*f >= '0' && *f <= '9'))
    directive.head += std::to_string(ReadCount(call, f, next));
  if (*f == '.') {
    ++f;
    // A point without digits reads as 0, so "%.s" becomes "%.0s", as C defines it.
    directive.head += "." + std::to_string(ReadCount(call, f, next));
  }
  while (*f == 'l' || *f == 'h' || *f == 'z' || *f == 'j' || *f == 't') {
    if (*f == 'l') ++directive.longs;
    ++f;
  }
  // At the end of the text f stays on the terminator, so the loop in FormatGuest stops there.
  directive.conversion = *f != '\0' ? *f++ : 0;
  return directive;
}

std::string Render(Call& call, const Directive& directive, int& next) {
  char piece[kPieceSize];
  const std::string format =
      directive.head + (directive.longs >= 2 ? "ll" : "") + directive.conversion;
  switch (directive.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (directive.longs >= 2) {
        const uint64_t value = call.Pair(next);
        // Steps past the word skipped for alignment too: with next at 5 the pair is words 6 and 7,
        // and next becomes 8.
        next = ((next + 1) & ~1) + 2;
        std::snprintf(piece, sizeof piece, format.c_str(), static_cast<unsigned long long>(value));
      } else if (directive.conversion == 'd' || directive.conversion == 'i') {
        std::snprintf(piece, sizeof piece, format.c_str(), static_cast<int32_t>(call.Word(next++)));
      } else {
        std::snprintf(piece, sizeof piece, format.c_str(), call.Word(next++));
      }
      return piece;
    case 'c':
      std::snprintf(piece, sizeof piece, format.c_str(),
                    static_cast<int>(call.Word(next++) & 0xFF));
      return piece;
    case 'p':
      // Flags and width are ignored here: the value is a 32-bit handheld address, not a host
      // pointer for the host's own %p.
      std::snprintf(piece, sizeof piece, "0x%08x", call.Word(next++));
      return piece;
    case 's': {
      // Text throws BadPointer for text outside memory; only a null argument reaches the fallback.
      const char* text = call.Text(next++);
      std::snprintf(piece, sizeof piece, format.c_str(), text != nullptr ? text : "(null)");
      return piece;
    }
    case '%':
      // Takes no argument word for a value.
      return "%";
    default:  // unknown: written as it stands
      return format;
  }
}

}  // namespace

std::string FormatGuest(Call& call, int formatArg) {
  const char* f = call.Text(formatArg);
  if (f == nullptr) return "";
  // Values start in the word after the format: with the format in word 1, the first is word 2.
  int next = formatArg + 1;
  std::string out;
  while (*f != '\0') {
    if (*f != '%') {
      out += *f++;
      continue;
    }
    ++f;
    const Directive directive = ReadDirective(call, f, next);
    out += Render(call, directive, next);
  }
  return out;
}

}  // namespace sim::mips
