// The module file on the stick: the handheld's, whichever processor runs.
#include "module_choice.h"

#include <fstream>
#include <iterator>

namespace vistrel_sim {
namespace {

// Chooses the module file for the stick, telling builds apart by the first bytes of their ELF
// header. PutModuleOnStick installs the file that runs when the MIPS processor is simulated.
// Otherwise the host build is loaded from where it lies, and the stick gets the handheld's file if
// that is usable; if not, a leftover host build is removed and notes are returned.
constexpr const char* kHandheldBuildFolder = "handheld-module";
constexpr char kElfMagic[] = {0x7F, 'E', 'L', 'F'};
constexpr size_t kElfClassAt = 4;
constexpr char kElfClass32 = 1;
constexpr char kElfClass64 = 2;
constexpr size_t kElfMachineAt = 18;
constexpr unsigned char kElfMachineMips = 8;
// The machine field fills bytes 18 and 19, so 20 bytes are the least that hold it.
constexpr size_t kElfHeadBytes = 20;

std::string Head(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(kElfHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A shorter file gives a shorter string, and one that cannot be opened an empty one; callers
  // tell by the size.
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

bool IsElfOfClass(const std::string& head, char elfClass) {
  // The size test must come first: it keeps the fixed offsets in range here and, through the && in
  // IsHandheldElf, for the machine byte too.
  return head.size() == kElfHeadBytes &&
         head.compare(0, sizeof kElfMagic, kElfMagic, sizeof kElfMagic) == 0 &&
         head[kElfClassAt] == elfClass;
}

std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stick that holds these bytes already is left as it is.
void Install(const sim::Scenario& scenario, const std::filesystem::path& file) {
  const std::optional<std::filesystem::path> host =
      sim::HostPathOnDevice(scenario, scenario.modulePath);
  std::error_code error;
  // With an error_code, a path that cannot be looked at counts as no file instead of throwing, and
  // the install goes ahead.
  if (host && std::filesystem::is_regular_file(*host, error) && Bytes(*host) == Bytes(file)) return;
  sim::InstallOnDevice(scenario, scenario.modulePath, file);
}

}  // namespace

std::filesystem::path HandheldModuleFile(const std::filesystem::path& hostModule) {
  // Two levels up from the file, then down again: build/sim/host.so gives
  // build/handheld-module/Vistrel-png.prx.
  return hostModule.parent_path().parent_path() / kHandheldBuildFolder / kModuleFileName;
}

bool IsHandheldElf(const std::filesystem::path& file) {
  const std::string head = Head(file);
  return IsElfOfClass(head, kElfClass32) &&
         static_cast<unsigned char>(head[kElfMachineAt]) == kElfMachineMips;
}

std::vector<std::string> PutModuleOnStick(sim::Scenario& scenario,
                                          const std::filesystem::path& moduleFile,
                                          const std::filesystem::path& stickModule) {
  if (scenario.mipsCpu) {
    Install(scenario, moduleFile);
    return {};
  }
  // Set before the stick is looked at, so the host run has its module whether or not the
  // handheld's file exists.
  scenario.hostModuleFile = moduleFile;
  std::error_code error;
  if (std::filesystem::is_regular_file(stickModule, error) &&
      !sim::ModuleFileProblem(stickModule, true)) {
    Install(scenario, stickModule);
    return {};
  }
  std::vector<std::string> notes;
  // What lies at the module path is removed only when it is a 64-bit ELF, so other files there are
  // left alone; the note is added only if the removal worked.
  const std::optional<std::filesystem::path> host =
      sim::HostPathOnDevice(scenario, scenario.modulePath);
  // An earlier run put the host build there under the handheld's name.
  if (host && IsElfOfClass(Head(*host), kElfClass64) && std::filesystem::remove(*host, error))
    notes.push_back("removed the host build of the module from " + scenario.modulePath +
                    ": a console cannot load it");
  notes.push_back("no module file for the handheld at " + stickModule.string() +
                  ", so none is on the stick at " + scenario.modulePath +
                  " (the run uses the host build); to have one, install the cross compiler "
                  "(bash scripts/install-deps.sh) and build again");
  return notes;
}

}  // namespace vistrel_sim
