// The kernel's services for MIPS callers: each unpacks its arguments from the
// registers, turns the handheld's addresses into host pointers and calls the
// simulation's service of the same name, so both builds meet the same code.
#include <cstring>

#include "platform/ctrl.h"
#include "platform/display.h"
#include "platform/errors.h"
#include "platform/io.h"
#include "platform/memory.h"
#include "platform/rtc.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "platform/utils.h"
#include "sim/mips/bindings.h"
#include "sim/runtime/runtime.h"

namespace sim::mips {
namespace {

// Keeps the 32 bits and changes only how they are read: 0xFFFFFFFF is -1. The services below cast
// their results back the same way, so a negative error code reaches the caller bit for bit.
int32_t Signed(uint32_t word) {
  return static_cast<int32_t>(word);
}

void IoOpen(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceIoOpen(c.Text(0), Signed(c.Word(1)), Signed(c.Word(2)))));
}
void IoClose(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceIoClose(Signed(c.Word(0)))));
}
void IoRead(Call& c, Runtime&) {
  // One length serves both the range check and the service, so the read cannot write beyond what
  // was checked.
  const uint32_t length = c.Word(2);
  c.Return(static_cast<uint32_t>(sceIoRead(Signed(c.Word(0)), c.Bytes(1, length), length)));
}
void IoWrite(Call& c, Runtime&) {
  const uint32_t length = c.Word(2);
  c.Return(static_cast<uint32_t>(sceIoWrite(Signed(c.Word(0)), c.Bytes(1, length), length)));
}
// A 64-bit argument starts at an even register, so a1 goes unused and whence is the fifth word,
// Word(4).
void IoLseek(Call& c, Runtime&) {
  // fd in a0, the 64-bit offset in a2:a3, whence in t0.
  const int64_t at =
      sceIoLseek(Signed(c.Word(0)), static_cast<int64_t>(c.Pair(1)), Signed(c.Word(4)));
  // The position fills two result registers, unlike the single word that the other file services
  // return.
  c.Return64(static_cast<uint64_t>(at));
}
// Here the offset is one word, so no register is skipped and whence is Word(2).
void IoLseek32(Call& c, Runtime&) {
  c.Return(
      static_cast<uint32_t>(sceIoLseek32(Signed(c.Word(0)), Signed(c.Word(1)), Signed(c.Word(2)))));
}
void IoMkdir(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceIoMkdir(c.Text(0), Signed(c.Word(1)))));
}
void IoRemove(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceIoRemove(c.Text(0))));
}
void IoRename(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceIoRename(c.Text(0), c.Text(1))));
}
void IoDopen(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceIoDopen(c.Text(0))));
}
// The entry's layout is the same on both sides: 352 bytes, no pointers.
void IoDread(Call& c, Runtime&) {
  // The service writes straight into the handheld's memory, so room for a whole entry is checked
  // before the call.
  auto* entry = static_cast<IoDirent*>(c.Bytes(1, sizeof(IoDirent)));
  c.Return(static_cast<uint32_t>(sceIoDread(Signed(c.Word(0)), entry)));
}
void IoDclose(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceIoDclose(Signed(c.Word(0)))));
}
void IoDevctl(Call& c, Runtime&) {
  const int32_t inLength = Signed(c.Word(3));
  const int32_t outLength = Signed(c.Word(5));
  // A negative length counts as 0 for the range check; cast directly, -1 would ask for almost 4
  // GB. The service still gets the length as the caller gave it and answers for it. The same holds
  // for the output buffer, whose address and length are the fifth and sixth words.
  void* in = c.Bytes(2, inLength > 0 ? static_cast<uint32_t>(inLength) : 0);
  void* out = c.Bytes(4, outLength > 0 ? static_cast<uint32_t>(outLength) : 0);
  c.Return(static_cast<uint32_t>(sceIoDevctl(c.Text(0), c.Word(1), in, inLength, out, outLength)));
}

// Goes to the runtime and not straight to the simulation's service, because the entry is an
// address of MIPS code, which the host cannot call, and the stack has to come from the handheld's
// memory. The entry is therefore passed on as a plain word.
void CreateThread(Call& c, Runtime& runtime) {
  c.Return(static_cast<uint32_t>(
      runtime.CreateThread(c.Text(0), c.Word(1), Signed(c.Word(2)), Signed(c.Word(3)), c.Word(4))));
}
void StartThread(Call& c, Runtime&) {
  const uint32_t length = c.Word(1);
  c.Return(
      static_cast<uint32_t>(sceKernelStartThread(Signed(c.Word(0)), length, c.Bytes(2, length))));
}
// The runtime took the thread's stack when it made the thread, so deletion goes through it too;
// calling the simulation's service directly would leave the stack allocated.
void DeleteThread(Call& c, Runtime& runtime) {
  c.Return(static_cast<uint32_t>(runtime.DeleteThread(Signed(c.Word(0)))));
}
void ExitDeleteThread(Call& c, Runtime& runtime) {
  c.Return(static_cast<uint32_t>(runtime.ExitDeleteThread(Signed(c.Word(0)))));
}
void DelayThread(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceKernelDelayThread(c.Word(0))));
}
void GetThreadId(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceKernelGetThreadId()));
}
void GetThreadmanIdList(Call& c, Runtime&) {
  const int32_t capacity = Signed(c.Word(2));
  // The second argument of Record counts elements, not bytes: a capacity of 16 asks for room for
  // 16 ids, 64 bytes. A negative capacity asks for none but is passed on unchanged.
  auto* ids = c.Record<int32_t>(1, capacity > 0 ? static_cast<uint32_t>(capacity) : 0);
  c.Return(static_cast<uint32_t>(
      sceKernelGetThreadmanIdList(Signed(c.Word(0)), ids, capacity, c.Record<int32_t>(3))));
}
void ReferThreadStatus(Call& c, Runtime&) {
  // The service fills the caller's record in place, so ThreadStatus must have the same layout on
  // the host as in the module.
  c.Return(static_cast<uint32_t>(
      sceKernelReferThreadStatus(Signed(c.Word(0)), c.Record<ThreadStatus>(1))));
}
void SuspendThread(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceKernelSuspendThread(Signed(c.Word(0)))));
}
void ResumeThread(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceKernelResumeThread(Signed(c.Word(0)))));
}

void AllocPartitionMemory(Call& c, Runtime&) {
  // Only the null address is modelled; any other stands for itself.
  void* address = reinterpret_cast<void*>(static_cast<uintptr_t>(c.Word(4)));
  // The result is the block's id or an error code, not an address; the module asks
  // GetBlockHeadAddr for where the block lies.
  c.Return(static_cast<uint32_t>(sceKernelAllocPartitionMemory(
      Signed(c.Word(0)), c.Text(1), Signed(c.Word(2)), c.Word(3), address)));
}
void FreePartitionMemory(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceKernelFreePartitionMemory(Signed(c.Word(0)))));
}
void GetBlockHeadAddr(Call& c, Runtime&) {
  // The service answers with a host pointer, which means nothing to the module and does not fit
  // its registers, so it is turned into a handheld address.
  c.Return(c.Address(sceKernelGetBlockHeadAddr(Signed(c.Word(0)))));
}
void DevkitVersion(Call& c, Runtime&) {
  c.Return(sceKernelDevkitVersion());
}
void GetModel(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceKernelGetModel()));
}
void ApplicationType(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceKernelApplicationType()));
}
void BootFrom(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceKernelBootFrom()));
}
void InitFileName(Call& c, Runtime& runtime) {
  // The service's text is a host string outside the handheld's memory, so Address would not do
  // here; KernelText supplies an address that the module can use.
  c.Return(runtime.KernelText(sceKernelInitFileName()));
}
void Sha1Digest(Call& c, Runtime&) {
  const uint32_t length = c.Word(1);
  // The input is checked for its own length and the output for a full digest, so the service can
  // write the digest in place.
  c.Return(static_cast<uint32_t>(sceKernelUtilsSha1Digest(c.Record<uint8_t>(0, length), length,
                                                          c.Record<uint8_t>(2, kSha1DigestSize))));
}
void PeekBufferPositive(Call& c, Runtime&) {
  const int32_t count = Signed(c.Word(1));
  // As with the id list, the count is in elements and a negative one asks for no room, while the
  // service sees it unchanged.
  auto* samples = c.Record<CtrlSample>(0, count > 0 ? static_cast<uint32_t>(count) : 0);
  c.Return(static_cast<uint32_t>(sceCtrlPeekBufferPositive(samples, count)));
}
void GetFrameBuf(Call& c, Runtime&) {
  // The service stores a host pointer, which on a 64-bit host is wider than the 4-byte slot the
  // module offers. It therefore writes to locals first, and the address is translated before it is
  // stored.
  void* frame = nullptr;
  int32_t width = 0, format = 0;
  const int32_t result = sceDisplayGetFrameBuf(&frame, &width, &format, Signed(c.Word(3)));
  const uint32_t address = c.Address(frame);
  // Each output is skipped when the caller passed null for it. The others are written whatever the
  // result, so after a failure that set nothing they hold 0 for width and format.
  if (auto* out = c.Record<uint32_t>(0)) *out = address;
  if (auto* out = c.Record<int32_t>(1)) *out = width;
  if (auto* out = c.Record<int32_t>(2)) *out = format;
  c.Return(static_cast<uint32_t>(result));
}
void WaitVblankStart(Call& c, Runtime&) {
  c.Return(static_cast<uint32_t>(sceDisplayWaitVblankStart()));
}
void ClockLocalTime(Call& c, Runtime&) {
  // The clock record is filled in place, so its layout too must be the module's.
  c.Return(static_cast<uint32_t>(sceRtcGetCurrentClockLocalTime(c.Record<ClockTime>(0))));
}
void SetStartModuleHandler(Call& c, Runtime& runtime) {
  // The handler is an address of MIPS code, so the runtime keeps it and hands back a word for the
  // caller; the host could not call it as a function.
  c.Return(runtime.SwapStartHandler(c.Word(0)));
}

}  // namespace

// IoOpen and IoClose are local to this file, so these two functions are how other code gets hold
// of them. They give the same functions that the table below binds to sceIoOpen and sceIoClose.
Service StreamOpenService() {
  return IoOpen;
}
Service StreamCloseService() {
  return IoClose;
}

const std::vector<Binding>& KernelBindings() {
  // No entry sets inPlace, as the C library's table does for all of its own: some of these
  // services make the calling thread wait or end it, such as DelayThread, WaitVblankStart and
  // ExitDeleteThread. The table is built once and stays in place, so pointers to its entries
  // remain valid. A new service needs its library and function name here as the module imports
  // them.
  static const std::vector<Binding> table = {
      {"IoFileMgrForKernel", "sceIoOpen", IoOpen},
      {"IoFileMgrForKernel", "sceIoClose", IoClose},
      {"IoFileMgrForKernel", "sceIoRead", IoRead},
      {"IoFileMgrForKernel", "sceIoWrite", IoWrite},
      {"IoFileMgrForKernel", "sceIoLseek", IoLseek},
      {"IoFileMgrForKernel", "sceIoLseek32", IoLseek32},
      {"IoFileMgrForKernel", "sceIoMkdir", IoMkdir},
      {"IoFileMgrForKernel", "sceIoRemove", IoRemove},
      {"IoFileMgrForKernel", "sceIoRename", IoRename},
      {"IoFileMgrForKernel", "sceIoDopen", IoDopen},
      {"IoFileMgrForKernel", "sceIoDread", IoDread},
      {"IoFileMgrForKernel", "sceIoDclose", IoDclose},
      {"IoFileMgrForKernel", "sceIoDevctl", IoDevctl},
      {"ThreadManForKernel", "sceKernelCreateThread", CreateThread},
      {"ThreadManForKernel", "sceKernelStartThread", StartThread},
      {"ThreadManForKernel", "sceKernelDeleteThread", DeleteThread},
      {"ThreadManForKernel", "sceKernelExitDeleteThread", ExitDeleteThread},
      {"ThreadManForKernel", "sceKernelDelayThread", DelayThread},
      {"ThreadManForKernel", "sceKernelGetThreadId", GetThreadId},
      {"ThreadManForKernel", "sceKernelGetThreadmanIdList", GetThreadmanIdList},
      {"ThreadManForKernel", "sceKernelReferThreadStatus", ReferThreadStatus},
      {"ThreadManForKernel", "sceKernelSuspendThread", SuspendThread},
      {"ThreadManForKernel", "sceKernelResumeThread", ResumeThread},
      {"SysMemForKernel", "sceKernelAllocPartitionMemory", AllocPartitionMemory},
      {"SysMemForKernel", "sceKernelFreePartitionMemory", FreePartitionMemory},
      {"SysMemForKernel", "sceKernelGetBlockHeadAddr", GetBlockHeadAddr},
      {"SysMemForKernel", "sceKernelDevkitVersion", DevkitVersion},
      {"SysMemForKernel", "sceKernelGetModel", GetModel},
      {"InitForKernel", "sceKernelApplicationType", ApplicationType},
      {"InitForKernel", "sceKernelBootFrom", BootFrom},
      {"InitForKernel", "sceKernelInitFileName", InitFileName},
      {"UtilsForKernel", "sceKernelUtilsSha1Digest", Sha1Digest},
      {"sceCtrl_driver", "sceCtrlPeekBufferPositive", PeekBufferPositive},
      {"sceDisplay_driver", "sceDisplayGetFrameBuf", GetFrameBuf},
      {"sceDisplay_driver", "sceDisplayWaitVblankStart", WaitVblankStart},
      {"sceRtc_driver", "sceRtcGetCurrentClockLocalTime", ClockLocalTime},
      {"SystemCtrlForKernel", "sctrlHENSetStartModuleHandler", SetStartModuleHandler},
  };
  return table;
}

}  // namespace sim::mips
