// Arguments and results of a kernel call from the MIPS side.
#include "sim/mips/call.h"

#include <cstdio>
#include <cstring>

namespace sim::mips {
namespace {

// Fetches a MIPS caller's arguments from its saved registers and stack. Pair, Bytes and Text all
// read through Word, and the last two then translate the address to a host pointer; Address goes
// the other way. Null stays null, while a pointer outside the mapped regions throws BadPointer.
std::string Hex(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace

uint32_t Call::Word(int i) const {
  if (i < kRegisterArguments) return context_.gpr[kA0 + i];
  // Word 8 lies at sp itself, word 9 at sp + 4.
  const uint32_t at = context_.gpr[kSp] + 4u * static_cast<uint32_t>(i - kRegisterArguments);
  const uint8_t* bytes = memory_.Host(at, 4);
  if (bytes == nullptr) throw BadPointer("stack argument at " + Hex(at));
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

uint64_t Call::Pair(int i) const {
  // Both 5 and 6 give the pair in words 6 and 7.
  const int low = (i + 1) & ~1;
  return uint64_t{Word(low)} | (uint64_t{Word(low + 1)} << 32);
}

void* Call::Bytes(int i, uint32_t length) const {
  const uint32_t address = Word(i);
  if (address == 0) return nullptr;
  // A zero length still checks one byte, so a bad address is refused even when nothing is to be
  // moved.
  uint8_t* host = memory_.Host(address, length == 0 ? 1 : length);
  if (host == nullptr) throw BadPointer(Hex(address) + " (" + std::to_string(length) + " bytes)");
  return host;
}

const char* Call::Text(int i) const {
  const uint32_t address = Word(i);
  if (address == 0) return nullptr;
  const char* text = memory_.HostText(address);
  if (text == nullptr) throw BadPointer("text at " + Hex(address));
  return text;
}

uint32_t Call::Address(const void* host) const {
  if (host == nullptr) return 0;
  std::optional<uint32_t> address = memory_.Guest(host);
  if (!address) throw BadPointer("a result outside the handheld's memory");
  return *address;
}

}  // namespace sim::mips
