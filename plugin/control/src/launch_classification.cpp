// Launch classification. The handler runs on whichever thread starts a
// module; it fills LaunchPath whole before it sets a flag, and sets the flag
// before LaunchHandled and before clearing ShotFolderBuilt, so the watcher
// never acts on a flag with half a path.
#include "control/launch_classification.h"

#include <cstddef>
#include <cstring>

#include "platform/system.h"
#include "storage/launch_state.h"
#include "storage/shot_folder.h"

int32_t LaunchHandled = 0;
StartModuleHandler PreviousStartHandler = nullptr;

namespace {

// The name field of the module record and its terminating byte.
constexpr size_t kModuleNameBytes = sizeof(ModuleRecord::name) + 1;
constexpr const char* kLoaderNames[] = {"aLoader", "OpenIdeaController", "ISO Loader Eboot",
                                        "PLoaderGUI"};
constexpr const char* kLibraryName = "sceKernelLibrary";

// Whole text, case-sensitive, never past the record's name field.
bool NameIs(const ModuleRecord* module, const char* name) {
  const char* field = reinterpret_cast<const char*>(module) + offsetof(ModuleRecord, name);
  size_t length = std::strlen(name);
  return length < kModuleNameBytes && std::memcmp(field, name, length + 1) == 0;
}

bool IsLoader(const ModuleRecord* module) {
  for (const char* loader : kLoaderNames)
    if (NameIs(module, loader)) return true;
  return false;
}

// A name that does not fit is left out rather than cut: a cut path can name
// another file.
void CopyLaunchedName() {
  const char* name = sceKernelInitFileName();
  if (name == nullptr) return;
  size_t length = strnlen(name, kLaunchPathSize);
  if (length == kLaunchPathSize) return;
  std::memcpy(LaunchPath, name, length + 1);
}

void MarkClassified() {
  LaunchHandled = 1;
  ShotFolderBuilt = 0;
}

void Classify(const ModuleRecord* module) {
  int32_t type = sceKernelApplicationType();
  if (type == kAppPops) {
    // No flag: the folder is named from LaunchPath by its title hash.
    MarkClassified();
    return;
  }
  if (type != kAppGame) return;
  if (static_cast<int32_t>(module->codeAddress) < 0) return;  // kernel mode: wait for the next
  if (IsLoader(module)) {
    DiscIdPending = 1;
  } else if (NameIs(module, kLibraryName)) {
    return;
  } else {
    EbootIdPending = 1;
  }
  MarkClassified();
}

}  // namespace

void StartLaunchClassification() {
  if (sceKernelApplicationType() == kAppSystemMenu) return;
  if (sceKernelBootFrom() == kBootFromUmd) {
    DiscIdPending = 1;
    return;
  }
  PreviousStartHandler = sctrlHENSetStartModuleHandler(OnModuleStart);
}

int32_t OnModuleStart(ModuleRecord* module) {
  if (!LaunchHandled) {
    if (LaunchPath[0] == '\0') CopyLaunchedName();
    Classify(module);
  }
  return PreviousStartHandler != nullptr ? PreviousStartHandler(module) : 0;
}
