// The screenshot folder of this launch: root by model and setting, folder
// name by what is running; built once per launch.
#include "storage/shot_folder.h"

#include <cstring>

#include "base/bounded_text.h"
#include "platform/io.h"
#include "platform/system.h"
#include "settings/plugin_settings.h"
#include "storage/game_identification.h"

char ShotFolderPath[kShotFolderPathSize];
int32_t ShotFolderBuilt = 0;

namespace {

constexpr char kMemoryStickRoot[] = "ms0:/PSP/SCREENSHOT";
constexpr char kInternalRoot[] = "ef0:/PSP/SCREENSHOT";
static_assert(sizeof kMemoryStickRoot == sizeof kInternalRoot, "roots of one length");
// The root, its "/" (where the root's zero was) and a title-hash identifier.
static_assert(sizeof kMemoryStickRoot + kTitleHashIdSize <= kShotFolderPathSize,
              "a title-hash identifier fits behind the root");
constexpr const char* kSystemMenuFolder = "XMB";
constexpr const char* kFallbackFolder = "Homebrew";

void AppendText(char* folder, const char* text) {
  TextAppend(folder, kShotFolderPathSize, text);
}

// The first rule that applies names the folder; written in place after the
// "/" so that a rule may build its name there.
void AppendFolderName(char* folder) {
  if (sceKernelApplicationType() == kAppSystemMenu) {
    AppendText(folder, kSystemMenuFolder);
    return;
  }
  if (GameId[0] != '\0') {
    AppendText(folder, GameId);
    return;
  }
  if (LaunchTitleHashId(folder + std::strlen(folder))) return;
  AppendText(folder, kFallbackFolder);
}

}  // namespace

void CreateFolderPath(const char* folder) {
  const char* device = std::strstr(folder, ":/");
  const char* names = device != nullptr ? device + 2 : folder;
  char level[kShotFolderPathSize];
  for (const char* slash = std::strchr(names, '/'); slash != nullptr;
       slash = std::strchr(slash + 1, '/')) {
    size_t length = static_cast<size_t>(slash - folder);
    if (length >= sizeof level) break;
    std::memcpy(level, folder, length);
    level[length] = '\0';
    sceIoMkdir(level, kIoAccessMode);
  }
  sceIoMkdir(folder, kIoAccessMode);
}

int32_t PrepareShotFolder(char* folder) {
  if (ShotFolderBuilt) return 0;
  // Set first, so that a failure below is not retried within this launch.
  ShotFolderBuilt = 1;
  bool internal = sceKernelGetModel() == kModelPspGo && !Settings.PSPGoUseMS0;
  folder[0] = '\0';
  AppendText(folder, internal ? kInternalRoot : kMemoryStickRoot);
  // A stick may lack "PSP" too; each level usually exists already.
  CreateFolderPath(folder);
  AppendText(folder, "/");
  AppendFolderName(folder);
  sceIoMkdir(folder, kIoAccessMode);
  return 1;
}

int32_t RemakeMissingShotFolder(const char* folder) {
  int32_t fd = sceIoDopen(folder);
  if (fd >= 0) {
    sceIoDclose(fd);
    return 0;
  }
  // The whole root may have gone with it.
  CreateFolderPath(folder);
  return 1;
}
