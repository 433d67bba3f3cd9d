// The kernel's C library for MIPS callers (SysclibForKernel): memory and text
// functions, number parsing, formatting and 64-bit division, done by the host
// on the handheld's memory. Every range is checked against that memory first.
// Each call costs the caller the handheld's time for it: an overhead and a
// cost per byte it moves, reads or writes (the cost table's library entries).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/mips/bindings.h"
#include "sim/mips/guest_format.h"

namespace sim::mips {
namespace {

// What a 64-bit division reads and writes: two operands and the result, of
// 8 bytes each (the software division's loop is in the call's overhead).
constexpr uint64_t kDivisionBytes = 24;

// A text argument of which at most limit bytes are read.
const char* Chars(Call& c, int i, uint32_t limit) {
  const uint32_t address = c.Word(i);
  // A text that HostText can give is used as it stands, so a short one is not refused because its
  // address plus limit runs past the memory. Only when that gives null are all limit bytes checked
  // as a plain range, which lets a buffer without a terminator through.
  if (const char* text = c.Memory().HostText(address)) return text;
  return static_cast<const char*>(c.Bytes(i, limit));
}

void MemCpy(Call& c, Runtime&) {
  const uint32_t n = c.Word(2);
  c.LibraryBytes(n);
  // memcpy and memmove both bind here, so the copy has to allow overlapping ranges. With n of 0
  // neither address is looked at, so a call that moves nothing cannot fail on its pointers.
  if (n > 0) std::memmove(c.Bytes(0, n), c.Bytes(1, n), n);
  c.Return(c.Word(0));
}
void MemSet(Call& c, Runtime&) {
  const uint32_t n = c.Word(2);
  c.LibraryBytes(n);
  // Only the low byte of the value counts: 0x1FF fills with 0xFF.
  if (n > 0) std::memset(c.Bytes(0, n), static_cast<int>(c.Word(1) & 0xFF), n);
  c.Return(c.Word(0));
}
void MemCmp(Call& c, Runtime&) {
  const uint32_t n = c.Word(2);
  c.LibraryBytes(n);
  // The cast keeps the sign in the register, so a host result of -1 is returned as 0xFFFFFFFF. The
  // charge above is for all n bytes, even when the first one differs.
  c.Return(n == 0 ? 0 : static_cast<uint32_t>(std::memcmp(c.Bytes(0, n), c.Bytes(1, n), n)));
}
void MemChr(Call& c, Runtime&) {
  const uint32_t n = c.Word(2);
  c.LibraryBytes(n);
  const void* found =
      n == 0 ? nullptr : std::memchr(c.Bytes(0, n), static_cast<int>(c.Word(1) & 0xFF), n);
  // The match is a host pointer and has to become a handheld address again before the caller sees
  // it.
  c.Return(c.Address(found));
}
void StrLen(Call& c, Runtime&) {
  const size_t length = std::strlen(c.Text(0));
  // The terminator is read too, so "abc" is charged as 4 bytes and returns 3.
  c.LibraryBytes(length + 1);
  c.Return(static_cast<uint32_t>(length));
}
void StrNLen(Call& c, Runtime&) {
  const uint32_t limit = c.Word(1);
  const size_t length = strnlen(Chars(c, 0, limit), limit);
  c.LibraryBytes(length);
  c.Return(static_cast<uint32_t>(length));
}
void StrCmp(Call& c, Runtime&) {
  // The charge is the whole first text with its terminator, wherever the two texts start to
  // differ.
  c.LibraryBytes(std::strlen(c.Text(0)) + 1);
  c.Return(static_cast<uint32_t>(std::strcmp(c.Text(0), c.Text(1))));
}
void StrNCmp(Call& c, Runtime&) {
  const uint32_t limit = c.Word(2);
  c.LibraryBytes(strnlen(Chars(c, 0, limit), limit));
  c.Return(static_cast<uint32_t>(std::strncmp(Chars(c, 0, limit), Chars(c, 1, limit), limit)));
}
void StrCpy(Call& c, Runtime&) {
  const char* source = c.Text(1);
  // The length is taken before a byte is written and includes the terminator: "abc" moves 4 bytes.
  // The destination is then checked for just that many.
  const uint32_t n = static_cast<uint32_t>(std::strlen(source)) + 1;
  c.LibraryBytes(n);
  std::memmove(c.Bytes(0, n), source, n);
  c.Return(c.Word(0));
}
void StrNCpy(Call& c, Runtime&) {
  const uint32_t n = c.Word(2);
  c.LibraryBytes(n);
  if (n > 0) {
    char* destination = static_cast<char*>(c.Bytes(0, n));
    const char* source = Chars(c, 1, n);
    // A source shorter than n is padded with zeros to n, and one of n or more characters leaves no
    // terminator. With n of 8, "abc" gives 3 characters and 5 zeros; with n of 3 it gives the 3
    // characters alone.
    const size_t length = strnlen(source, n);
    std::memmove(destination, source, length);
    std::memset(destination + length, 0, n - length);
  }
  c.Return(c.Word(0));
}
void StrCat(Call& c, Runtime&) {
  const size_t used = std::strlen(c.Text(0));
  const char* source = c.Text(1);
  const uint32_t n = static_cast<uint32_t>(std::strlen(source)) + 1;
  c.LibraryBytes(used + n);
  // The range checked is the joined text from the destination's start. For "ab" and "cd", used is
  // 2 and n is 3, so 5 bytes must be there, and the copy begins on the old terminator.
  char* destination = static_cast<char*>(c.Bytes(0, static_cast<uint32_t>(used) + n));
  std::memmove(destination + used, source, n);
  c.Return(c.Word(0));
}
void StrChr(Call& c, Runtime&) {
  c.LibraryBytes(std::strlen(c.Text(0)) + 1);
  // Searching for 0 finds the terminator, so the result is then the address of the text's end and
  // not null.
  c.Return(c.Address(std::strchr(c.Text(0), static_cast<int>(c.Word(1) & 0xFF))));
}
void StrRChr(Call& c, Runtime&) {
  c.LibraryBytes(std::strlen(c.Text(0)) + 1);
  c.Return(c.Address(std::strrchr(c.Text(0), static_cast<int>(c.Word(1) & 0xFF))));
}
void StrStr(Call& c, Runtime&) {
  c.LibraryBytes(std::strlen(c.Text(0)) + 1);
  c.Return(c.Address(std::strstr(c.Text(0), c.Text(1))));
}
void StrPBrk(Call& c, Runtime&) {
  c.LibraryBytes(std::strlen(c.Text(0)) + 1);
  c.Return(c.Address(std::strpbrk(c.Text(0), c.Text(1))));
}
// The shared body of strtol and strtoul; parse brings the host's parser and the clamp to 32 bits.
// For "42abc" in base 10 the end lies 2 bytes in, so 2 bytes are charged, the address of "abc" is
// stored and 42 is returned. Text without a number leaves the end at its start. A null second
// argument skips the store.
template <typename Parse>
void Number(Call& c, Parse parse) {
  const char* text = c.Text(0);
  char* end = nullptr;
  const long long value = parse(text, &end, static_cast<int>(c.Word(2)));
  c.LibraryBytes(static_cast<uint64_t>(end - text));
  if (auto* out = c.Record<uint32_t>(1)) *out = c.Address(end);
  c.Return(static_cast<uint32_t>(value));
}
void StrToL(Call& c, Runtime&) {
  Number(c, [](const char* t, char** e, int b) -> long long {
    const long long v = std::strtoll(t, e, b);
    // The host parses in 64 bits, while the caller's long has 32. Without the clamp "4294967295"
    // would come back as -1 and not as 0x7FFFFFFF.
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v;
  });
}
void StrToUL(Call& c, Runtime&) {
  Number(c, [](const char* t, char** e, int b) -> long long {
    const unsigned long long v = std::strtoull(t, e, b);
    // "4294967296" is pinned to 0xFFFFFFFF here; cut to its low 32 bits it would return 0.
    return static_cast<long long>(v > UINT32_MAX ? UINT32_MAX : v);
  });
}
void SPrintF(Call& c, Runtime&) {
  // The whole text is built in a host string before the destination is touched, so its size is
  // known when the range is checked.
  const std::string text = FormatGuest(c, 1);
  c.LibraryBytes(text.size() + 1);
  const uint32_t n = static_cast<uint32_t>(text.size()) + 1;
  std::memcpy(c.Bytes(0, n), text.c_str(), n);
  c.Return(n - 1);
}
void SNPrintF(Call& c, Runtime&) {
  const std::string text = FormatGuest(c, 2);
  c.LibraryBytes(text.size() + 1);
  const uint32_t size = c.Word(1);
  if (size > 0) {
    // One byte of size is kept for the terminator. "hello" with a size of 6 fits whole; with a
    // size of 4, n is 3 and "hel" is stored with its terminator.
    const uint32_t n = text.size() < size ? static_cast<uint32_t>(text.size()) : size - 1;
    char* out = static_cast<char*>(c.Bytes(0, n + 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  // The length returned is that of the full text, even when it was cut or when a size of 0 stored
  // nothing, so a caller can tell how much room it needs.
  c.Return(static_cast<uint32_t>(text.size()));
}
void UDivDI3(Call& c, Runtime&) {
  c.LibraryBytes(kDivisionBytes);
  const uint64_t divisor = c.Pair(2);
  // Division by zero is undefined on the host, so it has to be caught before the operator runs.
  if (divisor == 0) throw BadPointer("a 64-bit division by zero");
  c.Return64(c.Pair(0) / divisor);
}
void UModDI3(Call& c, Runtime&) {
  c.LibraryBytes(kDivisionBytes);
  const uint64_t divisor = c.Pair(2);
  if (divisor == 0) throw BadPointer("a 64-bit division by zero");
  c.Return64(c.Pair(0) % divisor);
}

// Every function of the C library works on memory alone.
std::vector<Binding> InPlace(std::vector<Binding> table) {
  for (Binding& binding : table) binding.inPlace = true;
  return table;
}

}  // namespace

const std::vector<Binding>& SysclibBindings() {
  // Built on the first call and kept for the program's life, so pointers to its entries stay
  // valid.
  static const std::vector<Binding> table = InPlace({
      {"SysclibForKernel", "memcpy", MemCpy},     {"SysclibForKernel", "memmove", MemCpy},
      {"SysclibForKernel", "memset", MemSet},     {"SysclibForKernel", "memcmp", MemCmp},
      {"SysclibForKernel", "memchr", MemChr},     {"SysclibForKernel", "strlen", StrLen},
      {"SysclibForKernel", "strnlen", StrNLen},   {"SysclibForKernel", "strcmp", StrCmp},
      {"SysclibForKernel", "strncmp", StrNCmp},   {"SysclibForKernel", "strcpy", StrCpy},
      {"SysclibForKernel", "strncpy", StrNCpy},   {"SysclibForKernel", "strcat", StrCat},
      {"SysclibForKernel", "strchr", StrChr},     {"SysclibForKernel", "strrchr", StrRChr},
      {"SysclibForKernel", "strstr", StrStr},     {"SysclibForKernel", "strpbrk", StrPBrk},
      {"SysclibForKernel", "strtol", StrToL},     {"SysclibForKernel", "strtoul", StrToUL},
      {"SysclibForKernel", "sprintf", SPrintF},   {"SysclibForKernel", "snprintf", SNPrintF},
      {"SysclibForKernel", "__udivdi3", UDivDI3}, {"SysclibForKernel", "__umoddi3", UModDI3},
  });
  return table;
}

}  // namespace sim::mips
