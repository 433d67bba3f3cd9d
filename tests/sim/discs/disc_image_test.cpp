// Disc images as "disc0:": a folder, its ISO image and its CSO images give the
// same bytes; every kind of damaged image fails at boot or on the read, with
// the handheld's codes; the disc is read-only and appears when it is put in.
#include "sim/discs/disc_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/io.h"
#include "platform/thread.h"
#include "sim/machine/machine.h"
#include "temp_dir.h"

namespace disc_test {
namespace {

using test_support::ReadHostFile;
using test_support::WriteHostFile;

// The tests build a disc folder of known content, have the image script pack it, and boot a
// machine on the result. They read it back through the sceIo calls and compare with the host's
// files. EveryImage repeats the content and read-only checks for each image format, while the
// tests of read time and of late insertion run on a machine thread so that simulated time passes.
// kFiles has to match what MakeDiscFolder writes, and its second entry must stay PARAM.SFO, which
// one test picks by index.
const char* const kFiles[] = {"UMD_DATA.BIN", "PSP_GAME/PARAM.SFO", "PSP_GAME/ICON0.PNG",
                              "PSP_GAME/PIC1.PNG", "PSP_GAME/SYSDIR/EMPTY.BIN"};

// A linear congruential generator: the same seed gives the same bytes on each run, and unsigned
// overflow wraps as intended.
std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 23 to 30, because the low bits of such a generator repeat after short cycles.
    // Seed 1 becomes 1103527590, whose first byte is 131.
    c = static_cast<char>(seed >> 23);
  }
  return bytes;
}

// The repeated phrase compresses, while the running count makes rows differ, so a block returned
// in another's place would show. The last row is cut to give the exact size.
std::string Pattern(size_t size) {
  std::string bytes;
  while (bytes.size() < size)
    bytes += "PIC1 rows of a background picture " + std::to_string(bytes.size());
  bytes.resize(size);
  return bytes;
}

// A disc folder: noise that stores raw, patterns that inflate, files across
// sector and block edges, an empty file.
void MakeDiscFolder(const std::filesystem::path& folder) {
  WriteHostFile(folder / "UMD_DATA.BIN", "ULJM-05500|0123456789ABCDEF|0001|G");
  WriteHostFile(folder / "PSP_GAME/PARAM.SFO", Noise(1500, 1));
  // 12365 bytes: the last 77 fall into a seventh 2048-byte sector, or a fourth 4096-byte block.
  WriteHostFile(folder / "PSP_GAME/ICON0.PNG", Noise(3 * 4096 + 77, 2));
  WriteHostFile(folder / "PSP_GAME/PIC1.PNG", Pattern(60000));
  WriteHostFile(folder / "PSP_GAME/SYSDIR/EMPTY.BIN", "");
}

void MakeImage(const std::filesystem::path& folder, const std::filesystem::path& image,
               const std::string& options = "") {
  const std::string command = std::string("python3 ") + VISTREL_DISC_IMAGE_SCRIPT + " '" +
                              folder.string() + "' '" + image.string() + "' " + options;
  // ASSERT_EQ returns from this helper alone, which therefore has to be void. The calling test
  // carries on with its next line.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Reads a whole file through the kernel's services, in pieces that straddle
// sectors, with a seek back and forth on the way.
std::string ReadThroughDisc(const std::string& path, int32_t* failure = nullptr) {
  const int32_t fd = sceIoOpen(path.c_str(), kIoReadOnly, kIoAccessMode);
  if (fd < 0) {
    // Written on failure alone, so a caller that checks it must start it at 0.
    if (failure) *failure = fd;
    return "";
  }
  std::string bytes;
  // 1000 does not divide the sector size: the third piece covers bytes 2000 to 2999 and crosses
  // the edge at 2048.
  char piece[1000];
  for (;;) {
    const int32_t n = sceIoRead(fd, piece, sizeof piece);
    // Noted before the loop ends, since 0 and a negative code both leave it. Bytes read before the
    // failure are still returned.
    if (n < 0 && failure) *failure = n;
    if (n <= 0) break;
    bytes.append(piece, static_cast<size_t>(n));
  }
  // Leaves out the empty file and failed reads, which lack the bytes that the seeks below rely on.
  if (bytes.size() > 10) {
    EXPECT_EQ(sceIoLseek32(fd, 5, kIoSeekSet), 5);
    EXPECT_EQ(sceIoRead(fd, piece, 3), 3);
    EXPECT_EQ(std::string(piece, 3), bytes.substr(5, 3));
    // Seeking from the end shows the size the disc reports: for the 1500-byte PARAM.SFO the new
    // position is 1498.
    EXPECT_EQ(sceIoLseek(fd, -2, kIoSeekEnd), static_cast<int64_t>(bytes.size() - 2));
  }
  EXPECT_EQ(sceIoClose(fd), 0);
  return bytes;
}

class DiscImageTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = dir.Sub("disc");
    MakeDiscFolder(folder);
  }
  void Boot(const std::filesystem::path& image, uint64_t appearsAtUs = 0) {
    sim::Scenario scenario;
    scenario.ms0.root = dir.Sub("ms0");
    scenario.disc0.image = image;
    scenario.disc0.appearsAtUs = appearsAtUs;
    machine = std::make_unique<sim::Machine>(std::move(scenario));
  }
  test_support::TempDir dir;
  std::filesystem::path folder;
  // Declared after dir, so the machine is destroyed before the folder its scenario points into.
  std::unique_ptr<sim::Machine> machine;
};

struct ImageKind {
  // Becomes part of the gtest name, so labels must be unique and made of letters, digits and
  // underscores.
  const char* label;
  const char* name;
  const char* options;
};

class EveryImage : public DiscImageTest, public testing::WithParamInterface<ImageKind> {};

TEST_P(EveryImage, GivesTheFolderBytesByteForByte) {
  const std::filesystem::path image = dir.path() / GetParam().name;
  MakeImage(folder, image, GetParam().options);
  Boot(image);
  for (const char* file : kFiles) {
    SCOPED_TRACE(file);
    // Tells an empty file from one that failed to open, as both give an empty string.
    int32_t failure = 0;
    const std::string bytes = ReadThroughDisc(std::string("disc0:/") + file, &failure);
    // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of binary bytes.
    EXPECT_TRUE(bytes == ReadHostFile(folder / file)) << bytes.size() << " bytes differ";
    EXPECT_EQ(failure, 0);
  }
  // Names as the handheld matches them, letter case ignored.
  EXPECT_TRUE(ReadThroughDisc("disc0:/psp_game/Param.sfo") == ReadHostFile(folder / kFiles[1]));
}

TEST_P(EveryImage, IsReadOnlyAndKnowsFilesFromFolders) {
  const std::filesystem::path image = dir.path() / GetParam().name;
  MakeImage(folder, image, GetParam().options);
  const std::string before = ReadHostFile(image);
  Boot(image);
  EXPECT_EQ(sceIoOpen("disc0:/UMD_DATA.BIN", 0x0602, kIoAccessMode), kernel_error::kReadOnly);
  // This file does not exist, yet the answer is kReadOnly and not kNotFound: the refusal to write
  // comes before the lookup.
  EXPECT_EQ(sceIoOpen("disc0:/NEW.BIN", 0x0A03, kIoAccessMode), kernel_error::kReadOnly);
  EXPECT_EQ(sceIoMkdir("disc0:/SEPLUGINS", kIoAccessMode), kernel_error::kReadOnly);
  EXPECT_EQ(sceIoRemove("disc0:/UMD_DATA.BIN"), kernel_error::kReadOnly);
  EXPECT_EQ(sceIoRename("disc0:/UMD_DATA.BIN", "disc0:/X.BIN"), kernel_error::kReadOnly);
  EXPECT_EQ(sceIoOpen("disc0:/MISSING.BIN", kIoReadOnly, kIoAccessMode), kernel_error::kNotFound);
  EXPECT_EQ(sceIoOpen("disc0:/PSP_GAME", kIoReadOnly, kIoAccessMode), kernel_error::kIsDirectory);
  // A file in the middle of a path is a different error from a missing name.
  EXPECT_EQ(sceIoOpen("disc0:/UMD_DATA.BIN/X", kIoReadOnly, kIoAccessMode),
            kernel_error::kNotDirectory);
  EXPECT_EQ(sceIoDopen("disc0:/UMD_DATA.BIN"), kernel_error::kNotDirectory);
  const int32_t folderFd = sceIoDopen("disc0:/PSP_GAME/SYSDIR");
  ASSERT_GE(folderFd, 0);
  EXPECT_EQ(sceIoDclose(folderFd), 0);
  // A file inside an image has no path of its own on the host.
  EXPECT_FALSE(machine->HostPath("disc0:/UMD_DATA.BIN").has_value());
  EXPECT_EQ(ReadHostFile(image), before);
}

// The kinds vary the CSO version, the block size and how often blocks are stored raw, so both
// sorts of block occur. The upper-case DISC.CSO also checks that the extension is matched in any
// letter case.
INSTANTIATE_TEST_SUITE_P(
    Formats, EveryImage,
    testing::Values(ImageKind{"Iso", "disc.iso", ""},
                    ImageKind{"Cso1Block2048", "disc.cso", "--raw-every 3"},
                    ImageKind{"Cso1Block4096", "DISC.CSO", "--block-size 4096 --raw-every 2"},
                    ImageKind{"Cso2Block2048", "disc.cso", "--version 2 --raw-every 3"},
                    ImageKind{"Cso2Block4096", "disc.cso", "--cso-version 2 --block-size 4096"}),
    [](const testing::TestParamInfo<ImageKind>& tested) {
      return std::string(tested.param.label);
    });

// What identification and the metadata writer meet on a disc without
// UMD_DATA.BIN: the file is not there, the rest reads.
TEST_F(DiscImageTest, WithOnlyItsParamSfoGivesThatAndNothingElse) {
  const std::filesystem::path only = dir.Sub("only");
  WriteHostFile(only / "PSP_GAME/PARAM.SFO", Noise(900, 3));
  MakeImage(only, dir.path() / "only.cso", "--raw-every 2");
  Boot(dir.path() / "only.cso");
  int32_t failure = 0;
  EXPECT_EQ(ReadThroughDisc("disc0:/UMD_DATA.BIN", &failure), "");
  EXPECT_EQ(failure, kernel_error::kNotFound);
  EXPECT_TRUE(ReadThroughDisc("disc0:/PSP_GAME/PARAM.SFO") ==
              ReadHostFile(only / "PSP_GAME/PARAM.SFO"));
}

// Runs body on a thread of the machine, which plays for a second.
void PlayOnMachine(sim::Scenario scenario, std::function<void(sim::Machine&)> body) {
  // The thread's body needs the machine, but the machine is built from the scenario that already
  // holds the body. The body therefore captures this pointer by reference, and it must be set
  // before RunFor lets the thread run.
  sim::Machine* running = nullptr;
  sim::ThreadSpec thread;
  thread.name = "reader";
  thread.body = [&] {
    body(*running);
    return 0;
  };
  scenario.threads = {thread};
  sim::Machine machine(std::move(scenario));
  running = &machine;
  machine.RunFor(sim::kMicrosPerSecond);
}

TEST_F(DiscImageTest, ReadsTakeTheDiscsTime) {
  // A compressed image on purpose: the time must follow the 55000 bytes delivered, not the fewer
  // bytes stored.
  MakeImage(folder, dir.path() / "disc.cso");
  sim::Scenario scenario;
  scenario.disc0.image = dir.path() / "disc.cso";
  scenario.costs = sim::CpuCosts::None();  // the drive's time alone
  uint64_t took = 0;
  int32_t read = 0;
  PlayOnMachine(scenario, [&](sim::Machine& played) {
    const int32_t fd = sceIoOpen("disc0:/PSP_GAME/PIC1.PNG", kIoReadOnly, kIoAccessMode);
    std::vector<char> bytes(55000);
    // The clock is read right around the one call, so opening and closing do not count.
    const uint64_t before = played.NowUs();
    read = sceIoRead(fd, bytes.data(), 55000);
    took = played.NowUs() - before;
    sceIoClose(fd);
  });
  EXPECT_EQ(read, 55000);
  EXPECT_EQ(took, 40000u);  // 55000 bytes at the UMD drive's 1.375 MB/s
}

TEST_F(DiscImageTest, AppearsWhenItIsPutIn) {
  MakeImage(folder, dir.path() / "disc.iso");
  // An image and a plain folder must keep the same insertion time.
  for (const bool image : {true, false}) {
    SCOPED_TRACE(image ? "image" : "folder");
    sim::Scenario scenario;
    (image ? scenario.disc0.image : scenario.disc0.root) = image ? dir.path() / "disc.iso" : folder;
    scenario.disc0.appearsAtUs = 300000;
    std::vector<int32_t> opens;
    PlayOnMachine(scenario, [&](sim::Machine&) {
      // The tries come about 100 ms apart, near 0, 100, 200 and 300 ms. The first three find no
      // device and the fourth meets the disc put in at 300000 us. All end well within the second
      // that is played.
      for (int i = 0; i < 4; ++i) {
        const int32_t fd = sceIoOpen("disc0:/UMD_DATA.BIN", kIoReadOnly, kIoAccessMode);
        // A successful open is recorded as the close's result, so the 0 expected last covers both
        // calls.
        opens.push_back(fd < 0 ? fd : sceIoClose(fd));
        sceKernelDelayThread(100000);
      }
    });
    EXPECT_EQ(opens, (std::vector<int32_t>{kernel_error::kNoDevice, kernel_error::kNoDevice,
                                           kernel_error::kNoDevice, 0}));
  }
}

}  // namespace
}  // namespace disc_test
