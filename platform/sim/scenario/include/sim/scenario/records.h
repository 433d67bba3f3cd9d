// What a run did, as the machine reports it: partitions, threads, C streams
// and the shots around them, controller samples, file opens and writes, and
// what the fault plans counted. Filled by the rooms that see each happen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sim {

// What the services that plans can fail have counted: the module's
// partition allocations, the writes that reached a medium, and the reads
// (of the plan's readPath only, when it names one).
struct FaultCounts {
  uint32_t allocations = 0;
  uint32_t writes = 0;
  uint32_t reads = 0;
};

// One write the plans counted: the file it went to and the bytes it asked
// to move, so that a test can tell a loop's like steps apart from the rest.
struct CountedWrite {
  std::string devicePath;  // empty for a handle that no open gave
  uint32_t length = 0;
};
// One partition's use, in bytes asked for by the callers.
struct PartitionStats {
  int32_t id = 0;
  bool exists = false;
  uint32_t size = 0;
  uint64_t currentBytes = 0;
  uint64_t peakBytes = 0;
  uint32_t blocks = 0;  // blocks held now
};

struct ThreadInfo {
  int32_t id = 0;
  std::string name;
  int32_t priority = 0;
  bool userMode = false;
  bool byPlugin = false;  // created by the module's code
  bool started = false;
  bool ended = false;
  bool suspended = false;
  uint32_t suspendsByPlugin = 0;      // suspensions made by the module's threads
  uint32_t suspendCallsByPlugin = 0;  // their suspend calls, refused ones too
  uint32_t resumesByPlugin = 0;
  bool deleted = false;
  int32_t exitStatus = 0;       // what its entry returned, once ended
  int32_t stackSize = 0;        // as asked for at creation
  uint64_t hostStackBytes = 0;  // the host stack it ran on (0: never ran)
  uint64_t stackPeakBytes = 0;  // deepest host stack use over its runs so far
  uint64_t busyCycles = 0;      // processor cycles charged to it so far: its work, no waits
  bool ready = false;           // wants the processor now, neither waiting nor suspended
};

// A C stream as its opening gave it: who opened which file how, and when.
struct StreamOpening {
  int32_t threadId = 0;
  std::string devicePath;
  std::filesystem::path hostPath;
  std::string mode;
  uint64_t openUs = 0;
};

// A capture's freeze in its parts, in virtual time: they add up to the
// freeze. suspend runs from the first suspend to the end of the last hold
// call (a thread list, a thread's status, a suspend) before the copy; copy
// from there to the next of the blank wait or the first resume; flash is the
// blank wait, from its call to the blank; restore from the blank to the first
// resume; resume from the first resume to the freeze's end.
struct FreezeParts {
  uint64_t suspend = 0;
  uint64_t copy = 0;
  uint64_t flash = 0;
  uint64_t restore = 0;
  uint64_t resume = 0;
};

// A shot's record: a C stream opened on a device path, and what the display
// saw around it. A thread that queries the frame while its write stream is
// open is capturing; a capture that queries the frame first is born then,
// and the write stream the module's code opens next takes it over whole,
// keeping what the capture saw.
struct ShotRecord : StreamOpening {
  uint64_t triggerUs = 0;  // the capturing thread's last controller sample before it began
  bool closed = false;
  uint64_t bytes = 0;  // file size when closed
  bool frameQueried = false;
  bool frameRestored = false;       // frame bits equal to those at the query; a write
                                    // stream closed without a query left it untouched
  uint64_t freezeHostUs = 0;        // host time from the query to the first resume or the close
  uint64_t freezeVirtualUs = 0;     // the same span in virtual time
  FreezeParts freezeParts;          // freezeVirtualUs in its parts
  uint32_t drawsDuringCapture = 0;  // game draws from the query until the frame is whole again
  // Vertical blanks during the freeze at which the frame stood inverted
  // whole: the display showed the player the sign of a shot.
  uint32_t invertedBlanks = 0;
  uint32_t threadsLeftOut = 0;  // the opening thread's last thread list while open: the
                                // threads counted that it held no place for
  uint64_t instructions = 0;    // MIPS code: run by the opening thread from open to close
  uint64_t closeUs = 0;         // virtual time of the close
  // The capture let the game go before most of its work: its threads (the one
  // that read the frame and the one that wrote the file) ran more processor
  // time after the frame was whole again than from the query until then.
  bool quick = false;
  // Vertical blanks from the trigger to the close (or to now) at which a game
  // thread waiting for blanks had not finished its draw from the blank before.
  uint32_t framesLost = 0;
  // By partition: the most bytes that blocks the module's code took from the
  // trigger on held at once, until the close.
  std::map<int32_t, uint64_t> partitionPeaks;
};

// A controller sample read by the module's code: a poll.
struct PollRecord {
  int32_t threadId = 0;
  uint64_t atUs = 0;
  uint32_t stamp = 0;
  uint32_t buttons = 0;
  // A capture or a write stream followed it on that thread (or from a frame
  // it read) before the thread's next poll.
  bool shot = false;
};

// A thread that ran the module file's MIPS code (Scenario::mipsCpu).
struct CpuThreadReport {
  int32_t id = 0;
  std::string name;
  uint64_t instructions = 0;
  uint32_t stackSize = 0;
  uint32_t stackPeak = 0;  // the most of its stack it ever used, in bytes
};

// One call of sceIoOpen: who asked for which path, and what it got.
struct FileOpenRecord {
  int32_t threadId = 0;
  std::string devicePath;
  int32_t flags = 0;
  int32_t result = 0;  // the handle, or the kernel's error code
  uint64_t atUs = 0;
  uint64_t triggerUs = 0;  // the thread's last controller sample before the open
};

// A file opened for writing through the kernel's file services (a stream's
// file among them), and what became of it.
struct FileRecord {
  int32_t threadId = 0;
  std::string devicePath;
  std::filesystem::path hostPath;
  int32_t flags = 0;
  uint64_t openUs = 0;
  bool closed = false;
  uint64_t closeUs = 0;
  uint64_t bytes = 0;    // file size when closed
  bool removed = false;  // removed after this open
};

}  // namespace sim
