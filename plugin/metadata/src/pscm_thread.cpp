// "PBPThread" and the cache request that ends it: the metadata of a folder a
// shot prepared, from the job's own copies of the paths.
#include "metadata/pscm_thread.h"

#include "metadata/pscm_dat.h"
#include "platform/io.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "settings/plugin_settings.h"

namespace {

// An empty launch path is none.
int32_t WriteFolderMetadata(const PscmDatJob& job) {
  return WritePscmDat(job.folder, job.launchPath[0] != '\0' ? job.launchPath : nullptr,
                      job.modulePath);
}

}  // namespace

void ClearMsCache() {
  if (!Settings.XMBClearCache) return;
  if (sceKernelApplicationType() != kAppSystemMenu) return;
  sceIoDevctl(kFatMsDevice, kFatMsClearCache, nullptr, 0, nullptr, 0);
}

int32_t PbpThreadMain(uint32_t argLength, void* argp) {
  // The cache request comes last. The exit status says what came of the
  // metadata.
  int32_t outcome = kPscmNoPath;
  if (argLength == sizeof(PscmDatJob) && argp != nullptr)
    outcome = WriteFolderMetadata(*static_cast<const PscmDatJob*>(argp));
  ClearMsCache();
  // A thread that returns stays, dormant, with its stack: this one goes whole,
  // its outcome as its exit status.
  sceKernelExitDeleteThread(outcome);
  return outcome;
}
