// The C streams on device paths that are still open.
#pragma once

namespace sim {

// Frees every C stream still open, as a handheld switched off loses them:
// the bytes buffered in a stream never reach its file, and its file keeps
// what the file services wrote. Only once every simulated thread has ended.
void DropOpenStreams();

}  // namespace sim
