// The kernel's file services on the live machine. A read or write charges
// its caller for the bytes it moved, then takes its transfer time after the
// host I/O, so other threads run meanwhile.
#include "platform/errors.h"
#include "platform/io.h"
#include "sim/devices/devices.h"
#include "sim/memory/host_faults.h"
#include "sim/state/faults.h"
#include "sim/state/machine_state.h"
#include "sim/state/probes.h"
#include "sim/storage/files.h"
#include "sim/threads/scheduler.h"

namespace {

// Carries file calls to the machine's file system, asking the planned faults before an open, read
// or write and telling the probes of opens, closes, removals and renames. Each service begins in
// Enter, which passes the kernel-call point or gives null without a machine; the service turns
// that null into its own error code. Reads and writes that no fault stops end in Finish, which
// settles their cost.
sim::MachineState* Enter() {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine != nullptr) machine->scheduler->KernelCall();
  return machine;
}

// Returns the transfer's result unchanged, error codes included, once the caller has been charged
// and has waited.
int32_t Finish(sim::MachineState& machine, const sim::FileSystem::Transfer& transfer) {
  sim::Scheduler& processor = *machine.scheduler;
  // An error code counts as no bytes moved. Cast directly, -1 would become 2^64 - 1 bytes to
  // charge for. The touch charge is still taken.
  const uint64_t moved = transfer.result > 0 ? static_cast<uint64_t>(transfer.result) : 0;
  processor.Charge(moved * processor.Costs().ioByte + processor.TakeTouchCharge());
  if (transfer.durationUs > 0) {
    machine.scheduler->Wait(sim::WaitKind::Transfer, transfer.durationUs);
  }
  return transfer.result;
}

}  // namespace

extern "C" {

int32_t sceIoOpen(const char* path, int32_t flags, int32_t mode) {
  sim::MachineState* machine = Enter();
  if (machine == nullptr) return kernel_error::kNoDevice;
  sim::FileOpenRecord record;
  record.threadId = machine->scheduler->CurrentThreadId();
  // A null path is recorded as an empty one; the fault check and the file system still get the
  // null.
  record.devicePath = path != nullptr ? path : "";
  record.flags = flags;
  record.atUs = machine->scheduler->NowUs();
  // A planned fault takes the place of the open: the file system is not asked, and the fault's
  // code becomes the result.
  if (std::optional<int32_t> fault = machine->faults->OpenFails(path)) {
    record.result = *fault;
  } else {
    record.result = machine->files->Open(path, flags, mode);
    if (record.result >= 0) machine->faults->FileOpened(record.result, path);
  }
  // Failed opens are recorded too, so this comes after the result is known and before the check
  // for success.
  machine->probes->OpenAsked(record);
  // The second record is kept under the descriptor, and only for a successful open whose flags
  // share a bit with kIoWriteOnly.
  if (record.result >= 0 && (flags & kIoWriteOnly) != 0) {
    sim::FileRecord written;
    written.threadId = record.threadId;
    written.devicePath = record.devicePath;
    written.hostPath = machine->files->HostPath(path).value_or(std::filesystem::path());
    written.flags = flags;
    written.openUs = record.atUs;
    machine->probes->FileOpened(record.result, std::move(written));
  }
  return record.result;
}

int32_t sceIoClose(int32_t fd) {
  sim::MachineState* machine = Enter();
  if (machine == nullptr) return kernel_error::kBadHandle;
  // The size is read while the descriptor is still open, since the close ends its use. An unknown
  // size is reported as 0.
  const uint64_t bytes = machine->files->Size(fd).value_or(0);
  const int32_t rc = machine->files->Close(fd);
  if (rc == 0) machine->faults->FileClosed(fd);
  if (rc >= 0) machine->probes->FileClosed(fd, bytes, machine->scheduler->NowUs());
  return rc;
}

int32_t sceIoRead(int32_t fd, void* data, uint32_t length) {
  sim::MachineState* machine = Enter();
  if (machine == nullptr) return kernel_error::kBadHandle;
  // A planned failure returns before the devices, the file system and Finish, so it moves no bytes
  // and takes no transfer time.
  if (machine->faults->ReadFails(fd, machine->scheduler->NowUs())) return sim::kFaultReadError;
  // The devices hear of the buffer before its bytes change, and with the length asked for, which
  // may be more than the read then moves.
  if (data != nullptr) machine->devices->TouchShown(data, length);
  return Finish(*machine, machine->files->Read(fd, data, length));
}

int32_t sceIoWrite(int32_t fd, const void* data, uint32_t length) {
  sim::MachineState* machine = Enter();
  if (machine == nullptr) return kernel_error::kBadHandle;
  // Asked with the full length before anything is written, so a write refused here leaves no
  // partial data behind.
  if (machine->faults->WriteFindsFull(fd, length, machine->scheduler->NowUs()))
    return kernel_error::kNoSpace;
  if (data != nullptr) machine->devices->TouchShown(data, length);
  return Finish(*machine, machine->files->Write(fd, data, length));
}

int64_t sceIoLseek(int32_t fd, int64_t offset, int32_t whence) {
  sim::MachineState* machine = Enter();
  return machine ? machine->files->Seek(fd, offset, whence) : kernel_error::kBadHandle;
}

int32_t sceIoLseek32(int32_t fd, int32_t offset, int32_t whence) {
  sim::MachineState* machine = Enter();
  if (machine == nullptr) return kernel_error::kBadHandle;
  // Moving by 0 from the current place only reads the position, kept in case the real seek has to
  // be undone.
  const int64_t before = machine->files->Seek(fd, 0, kIoSeekCurrent);
  if (before < 0) return static_cast<int32_t>(before);
  const int64_t at = machine->files->Seek(fd, offset, whence);
  if (at < 0) return static_cast<int32_t>(at);
  // A position the 32-bit result cannot carry is refused, not cut short.
  if (at > INT32_MAX) {
    // A file at 100 sent to 2147483648, one past INT32_MAX, is put back at 100, so the refused
    // call leaves the position where it was.
    machine->files->Seek(fd, before, kIoSeekSet);
    return kernel_error::kInvalidArgument;
  }
  return static_cast<int32_t>(at);
}

int32_t sceIoMkdir(const char* path, int32_t mode) {
  sim::MachineState* machine = Enter();
  return machine ? machine->files->Mkdir(path, mode) : kernel_error::kNoDevice;
}

int32_t sceIoRemove(const char* path) {
  sim::MachineState* machine = Enter();
  if (machine == nullptr) return kernel_error::kNoDevice;
  // Resolved before the removal, while the file is still there. The probes are told only if this
  // gave a path and the removal succeeded.
  const std::optional<std::filesystem::path> host = machine->files->HostPath(path);
  const int32_t rc = machine->files->Remove(path);
  if (rc >= 0 && host) machine->probes->FileRemoved(*host);
  return rc;
}

int32_t sceIoRename(const char* oldPath, const char* newPath) {
  sim::MachineState* machine = Enter();
  if (machine == nullptr) return kernel_error::kNoDevice;
  // Both names are checked before either is resolved, so a null one never reaches the file system
  // or the probes.
  if (oldPath == nullptr || newPath == nullptr) return kernel_error::kInvalidArgument;
  // Streams written under the old name are reported under the new one.
  std::optional<std::filesystem::path> from = machine->files->HostPath(oldPath);
  std::optional<std::filesystem::path> to = machine->files->HostPath(newPath);
  int32_t rc = machine->files->Rename(oldPath, newPath);
  if (rc == 0 && from && to) machine->probes->FileRenamed(*from, *to, newPath);
  return rc;
}

int32_t sceIoDopen(const char* path) {
  sim::MachineState* machine = Enter();
  return machine ? machine->files->Dopen(path) : kernel_error::kNoDevice;
}

int32_t sceIoDread(int32_t fd, IoDirent* entry) {
  sim::MachineState* machine = Enter();
  // Directory reads do not go through Finish, so no bytes are charged and no transfer is waited
  // for here.
  return machine ? machine->files->Dread(fd, entry) : kernel_error::kBadHandle;
}

int32_t sceIoDclose(int32_t fd) {
  sim::MachineState* machine = Enter();
  return machine ? machine->files->Dclose(fd) : kernel_error::kBadHandle;
}

int32_t sceIoDevctl(const char* device, uint32_t command, void* input, int32_t inputLength,
                    void* output, int32_t outputLength) {
  sim::MachineState* machine = Enter();
  if (machine == nullptr) return kernel_error::kUnsupported;
  return machine->files->Devctl(device, command, input, inputLength, output, outputLength);
}

}  // extern "C"
