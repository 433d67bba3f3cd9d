// The PSCM.DAT writer, run on "PBPThread": a header placeholder, the reduced
// SFO, ICON0 and PIC1 from the system menu's data, the launched PBP or the
// disc, then the final header. A file it cannot complete does not stay, since
// an existing PSCM.DAT is never replaced.
#include <cstdint>
#include <cstring>

#include "base/bounded_text.h"
#include "base/scratch_buffer.h"
#include "base/sibling_path.h"
#include "metadata/pbp_psf.h"
#include "metadata/pscm_dat.h"
#include "metadata/reduced_sfo.h"
#include "platform/errors.h"
#include "platform/io.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "settings/plugin_settings.h"

namespace {

constexpr const char* kDiscParamSfo = "disc0:/PSP_GAME/PARAM.SFO";
// Folder path (at most 31 characters), "/" and "PSCM.DAT".
constexpr uint32_t kPscmPathSize = 48;
constexpr int32_t kCreateExclusive = kIoReadWrite | kIoCreate | kIoExclusive;
constexpr uint32_t kIcon0Offset = kPbpHeaderSize + kReducedSfoSize;
// The writer is a low-priority thread that nothing waits for.
constexpr uint32_t kScratchWaitUs = 10000;

enum class SourceKind { kSystemMenu, kLaunchPath, kDisc };

struct Source {
  SourceKind kind;
  int32_t fd;     // the PBP at the launch path or the disc's PARAM.SFO; -1 for none
  PbpHeader pbp;  // the PBP's header, in the launch-path case
  uint32_t psfSize;
  const char* modulePath;
};

// Where one picture comes from in each case.
struct Picture {
  uint32_t PbpHeader::*sectionStart;
  uint32_t PbpHeader::*sectionEnd;
  const char* titleFallback;   // beside the module, for a PBP without the section
  const char* systemMenuFile;  // beside the module
  const char* discFile;
};

constexpr Picture kIcon0 = {&PbpHeader::icon0Offset, &PbpHeader::icon1Offset, "default_icon0.png",
                            "default_icon0.png", "disc0:/PSP_GAME/ICON0.PNG"};
constexpr Picture kPic1 = {&PbpHeader::pic1Offset, &PbpHeader::snd0Offset, "default_pic1.png",
                           "xmb_pic1.png", "disc0:/PSP_GAME/PIC1.PNG"};

uint8_t* TakeScratchWhenFree() {
  for (;;) {
    uint8_t* block = ScratchTake();
    if (block != nullptr || !ScratchHeld()) return block;
    sceKernelDelayThread(kScratchWaitUs);
  }
}

// Moves fd to offset; 0 for an offset a 32-bit seek cannot reach, whose
// failure code might even equal it.
int32_t SeekTo(int32_t fd, uint32_t offset) {
  if (offset > static_cast<uint32_t>(INT32_MAX)) return 0;
  return sceIoLseek32(fd, static_cast<int32_t>(offset), kIoSeekSet) == static_cast<int32_t>(offset);
}

int32_t WriteAll(int32_t fd, const void* data, uint32_t length) {
  return sceIoWrite(fd, data, length) == static_cast<int32_t>(length);
}

// Opens what the SFO and the pictures come from: kPscmWritten when there is
// a source that can be read and its PSF fits the work block, else why not.
int32_t OpenSource(Source& source, const char* launchPath) {
  if (sceKernelApplicationType() == kAppSystemMenu) {
    source.kind = SourceKind::kSystemMenu;
    return kPscmWritten;
  }
  if (launchPath != nullptr && launchPath[0] != '\0') {
    source.kind = SourceKind::kLaunchPath;
    source.fd = sceIoOpen(launchPath, kIoReadOnly, kIoAccessMode);
    if (source.fd < 0) return kPscmNoSource;
    if (!PbpReadHeader(source.fd, &source.pbp)) return kPscmSourceUnreadable;
    source.psfSize = source.pbp.icon0Offset - source.pbp.paramSfoOffset;
  } else {
    source.kind = SourceKind::kDisc;
    source.fd = sceIoOpen(kDiscParamSfo, kIoReadOnly, kIoAccessMode);
    if (source.fd < 0) return kPscmNoSource;
    source.psfSize = static_cast<uint32_t>(sceIoLseek32(source.fd, 0, kIoSeekEnd));
    sceIoLseek32(source.fd, 0, kIoSeekSet);
  }
  return source.psfSize <= kReducedSfoMaxSource ? kPscmWritten : kPscmSourceTooLarge;
}

// The reduced SFO in ScratchBuffer; the disc's PARAM.SFO is done with then.
// 0 when the source's PSF cannot be reduced.
int32_t BuildSfo(Source& source) {
  if (source.kind == SourceKind::kSystemMenu) {
    std::memcpy(ScratchBuffer, SystemMenuSfo, kReducedSfoSize);
    return 1;
  }
  int32_t built = PsfBuildReduced(source.fd, ScratchBuffer, source.psfSize);
  if (source.kind == SourceKind::kDisc) {
    sceIoClose(source.fd);
    source.fd = -1;
  }
  return built == static_cast<int32_t>(kReducedSfoSize);
}

// A picture's name beside the module. 0 when the module has a path and the
// name does not fit the work block: without it the pictures that lie there
// would be missing from a file kept for good.
int32_t FileBesideModule(char* name, const Source& source, const char* fileName) {
  name[0] = '\0';
  if (source.modulePath == nullptr) return 1;  // a module started without one has none
  return SiblingPath(name, kScratchBufferSize, source.modulePath, fileName);
}

// One picture section: the PBP's own, or the file named for the case. Gives
// the bytes written, or kCopyIncomplete.
int32_t CopyPicture(int32_t output, const Source& source, const Picture& picture) {
  char* name = reinterpret_cast<char*>(ScratchBuffer);
  if (source.kind == SourceKind::kDisc) {
    name[0] = '\0';
    TextAppend(name, kScratchBufferSize, picture.discFile);
    return CopySection(name, output, -1, 0);
  }
  if (source.kind == SourceKind::kLaunchPath) {
    uint32_t start = source.pbp.*picture.sectionStart;
    int32_t count = static_cast<int32_t>(source.pbp.*picture.sectionEnd - start);
    if (count > 0) {
      // A section the handle cannot reach gives no bytes, not those of another.
      if (!SeekTo(source.fd, start)) return 0;
      return CopySection(name, output, source.fd, count);
    }
  }
  const char* fileName =
      source.kind == SourceKind::kSystemMenu ? picture.systemMenuFile : picture.titleFallback;
  if (!FileBesideModule(name, source, fileName)) return kCopyIncomplete;
  return CopySection(name, output, -1, 0);
}

// Everything behind the placeholder, then the final header. 1 when the file
// is complete.
int32_t WriteSections(int32_t output, const Source& source) {
  PbpHeader header{};
  header.magic = kPbpMagic;
  header.version = kPbpVersion;
  header.paramSfoOffset = kPbpHeaderSize;
  if (!WriteAll(output, &header, sizeof header)) return 0;
  if (!WriteAll(output, ScratchBuffer, kReducedSfoSize)) return 0;
  header.icon0Offset = kIcon0Offset;

  int32_t icon = CopyPicture(output, source, kIcon0);
  if (icon < 0) return 0;
  header.icon1Offset = header.icon0Offset + static_cast<uint32_t>(icon);
  header.pic0Offset = header.icon1Offset;
  header.pic1Offset = header.icon1Offset;

  int32_t pic = Settings.CreatePic1 ? CopyPicture(output, source, kPic1) : 0;
  if (pic < 0) return 0;
  header.snd0Offset = header.pic1Offset + static_cast<uint32_t>(pic);
  header.dataPspOffset = header.snd0Offset;
  header.dataPsarOffset = header.snd0Offset;

  if (sceIoLseek32(output, 0, kIoSeekSet) != 0) return 0;
  return WriteAll(output, &header, sizeof header);
}

int32_t WriteContents(int32_t output, const char* launchPath, const char* modulePath) {
  Source source{SourceKind::kSystemMenu, -1, {}, 0, modulePath};
  int32_t outcome = OpenSource(source, launchPath);
  if (outcome == kPscmWritten && !BuildSfo(source)) outcome = kPscmSourceDamaged;
  if (outcome == kPscmWritten && !WriteSections(output, source)) outcome = kPscmIncomplete;
  if (source.fd >= 0) sceIoClose(source.fd);
  return outcome;
}

}  // namespace

int32_t WritePscmDat(const char* folder, const char* launchPath, const char* modulePath) {
  // The folder is read once, before any wait, into a path of the writer's own.
  char path[kPscmPathSize] = "";
  if (!TextAppend(path, sizeof path, folder) || !TextAppend(path, sizeof path, "/") ||
      !TextAppend(path, sizeof path, kPscmDatName))
    return kPscmNoPath;
  if (TakeScratchWhenFree() == nullptr) return kPscmNoWorkBlock;
  int32_t output = sceIoOpen(path, kCreateExclusive, kIoAccessMode);
  if (output < 0) {
    ScratchGive(0);
    return output == kernel_error::kFileExists ? kPscmKept : kPscmCannotCreate;
  }
  int32_t outcome = WriteContents(output, launchPath, modulePath);
  sceIoClose(output);
  int32_t complete = outcome == kPscmWritten;
  if (!complete) sceIoRemove(path);
  // A complete run frees the block; after an early stop it stays for the next user.
  ScratchGive(complete);
  return outcome;
}
