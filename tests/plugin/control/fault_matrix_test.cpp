// Every step of a shot fails once: for each kind of launch, a first run counts
// the shot's partition allocations, writes and reads; then one run per count
// makes that allocation fail, the medium fill up after that write, or that
// read fail. Shots take the quick path, as by default; the held path, which
// the setting chooses, runs the same steps in the system menu. Every run must end in order: the
// frame as it was, no thread left suspended, no block held but the one the design keeps, nothing
// half-made on the stick, no PSCM.DAT but those a run without the fault writes, and the next shot,
// once the fault is gone, taken normally.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "handheld.h"
#include "pbp_builder.h"
#include "platform/ctrl.h"

namespace capture_test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFirstPressUs = 1 * kSecond;
constexpr uint64_t kFaultGoneUs = 2500 * kMs;  // the first shot is over, the fault gone
constexpr uint64_t kSecondPressUs = 3 * kSecond;
constexpr uint64_t kRunUs = 5 * kSecond;
constexpr const char* kSecondShotName = "20240105093010.png";  // 09:30:07 at boot, plus 3 s
constexpr uint64_t kScratchBlockBytes = 4096 + 8;  // ScratchBuffer may stay for its next user
constexpr uint32_t kPbpHeaderBytes = 40;
constexpr uint32_t kPartitionRowLength = 7;   // the partitions one block allocation may try
constexpr uint32_t kPscmSectionsStart = 276;  // header and reduced SFO
// Rows of noise this far apart, the rest one colour: the shot's file still
// reaches the stick in several writes from inside the row loop, but in a
// tenth of the writes a frame of noise takes, which would only repeat them.
constexpr int32_t kNoiseRowSpacing = 16;
constexpr size_t kShotWritesInLoop = 3;  // at least, besides the two at the close

enum class CapturePath { Quick, Held };
constexpr const char* kHeldSettings = "QuickCapture = false\r\n";

const std::string kDefaultSettings =
    "CreatePic1 = true\r\nPSPGoUseMS0 = false\r\nXMBClearCache = true\r\n"
    "ScreenshotKey = NOTE\r\nKeyTimeout = 0\r\n"
    "ScreenshotName = \"%year%month%day%hour%minutes%seconds.png\"\r\n";

struct LaunchKind {
  const char* name;
  std::function<void(Handheld&)> setUp;
};

enum class Fault { Allocation, Write, Read };

uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t word = 0;
  for (size_t i = 0; i < 4; ++i) word |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
  return word;
}

// A PSCM.DAT that is there is whole: its header's sections end at its end.
bool PscmWhole(const fs::path& file) {
  const std::string bytes = test_support::ReadHostFile(file);
  if (bytes.size() < kPscmSectionsStart) return false;
  uint32_t offsets[8];
  for (int i = 0; i < 8; ++i) offsets[i] = Word(bytes, 8 + 4 * i);
  if (offsets[0] != kPbpHeaderBytes || offsets[1] != kPscmSectionsStart) return false;
  for (int i = 1; i < 7; ++i)
    if (offsets[i] > offsets[i + 1]) return false;
  return offsets[7] == bytes.size();
}

// What the stick holds after the run, file by file: nothing half-made.
void ExpectNothingHalfMade(const Handheld& handheld, const std::string& settings,
                           const std::string& where) {
  const fs::path stick = handheld.Host("ms0:/");
  for (const auto& entry : fs::recursive_directory_iterator(stick)) {
    if (!entry.is_regular_file()) continue;
    const fs::path& file = entry.path();
    const std::string name = file.filename().string();
    if (file.extension() == ".png") {
      EXPECT_TRUE(ReadPng(file).ok) << where << ": " << file;
    } else if (name == "PSCM.DAT") {
      EXPECT_TRUE(PscmWhole(file)) << where << ": " << file;
    } else if (name == "Vistrel-png.ini") {
      EXPECT_EQ(test_support::ReadHostFile(file), settings) << where;
    } else if (file.extension() == ".tmp") {
      ADD_FAILURE() << where << ": left behind " << file;
    }
  }
}

// Noise rows every kNoiseRowSpacing rows of a flat frame.
std::vector<uint32_t> BandedNoiseFrame() {
  std::vector<uint32_t> words = NoiseFrame(512, 3, 7);
  for (size_t i = 0; i < words.size(); ++i)
    if ((i / 512) % kNoiseRowSpacing != 0) words[i] = 0x00406080u;
  return words;
}

struct Played {
  sim::FaultCounts counts;
  std::vector<sim::CountedWrite> writes;
  std::set<std::string> pscms;  // the contents of every PSCM.DAT left
};

Played Play(const LaunchKind& kind, Fault fault, CapturePath path, uint32_t k,
            const std::string& where) {
  Handheld handheld;
  handheld.InstallModule();
  handheld.scenario.clock = sim::DateTime{2024, 1, 5, 9, 30, 7};
  handheld.scenario.frameWords = BandedNoiseFrame();
  if (path == CapturePath::Held) handheld.WriteSettings(kHeldSettings);
  handheld.scenario.presses = {{kButtonNote, kFirstPressUs, kFirstPressUs + 100 * kMs},
                               {kButtonNote, kSecondPressUs, kSecondPressUs + 100 * kMs}};
  kind.setUp(handheld);
  sim::Faults& faults = handheld.scenario.faults;
  if (fault == Fault::Allocation) {
    faults.failAllocation = k;
    faults.failAllocationRun = kPartitionRowLength;
  }
  if (fault == Fault::Write) faults.fullAfterWrite = k;
  faults.recordWrites = true;
  faults.untilUs = kFaultGoneUs;
  if (fault == Fault::Read) faults.failRead = k;

  const std::vector<uint32_t> frameBefore = handheld.scenario.frameWords;
  Played run;
  {
    sim::Machine machine(handheld.scenario);
    // The steps that can fail are those before the fault is gone.
    machine.RunUntil(kFaultGoneUs);
    run.counts = machine.ServiceCounts();
    run.writes = machine.CountedWrites();
    machine.RunUntil(kRunUs);
    EXPECT_TRUE(machine.Shutdown()) << where;
    EXPECT_EQ(machine.FrameWords(), frameBefore) << where;
    EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0) << where;
    uint64_t held = 0;
    for (uint64_t bytes : PartitionBytes(machine)) held += bytes;
    EXPECT_TRUE(held == 0 || held == kScratchBlockBytes) << where << ": " << held << " bytes held";
    for (const sim::ShotRecord& stream : WriteStreams(machine))
      EXPECT_TRUE(stream.frameRestored) << where << ": " << stream.devicePath;
  }
  ExpectNothingHalfMade(handheld, path == CapturePath::Held ? kHeldSettings : kDefaultSettings,
                        where);
  bool secondShot = false;
  for (const auto& entry : fs::recursive_directory_iterator(handheld.Host("ms0:/"))) {
    if (entry.path().filename() == kSecondShotName) secondShot = ReadPng(entry.path()).ok;
    if (entry.path().filename() == "PSCM.DAT")
      run.pscms.insert(test_support::ReadHostFile(entry.path()));
  }
  EXPECT_TRUE(secondShot) << where << ": the shot after the fault is missing";
  return run;
}

uint32_t Count(const sim::FaultCounts& counts, Fault fault) {
  switch (fault) {
    case Fault::Allocation:
      return counts.allocations;
    case Fault::Write:
      return counts.writes;
    case Fault::Read:
      return counts.reads;
  }
  return 0;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::Allocation:
      return "Allocation";
    case Fault::Write:
      return "Write";
    case Fault::Read:
      return "Read";
  }
  return "";
}

// A picture's bytes: the copies only move them, so any bytes serve.
std::string Picture(const std::string& name, size_t bytes) {
  std::string picture(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) picture[i] = static_cast<char>(name[i % name.size()] + i);
  return picture;
}

// A disc folder below the test's folder: its identifier, its PARAM.SFO and
// pictures large enough to take several reads.
fs::path WriteDiscFolder(const Handheld& handheld) {
  const fs::path disc = handheld.Host("ms0:/").parent_path() / "disc";
  fs::create_directories(disc / "PSP_GAME");
  test_support::WriteHostFile(disc / "UMD_DATA.BIN", "ULUS-10041|0001|G");
  test_support::WriteHostFile(disc / "PSP_GAME/PARAM.SFO", test_support::SdkParamSfo("On Disc"));
  test_support::WriteHostFile(disc / "PSP_GAME/ICON0.PNG", Picture("icon", 9000));
  test_support::WriteHostFile(disc / "PSP_GAME/PIC1.PNG", Picture("pic1", 20000));
  return disc;
}

// A title's PBP on the stick, with its own pictures, started at 0.1 s.
void LaunchPbp(Handheld& handheld, int32_t applicationType, const std::string& title,
               const std::string& firstModule, bool kernelModule) {
  const std::string path = "ms0:/PSP/GAME/" + title + "/EBOOT.PBP";
  test_support::PbpSections sections;
  sections.paramSfo = test_support::SdkParamSfo(title);
  sections.icon0 = Picture(title, 7000);
  sections.pic1 = Picture(title + "1", 15000);
  sections.dataPsp = "executable";
  fs::create_directories(handheld.Host(path).parent_path());
  test_support::WriteHostFile(handheld.Host(path), test_support::BuildPbp(sections));
  handheld.scenario.applicationType = applicationType;
  handheld.scenario.launchFile = path;
  handheld.scenario.moduleStarts = {{firstModule, kernelModule, 100 * kMs}};
}

// The disc folder's ISO image, made once per process (the script takes as
// long as a run) and copied for each run.
void CopyImage(const fs::path& folder, const fs::path& image) {
  static const test_support::TempDir made;
  const fs::path cached = made.path() / "disc.iso";
  if (!fs::exists(cached)) {
    const std::string command = std::string("python3 ") + VISTREL_DISC_IMAGE_SCRIPT + " '" +
                                folder.string() + "' '" + cached.string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  fs::copy_file(cached, image);
}

const LaunchKind kKinds[] = {
    {"SystemMenu", [](Handheld&) {}},
    {"UmdBoot",
     [](Handheld& h) {
       h.scenario.applicationType = 0x200;
       h.scenario.bootFrom = 0x20;
       h.scenario.disc0.root = WriteDiscFolder(h);
     }},
    {"Pbp", [](Handheld& h) { LaunchPbp(h, 0x200, "Hello", "Hello", false); }},
    {"Pops", [](Handheld& h) { LaunchPbp(h, 0x300, "Tale", "pops", true); }},
    {"Loader",
     [](Handheld& h) {
       LaunchPbp(h, 0x200, "Loader", "ISO Loader Eboot", false);
       h.scenario.disc0.root = WriteDiscFolder(h);
     }},
    {"DiscImage",
     [](Handheld& h) {
       LaunchPbp(h, 0x200, "Loader", "ISO Loader Eboot", false);
       const fs::path image = h.Host("ms0:/").parent_path() / "disc.iso";
       CopyImage(WriteDiscFolder(h), image);
       h.scenario.disc0.image = image;
     }},
};

void PrintTo(const LaunchKind& kind, std::ostream* out) {
  *out << kind.name;
}
void PrintTo(Fault fault, std::ostream* out) {
  *out << FaultName(fault);
}

void PrintTo(CapturePath path, std::ostream* out) {
  *out << (path == CapturePath::Held ? "held" : "quick");
}

using MatrixCase = std::tuple<LaunchKind, Fault, CapturePath>;

class FaultMatrix : public testing::TestWithParam<MatrixCase> {};

// Whether the medium filling up after write k would only repeat its
// neighbours: the failing write goes to the file of the writes before and
// after it, with their length, as a copy loop's middle rounds do.
bool AlikeBothSides(const std::vector<sim::CountedWrite>& writes, uint32_t k) {
  if (k == 0 || k + 1 >= writes.size()) return false;
  auto same = [&](size_t a, size_t b) {
    return writes[a].devicePath == writes[b].devicePath && writes[a].length == writes[b].length;
  };
  return same(k - 1, k) && same(k, k + 1);
}

// The writes of the first shot's file (the second comes after the counts end).
size_t ShotWrites(const std::vector<sim::CountedWrite>& writes) {
  size_t count = 0;
  for (const sim::CountedWrite& write : writes)
    if (write.devicePath.find(".png.tmp") != std::string::npos) ++count;
  return count;
}

TEST_P(FaultMatrix, EveryStepFailsInOrder) {
  const auto& [kind, fault, path] = GetParam();
  const Played counting = Play(kind, fault, path, 0, "counting run");
  const uint32_t steps = Count(counting.counts, fault);
  if (fault != Fault::Read) {
    EXPECT_GT(steps, 0u);
  }
  if (fault == Fault::Write) {
    EXPECT_GE(ShotWrites(counting.writes), kShotWritesInLoop + 2) << "too few to fail in the loop";
  }
  for (uint32_t k = 1; k <= steps; ++k) {
    if (fault == Fault::Write && AlikeBothSides(counting.writes, k)) continue;
    const std::string where =
        std::string(kind.name) + " " + FaultName(fault) + " " + std::to_string(k);
    // A fault may leave a folder without its PSCM.DAT for a later launch to
    // write, never with one that a run without it would not have written.
    for (const std::string& pscm : Play(kind, fault, path, k, where).pscms)
      EXPECT_EQ(counting.pscms.count(pscm), 1u)
          << where << ": a PSCM.DAT of " << pscm.size() << " bytes";
    if (HasFailure()) break;  // one failing step says enough
  }
}

std::string CaseName(const testing::TestParamInfo<MatrixCase>& param) {
  return std::string(std::get<0>(param.param).name) + FaultName(std::get<1>(param.param));
}

const Fault kFaults[] = {Fault::Allocation, Fault::Write, Fault::Read};

INSTANTIATE_TEST_SUITE_P(Launches, FaultMatrix,
                         testing::Combine(testing::ValuesIn(kKinds), testing::ValuesIn(kFaults),
                                          testing::Values(CapturePath::Quick)),
                         CaseName);

// The held path's steps are the same for every kind of launch; its metadata
// is the quick path's.
INSTANTIATE_TEST_SUITE_P(HeldPath, FaultMatrix,
                         testing::Combine(testing::Values(kKinds[0]), testing::ValuesIn(kFaults),
                                          testing::Values(CapturePath::Held)),
                         CaseName);

}  // namespace
}  // namespace capture_test
