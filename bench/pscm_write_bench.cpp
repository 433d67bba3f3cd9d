// "PSCM.DAT" in the system menu, written by the metadata writer, beside a
// plain copy of the file it wrote through the same file services in chunks of
// the same size; both on one simulated thread, in virtual and in host time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "base/partition_blocks.h"
#include "bench_frames.h"
#include "metadata/pscm_dat.h"
#include "platform/io.h"
#include "settings/plugin_settings.h"
#include "sim/machine/machine.h"

namespace {

constexpr const char* kFolder = "ms0:/PSP/SCREENSHOT/XMB";
constexpr const char* kPscmPath = "ms0:/PSP/SCREENSHOT/XMB/PSCM.DAT";
constexpr const char* kCopyPath = "ms0:/PSP/SCREENSHOT/XMB/COPY.DAT";
constexpr const char* kModulePath = "ms0:/seplugins/Vistrel-png.prx";
// Exclusive creation refuses an existing file, so the copy must be gone before the next iteration.
constexpr int32_t kCreateExclusive = kIoReadWrite | kIoCreate | kIoExclusive;
constexpr uint32_t kChunk = 4096;
// About the sizes of a title's icon and background picture.
constexpr size_t kIconBytes = 20000;
constexpr size_t kPictureBytes = 300000;
constexpr uint64_t kRunUs = 600 * sim::kMicrosPerSecond;

using HostClock = std::chrono::steady_clock;

struct Durations {
  uint64_t virtualUs = 0;
  double hostSeconds = 0;
};

// Takes the top byte of each generator step, where the bits vary best. The same seed and count
// give the same file on each run.
void WriteBytes(const std::filesystem::path& path, size_t count, uint32_t seed) {
  std::vector<char> bytes(count);
  for (char& b : bytes) b = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(count));
}

void PlainCopy(const char* from, const char* to) {
  // Static storage keeps the 4096 bytes off the simulated thread's stack.
  static uint8_t chunk[kChunk];
  int32_t in = sceIoOpen(from, kIoReadOnly, kIoAccessMode);
  int32_t out = sceIoOpen(to, kCreateExclusive, kIoAccessMode);
  // Stops at end of file or on a read error, as both give n <= 0. With full reads, a 320276-byte
  // file takes 78 whole chunks and a last one of 788 bytes; writing n bytes keeps that tail exact.
  for (int32_t n; (n = sceIoRead(in, chunk, kChunk)) > 0;) sceIoWrite(out, chunk, n);
  sceIoClose(out);
  sceIoClose(in);
}

// Adds to the total instead of replacing it, so one Durations gathers all iterations. The host
// clock is read innermost, which leaves the NowUs calls outside the host interval.
template <typename Work>
void Measure(const sim::Machine& machine, Durations& total, Work work) {
  uint64_t startUs = machine.NowUs();
  HostClock::time_point start = HostClock::now();
  work();
  total.hostSeconds += std::chrono::duration<double>(HostClock::now() - start).count();
  total.virtualUs += machine.NowUs() - startUs;
}

void BM_PscmDatAgainstPlainCopy(benchmark::State& state) {
  bench::ScratchStick stick("pscm");
  std::filesystem::create_directories(stick.root() / "PSP/SCREENSHOT/XMB");
  std::filesystem::create_directories(stick.root() / "seplugins");
  WriteBytes(stick.root() / "seplugins/default_icon0.png", kIconBytes, 1);
  WriteBytes(stick.root() / "seplugins/xmb_pic1.png", kPictureBytes, 2);
  Durations writer, copy;
  // Stays 0 if the thread never reaches the size query, and the check after the loop then reports
  // an error.
  uintmax_t bytes = 0;
  for (auto _ : state) {
    sim::Scenario scenario;
    scenario.ms0.root = stick.root();
    // The thread body needs the machine, yet the scenario must be complete before the machine is
    // built. The body therefore captures this pointer by reference; it is set before RunUntil, and
    // the body must not run earlier than that.
    sim::Machine* machine = nullptr;
    bench::AddBenchThread(scenario, [&] {
      SelectPartitions();
      LoadSettings(nullptr);
      Measure(*machine, writer, [] { WritePscmDat(kFolder, nullptr, kModulePath); });
      // Read between the two measurements, so the query counts towards neither.
      bytes = std::filesystem::file_size(stick.root() / "PSP/SCREENSHOT/XMB/PSCM.DAT");
      Measure(*machine, copy, [] { PlainCopy(kPscmPath, kCopyPath); });
      // Both files go so that the next iteration starts from the same folder; the pictures written
      // before the loop stay.
      sceIoRemove(kPscmPath);
      sceIoRemove(kCopyPath);
    });
    sim::Machine m(scenario);
    machine = &m;
    m.RunUntil(kRunUs);
  }
  // The header, the system menu's SFO and both pictures, or nothing to compare.
  if (bytes != 276 + kIconBytes + kPictureBytes) state.SkipWithError("PSCM.DAT is not whole");
  state.counters["pscm_bytes"] = static_cast<double>(bytes);
  // The totals cover all iterations, so the times are divided to give a mean, while the ratios
  // below need no division.
  state.counters["writer_virtual_us"] = static_cast<double>(writer.virtualUs) / state.iterations();
  state.counters["copy_virtual_us"] = static_cast<double>(copy.virtualUs) / state.iterations();
  state.counters["virtual_ratio"] =
      static_cast<double>(writer.virtualUs) / static_cast<double>(copy.virtualUs);
  state.counters["host_ratio"] = writer.hostSeconds / copy.hostSeconds;
}

BENCHMARK(BM_PscmDatAgainstPlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace
