// The module's symbol list (the handheld build's .sym file): which function
// an address lies in, for fault reports and for telling the stream writer's
// calls apart, and where a data symbol lives.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/runtime/runtime.h"

namespace sim::mips {
namespace {

std::string Hex(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

void Runtime::ReadSymbols(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Symbol s;
    if (fields >> std::hex >> s.address >> s.size >> s.name) symbols_.push_back(s);
  }
  byAddress_.resize(symbols_.size());
  for (size_t i = 0; i < byAddress_.size(); ++i) byAddress_[i] = i;
  std::stable_sort(byAddress_.begin(), byAddress_.end(), [this](size_t a, size_t b) {
    return symbols_[a].address < symbols_[b].address;
  });
  FindStreamWriter();
}

// The symbol an offset falls in: the last one listed of those that start
// nearest below or at it.
const Runtime::Symbol* Runtime::SymbolOf(uint32_t offset) const {
  auto after = std::upper_bound(byAddress_.begin(), byAddress_.end(), offset,
                                [this](uint32_t at, size_t i) { return at < symbols_[i].address; });
  return after == byAddress_.begin() ? nullptr : &symbols_[*(after - 1)];
}

// Where a return address belongs to the stream writer, found once: from
// each of its symbols to the next symbol that starts further on.
void Runtime::FindStreamWriter() {
  for (size_t k = 0; k < byAddress_.size(); ++k) {
    const Symbol& s = symbols_[byAddress_[k]];
    if (s.name != "OpenDeviceStream" && s.name != "fclose") continue;
    if (SymbolOf(s.address) != &s) continue;  // another symbol listed later starts there
    size_t next = k + 1;
    while (next < byAddress_.size() && symbols_[byAddress_[next]].address == s.address) ++next;
    const uint32_t high = next < byAddress_.size() ? symbols_[byAddress_[next]].address : size_;
    streamWriter_.push_back({s.address, high});
  }
}

std::string Runtime::SymbolAt(uint32_t address) const {
  if (address < base_ || address - base_ >= size_) return "outside the module";
  const uint32_t offset = address - base_;
  const Symbol* best = SymbolOf(offset);
  if (best == nullptr) return "the module at +" + Hex(offset);
  char at[16];
  std::snprintf(at, sizeof at, "+0x%x", offset - best->address);
  return best->name + at;
}

void* Runtime::SymbolData(const std::string& name, uint32_t size) const {
  for (const Symbol& s : symbols_) {
    if (s.name == name) return memory_.Host(base_ + s.address, size);
  }
  return nullptr;
}

// The module's stream writer opens and closes files like any code; the
// simulation's report counts the streams, so their opens and closes from
// inside OpenDeviceStream and fclose are recorded as the host's streams are.
bool Runtime::InStreamWriter(uint32_t returnAddress) const {
  if (returnAddress < base_ || returnAddress - base_ >= size_) return false;
  const uint32_t offset = returnAddress - base_;
  for (const Range& range : streamWriter_)
    if (offset >= range.low && offset < range.high) return true;
  return false;
}

}  // namespace sim::mips
