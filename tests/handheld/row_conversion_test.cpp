// The handheld's row conversion calls no function: its word loads and stores
// stay inline, where a call of the C library's memcpy would be a kernel call
// for every pixel word of every shot. Read from the module's disassembly.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Function {
  uint64_t start = 0;
  std::vector<std::string> calls;  // targets of jal, jalr and jumps out of the function
};

std::string Disassembly() {
  const std::string command = std::string(VISTREL_CROSS_OBJDUMP) + " -d -C '" +
                              VISTREL_HANDHELD_BUILD + "/Vistrel-png.elf'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  return text;
}

// Every function by its demangled name, with what it calls or jumps to.
std::map<std::string, Function> Functions(const std::string& text) {
  static const std::regex head(R"(^([0-9a-f]+) <(.*)>:$)");
  static const std::regex call(R"(\t(jal|jalr|j)\s+.*<([^+>]*)(\+0x[0-9a-f]+)?>)");
  std::map<std::string, Function> functions;
  Function* current = nullptr;
  std::string name;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    std::smatch m;
    if (std::regex_match(line, m, head)) {
      name = m[2];
      current = &functions[name];
      current->start = std::stoull(m[1], nullptr, 16);
    } else if (current != nullptr && std::regex_search(line, m, call) && m[2] != name) {
      current->calls.push_back(m[2]);
    } else if (current != nullptr && line.find("\tjalr") != std::string::npos) {
      current->calls.push_back("(through a register)");
    }
  }
  return functions;
}

// memset clears the whole row of a frame that cannot be read, once a row;
// the byte tables are looked up once a row.
const std::set<std::string> kAllowed = {"memset"};
const std::string kTablesPrefix = "(anonymous namespace)::TablesFor(";
// The loops over a frame's pixels: the held path's, the quick path's copy
// and its conversion behind the game, and the restore.
const std::vector<std::string> kPixelLoops = {"GrabAndInvertFrameRow(", "ConvertFrameRow(",
                                              "CopyFrameWords(", "RestoreFrameRows("};

bool IsPixelLoop(const std::string& name) {
  for (const std::string& prefix : kPixelLoops)
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(RowConversion, CallsNoFunctionPerPixelWord) {
  const std::map<std::string, Function> functions = Functions(Disassembly());
  ASSERT_FALSE(functions.empty()) << "no disassembly of the handheld's module";
  size_t checked = 0;
  for (const auto& [name, function] : functions) {
    if (!IsPixelLoop(name)) continue;
    ++checked;
    for (const std::string& callee : function.calls)
      EXPECT_TRUE(kAllowed.count(callee) == 1 || callee.rfind(kTablesPrefix, 0) == 0)
          << name << " calls " << callee;
  }
  EXPECT_EQ(checked, kPixelLoops.size()) << "a loop over the frame's pixels is not in the module";
}

}  // namespace
