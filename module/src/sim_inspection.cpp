// The simulation's read-only look into the module; built into the host's
// module file only.
#include "module/sim_inspection.h"

#include <cstring>

#include "control/launch_classification.h"
#include "settings/plugin_settings.h"
#include "storage/game_identification.h"
#include "storage/launch_state.h"
#include "storage/shot_folder.h"

namespace {

// Both sizes come from the array types, so a module text that outgrows its field in the record
// stops the build.
template <size_t N, size_t M>
void CopyText(char (&to)[N], const char (&from)[M]) {
  static_assert(N >= M, "the inspection record holds the whole text");
  std::memcpy(to, from, M);
  // Matters when N equals M and the source fills its array without a terminator: its last
  // character gives way.
  to[N - 1] = '\0';
}

}  // namespace

extern "C" void SimInspectModule(ModuleInspection* out) {
  // Clears the bytes that a shorter source array leaves unwritten in its field.
  std::memset(out, 0, sizeof *out);
  out->settings = Settings;
  CopyText(out->ShotFolderPath, ShotFolderPath);
  out->ShotFolderBuilt = ShotFolderBuilt;
  CopyText(out->GameId, GameId);
  CopyText(out->LaunchPath, LaunchPath);
  out->LaunchHandled = LaunchHandled;
  out->DiscIdPending = DiscIdPending;
  out->EbootIdPending = EbootIdPending;
}
