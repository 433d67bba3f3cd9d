// What the machine records for its report: C streams on device paths and what
// the frame looked like around each capture.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/machine.h"

namespace sim {

class Probes {
 public:
  // seam: a stream opened on the calling thread; gives its record's index.
  // threadId, devicePath, hostPath, mode and openUs are set by the caller.
  int StreamOpened(StreamRecord record);
  // seam: the stream of that index closed with the file holding bytes.
  void StreamClosed(int index, uint64_t bytes);
  // seam: a thread read a controller sample.
  void ControllerPeeked(int32_t threadId, uint64_t nowUs);
  // seam: a thread queried the frame (snapshot taken when its stream is open).
  void FrameQueried(int32_t threadId);
  // seam: a thread resumed another thread.
  void ThreadResumed(int32_t byThreadId);
};

}  // namespace sim
